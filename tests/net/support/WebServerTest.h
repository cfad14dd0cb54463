#pragma once
// A test fixture with a document folder served by nginx on 127.0.0.1, and the
// lines of the server's access log that mention a request path.
#include "tests/support/NginxServer.h"
#include "tests/support/TemporaryTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
    std::vector<std::string> requestsFor(const std::string& fragment) const {
        std::vector<std::string> lines;
        for (const std::string& line : server->accessLog()) {
            if (line.find(fragment) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TemporaryTree documents;
    std::unique_ptr<NginxServer> server;
};

} // namespace kestrel::test
