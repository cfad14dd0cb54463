#pragma once
// A throw-away certificate authority and a server certificate signed by it for
// "localhost" and 127.0.0.1, made with the openssl command in a temporary
// folder, so TLS peers can be verified against a CA file of the test's own.
#include <string>

#include "tests/support/NodePeer.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

class TestCertificates {
public:
    TestCertificates() {
        const std::string ecKey = "ec";
        const std::string curve = "ec_paramgen_curve:prime256v1";
        tree.write("server.ext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        made = runProgram({"openssl", "req", "-x509", "-newkey", ecKey, "-pkeyopt", curve, "-nodes", "-keyout",
                           tree.path("ca.key"), "-out", tree.path("ca.pem"), "-days", "2", "-subj",
                           "/CN=Kestrel Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
               runProgram({"openssl", "req", "-newkey", ecKey, "-pkeyopt", curve, "-nodes", "-keyout",
                           tree.path("server.key"), "-out", tree.path("server.csr"), "-subj", "/CN=localhost"}) == 0 &&
               runProgram({"openssl", "x509", "-req", "-in", tree.path("server.csr"), "-CA", tree.path("ca.pem"),
                           "-CAkey", tree.path("ca.key"), "-CAcreateserial", "-out", tree.path("server.pem"), "-days",
                           "2", "-extfile", tree.path("server.ext")}) == 0;
    }

    bool isMade() const { return made; }
    std::string caFile() const { return tree.path("ca.pem"); }
    std::string certificateFile() const { return tree.path("server.pem"); }
    std::string keyFile() const { return tree.path("server.key"); }

private:
    TemporaryTree tree;
    bool made = false;
};

} // namespace kestrel::test
