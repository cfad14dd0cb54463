// The native log: line breaks, growth of the format buffer, and pieces that
// never cut a UTF-8 character.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Log.h"

namespace {

// Redirects the log into a list for the duration of a test. The sink is shared by the whole
// process, so it is installed before each test and removed after it.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is copied into a string of its own, so the checks after writeLog do not depend
        // on how long the logger keeps its buffer.
        kestrel::setLogSink([this](std::string_view piece) { pieces.emplace_back(piece); });
    }
    // The sink captures this, so it must be cleared before the fixture is destroyed; otherwise a
    // later log call would reach a dead object.
    void TearDown() override { kestrel::setLogSink(nullptr); }
    std::string joined() const {
        std::string all;
        for (const auto& piece : pieces) all += piece;
        return all;
    }
    // One entry per sink call, in call order, so the tests can check both where the text was cut
    // and, through joined, that nothing was lost.
    std::vector<std::string> pieces;
};

// Every lead byte is followed by exactly its continuation bytes, inside the text.
bool isValidUtf8(const std::string& text) {
    // The index advances by a whole character at the bottom of the loop, so each pass starts at
    // what must be a lead byte.
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // SIZE_MAX marks a byte that cannot start a character, such as a continuation byte left at
        // the front of a piece by a bad cut.
        const size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                           : (lead & 0xF8) == 0xF0 ? 3 : SIZE_MAX;
        // The marker is tested first because adding it to i would wrap around and could pass the
        // length check. The second test catches a character whose last byte would lie beyond the
        // end.
        if (extra == SIZE_MAX || i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The text goes through format handling even with no arguments, so a literal percent sign has to
// be doubled.
TEST_F(LogCapture, ShortMessagesGetALineBreak) {
    kestrel::writeLog("abc");
    kestrel::writeLog("value %d of %s", 7, "x");
    kestrel::writeLog("100%% plain");
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc\n", "value 7 of x\n", "100% plain\n"}));
}

TEST_F(LogCapture, LongMessageComesOutWholeInPiecesOfAtMost16K) {
    const std::string message(40000, 'q');
    kestrel::writeLog("%s", message.c_str());
    // With the line break there are 40001 bytes: two full pieces of 16384 and a rest of 7233.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 16384u);
    EXPECT_EQ(pieces[1].size(), 16384u);
    EXPECT_EQ(joined(), message + "\n");
}

TEST_F(LogCapture, PiecesAreCutOnCharacterBoundaries) {
    // Three-byte characters (U+4E2D) and a four-byte one make 16384 fall inside a character.
    std::string message = "a";
    while (message.size() < 40000) message += "\xE4\xB8\xAD";
    message += "\xF0\x9F\x98\x80";
    kestrel::writeLog("%s", message.c_str());
    // The message is 40004 bytes and the line break makes 40005, which cannot fit in two pieces of
    // 16384.
    ASSERT_GE(pieces.size(), 3u);
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.size(), kestrel::logPieceSize);
        // Moving a cut back to a character boundary makes a piece shorter than the limit, so the
        // size is checked as an upper bound and the content is checked separately.
        EXPECT_TRUE(isValidUtf8(piece)) << "a piece of " << piece.size() << " bytes cuts a character";
    }
    EXPECT_EQ(joined(), message + "\n");
}

} // namespace
