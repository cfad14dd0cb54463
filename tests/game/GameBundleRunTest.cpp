#include <gtest/gtest.h>

#include "tests/support/GameBundle.h"

using kestrel::test::GameBundle;

// The bundle harness itself: the program runs main.js from its own folder,
// prints through console.log and ends with close().
TEST(GameBundleRun, RunsMainScriptAndEndsWithClose) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js",
                 "var ticks = 0;\n"
                 "window.gameTick = function () { if (++ticks === 2) { console.log('TICKS ' + ticks); close(); } };\n");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("TICKS 2"), std::string::npos) << run.output;
}
