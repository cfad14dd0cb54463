// The demo game in demo/, staged beside the program as tools/run.sh stages it
// and run by the real program on a virtual display of its own (Xvfb), so that
// no other test's window covers it; its data folder is served by the demo's
// own server (tools/lib/demo-server.py) and its sound is recorded by OpenAL
// Soft's wave writer. The test reads the screen, presses the game's keys and
// checks from the pixels, the program's output and the recording that each
// part of the scene appeared and answered.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AsciiText.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameBundle.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/XSupport.h"

extern char** environ;

namespace kestrel::test {
namespace {

constexpr int ScreenWidth = 1920, ScreenHeight = 1080;

// The screen's pixels, rows from the top.
struct Screen {
    std::vector<uint8_t> rgb;  // three bytes a pixel
    bool valid() const { return rgb.size() == size_t(ScreenWidth) * ScreenHeight * 3; }
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * ScreenWidth + size_t(x)) * 3]; }
};

Screen capture(::Display* display) {
    Screen screen;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, ScreenWidth, ScreenHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return screen;
    screen.rgb.resize(size_t(ScreenWidth) * ScreenHeight * 3);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &screen.rgb[(size_t(y) * ScreenWidth + size_t(x)) * 3];
            out[0] = uint8_t((pixel & image->red_mask) >> 16);
            out[1] = uint8_t((pixel & image->green_mask) >> 8);
            out[2] = uint8_t(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return screen;
}

// A part of the screen, in pixels from the top left, right and bottom excluded.
// The scene's world point (x, y) is the pixel (960 + x, 540 - y).
struct Box {
    int left, top, right, bottom;
};
const Box HeroBox{0, 380, 840, 900};         // where the hero stands and paces
const Box KestrelBox{1180, 200, 1780, 720};  // the kestrel and its wings' reach
const Box FireBox{860, 420, 1060, 900};      // the campfire and its rising sparks
const Box TitleBox{640, 40, 1280, 200};      // the title label
const Box HudBox{0, 0, 760, 60};             // the frame time and draw calls
const Box QuietSkyBox{1740, 640, 1910, 830}; // sky and hills only, below the stars

// Fewest pixels of each part that show it is there, and fewest that change
// when it moves (the twinkling stars change a few hundred of any colour).
constexpr int MinShirt = 3000, MinRufous = 3000, MinSparks = 400, MinGold = 4000, MinBrown = 1000, MinHud = 300;
constexpr int MinIdleMoved = 150, MinFlapMoved = 800, MinSparksMoved = 100, MinGlideMoved = 300;
constexpr double MinWalk = 80;  // pixels the hero's shirt travels once he walks

using Test = bool (*)(const uint8_t*);
// The hero's blue shirt: nothing else in the scene is as blue.
bool shirt(const uint8_t* p) { return p[2] > 150 && p[2] > p[0] + 60 && p[2] > p[1] + 20; }
// The kestrel's rufous back and wings.
bool rufous(const uint8_t* p) { return p[0] > 150 && p[0] > p[1] + 50 && p[1] > p[2] + 20; }
// Sparks: yellow to red, added onto the dark hills.
bool spark(const uint8_t* p) { return p[0] > 200 && p[1] > 100 && p[0] > p[2] + 80; }
// The title's golden fill and its dark brown outline.
bool gold(const uint8_t* p) { return p[0] > 230 && p[1] > 180 && p[1] < 235 && p[2] < 150; }
bool brown(const uint8_t* p) { return p[0] >= 60 && p[0] <= 130 && p[0] > p[1] + 30 && p[1] < 70 && p[2] < 60; }
// White text.
bool bright(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

struct Count {
    int pixels = 0;
    double x = 0;  // their centre
};

Count count(const Screen& s, const Box& box, Test test) {
    Count c;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (test(s.at(x, y))) {
                ++c.pixels;
                c.x += x;
            }
    if (c.pixels) c.x /= c.pixels;
    return c;
}

// Pixels that pass the test in one screen and not in the other.
int moved(const Screen& a, const Screen& b, const Box& box, Test test) {
    int changed = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) changed += test(a.at(x, y)) != test(b.at(x, y));
    return changed;
}

// Pixels of any different colour.
int differing(const Screen& a, const Screen& b, const Box& box) {
    int changed = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            changed += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
        }
    return changed;
}

