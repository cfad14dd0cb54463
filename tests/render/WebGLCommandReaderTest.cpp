// The command-stream reader on its own: which commands it hands out from a
// float stream, and where and why it stops.
#include "render/webgl/WebGLCommandReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kestrel::renderer::WebGLCommand;
using kestrel::renderer::WebGLCommandReader;
using Stop = WebGLCommandReader::Stop;

// The two vectors run in parallel, one entry per command handed out, so entry i of both describes
// the same command.
struct ReadOut {
    std::vector<uint32_t> opcodes;
    std::vector<size_t> argCounts;
    // Filled in only after next() has returned false, since that is when the reader can say why it
    // ended.
    Stop stop;
};

// Drains a reader built over the whole vector and copies out each opcode and argument count,
// because the one command object is reused on every turn of the loop.
ReadOut readAll(const std::vector<float>& stream) {
    WebGLCommandReader reader(stream.data(), stream.size());
    ReadOut out;
    WebGLCommand command;
    while (reader.next(command)) {
        // Every handed-out command lies inside the stream.
        EXPECT_GE(command.args, stream.data() + 1);
        // Equality is allowed here: in {14, 16384, 42} the last command has no arguments, so its
        // args already point one past the final float.
        EXPECT_LE(command.args + command.argCount, stream.data() + stream.size());
        out.opcodes.push_back(command.opcode);
        out.argCounts.push_back(command.argCount);
    }
    out.stop = reader.stop();
    return out;
}

struct ReaderCase {
    const char* what;
    std::vector<float> stream;
    std::vector<uint32_t> opcodes;
    std::vector<size_t> argCounts;
    Stop stop;
};

// Only opcodes and counts are compared below, so it does not matter that NaN is unequal to itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// An argument count leaves out the opcode but includes the head. In {72, 3, 5, 1, 2, 3, 4, 5, 42}
// the head is 3 and n = 5, then come five values: 2 + 5 = 7 arguments, and the next opcode sits at
// index 8. A matrix command has the transpose flag in its head too, so 3 + 4 = 7. The command that
// stops the reader is not listed, while those before it are.
const ReaderCase kCases[] = {
    {"empty stream", {}, {}, {}, Stop::None},
    {"clear then finish", {14, 16384, 42}, {14, 42}, {1, 0}, Stop::None},
    {"uniform2fv with five values occupies eight floats", {72, 3, 5, 1, 2, 3, 4, 5, 42}, {72, 42}, {7, 0}, Stop::None},
    {"uniformMatrix2fv with n values after the transpose flag", {83, 1, 0, 4, 1, 0, 0, 1}, {83}, {7}, Stop::None},
    {"uniform1iv with no values", {70, 2, 0, 43}, {70, 43}, {2, 0}, Stop::None},
    {"vertexAttrib3fv with more values than GL reads", {94, 0, 4, 1, 2, 3, 4}, {94}, {6}, Stop::None},
    {"opcode 2 has no command", {42, 2, 42}, {42}, {0}, Stop::UnknownOpcode},
    {"opcode 98 has no command", {98}, {}, {}, Stop::UnknownOpcode},
    {"a huge opcode saturates and is unknown", {1e30f}, {}, {}, Stop::UnknownOpcode},
    {"a negative opcode saturates to 0 (activeTexture)", {-5, 33984}, {0}, {1}, Stop::None},
    {"NaN opcode reads as 0 (activeTexture)", {kNaN, 33984}, {0}, {1}, Stop::None},
    {"fixed command cut short by the stream end", {42, 7, 1, 1}, {42}, {0}, Stop::Malformed},
    {"vector head cut short", {68, 1}, {}, {}, Stop::Malformed},
    {"negative n", {68, 1, -1, 5}, {}, {}, Stop::Malformed},
    {"NaN n reads as 0 values", {68, 1, kNaN}, {68}, {2}, Stop::None},
    {"n past the stream end", {80, 1, 8, 1, 2, 3}, {}, {}, Stop::Malformed},
    {"n saturating at int32 max", {80, 1, 3e9f, 1}, {}, {}, Stop::Malformed},
    {"vertexAttrib4fv with fewer values than GL reads", {95, 0, 3, 1, 2, 3}, {}, {}, Stop::Malformed},
    {"vertexAttrib1fv with no value", {92, 0, 0}, {}, {}, Stop::Malformed},
};

// The three comparisons are non-fatal, so one failing row still lets the other rows run, and the
// trace names the row at fault.
TEST(WebGLCommandReaderTest, HandsOutCheckedCommandsAndStopsAtTheFirstBadOne) {
    for (const ReaderCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ReadOut out = readAll(c.stream);
        EXPECT_EQ(out.opcodes, c.opcodes);
        EXPECT_EQ(out.argCounts, c.argCounts);
        EXPECT_EQ(out.stop, c.stop);
    }
}

TEST(WebGLCommandReaderTest, ReadsOnlyTheFirstCountFloats) {
    // The stream goes on, but the reader was told of three floats only.
    const std::vector<float> stream = {14, 16384, 42, 72, 1, 1000};
    // Reading past the count would find opcode 72 with n = 1000, which runs beyond the vector and
    // would end in Malformed. Expecting None therefore shows that the count is the limit.
    WebGLCommandReader reader(stream.data(), 3);
    WebGLCommand command;
    ASSERT_TRUE(reader.next(command));
    // This command takes the third and last permitted float, so the next call finds the stream
    // cleanly at its end.
    ASSERT_TRUE(reader.next(command));
    EXPECT_EQ(command.opcode, 42u);
    EXPECT_FALSE(reader.next(command));
    EXPECT_EQ(reader.stop(), Stop::None);
}

} // namespace
