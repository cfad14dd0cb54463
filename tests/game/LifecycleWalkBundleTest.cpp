// The lifecycle walk (LifecycleWalk.js) run by the real program: for each
// seed, a few hundred frames of valid calls as a game makes them (nodes,
// Spine skeletons live and cached, DragonBones armatures live and cached,
// particles, their listeners acting on what they hear, data disposed and
// removed while in use, pool control, collections, restarts of the script
// world and an exit with everything alive). The walk must reach its end with
// no call on a live object refused and no fault in the program's audit of its
// native-object map, and the program must exit cleanly with no sanitizer
// report. The sanitizer build walks more seeds, without its quarantine.
//
// Replaying a seed: the failure names the seed and prints its last steps;
//   KESTREL_LIFECYCLE_SEEDS=<seed> xvfb-run -a build/tests/game_tests --gtest_filter='Seeds/LifecycleWalk.*'
// walks that seed alone (the same steps: every frame advances the same fixed
// time). The variable also takes a list ("3,17") or a range ("100-159") for
// a longer sweep; KESTREL_LIFECYCLE_FRAMES changes the frames of each walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/SpineSceneScript.h"
#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;
using kestrel::test::readWholeFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
const std::vector<unsigned> kSeeds{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int kFrames = 600;
constexpr double kSeconds = 300;  // within the sanitizer build's test limit
#else
const std::vector<unsigned> kSeeds{1, 2, 3};
constexpr int kFrames = 300;
constexpr double kSeconds = 100;
#endif
// The sanitizer's quarantine holds freed blocks back from reuse; the walk runs
// without it, so a freed native's address goes to the next native at once, as
// in the normal build, and an object left mapped for it shows.
std::vector<std::string> walkEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS=" + std::string(options && *options ? std::string(options) + ":" : "") + "quarantine_size_mb=0"};
#else
    return {};
#endif
}
constexpr int kRestarts = 2;
constexpr int kStepsPerFrame = 3;

// The seeds to walk: KESTREL_LIFECYCLE_SEEDS ("7", "3,17", "100-159") or the fixed ones.
std::vector<unsigned> seedsToWalk() {
    const char* chosen = std::getenv("KESTREL_LIFECYCLE_SEEDS");
    if (!chosen || !*chosen) return kSeeds;
    std::vector<unsigned> seeds;
    std::istringstream list(chosen);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t dash = item.find('-');
        const unsigned first = std::stoul(item.substr(0, dash));
        const unsigned last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1));
        for (unsigned seed = first; seed <= last; ++seed) seeds.push_back(seed);
    }
    return seeds;
}

int framesToWalk() {
    const char* chosen = std::getenv("KESTREL_LIFECYCLE_FRAMES");
    return chosen && *chosen ? std::atoi(chosen) : kFrames;
}

std::string fixture(const std::string& path) { return readWholeFile(std::string(KESTREL_SOURCE_DIR) + "/tests/" + path); }

// The exports the walk plays, written beside main.js, and their description:
// two uuids of spineboy (so attachments move between data that live and die
// apart) and the goblins with their skins; the progress bar (a child armature
// goes in its "loading" slot) and the mecha (in "weapon_hand_r").
std::string writeExports(const GameBundle& bundle) {
    for (const char* file : {"spineboy-pro.json", "spineboy.atlas", "goblins-pro.json", "goblins.atlas"})
        bundle.write(file, fixture(std::string("spine-runtime/fixtures/") + file));
    const std::string bar = "AnimationBase_progress_bar_progress_bar_";
    const std::string mecha = "HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_";
    for (const std::string& files : {bar, mecha})
        for (const char* part : {"ske.json", "tex.json"})
            bundle.write(files + part, fixture("dragonbones-runtime/fixtures/" + files + part));
    const std::string boy = R"({ json: 'spineboy-pro.json', atlas: 'spineboy.atlas',
      animations: ['walk', 'run', 'jump', 'idle', 'shoot', 'death', 'aim'], skins: ['default'],
      swapSlot: 'head', swapAttachment: 'head' })";
    return "var SPINE_EXPORTS = { boyA: " + boy + ", boyB: " + boy + R"(,
  goblin: { json: 'goblins-pro.json', atlas: 'goblins.atlas', animations: ['walk'],
            skins: ['default', 'goblin', 'goblingirl'], swapSlot: 'head', swapAttachment: 'head' } };
var DRAGONBONES_EXPORTS = {
  bar: { skeleton: ')" + bar + "ske.json', atlas: '" + bar + R"(tex.json', armature: 'progress_bar',
         animations: ['idle'], childSlot: 'loading' },
  mecha: { skeleton: ')" + mecha + "ske.json', atlas: '" + mecha + R"(tex.json', armature: 'mecha_1002_101d',
           animations: ['idle'], childSlot: 'weapon_hand_r' } };
)";
}

