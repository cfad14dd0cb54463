// Game bundles that close while the voice-message service waits on a server
// that does not answer: the key request that every launch sends is held by a
// peer that never answers, or the key came and a download is held by the
// server while more downloads and a text request wait behind it. Their time
// limits (10 s for the key, 60 s for each transfer) are far longer than the
// program may take: it ends by itself only because its end cancels the
// request under way and sends none of the queued ones. It exits with status
// 0, no thread of its own runs when the exit handlers begin, nothing is left
// open, and the sanitizers (when built in) report nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/game/ExitReportSupport.h"
#include "tests/game/VoicePeers.h"
#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/StallingPeer.h"

namespace kestrel::test {
namespace {

constexpr const char* appId = "1234567890";
constexpr const char* appKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct VoiceExitCase {
    const char* name;
    bool keyInFlight;  // else: downloads queued behind one that the server holds
};

void PrintTo(const VoiceExitCase& exitCase, std::ostream* out) { *out << exitCase.name; }

// Closes once the held request has reached its peer (the peer counts it in a
// file). With the key to come first, the downloads are asked for once the
// key came (a download is refused before it).
const char* const voiceExitScript = R"JS(
var files = jsb.FileUtils.getInstance();
var asked = false;
window.txGvoice = {
  OnDownloadRecordFileComplete: function (path) { console.log('DOWNLOADED ' + path); }
};
function heldNow() { return Number(files.getStringFromFile(CASE.heldCount) || 0); }
window.gameTick = function () {
  GCloudMsgNative.poll();
  if (!CASE.keyInFlight && !asked) {
    if (GCloudMsgNative.downloadRecordedFile('stalled1') !== 0) return;
    asked = true;
    console.log('QUEUED ' + GCloudMsgNative.downloadRecordedFile('stalled2') + ' ' +
                GCloudMsgNative.downloadRecordedFile('stalled3') + ' ' + GCloudMsgNative.speechToText('stalled4'));
  }
  if (heldNow() >= 1) {
    console.log('CLOSING');
    close();
    window.gameTick = function () {};
  }
};
)JS";

class VoiceExitBundle : public ::testing::TestWithParam<VoiceExitCase> {};

TEST_P(VoiceExitBundle, EndsAtOnceWithoutWaitingOnTheServer) {
    TEST_NEEDS_DISPLAY();
    const VoiceExitCase& exitCase = GetParam();
    GameBundle bundle;
    const std::string heldCount = bundle.path("held.count");
    StallingPeer silent(heldCount);
    ASSERT_TRUE(silent.isRunning());
    VoiceMessageServer holding(appId, appKey, "never", "", heldCount);
    ASSERT_TRUE(holding.isRunning()) << holding.log();
    const std::string serverUrl = exitCase.keyInFlight ? silent.url("http", "") : holding.url();
    bundle.write("main.js", std::string("var CASE = {keyInFlight: ") + (exitCase.keyInFlight ? "true" : "false") +
                                ", heldCount: '" + heldCount + "'};\n" + voiceExitScript);

    std::vector<std::string> environment = exitReportEnvironment();
    environment.insert(environment.end(), {std::string("KESTREL_VOICE_APP_ID=") + appId,
                                           std::string("KESTREL_VOICE_APP_KEY=") + appKey,
                                           "KESTREL_VOICE_SERVER=" + serverUrl});
    const GameBundle::Run run = bundle.run(GameBundle::hangGuardSeconds, {}, environment);
    const std::string& out = run.output;
    ASSERT_TRUE(run.exited) << out << holding.log();
    EXPECT_EQ(run.exitCode, 0) << out;
    ASSERT_NE(out.find("CLOSING"), std::string::npos) << out;
    if (!exitCase.keyInFlight) EXPECT_NE(out.find("QUEUED 0 0 0"), std::string::npos) << out;

    // The held request ended by the cancel, not by its time limit, and no
    // queued one was sent.
    const std::string held = exitCase.keyInFlight ? "GET /v1/key failed: " : "GET /v1/messages/stalled1 failed: ";
    EXPECT_NE(out.find(held + "The transfer was cancelled."), std::string::npos) << out;
    EXPECT_EQ(std::atoi(readWholeFile(heldCount).c_str()), 1) << out;
    EXPECT_EQ(out.find("DOWNLOADED"), std::string::npos) << out;

    expectNothingLeftAtExit(out);
    expectNoCrashOrSanitizerReport(out);
}

const VoiceExitCase voiceExitCases[] = {
    {"KeyRequestInFlight", true},
    {"DownloadsQueuedBehindAHeldOne", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceExitBundle, ::testing::ValuesIn(voiceExitCases),
                         [](const ::testing::TestParamInfo<VoiceExitCase>& info) { return info.param.name; });

} // namespace
} // namespace kestrel::test