// Copies demo/ into the bundle's folder, as tools/run.sh copies it beside the program.
void stageDemo(const GameBundle& bundle) {
    std::filesystem::copy(std::string(KESTREL_SOURCE_DIR) + "/demo", bundle.folder(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The demo's own data server over the bundle's data folder.
class DemoServer {
public:
    explicit DemoServer(const GameBundle& bundle) : addressFile(bundle.path("server-address.txt")) {
        pid = xsupport::spawn({systemPython, std::string(KESTREL_SOURCE_DIR) + "/tools/lib/demo-server.py",
                               bundle.path("data"), addressFile});
        xsupport::waitUntil([&] { return !address().empty(); }, {}, double(peerStartGuard.count()));
    }
    ~DemoServer() { stop(); }
    // "http://127.0.0.1:PORT/" once it listens.
    std::string address() const {
        std::string text = readWholeFile(addressFile);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    std::string addressFile;
    pid_t pid = -1;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number before `unit` on the last line of the output that holds it; -1 when none.
double lastNumberBefore(const std::string& output, const std::string& unit) {
    const size_t at = output.rfind(unit);
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && (kestrel::isAsciiDigit(output[start - 1]) || output[start - 1] == '.')) --start;
    return start == at ? -1 : std::atof(output.substr(start, at - start).c_str());
}

// What the driver saw while the game ran.
struct Observed {
    bool windowFound = false, ready = false;
    int shirtPixels = 0, rufousPixels = 0, sparkPixels = 0, goldPixels = 0, brownPixels = 0, hudPixels = 0;
    int idleShirtMoved = 0, flapRufousMoved = 0, sparksMoved = 0;
    bool batchLogged = false;
    int skyChangedByBatch = -1;
    bool walkLogged = false;
    double walkTravel = 0;
    bool glideLogged = false;
    int glideRufousMoved = 0;
    bool chimeLogged = false;
    double recordedSeconds = 0;
};

// Magnitudes of one tone in consecutive windows of the recording's left channel.
std::vector<double> toneWindows(const WaveRecording& recording, double frequency, double seconds) {
    std::vector<double> levels;
    const size_t step = size_t(seconds * recording.rate);
    for (size_t from = 0; step > 0 && from + step <= recording.frames(); from += step)
        levels.push_back(toneMagnitude(recording.channel(0, from, from + step), frequency, recording.rate));
    return levels;
}

// The chime's tone (G6), which the music never reaches, in windows of 0.1 s.
std::vector<double> chimeWindows(const WaveRecording& recording) { return toneWindows(recording, 1568.0, 0.1); }

// The first window in which the chime rings; `levels.size()` when it never does.
size_t firstRing(const std::vector<double>& levels) {
    size_t at = 0;
    while (at < levels.size() && levels[at] < 0.08) ++at;
    return at;
}

// Runs in a thread while the game runs: watches, presses keys, then closes the window.
Observed drive(const GameBundle& bundle, const std::string& displayName, const std::string& wave) {
    Observed seen;
    const xsupport::Display x(displayName.c_str());
    if (!x.get()) return seen;
    Window window = 0;
    // However the driving ends, the game is asked to close.
    struct Closer {
        const xsupport::Display& x;
        const Window& window;
        ~Closer() {
            if (window) x.requestClose(window);
        }
    } closer{x, window};
    seen.windowFound = xsupport::waitUntil([&] { return (window = x.findWindow("Kestrel Game")) != 0; }, {}, 60.0);
    seen.ready = xsupport::waitUntil([&] {
        const std::string output = bundle.outputSoFar();
        return has(output, "demo: scene ready") && has(output, "demo: best flight");
    }, {}, 60.0);
    if (!seen.windowFound || !seen.ready) return seen;

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0) environment.push_back(*entry);
    environment.push_back("DISPLAY=" + displayName);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    auto press = [&](const char* key) {
        const pid_t pid = xsupport::spawn({"xdotool", "windowfocus", "--sync", std::to_string(window), "key", key},
                                          envp.data());
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    };
    auto logged = [&](const std::string& line, double seconds = 20.0) {
        return xsupport::waitUntil([&] { return has(bundle.outputSoFar(), line); }, {}, seconds);
    };

    // Everything in its place (the screen shows a frame some time after the
    // game printed it ready, and the corner fills after its first half
    // second), then moving: the idle hero, the flapping kestrel and the
    // sparks all change within a few frames.
    Screen first;
    xsupport::waitUntil([&] {
        first = capture(x.get());
        if (!first.valid()) return false;
        seen.shirtPixels = count(first, HeroBox, shirt).pixels;
        seen.rufousPixels = count(first, KestrelBox, rufous).pixels;
        seen.sparkPixels = count(first, FireBox, spark).pixels;
        seen.goldPixels = count(first, TitleBox, gold).pixels;
        seen.brownPixels = count(first, TitleBox, brown).pixels;
        seen.hudPixels = count(first, HudBox, bright).pixels;
        return seen.shirtPixels > MinShirt && seen.rufousPixels > MinRufous && seen.sparkPixels > MinSparks &&
               seen.goldPixels > MinGold && seen.brownPixels > MinBrown && seen.hudPixels > MinHud;
    }, {}, 20.0);
    if (!first.valid()) return seen;
    xsupport::waitUntil([&] {
        const Screen now = capture(x.get());
        seen.idleShirtMoved = std::max(seen.idleShirtMoved, moved(first, now, HeroBox, shirt));
        seen.flapRufousMoved = std::max(seen.flapRufousMoved, moved(first, now, KestrelBox, rufous));
        seen.sparksMoved = std::max(seen.sparksMoved, moved(first, now, FireBox, spark));
        return seen.idleShirtMoved > MinIdleMoved && seen.flapRufousMoved > MinFlapMoved &&
               seen.sparksMoved > MinSparksMoved;
    }, {}, 15.0);

    // B: the sky from one command batch is the sky from single calls. The
    // second new frame after the switch is surely drawn the new way.
    const Screen beforeBatch = capture(x.get());
    press("b");
    seen.batchLogged = logged("demo: sky drawn with one command batch");
    Screen afterBatch = capture(x.get());
    for (int frame = 0; frame < 2; ++frame) {
        const Screen previous = afterBatch;
        xsupport::waitUntil([&] {
            afterBatch = capture(x.get());
            return differing(previous, afterBatch, KestrelBox) > 0;
        }, {}, 10.0);
    }
    if (seen.batchLogged) seen.skyChangedByBatch = differing(beforeBatch, afterBatch, QuietSkyBox);

    // H: the hero walks away from where he stood.
    press("h");
    seen.walkLogged = logged("demo: hero plays walk");
    const double standing = count(first, HeroBox, shirt).x;
    xsupport::waitUntil([&] {
        const Count now = count(capture(x.get()), HeroBox, shirt);
        if (now.pixels > 0) seen.walkTravel = std::max(seen.walkTravel, std::abs(now.x - standing));
        return seen.walkTravel > MinWalk;
    }, {}, 15.0);

    // K: the kestrel fades into its glide and keeps moving.
    press("k");
    seen.glideLogged = logged("demo: kestrel plays glide");
    const Screen gliding = capture(x.get());
    xsupport::waitUntil([&] {
        seen.glideRufousMoved = std::max(seen.glideRufousMoved, moved(gliding, capture(x.get()), KestrelBox, rufous));
        return seen.glideRufousMoved > MinGlideMoved;
    }, {}, 15.0);

    // Space: a chime over the music; then enough recording for the music to
    // come round again, with the chime in it. On a loaded machine the 8.5 s
    // may be recorded before the key is pressed, and the chime's samples reach
    // the file a while after the game logged it: closing then would cut it off.
    press("space");
    seen.chimeLogged = logged("demo: chime rings");
    xsupport::waitUntil([&] {
        const WaveRecording recording = readWave(wave);
        if (recording.rate == 0) return false;
        seen.recordedSeconds = double(recording.frames() - firstLoudFrame(recording, 0)) / recording.rate;
        if (seen.recordedSeconds <= 8.5) return false;
        const std::vector<double> chime = chimeWindows(recording);
        return firstRing(chime) < chime.size();
    }, {}, 40.0);
    return seen;
}

} // namespace

// The whole game as a player meets it.
TEST(DemoGame, ShowsEachPartOfTheSceneAndAnswersItsKeys) {
    const xsupport::VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    GameBundle bundle;
    stageDemo(bundle);
    DemoServer server(bundle);
    ASSERT_FALSE(server.address().empty()) << "the demo's server did not start";
    const std::string wave = bundle.path("output.wav");
    const std::string config = bundle.write("alsoft.conf", waveWriterConfig(wave));

    Observed seen;
    std::thread driver([&] { seen = drive(bundle, display.name, wave); });
    const GameBundle::Run run =
        bundle.run(120.0, {}, {"DISPLAY=" + display.name, "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    driver.join();
    const std::string& output = run.output;

    // It started, drew, and ended cleanly when its window was closed.
    ASSERT_TRUE(seen.windowFound) << output;
    ASSERT_TRUE(seen.ready) << output;
    EXPECT_TRUE(run.exited) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    for (const char* fault : {"Error", "Failed to invoke", "wrong number of arguments", "Invalid Native Object",
                              "did not load", "did not start", "did not play", "Can not find vertex attribute"})
        EXPECT_FALSE(has(output, fault)) << fault << " in\n" << output;

    // Each part is on the screen where the scene puts it.
    EXPECT_GT(seen.shirtPixels, MinShirt);    // the hero
    EXPECT_GT(seen.rufousPixels, MinRufous);  // the kestrel
    EXPECT_GT(seen.sparkPixels, MinSparks);   // the campfire's sparks
    EXPECT_GT(seen.goldPixels, MinGold);      // the title's letters
    EXPECT_GT(seen.brownPixels, MinBrown);    // and their outline
    EXPECT_GT(seen.hudPixels, MinHud);        // the frame time and draw calls
    // And it moves: the skeleton, the armature and the particles change from frame to frame.
    EXPECT_GT(seen.idleShirtMoved, MinIdleMoved);
    EXPECT_GT(seen.flapRufousMoved, MinFlapMoved);
    EXPECT_GT(seen.sparksMoved, MinSparksMoved);
    EXPECT_GT(lastNumberBefore(output, " sparks"), 20) << output;

    // The keys: each change is the runtime's own answer, and the pixels follow.
    EXPECT_TRUE(seen.batchLogged) << output;
    EXPECT_EQ(seen.skyChangedByBatch, 0);
    EXPECT_TRUE(seen.walkLogged) << output;
    EXPECT_GT(seen.walkTravel, MinWalk);
    EXPECT_TRUE(seen.glideLogged) << output;
    EXPECT_GT(seen.glideRufousMoved, MinGlideMoved);
    EXPECT_TRUE(seen.chimeLogged) << output;

    // The frame time and the draw calls the corner shows, as the game printed them.
    EXPECT_GT(lastNumberBefore(output, " ms a frame"), 0) << output;
    EXPECT_GE(lastNumberBefore(output, " draw calls"), 10) << output;
    // The day's best flight came from the demo's server.
    EXPECT_TRUE(has(output, "demo: best flight 12840 by Robin, from " + server.address() + "board.json\n")) << output;

    // The recording: the music from the start, looping; the chime after it
    // started, at a pitch the music never reaches.
    const WaveRecording recording = readWave(wave);
    ASSERT_EQ(recording.rate, 44100);
    const double begin = double(firstLoudFrame(recording, 0)) / recording.rate;
    ASSERT_GT(seen.recordedSeconds, 8.5);
    const std::vector<double> chime = chimeWindows(recording);
    const size_t rings = firstRing(chime);
    ASSERT_LT(rings, chime.size()) << "no chime in the recording";
    EXPECT_GT(rings * 0.1, begin + 0.5);
    for (size_t i = 0; i + 1 < rings; ++i) EXPECT_LT(chime[i], 0.02) << "at " << i * 0.1 << " s";
    // The bass of the loop's first bar (A, 110 Hz) sounds at its start and again when the loop comes round.
    const std::vector<double> bass = toneWindows(recording, 110.0, 0.25);
    std::vector<double> bursts;  // where each stretch of the bass begins, in seconds
    double lastLoud = -10;
    for (size_t i = 0; i < bass.size(); ++i) {
        if (bass[i] < 0.02) continue;
        if (i * 0.25 - lastLoud > 1.0) bursts.push_back(i * 0.25);
        lastLoud = i * 0.25;
    }
    ASSERT_GE(bursts.size(), 2u);
    EXPECT_GT(bursts[1] - bursts[0], 4.0);
    EXPECT_TRUE(has(output, "demo: music playing, looped true")) << output;

    // Stopped, the server takes its address away.
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(bundle.path("server-address.txt")));
}

// Without its server the game reads the same file from its bundle: no
// address, or an address where nothing listens any more.
TEST(DemoGame, ReadsTheBoardFromTheBundleWithoutItsServer) {
    TEST_NEEDS_DISPLAY();
    struct Case {
        const char* name;
        std::string address;  // written into server-address.txt; empty: no file
        const char* source;
    };
    const ClosedPort closed;
    const Case cases[] = {
        {"no server", "", "the bundle (no server)"},
        {"server gone", closed.url("http") + "\n",
         "the bundle (the server did not answer)"},
    };
    for (const Case& c : cases) {
        GameBundle bundle;
        stageDemo(bundle);
        if (!c.address.empty()) bundle.write("server-address.txt", c.address);
        const GameBundle::Run run = bundle.run(60.0, {}, {}, "demo: best flight");
        const size_t line = run.output.find("demo: best flight");
        ASSERT_NE(line, std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output.substr(line, run.output.find('\n', line) - line),
                  std::string("demo: best flight 12840 by Robin, from ") + c.source)
            << c.name;
    }
}

} // namespace kestrel::test
