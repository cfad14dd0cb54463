// A game bundle run by the real program plays Ogg and MP3 sounds through
// jsb.AudioEngine; OpenAL Soft's wave writer records what was mixed, and the
// recording is checked against what the script did.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "tests/audio/AudioTestSupport.h"
#include "tests/support/GameBundle.h"
#include "tests/support/XSupport.h"

namespace kestrel::test {
namespace {

// The level of one tone over [from, to) seconds of the recording's left channel.
double toneLevel(const WaveRecording& recording, double frequency, double from, double to) {
    const auto signal = recording.channel(0, size_t(from * recording.rate), size_t(to * recording.rate));
    return toneMagnitude(signal, frequency, recording.rate);
}

TEST(AudioBundle, PlaysPausesLoopsSeeksAndStops) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    TemporaryTree sounds;
    const std::string ogg = makeSound(sounds, "low", ".ogg", 44100, 1, 0.6, {"sine", "440"});
    const std::string mp3 = makeSound(sounds, "high", ".mp3", 44100, 1, 0.5, {"sine", "1000"});
    const std::string longOgg = makeSound(sounds, "long", ".ogg", 22050, 1, 3.0, {"sine", "300"});
    ASSERT_FALSE(ogg.empty() || mp3.empty() || longOgg.empty());
    bundle.write("low.ogg", readWholeFile(ogg));
    bundle.write("high.mp3", readWholeFile(mp3));
    bundle.write("long.ogg", readWholeFile(longOgg));
    const std::string wave = bundle.path("output.wav");
    const std::string config = bundle.write("alsoft.conf", waveWriterConfig(wave));

