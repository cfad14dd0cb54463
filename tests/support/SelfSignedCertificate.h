#pragma once
// A certificate for 127.0.0.1 signed by its own key, made with openssl for a
// test's TLS server; the test trusts it explicitly (as the file of its
// certificate authority), so nothing of the machine's trust store changes.
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace kestrel::test {

// Writes the certificate and its key (PEM, valid for two days); openssl's
// output goes to `log`. True when both files are there.
inline bool makeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile,
                                      const std::string& log) {
    ChildProcess openssl;
    if (!openssl.start({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", keyFile, "-out", certificateFile, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"},
                       log)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + peerStartGuard;
    while (!openssl.hasExited() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    struct stat info = {};
    return stat(certificateFile.c_str(), &info) == 0 && stat(keyFile.c_str(), &info) == 0;
}

} // namespace kestrel::test
