// The script log: streams, pieces and literal text.
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace kestrel::test {
namespace {

TEST(ScriptLog, LongMessageIsWrittenWholeInPieces) {
    CapturedScriptLog log;
    const std::string text(40000, 'x');
    se::logDebug("%s", text.c_str());
    // 40000 characters split into 16384 + 16384 + 7232. The count is asserted fatally because the
    // lines below index three pieces.
    ASSERT_EQ(log.pieces.size(), 3u);
    EXPECT_EQ(log.pieces[0].size(), 16384u);
    EXPECT_EQ(log.pieces[1].size(), 16384u);
    EXPECT_EQ(log.pieces[2].size(), 40000u - 2 * 16384u);
    EXPECT_EQ(log.debugText, text);
    EXPECT_TRUE(log.errorText.empty());
}

TEST(ScriptLog, ErrorsGoToStandardErrorAndPercentIsLiteralInArguments) {
    CapturedScriptLog log;
    se::logError("E/jswrapper (1): %s\n", "100% done %d");
    // The "%d" inside the argument must come out unchanged: text substituted for %s is not read as
    // a format again.
    EXPECT_EQ(log.errorText, "E/jswrapper (1): 100% done %d\n");
    EXPECT_TRUE(log.debugText.empty());
}

} // namespace
} // namespace kestrel::test
