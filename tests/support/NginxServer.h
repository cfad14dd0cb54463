/*
 * Writes an nginx configuration into a temporary folder, starts the program on it and polls the
 * port until a connection succeeds, the process ends or the time runs out. The constructor repeats
 * this with a new port after a failure, so a test looks at isRunning() before it uses the address.
 * The logs and the certificate are read from the same folder.
 */
#pragma once
// Debian's nginx, started by a test on a free 127.0.0.1 port with a config of
// its own in a temporary folder (no root, no system config), serving a
// document folder over http or https with a self-signed certificate that the
// test trusts explicitly. Requests under /echo/ are passed on inside the
// server, so that its log shows each request's method, headers and body.
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tests/support/TemporaryTree.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

class NginxServer {
public:
    struct Options {
        bool tls = false;
        // More directives inside the server block (locations, limits).
        std::string serverDirectives;
    };

    NginxServer(const std::string& documentRoot, Options options) : documentRoot(documentRoot), options(options) {
        // The port is free only when it is looked up; another process can take it before nginx
        // binds it. Each attempt therefore picks a new one, and after five failures the object
        // stays not running.
        for (int attempt = 0; attempt < 5 && !running; ++attempt) running = start();
    }
    explicit NginxServer(const std::string& documentRoot) : NginxServer(documentRoot, Options()) {}
    ~NginxServer() { process.stop(); }

    bool isRunning() const { return running; }
    int port() const { return serverPort; }
    std::string url(const std::string& path) const {
        return std::string(options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(serverPort) + path;
    }
    std::string certificateFile() const { return prefix.path("cert.pem"); }
    // One line per request: method, URI, content type, the X-Kestrel-Test
    // header, Range, If-Range, status and body, JSON-escaped.
    std::vector<std::string> accessLog() const {
        std::vector<std::string> lines;
        std::istringstream text(prefix.read("access.log"));
        // The log format escapes a line break inside a body as \n, so each request stays on one
        // line here. nginx logs a request when it finishes, which can be slightly after the client
        // has the answer.
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    std::string errorLog() const { return prefix.read("error.log"); }
    // The folder stays, so the logs can still be read after this.
    void stop() {
        process.stop();
        running = false;
    }

private:
    bool start() {
        serverPort = findFreePort();
        if (serverPort <= 0) return false;
        // A certificate from an earlier attempt is kept; the configuration is written anew because
        // it holds the port.
        if (options.tls && !prefix.exists("cert.pem") && !makeCertificate()) return false;
        prefix.write("nginx.conf", config());
        // nginx creates the last folder of each temporary path, such as temp/body, but not its
        // parent.
        prefix.makeDirectory("temp");
        if (!process.start({"nginx", "-p", prefix.root(), "-c", prefix.path("nginx.conf")},
                           prefix.path("nginx.out"))) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + peerStartGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            // An nginx that gave up, for example over a bad directive, ends the wait at once
            // instead of at the deadline.
            if (process.hasExited()) return false;
            if (acceptsConnections(serverPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        process.stop();
        return false;
    }

    bool makeCertificate() {
        return makeSelfSignedCertificate(prefix.path("cert.pem"), prefix.path("key.pem"), prefix.path("openssl.out"));
    }

    std::string config() const {
        const std::string temp = prefix.path("temp");
        const std::string listen =
            "127.0.0.1:" + std::to_string(serverPort) + (options.tls ? " ssl" : "");
        std::ostringstream conf;
        // Without daemon and master process, the process started here is itself the server, so
        // hasExited() and stop() act on the right one. $request_body is filled only for a body
        // held in memory: one above the 1m buffer goes to a temporary file and is missing from the
        // log, though up to 16m is accepted.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << prefix.path("error.log") << " warn;\npid " << prefix.path("nginx.pid") << ";\n"
             << "events { worker_connections 512; }\n"
             << "http {\n"
             << "  client_body_temp_path " << temp << "/body;\n  proxy_temp_path " << temp << "/proxy;\n"
             << "  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp << "/uwsgi;\n"
             << "  scgi_temp_path " << temp << "/scgi;\n"
             << "  log_format exchange escape=json '$request_method $request_uri \"$http_content_type\" "
                "\"$http_x_kestrel_test\" \"$http_range\" \"$http_if_range\" $status \"$request_body\"';\n"
             << "  access_log " << prefix.path("access.log") << " exchange;\n"
             << "  types { text/plain txt; application/json json; application/zip zip; text/html html; }\n"
             << "  default_type application/octet-stream;\n"
             << "  client_body_buffer_size 1m;\n  client_max_body_size 16m;\n  keepalive_requests 100000;\n"
             << "  server {\n    listen " << listen << ";\n    server_name localhost;\n"
             << "    root " << documentRoot << ";\n";
        if (options.tls) {
            conf << "    ssl_certificate " << prefix.path("cert.pem") << ";\n"
                 << "    ssl_certificate_key " << prefix.path("key.pem") << ";\n";
        }
        // nginx reads the body for proxy_pass, which a plain return would not make it do. /echo/a
        // goes to /sink/a on this same port, and /sink/ logs nothing, so one request leaves one
        // line. The test's own directives come last, inside the server block, and bring their own
        // semicolons.
        conf << "    location /echo/ {\n      proxy_pass " << (options.tls ? "https" : "http") << "://127.0.0.1:"
             << serverPort << "/sink/;\n      proxy_ssl_verify off;\n    }\n"
             << "    location /sink/ { access_log off; return 200 'received'; }\n"
             << options.serverDirectives << "  }\n}\n";
        return conf.str();
    }

    std::string documentRoot;
    Options options;
    TemporaryTree prefix;
    // Declared after the folder, so it is destroyed before it.
    ChildProcess process;
    int serverPort = -1;
    bool running = false;
};

} // namespace kestrel::test
