#pragma once
// A real FTP server for the upload tests: Debian's pyftpdlib, started on a
// free port of 127.0.0.1 over a temporary folder, with one user who may write
// and one who may only read; with TLS it serves FTPS (AUTH TLS, protected
// data connections, both required) under a self-signed certificate made for
// it. It notes each login and each stored file and whether each came over TLS,
// and the name of every command that came before the control connection was
// secured.
// It may take uploads slowly, as a server whose link or disk crawls. Stopped
// when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

class LocalFtpServer {
public:
    static constexpr const char* writer = "uploader";
    static constexpr const char* writerPassword = "Zq7RfLp2Xw9KmT4b";
    static constexpr const char* reader = "reader";
    static constexpr const char* readerPassword = "readonly";

    enum class Security { Plain, Tls };

    // With `receivedBytesPerSecond`, the server takes uploaded data no faster
    // than that.
    explicit LocalFtpServer(Security security = Security::Plain, int receivedBytesPerSecond = 0) {
        const bool tls = security == Security::Tls;
        if (tls && !makeSelfSignedCertificate(certificateFile(), own.path("key.pem"), own.path("openssl.log"))) return;
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words = {"python3", "-c", serverScript, files.folder(), writer, writerPassword,
                                          reader, readerPassword, own.path("logins.log"),
                                          tls ? certificateFile() : std::string(), own.path("key.pem"),
                                          std::to_string(receivedBytesPerSecond), own.path("clear-commands.log")};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child, systemPython, &actions, nullptr, argv.data(), environ) != 0) child = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (child > 0) port = readPort(output[0]);
        close(output[0]);
    }
    ~LocalFtpServer() {
        if (child <= 0) return;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    // 0 when the server did not start (tools/setup.sh installs python3-pyftpdlib).
    uint16_t listeningPort() const { return port; }
    // The server's folder, which both users see as their root.
    const TemporaryTree& folder() const { return files; }
    // The certificate of a TLS server, for the client to trust.
    std::string certificateFile() const { return own.path("cert.pem"); }
    // One line per login and per stored file, saying whether it came over
    // TLS: "login <user> <tls|clear>", "stored <file name> <tls|clear>".
    std::string sessions() const { return own.exists("logins.log") ? own.read("logins.log") : std::string(); }
    // The name of each command received in clear, before the control
    // connection was secured, one a line ("AUTH", "USER", "PASS"...): on a
    // plain server every command.
    std::string commandsInClear() const {
        return own.exists("clear-commands.log") ? own.read("clear-commands.log") : std::string();
    }

private:
    // Prints the port it listens on, then serves until it is ended.
    static constexpr const char* serverScript =
        "import logging, os, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "logging.basicConfig(level=logging.ERROR)\n"
        "root, user, password, reader, readerPassword, logins = sys.argv[1:7]\n"
        "certificate, key, readLimit, clearCommands = sys.argv[7:11]\n"
        "if int(readLimit) > 0:\n"
        "    ThrottledDTPHandler.read_limit = int(readLimit)\n"
        "    FTPHandler.dtp_handler = ThrottledDTPHandler\n"
        "authorizer = DummyAuthorizer()\n"
        "authorizer.add_user(user, password, root, perm='elradfmw')\n"
        "authorizer.add_user(reader, readerPassword, root, perm='elr')\n"
        "base = FTPHandler\n"
        "if certificate:\n"
        "    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler\n"
        // pyftpdlib 1.5.7 drops a data connection that is polled before its
        // transfer begins, also while the TLS handshake that curl starts at
        // once on it is still running: kept while the handshake runs.
        "    class HandshakingData(TLS_DTPHandler):\n"
        "        def readable(self):\n"
        "            return self._ssl_accepting or super().readable()\n"
        "    base = TLS_FTPHandler\n"
        "    base.dtp_handler = HandshakingData\n"
        "    base.certfile, base.keyfile = certificate, key\n"
        "    base.tls_control_required = base.tls_data_required = True\n"
        "def note(line, log=logins):\n"
        "    with open(log, 'a') as out:\n"
        "        out.write(line + '\\n')\n"
        "def secured(on):\n"
        "    return 'tls' if on else 'clear'\n"
        "class Handler(base):\n"
        "    def pre_process_command(self, line, cmd, arg):\n"
        "        if not getattr(self, '_ssl_established', False):\n"
        "            note(cmd, clearCommands)\n"
        "        super().pre_process_command(line, cmd, arg)\n"
        "    def on_login(self, username):\n"
        "        note('login %s %s' % (username, secured(getattr(self, '_ssl_established', False))))\n"
        "    def on_file_received(self, path):\n"
        "        note('stored %s %s' % (os.path.basename(path), secured(getattr(self, '_prot', False))))\n"
        "Handler.authorizer = authorizer\n"
        "Handler.auth_failed_timeout = 0\n"
        "server = FTPServer(('127.0.0.1', 0), Handler)\n"
        "print(server.socket.getsockname()[1], flush=True)\n"
        "server.serve_forever()\n";

    static uint16_t readPort(int fd) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd wanted{fd, POLLIN, 0};
            if (poll(&wanted, 1, int(std::chrono::milliseconds(peerStartGuard).count())) <= 0) return 0;
            char chunk[64];
            const ssize_t got = read(fd, chunk, sizeof(chunk));
            if (got <= 0) return 0;
            line.append(chunk, size_t(got));
        }
        const long value = std::strtol(line.c_str(), nullptr, 10);
        return value > 0 && value < 65536 ? uint16_t(value) : 0;
    }

    TemporaryTree files;
    TemporaryTree own;  // the certificate, its key and the login log, outside the served folder
    pid_t child = 0;
    uint16_t port = 0;
};

} // namespace kestrel::test