    // Steps that follow what has been heard, by the sources' own positions,
    // not the clock: the 440 Hz Ogg plays once; its finish starts the 1000 Hz
    // MP3 looped, which plays 0.8 s, is paused for 0.8 s of the clock, resumed
    // and seeked, plays 0.8 s more and is stopped; 0.8 s later 33 long sounds
    // start at once, of which the last is refused; once they have played a
    // while, all stop. The clock times of the pause, resume, stop and crowd
    // are printed.
    bundle.write("main.js", R"(
var AE = jsb.AudioEngine, step = 0, loopId = -1, order = [], times = [], last = 0, played = 0, ids = [];
// How far the loop has played since the last call, across its wrap.
function playedOfLoop() {
    var now = AE.getCurrentTime(loopId), length = AE.getDuration(loopId);
    var step = now >= last ? now - last : now + length - last;
    last = now;
    return step;
}
window.gameTick = function () {
    var now = Date.now();
    if (step === 0) {
        var first = AE.play2d('low.ogg');
        AE.setFinishCallback(first, function (id, path) {
            order.push('finished ' + (id === first) + ' ' + path);
            loopId = AE.play2d('high.mp3', true, 1.0);
            order.push('loop ' + AE.isLoop(loopId));
        });
        step = 1;
    } else if (step === 1 && loopId >= 0 && AE.getState(loopId) === 1 && (played += playedOfLoop()) >= 0.8) {
        AE.pause(loopId); order.push('paused ' + AE.getState(loopId)); times.push(now); step = 2;
    } else if (step === 2 && now - times[0] > 800) {
        AE.resume(loopId); AE.setCurrentTime(loopId, 0.25); times.push(now);
        last = AE.getCurrentTime(loopId); played = 0; step = 3;
    } else if (step === 3 && (played += playedOfLoop()) >= 0.8) {
        order.push('time ' + (AE.getCurrentTime(loopId) >= 0));
        AE.stop(loopId); order.push('stopped ' + AE.getState(loopId)); times.push(now); step = 4;
    } else if (step === 4 && now - times[2] > 800) {
        for (var i = 0; i < 33; ++i) ids.push(AE.play2d('long.ogg', false, 0.05));
        order.push('played ' + ids.filter(function (id) { return id >= 0; }).length + ' last ' + ids[32]);
        times.push(now);
        step = 5;
    } else if (step === 5 && AE.getCurrentTime(ids[0]) >= 1.0) {
        AE.stopAll();
        console.log('ORDER ' + order.join(', '));
        console.log('TIMES ' + times.map(function (t) { return (t - times[0]) / 1000; }).join(' '));
        close();
    }
};
)");
    const GameBundle::Run run = bundle.run(60.0, {}, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_NE(run.output.find("ORDER finished true low.ogg, loop true, paused 2, time true, stopped -1, "
                              "played 32 last -1"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Fail to play long.ogg cause by limited max instance of AudioEngine"), std::string::npos)
        << run.output;

    // When the script paused, resumed, stopped and started the 33 sounds, in
    // seconds since the pause.
    double paused = 0, resumed = 0, stopped = 0, crowd = 0;
    const size_t at = run.output.find("TIMES ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "TIMES %lf %lf %lf %lf", &paused, &resumed, &stopped, &crowd), 4);

    const WaveRecording recording = readWave(wave);
    ASSERT_EQ(recording.rate, 44100);
    const double length = double(recording.frames()) / recording.rate;
    // The recording starts with the device; the first tone marks the script's start.
    const double begin = double(firstLoudFrame(recording, 0)) / recording.rate;
    ASSERT_LT(begin + 3.0, length);

    // The Ogg plays its 0.6 s alone.
    EXPECT_GT(toneLevel(recording, 440.0, begin + 0.1, begin + 0.5), 0.1);
    EXPECT_LT(toneLevel(recording, 1000.0, begin + 0.1, begin + 0.5), 0.02);
    // The loop starts after it, however long its start took, and runs past
    // its own 0.5 s length before the pause.
    auto windowLevel = [&](double from) {
        return rms(recording.channel(0, size_t(from * 44100), size_t((from + 0.05) * 44100)));
    };
    double loopStart = begin + 0.5;
    while (loopStart < length - 0.05 && toneLevel(recording, 1000.0, loopStart, loopStart + 0.05) < 0.1)
        loopStart += 0.01;
    ASSERT_LT(loopStart + 1.0, length) << "the loop was never heard";
    EXPECT_GT(toneLevel(recording, 1000.0, loopStart + 0.1, loopStart + 0.6), 0.1);
    EXPECT_LT(toneLevel(recording, 440.0, loopStart + 0.1, loopStart + 0.6), 0.02);
    // The silences in the recording, and how long they last beside the
    // script's intervals. The wave writer catches up after the machine kept it
    // waiting, with what the sources hold then, so an edge of a silence may
    // move by as long as that wait: the bounds are wide.
    auto silenceAfter = [&](double from) {
        double start = from;
        while (start < length - 0.05 && windowLevel(start) >= 0.01) start += 0.01;
        double end = start;
        while (end < length - 0.05 && windowLevel(end) < 0.01) end += 0.01;
        return std::make_pair(start, end - start);
    };
    const auto pause = silenceAfter(loopStart + 0.1);
    EXPECT_GT(pause.first - loopStart, 0.5) << "the loop was paused before it had played 0.8 s";
    EXPECT_GT(pause.second, 0.5 * (resumed - paused));
    EXPECT_LT(pause.second, resumed - paused + 1.0);
    const double backAt = pause.first + pause.second;
    EXPECT_GT(toneLevel(recording, 1000.0, backAt + 0.05, backAt + 0.45), 0.1);
    // Stopped: silence until the 32 quiet long sounds start.
    const auto stop = silenceAfter(backAt + 0.1);
    EXPECT_GT(stop.first - backAt, 0.5) << "the loop was stopped before it had played 0.8 s after the pause";
    EXPECT_GT(stop.second, 0.5 * (crowd - stopped));
    EXPECT_LT(stop.second, crowd - stopped + 1.0);
    const double crowdAt = stop.first + stop.second;
    EXPECT_LT(toneLevel(recording, 1000.0, stop.first + 0.05, crowdAt - 0.05), 0.02);
    EXPECT_GT(toneLevel(recording, 300.0, crowdAt + 0.05, crowdAt + 0.3), 0.1);
}

TEST(AudioBundle, SilentWhileTheWindowIsMinimised) {
    // The test minimises the window as a window manager would, on a display
    // of its own, where the game's window is the only one.
    const xsupport::Display& x = xsupport::ownDisplay();
    ASSERT_NE(x.get(), nullptr) << "Xvfb did not start: run tools/setup.sh";
    GameBundle bundle;
    TemporaryTree sounds;
    const std::string tone = makeSound(sounds, "tone", ".ogg", 44100, 1, 1.0, {"sine", "440"});
    ASSERT_FALSE(tone.empty());
    bundle.write("tone.ogg", readWholeFile(tone));
    const std::string wave = bundle.path("output.wav");
    const std::string config = bundle.write("alsoft.conf", waveWriterConfig(wave));
    // A looped one-second tone from the first tick. The script counts how much
    // of it has played by the source's own position (which wraps at the loop),
    // not by the clock: once 0.8 s has played it says so through the file
    // "playing"; the window's going and coming back reach it as jsb.onPause and
    // jsb.onResume, after the audio engine has paused and resumed; while away,
    // the position must stand still; 0.8 s of tone after the return, it ends.
    bundle.write("main.js", R"(
var AE = jsb.AudioEngine, id = -1, last = 0, played = 0, playedAfter = -1;
var pausedAt = -1, pausedPosition = 0, drift = 0;
var files = jsb.FileUtils.getInstance(), root = files.getDefaultResourceRootPath();
function position() { return AE.getCurrentTime(id); }
jsb.onPause = function () {
    pausedAt = Date.now();
    pausedPosition = position();
    files.writeStringToFile('', root + 'paused');
};
jsb.onResume = function () {
    drift = Math.max(drift, Math.abs(position() - pausedPosition));
    console.log('AWAY ' + (Date.now() - pausedAt) + ' DRIFT ' + drift.toFixed(3));
    pausedAt = -1;
    last = position();
    playedAfter = 0;
};
window.gameTick = function () {
    if (id < 0) {
        id = AE.play2d('tone.ogg', true, 1.0);
        console.log('PLAYING ' + (id >= 0));
        return;
    }
    var now = position();
    if (pausedAt >= 0) {
        drift = Math.max(drift, Math.abs(now - pausedPosition));
        return;
    }
    var step = now >= last ? now - last : now + 1.0 - last;
    last = now;
    if (playedAfter < 0) {
        played += step;
        if (played >= 0.8 && !files.isFileExist(root + 'playing')) files.writeStringToFile('', root + 'playing');
    } else {
        playedAfter += step;
        if (playedAfter >= 0.8) { AE.stopAll(); close(); }
    }
};
)");

    // Minimises the window once the tone has played a while and restores it
    // 1.2 s after the game has paused its sound.
    std::atomic<bool> restored{false};
    std::thread windowManager([&] {
        Window window = 0;
        auto exists = [&](const char* name) { return access(bundle.path(name).c_str(), F_OK) == 0; };
        if (!xsupport::waitUntil([&] { return (window = x.findWindow("Kestrel Game")) != 0; }, {}, 30.0)) return;
        if (!xsupport::waitUntil([&] { return exists("playing"); }, {}, 30.0)) return;
        x.setWindowState(window, IconicState);
        if (!xsupport::waitUntil([&] { return exists("paused"); }, {}, 30.0)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        x.setWindowState(window, NormalState);
        restored = true;
    });
    const GameBundle::Run run = bundle.run(60.0, {}, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    windowManager.join();
    ASSERT_TRUE(run.exited) << run.output;
    ASSERT_NE(run.output.find("PLAYING true"), std::string::npos) << run.output;
    ASSERT_TRUE(restored.load()) << "the window was not found, or the game never paused\n" << run.output;

    // While the window was away the source stood still (the mixer may finish
    // the 23 ms update it was in when the pause came).
    double away = 0, drift = 1;
    const size_t at = run.output.find("AWAY ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "AWAY %lf DRIFT %lf", &away, &drift), 2) << run.output;
    away /= 1000.0;
    EXPECT_GE(away, 1.2);
    EXPECT_LT(drift, 0.05);

    // Tone, a silence about as long as the sound was paused, tone again. The
    // wave writer catches up after the machine kept it waiting, with what the
    // sources hold then, so an edge of the silence may move by as long as the
    // wait: the bounds on its length are wide.
    const WaveRecording recording = readWave(wave);
    ASSERT_EQ(recording.rate, 44100);
    const double begin = double(firstLoudFrame(recording, 0)) / recording.rate;
    const double length = double(recording.frames()) / recording.rate;
    auto loud = [&](double from) {
        return rms(recording.channel(0, size_t(from * 44100), size_t((from + 0.05) * 44100))) >= 0.01;
    };
    double silenceStart = begin;
    while (silenceStart < length - 0.05 && loud(silenceStart)) silenceStart += 0.01;
    double silenceEnd = silenceStart;
    while (silenceEnd < length - 0.05 && !loud(silenceEnd)) silenceEnd += 0.01;
    EXPECT_GT(silenceStart - begin, 0.5) << "the tone played before the window was minimised";
    EXPECT_GT(silenceEnd - silenceStart, 0.5 * away);
    EXPECT_LT(silenceEnd - silenceStart, away + 1.0);
    ASSERT_LT(silenceEnd + 0.5, length) << "no sound after the window came back";
    EXPECT_GT(toneLevel(recording, 440.0, silenceEnd + 0.05, silenceEnd + 0.45), 0.1);
}

} // namespace
} // namespace kestrel::test
