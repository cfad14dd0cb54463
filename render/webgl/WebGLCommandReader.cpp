#include "render/webgl/WebGLCommandReader.h"

#include "core/NumericCast.h"
#include "render/webgl/WebGLBatchCommands.h"

#include <array>

namespace kestrel::renderer {
namespace {

// A command's length in floats, opcode included. Variable commands have a
// fixed head ending in the value count n, then n values.
struct CommandShape {
    uint8_t floats = 0;     // fixed commands; 0 = no such opcode
    uint8_t head = 0;       // variable commands: floats up to and including n
    uint8_t minValues = 0;  // values GL reads whatever n says
};

constexpr uint32_t kOpcodeCount = kWebGLOpcodeLimit;

constexpr std::array<CommandShape, kOpcodeCount> makeShapes() {
    std::array<CommandShape, kOpcodeCount> shapes{};
#define KESTREL_FIXED_SHAPE(name, opcode, length, call) shapes[opcode].floats = length;
#define KESTREL_VALUES_SHAPE(name, opcode, headLength, least, call) \
    shapes[opcode].head = headLength;                               \
    shapes[opcode].minValues = least;
    KESTREL_WEBGL_BATCH_COMMANDS(KESTREL_FIXED_SHAPE, KESTREL_VALUES_SHAPE)
#undef KESTREL_FIXED_SHAPE
#undef KESTREL_VALUES_SHAPE
    return shapes;
}

constexpr std::array<CommandShape, kOpcodeCount> kShapes = makeShapes();

} // namespace

bool WebGLCommandReader::next(WebGLCommand& command) {
    if (stopReason != Stop::None || position >= end) {
        return false;
    }
    const size_t remaining = static_cast<size_t>(end - position);
    const uint32_t opcode = saturatingToUint32(position[0]);
    const CommandShape shape = opcode < kOpcodeCount ? kShapes[opcode] : CommandShape{};
    size_t floats = shape.floats;
    if (shape.head != 0) {
        if (remaining < shape.head) {
            stopReason = Stop::Malformed;
            return false;
        }
        const int32_t values = saturatingToInt32(position[shape.head - 1]);
        if (values < shape.minValues) {
            stopReason = Stop::Malformed;
            return false;
        }
        floats = shape.head + static_cast<size_t>(values);
    } else if (floats == 0) {
        stopReason = Stop::UnknownOpcode;
        return false;
    }
    if (floats > remaining) {
        stopReason = Stop::Malformed;
        return false;
    }
    command = WebGLCommand{opcode, position + 1, floats - 1};
    position += floats;
    return true;
}

} // namespace kestrel::renderer
