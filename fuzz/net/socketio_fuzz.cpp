// Incoming Socket.IO texts in both framings, and handshake answers.
#include "net/SocketIO.h"
#include "net/SocketIOPacket.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the same bytes through the packet decoder once per protocol version and then the handshake
// parser, using no result: only a crash or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrel::network::SocketIOPacket;
    const auto* bytes = reinterpret_cast<const char*>(data);
    kestrel::network::decodePacket(bytes, size, SocketIOPacket::Version::V0_9);
    kestrel::network::decodePacket(bytes, size, SocketIOPacket::Version::V1_X);
    kestrel::network::parseHandshake(std::string(bytes, size));
    return 0;
}
