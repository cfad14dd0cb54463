#pragma once
// The tests' own server that breaks the rules on purpose (tools/peers/hostile,
// run by the machine's Node.js on 127.0.0.1): its URLs, and the bytes it
// sends as bodies and messages, so that a test can check what arrived.
#include <string>

#include "tests/support/NodePeer.h"

namespace kestrel::test {

class HostilePeer : public NodePeer {
public:
    HostilePeer() : NodePeer("hostile/server.js") {}
    // scheme "http" or "ws"; path with its query.
    std::string url(const char* scheme, const std::string& path) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(getPort()) + path;
    }
};

// The server's bodies and messages: lines of 63 letters a, b, c... and a
// newline each 64th byte, the pattern starting again every MiB.
inline std::string hostilePattern(size_t bytes) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        const size_t at = i % (size_t(1) << 20);
        text[i] = at % 64 == 63 ? '\n' : char('a' + at % 26);
    }
    return text;
}

} // namespace kestrel::test
