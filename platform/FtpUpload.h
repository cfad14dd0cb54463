#pragma once
// Uploads one local file to an FTP server over libcurl, in passive mode, and
// says exactly how it went. The credentials travel only to the server: they
// are never put into a URL or any message, and go over TLS whenever the
// server offers it.
#include <cstdint>
#include <string>

namespace kestrel::platform {

struct FtpUploadRequest {
    std::string host;              // a host name or IPv4 address, or an IPv6 address in brackets
    uint16_t port = 21;
    std::string user;
    std::string password;
    std::string localPath;
    std::string remotePath;        // relative to the login folder; '/' separates folders
    long connectTimeoutSeconds = 60;
    // A transfer slower than this many bytes a second for the given seconds is
    // given up, and so is one that has not ended after the total limit: a
    // server that stalls cannot hold the caller for good.
    long lowSpeedBytesPerSecond = 64;
    long lowSpeedSeconds = 20;
    long totalTimeoutSeconds = 300;
};

struct FtpUploadOutcome {
    enum class Status {
        Uploaded,
        InvalidRequest,       // empty or unusable host, remote path or local path
        LocalFileUnreadable,
        TransferFailed,       // connection, login or transfer refused; see `message`
    };
    Status status = Status::InvalidRequest;
    std::string message;      // why it failed; empty on success
    bool succeeded() const { return status == Status::Uploaded; }
};

// Blocks until the transfer has ended. Success only when the server accepted
// the whole file.
FtpUploadOutcome uploadFileByFtp(const FtpUploadRequest& request);

} // namespace kestrel::platform
