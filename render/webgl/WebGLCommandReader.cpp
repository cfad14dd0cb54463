#include "render/webgl/WebGLCommandReader.h"

#include "core/NumericCast.h"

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

constexpr uint32_t kOpcodeCount = 98;

constexpr std::array<CommandShape, kOpcodeCount> makeShapes() {
    std::array<CommandShape, kOpcodeCount> shapes{};
    constexpr std::pair<uint8_t, uint8_t> fixed[] = {
        {0, 2},  {1, 3},  {3, 3},  {4, 3},  {5, 3},  {6, 3},  {7, 5},  {8, 2},  {9, 3},  {10, 3}, {11, 5},
        {14, 2}, {15, 5}, {16, 2}, {17, 2}, {18, 5}, {20, 2}, {23, 9}, {24, 9}, {25, 2}, {26, 2}, {27, 2},
        {28, 2}, {29, 2}, {30, 2}, {31, 2}, {32, 2}, {33, 2}, {34, 3}, {35, 3}, {36, 2}, {37, 2}, {38, 4},
        {39, 5}, {40, 2}, {41, 2}, {42, 1}, {43, 1}, {44, 5}, {45, 6}, {46, 2}, {47, 2}, {48, 3}, {49, 2},
        {50, 2}, {51, 3}, {52, 3}, {53, 5}, {54, 3}, {55, 5}, {57, 4}, {58, 5}, {59, 2}, {60, 3}, {61, 4},
        {62, 5}, {64, 4}, {65, 4}, {67, 3}, {69, 3}, {71, 4}, {73, 4}, {75, 5}, {77, 5}, {79, 6}, {81, 6},
        {86, 2}, {87, 2}, {88, 3}, {89, 4}, {90, 5}, {91, 6}, {96, 7}, {97, 5},
    };
    for (const auto& [opcode, floats] : fixed) {
        shapes[opcode].floats = floats;
    }
    for (uint32_t opcode = 68; opcode <= 82; opcode += 2) {
        shapes[opcode].head = 3;  // uniform vectors: location, n
    }
    for (uint32_t opcode = 83; opcode <= 85; ++opcode) {
        shapes[opcode].head = 4;  // uniform matrices: location, transpose, n
    }
    for (uint32_t opcode = 92; opcode <= 95; ++opcode) {
        shapes[opcode].head = 3;  // vertex attribute vectors: index, n
        shapes[opcode].minValues = static_cast<uint8_t>(opcode - 91);
    }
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
