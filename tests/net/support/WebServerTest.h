#pragma once
// A test fixture with a document folder served by nginx on 127.0.0.1, and the
// lines of the server's access log that mention a request path.
#include "tests/support/NginxServer.h"
#include "tests/support/TemporaryTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

class WebServerTest : public ::testing::Test {
protected:
    // Starts the server with more directives in its server block.
    bool startServer(const std::string& directives = std::string()) {
        NginxServer::Options options;
        options.serverDirectives = directives;
        server = std::make_unique<NginxServer>(documents.folder(), options);
        return server->isRunning();
    }

    // Access-log lines that contain the fragment (" /echo/", " /file.bin ").
    // nginx writes a request's line after it has sent the response, so a
    // client can have the whole answer before its line is there: with a
    // count, this waits up to five seconds for that many lines.
    std::vector<std::string> requestsFor(const std::string& fragment, size_t atLeast = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::vector<std::string> lines;
            for (const std::string& line : server->accessLog()) {
                if (line.find(fragment) != std::string::npos) lines.push_back(line);
            }
            if (lines.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    TemporaryTree documents;
    std::unique_ptr<NginxServer> server;
};

} // namespace kestrel::test