std::string configScript(unsigned seed) {
    return "var LIFECYCLE_CONFIG = { seed: " + std::to_string(seed) + ", frames: " + std::to_string(framesToWalk()) +
           ", restarts: " + std::to_string(kRestarts) + ", stepsPerFrame: " + std::to_string(kStepsPerFrame) +
           " };\n";
}

// The last `count` step lines of the output, to replay a failing seed by.
std::string lastSteps(const std::string& output, size_t count) {
    std::vector<std::string> steps;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("JS: LW ") != std::string::npos || line.find("LIFECYCLE") != std::string::npos ||
            line.find("[the program was ended by signal") != std::string::npos)
            steps.push_back(line);
    std::string tail;
    for (size_t i = steps.size() > count ? steps.size() - count : 0; i < steps.size(); ++i) tail += steps[i] + "\n";
    return tail;
}

// What the program must never print: sanitizer and runtime reports, a script
// error, the bindings' refusals (every call of the walk is valid) and a
// conversion that met a freed native's object still in the map.
const char* const kReports[] = {"ERROR: AddressSanitizer", "runtime error:", "Fatal error", "terminate called",
                                "ERROR: Uncaught", "Failed to invoke", "Invalid Native Object",
                                "Error processing arguments", "a freed native's object left in the map"};

// The first report of the output with the steps before it and what follows it.
std::string firstReport(const std::string& output) {
    size_t first = std::string::npos;
    for (const char* report : kReports) first = std::min(first, output.find(report));
    if (first == std::string::npos) return {};
    const size_t from = first > 3000 ? first - 3000 : 0;
    return output.substr(from, 9000);
}

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class LifecycleWalk : public ::testing::TestWithParam<unsigned> {};

} // namespace

TEST_P(LifecycleWalk, ValidCallsOverFramesRestartsAndExitHold) {
    TEST_NEEDS_DISPLAY();
    const unsigned seed = GetParam();
    const std::string walk = fixture("game/LifecycleWalk.js");
    ASSERT_FALSE(walk.empty());
    GameBundle bundle;
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) + kestrel::test::spineSceneScript() +
                                writeExports(bundle) + configScript(seed) + walk);
    const GameBundle::Run run = bundle.run(kSeconds, {}, walkEnvironment());

    EXPECT_TRUE(run.exited) << "the walk did not end by itself";
    EXPECT_EQ(run.exitCode, 0);
    for (const char* report : kReports) EXPECT_EQ(run.output.find(report), std::string::npos) << report;
    EXPECT_EQ(run.output.find("LIFECYCLE FAILED"), std::string::npos);
    // Each world ran to its planned end; all but the last restarted.
    EXPECT_EQ(count(run.output, "JS: LIFECYCLE WORLD "), size_t(kRestarts + 1));
    const size_t doneAt = run.output.find("LIFECYCLE DONE seed=" + std::to_string(seed) + " ");
    EXPECT_NE(doneAt, std::string::npos) << "the walk did not reach its end";
    if (doneAt != std::string::npos) {
        // The walk made every kind of object, its listeners acted on what they
        // heard, and it took every kind of step that frees what is in use.
        const std::string done = run.output.substr(doneAt, run.output.find('\n', doneAt) - doneAt) + ",";
        EXPECT_FALSE(std::regex_search(done, std::regex(" acted=0 "))) << done;
#if KESTREL_TEST_HOOKS
        // The program audited its object map after every step.
        EXPECT_TRUE(std::regex_search(done, std::regex(" audits=[1-9]"))) << done;
#endif
        for (const char* kind : {"skeleton", "cachedSkeleton", "armature", "cachedArmature", "particles"})
            EXPECT_TRUE(std::regex_search(done, std::regex(std::string("[=,]") + kind + ":[1-9]"))) << kind << " " << done;
        for (const char* step : {"disposeSpineData", "removeDragonBonesData", "adoptChildArmature", "pools",
                                 "shareStateData", "swapAttachment", "destroyNode", "destroyContent"})
            EXPECT_TRUE(std::regex_search(done, std::regex(std::string("[=,]") + step + ":[1-9]"))) << step << " " << done;
    }
    if (HasFailure())
        ADD_FAILURE() << "seed " << seed << " (replay: KESTREL_LIFECYCLE_SEEDS=" << seed << "); its last steps:\n"
                      << lastSteps(run.output, 40) << "\nthe first report, with what led to it:\n"
                      << firstReport(run.output);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifecycleWalk, ::testing::ValuesIn(seedsToWalk()),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "Seed" + std::to_string(info.param);
                         });
