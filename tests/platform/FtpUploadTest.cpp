// FTP upload over libcurl against a real pyftpdlib server on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/FtpUpload.h"
#include "tests/support/LocalFtpServer.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ClosedPort;
using kestrel::test::LocalFtpServer;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;
using Status = FtpUploadOutcome::Status;

namespace {

// An upload of the local file to the server as its user who may write.
FtpUploadRequest writerRequest(const LocalFtpServer& server, const std::string& localPath,
                               const std::string& remotePath) {
    FtpUploadRequest upload;
    upload.host = "127.0.0.1";
    upload.port = server.listeningPort();
    upload.user = LocalFtpServer::writer;
    upload.password = LocalFtpServer::writerPassword;
    upload.localPath = localPath;
    upload.remotePath = remotePath;
    upload.connectTimeoutSeconds = 5;
    return upload;
}

class FtpUploadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server.listeningPort(), 0) << "no FTP server: run tools/setup.sh"; }

    FtpUploadRequest request(const std::string& localPath, const std::string& remotePath) const {
        return writerRequest(server, localPath, remotePath);
    }

    LocalFtpServer server;
    TemporaryTree local;
};

} // namespace

TEST_F(FtpUploadTest, TheServerHasTheFileByteForByte) {
    std::string bytes = "line one\r\nline two\n";
    bytes += std::string("\0\xff\x1a\r", 4);
    for (int i = 0; i < 70000; ++i) bytes.push_back(char(i * 7));
    const std::string path = local.write("game_log.txt", bytes);

    const FtpUploadOutcome outcome = uploadFileByFtp(request(path, "client log #1.txt"));
    ASSERT_TRUE(outcome.succeeded()) << outcome.message;
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_EQ(kestrel::test::readWholeFile(server.folder().path("client log #1.txt")), bytes);

    // Uploading again replaces the file; an empty file is a file too.
    const std::string empty = local.write("empty.txt", "");
    ASSERT_TRUE(uploadFileByFtp(request(empty, "client log #1.txt")).succeeded());
    EXPECT_TRUE(server.folder().exists("client log #1.txt"));
    EXPECT_EQ(server.folder().read("client log #1.txt"), "");
}

// A plain server (no TLS offered) gets the login and the file in clear, as before.
TEST_F(FtpUploadTest, APlainServerStillGetsTheLoginAndTheFile) {
    const std::string path = local.write("log.txt", "plain upload");
    ASSERT_TRUE(uploadFileByFtp(request(path, "plain.txt")).succeeded());
    EXPECT_EQ(server.folder().read("plain.txt"), "plain upload");
    EXPECT_EQ(server.sessions(), "login uploader clear\nstored plain.txt clear\n");
}

TEST_F(FtpUploadTest, IntoAnExistingFolderOnly) {
    const std::string path = local.write("log.txt", "folder upload");
    server.folder().makeDirectory("logs");
    ASSERT_TRUE(uploadFileByFtp(request(path, "logs/today.txt")).succeeded());
    EXPECT_EQ(server.folder().read("logs/today.txt"), "folder upload");

    const FtpUploadOutcome missing = uploadFileByFtp(request(path, "nowhere/today.txt"));
    EXPECT_EQ(missing.status, Status::TransferFailed);
    EXPECT_FALSE(server.folder().exists("nowhere"));
}

TEST_F(FtpUploadTest, RefusalsOfTheServerAreFailures) {
    const std::string path = local.write("log.txt", "secret log");

    FtpUploadRequest wrongPassword = request(path, "a.txt");
    wrongPassword.password = "not-the-Password-42";
    const FtpUploadOutcome refusedLogin = uploadFileByFtp(wrongPassword);
    EXPECT_EQ(refusedLogin.status, Status::TransferFailed);
    EXPECT_FALSE(refusedLogin.message.empty());
    EXPECT_EQ(refusedLogin.message.find(wrongPassword.password), std::string::npos) << refusedLogin.message;

    // Logged in, but without the right to write.
    FtpUploadRequest readOnly = request(path, "b.txt");
    readOnly.user = LocalFtpServer::reader;
    readOnly.password = LocalFtpServer::readerPassword;
    EXPECT_EQ(uploadFileByFtp(readOnly).status, Status::TransferFailed);

    FtpUploadRequest noServer = request(path, "c.txt");
    const ClosedPort closed;
    noServer.port = static_cast<uint16_t>(closed.port);
    EXPECT_EQ(uploadFileByFtp(noServer).status, Status::TransferFailed);

    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(server.folder().exists(name)) << name;
}

TEST_F(FtpUploadTest, BadRequestsFailBeforeAnyTransfer) {
    const std::string path = local.write("log.txt", "x");
    local.makeDirectory("folder");
    const struct {
        std::string host, localPath, remotePath;
        Status status;
    } cases[] = {
        {"127.0.0.1", local.path("missing.txt"), "m.txt", Status::LocalFileUnreadable},
        {"127.0.0.1", local.path("folder"), "f.txt", Status::LocalFileUnreadable},
        {"127.0.0.1", "", "e.txt", Status::InvalidRequest},
        {"127.0.0.1", path, "", Status::InvalidRequest},
        {"127.0.0.1", path, "../outside.txt", Status::InvalidRequest},
        {"127.0.0.1", path, "logs//twice.txt", Status::InvalidRequest},
        {"", path, "h.txt", Status::InvalidRequest},
        {"user@127.0.0.1", path, "i.txt", Status::InvalidRequest},
        {"127.0.0.1/other", path, "j.txt", Status::InvalidRequest},
        {"[::1", path, "k.txt", Status::InvalidRequest},
    };
    for (const auto& each : cases) {
        FtpUploadRequest upload = request(each.localPath, each.remotePath);
        upload.host = each.host;
        EXPECT_EQ(uploadFileByFtp(upload).status, each.status) << each.host << " " << each.localPath << " " << each.remotePath;
    }
    EXPECT_FALSE(server.folder().exists("outside.txt"));
}

