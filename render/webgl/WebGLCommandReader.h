#pragma once
// Walks the GL command stream that scripts write into a Float32Array: each
// command is an opcode float followed by its arguments. Every command is
// checked against the stream before it is handed out: known opcode, all its
// floats inside the stream, a count of values that is not negative and, for
// the vertex-attribute vectors, at least as many values as GL reads.
#include <cstddef>
#include <cstdint>

namespace kestrel::renderer {

struct WebGLCommand {
    uint32_t opcode = 0;
    const float* args = nullptr;  // the floats after the opcode
    size_t argCount = 0;
};

class WebGLCommandReader {
public:
    enum class Stop { None, UnknownOpcode, Malformed };

    WebGLCommandReader(const float* floats, size_t count) : position(floats), end(floats + count) {}

    // False at the end of the stream or at a command that fails its check;
    // stop() tells which.
    bool next(WebGLCommand& command);
    Stop stop() const { return stopReason; }

private:
    const float* position;
    const float* end;
    Stop stopReason = Stop::None;
};

} // namespace kestrel::renderer
