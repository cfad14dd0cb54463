// The hostile-call walk (HostileCalls.js) run by the real program: every
// bound member and accessor of every namespace, called with hostile values
// and receivers in seeded orders, must leave the program running to its own
// end with no sanitizer report, the bindings reporting each call they refuse.
// The sanitizer build walks more seeds and calls than the normal one.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/audio/AudioTestSupport.h"
#include "tests/support/GameBundle.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;
using kestrel::test::readWholeFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSeeds = "[1, 2, 3]";
constexpr int kCallsPerMember = 3;
constexpr double kSeconds = 300;  // within the sanitizer build's test limit
#else
constexpr const char* kSeeds = "[1]";
constexpr int kCallsPerMember = 2;
constexpr double kSeconds = 90;
#endif

// The members the walk leaves out, each with its reason.
const char* const kSkipped[][2] = {
    {"global.close", "ends the run"},
    {"global.__restartVM", "restarts the script world the walk runs in"},
    {"global.require", "runs script files"},
    {"global.requireModule", "runs script files"},
    {"global.forceGC", "the walk forces its own collections"},
    {"global.__jsb_gc__", "the walk forces its own collections"},
    {"global.openSystemBrowser", "starts a browser"},
    {"jsb.openURL", "starts a browser"},
};

std::string configScript() {
    std::string skip;
    for (const auto& [member, reason] : kSkipped) {
        skip += std::string(skip.empty() ? "" : ", ") + "'" + member + "': '" + reason + "'";
    }
    return "var HOSTILE_CONFIG = { seeds: " + std::string(kSeeds) +
           ", callsPerMember: " + std::to_string(kCallsPerMember) + ", skip: {" + skip + "} };\n";
}

// ---- The listeners that turn on their emitter (HostileCalls.js, LISTENER_CONFIG) ----

// How many frames apart the walk makes its sets of listeners: under the
// sanitizer a set costs several times as much (Spine parses its skeleton
// anew), and fewer sets keep the walk well within its time on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kListenerSetEveryFrames = 4;
#else
constexpr int kListenerSetEveryFrames = 2;
#endif

std::string listenerConfigScript(const std::string& sound, int closedPort, int silentPort) {
    return "var LISTENER_CONFIG = { sound: " + (sound.empty() ? std::string("''") : "'" + sound + "'") +
           ", closedPort: " + std::to_string(closedPort) + ", silentPort: " + std::to_string(silentPort) +
           ", everyFrames: " + std::to_string(kListenerSetEveryFrames) + " };\n";
}

// The native events whose hostile listeners must have run (the sound's only
// when the sound could be made).
const char* const kListenedEvents[] = {
    "spine.start", "spineCache.start", "dragonBones.event", "dragonBonesCache.event", "xhr.error",
    "xhr.timeout", "webSocket.close", "socketIO.error", "downloader.error", "canvas.buffer", "particles.stop",
};

// ---- end of the listeners' configuration ----

// How often the text holds the line.
size_t count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}

} // namespace

TEST(HostileCalls, EveryBoundMemberSurvivesHostileValuesAndReceivers) {
    TEST_NEEDS_DISPLAY();
    const std::string walk = readWholeFile(std::string(KESTREL_SOURCE_DIR) + "/tests/game/HostileCalls.js");
    ASSERT_FALSE(walk.empty());
    // The material of the objects the walk builds every frame.
    const std::string source = std::string(KESTREL_SOURCE_DIR) + "/tests/";
    GameBundle bundle;
    kestrel::test::TemporaryTree sounds;
    const std::string sound = kestrel::test::makeSound(sounds, "blip", ".ogg", 22050, 1, 0.1, {"sine", "600"});
    if (!sound.empty()) bundle.write("blip.ogg", readWholeFile(sound));
    const std::string audioConfig = bundle.write("alsoft.conf", kestrel::test::waveWriterConfig(bundle.path("out.wav")));
    const kestrel::test::SilentPeer silent;
    const kestrel::test::ClosedPort closed;
    bundle.write("spineboy-pro.json", readWholeFile(source + "spine-runtime/fixtures/spineboy-pro.json"));
    bundle.write("spineboy.atlas", readWholeFile(source + "spine-runtime/fixtures/spineboy.atlas"));
    const std::string armature = source + "dragonbones-runtime/fixtures/AnimationBase_progress_bar_progress_bar_";
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) + "var ARMATURE_SKELETON = JSON.stringify(" +
                                readWholeFile(armature + "ske.json") + ");\nvar ARMATURE_ATLAS = JSON.stringify(" +
                                readWholeFile(armature + "tex.json") + ");\nvar ARMATURE_NAME = 'progress_bar';\n" +
                                configScript() +
                                listenerConfigScript(sound.empty() ? "" : "blip.ogg", closed.port, silent.port) +
                                walk);
    const GameBundle::Run run =
        bundle.run(kSeconds, {}, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + audioConfig});
    const std::string tail = run.output.substr(run.output.size() > 6000 ? run.output.size() - 6000 : 0);

    ASSERT_TRUE(run.exited) << "the walk did not end by itself:\n" << tail;
    EXPECT_EQ(run.exitCode, 0) << tail;
    const size_t doneAt = run.output.find("HOSTILE DONE ");
    ASSERT_NE(doneAt, std::string::npos) << tail;
    const std::string doneLine = run.output.substr(doneAt, run.output.find('\n', doneAt) - doneAt);
    std::smatch done;
    ASSERT_TRUE(std::regex_search(doneLine, done,
                                  std::regex(R"(calls=(\d+) threw=(\d+) members=(\d+) classes=\d+ havoc=(\d+))")))
        << doneLine;
    const int members = std::stoi(done[3].str());
    EXPECT_GT(members, 1500) << "the walk found too few members: a namespace is missing";
    EXPECT_GE(std::stoi(done[1].str()), members * kCallsPerMember);
    // Conversions ran script that freed or re-initialised what their calls used.
    EXPECT_GT(std::stoi(done[4].str()), 30) << doneLine;
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "Fatal error", "terminate called"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << report << "\n" << tail;
    // The refused calls were reported, and a call that threw said so.
    const size_t calls = std::stoul(done[1].str());
    EXPECT_GT(count(run.output, "[ERROR] Failed to invoke "), calls / 4);
    EXPECT_GT(count(run.output, " : Invalid Native Object"), 0u);
    EXPECT_GT(count(run.output, " : Error processing arguments"), 0u);
    EXPECT_EQ(count(run.output, "JS: H! "), std::stoul(done[2].str()));
    // Every kind of native event reached its hostile listeners.
    const size_t listenersAt = run.output.find("HOSTILE LISTENERS ");
    ASSERT_NE(listenersAt, std::string::npos) << tail;
    const std::string listeners = run.output.substr(listenersAt, run.output.find('\n', listenersAt) - listenersAt) + " ";
    for (const char* event : kListenedEvents)
        EXPECT_NE(listeners.find(std::string(" ") + event + "="), std::string::npos) << event << "\n" << listeners;
    if (!sound.empty()) EXPECT_NE(listeners.find(" audio.finish="), std::string::npos) << listeners;
}