// A server that offers TLS gets the login (the password) and the file over
// it; the server requires both, so nothing travels in clear.
TEST(FtpUploadTlsTest, AServerOfferingTlsGetsTheLoginAndTheFileEncrypted) {
    LocalFtpServer server(LocalFtpServer::Security::Tls);
    ASSERT_NE(server.listeningPort(), 0) << "no FTPS server: run tools/setup.sh";
    const ScopedEnvironment trust("SSL_CERT_FILE", server.certificateFile().c_str());
    TemporaryTree local;
    const FtpUploadOutcome outcome =
        uploadFileByFtp(writerRequest(server, local.write("log.txt", "encrypted upload"), "secured.txt"));
    ASSERT_TRUE(outcome.succeeded()) << outcome.message << "\n" << server.sessions();
    EXPECT_EQ(server.folder().read("secured.txt"), "encrypted upload");
    EXPECT_EQ(server.sessions(), "login uploader tls\nstored secured.txt tls\n");
    EXPECT_EQ(server.commandsInClear(), "AUTH\n") << "only the request for TLS goes in clear";
}

// Once a server has offered TLS, a certificate that cannot be verified ends
// the upload: the login is never sent in clear instead, on this connection or
// on another one. The server notes every command that reached it in clear.
TEST(FtpUploadTlsTest, AnUnverifiedServerGetsNoLogin) {
    LocalFtpServer server(LocalFtpServer::Security::Tls);
    ASSERT_NE(server.listeningPort(), 0) << "no FTPS server: run tools/setup.sh";
    const ScopedEnvironment systemTrustOnly("SSL_CERT_FILE", nullptr);
    TemporaryTree local;
    const FtpUploadOutcome outcome =
        uploadFileByFtp(writerRequest(server, local.write("log.txt", "never sent"), "unverified.txt"));
    EXPECT_EQ(outcome.status, Status::TransferFailed);
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(server.commandsInClear(), "AUTH\n") << "the login (USER, PASS) went in clear";
    EXPECT_EQ(server.sessions(), "");
    EXPECT_FALSE(server.folder().exists("unverified.txt"));
}

// A server that stalls holds the upload only until the limit meant for that
// stall runs out, and the answer names it. A server that greets and then says
// nothing more meets the total limit (the low-speed one watches transfers
// only); a real server that takes the file at 8 bytes a second meets the
// low-speed limit, the total one set far beyond it. Each ends no sooner than
// its limit, and long before libcurl's own minute-long wait for an answer
// would end it.
TEST(FtpUploadLimitTest, AServerThatStallsEndsTheUploadWithinItsLimits) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread silent([listener] {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) return;
        const char greeting[] = "220 ready\r\n";
        send(client, greeting, sizeof(greeting) - 1, MSG_NOSIGNAL);
        char ignored[256];
        while (recv(client, ignored, sizeof(ignored), 0) > 0) {}  // reads, never answers
        close(client);
    });
    LocalFtpServer crawling(LocalFtpServer::Security::Plain, 8);
    ASSERT_NE(crawling.listeningPort(), 0) << "no FTP server: run tools/setup.sh";

    TemporaryTree local;
    // More than the sockets between the two ends hold, so that the transfer
    // has to wait for the server.
    const std::string large = local.write("large_log.txt", std::string(32 << 20, 'x'));
    const struct {
        const char* stall;
        uint16_t port;
        std::string localPath;
        long lowSpeedSeconds, totalTimeoutSeconds;
        std::vector<std::string> messages;  // one of them names the limit that ended it
    } cases[] = {
        {"no answer after the greeting", ntohs(address.sin_port), local.write("game_log.txt", std::string(4096, 'x')),
         100, 2, {"timed out", "timeout"}},
        {"data taken at 8 bytes a second", crawling.listeningPort(), large, 2, 100, {"too slow"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.stall);
        FtpUploadRequest upload;
        upload.host = "127.0.0.1";
        upload.port = each.port;
        upload.user = LocalFtpServer::writer;
        upload.password = LocalFtpServer::writerPassword;
        upload.localPath = each.localPath;
        upload.remotePath = "game_log.txt";
        upload.lowSpeedSeconds = each.lowSpeedSeconds;
        upload.totalTimeoutSeconds = each.totalTimeoutSeconds;
        const auto before = std::chrono::steady_clock::now();
        const FtpUploadOutcome outcome = uploadFileByFtp(upload);
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_EQ(outcome.status, Status::TransferFailed) << outcome.message;
        bool named = false;
        for (const std::string& message : each.messages) named = named || outcome.message.find(message) != std::string::npos;
        EXPECT_TRUE(named) << outcome.message;
        EXPECT_GE(took, std::chrono::seconds(std::min(each.lowSpeedSeconds, each.totalTimeoutSeconds)));
        EXPECT_LT(took, std::chrono::seconds(30));
    }
    shutdown(listener, SHUT_RDWR);
    close(listener);
    silent.join();
}
