// A game bundle run by the real program plays Ogg and MP3 sounds through
// jsb.AudioEngine; OpenAL Soft's wave writer records what was mixed, and the
// recording is checked against what the script did.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/audio/AudioTestSupport.h"
#include "tests/support/GameBundle.h"

namespace kestrel::test {
namespace {

// The level of one tone over [from, to) seconds of the recording's left channel.
double toneLevel(const WaveRecording& recording, double frequency, double from, double to) {
    const auto signal = recording.channel(0, size_t(from * recording.rate), size_t(to * recording.rate));
    return toneMagnitude(signal, frequency, recording.rate);
}

TEST(AudioBundle, PlaysPausesLoopsSeeksAndStops) {
    if (!GameBundle::haveDisplay()) GTEST_SKIP() << "needs an X display";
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
    const std::string config = bundle.write(
        "alsoft.conf", "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\ndither = false\n"
                       "output-limiter = false\n[wave]\nfile = " + wave + "\n");

    // Steps on the clock since the first tick: the 440 Hz Ogg plays once; its
    // finish starts the 1000 Hz MP3 looped, which is paused for a while, seeked,
    // then stopped; 33 long sounds at once, of which the last is refused.
    bundle.write("main.js", R"(
var AE = jsb.AudioEngine, start = -1, step = 0, loopId = -1, order = [], times = [];
window.gameTick = function (now) {
    if (start < 0) {
        start = now;
        var first = AE.play2d('low.ogg');
        AE.setFinishCallback(first, function (id, path) {
            order.push('finished ' + (id === first) + ' ' + path);
            loopId = AE.play2d('high.mp3', true, 1.0);
            order.push('loop ' + AE.isLoop(loopId));
        });
        return;
    }
    var t = (now - start) / 1000;
    if (step === 0 && loopId >= 0 && t > 1.6) { AE.pause(loopId); order.push('paused ' + AE.getState(loopId)); times.push(t); step = 1; }
    else if (step === 1 && t > 2.4) { AE.resume(loopId); AE.setCurrentTime(loopId, 0.25); times.push(t); step = 2; }
    else if (step === 2 && t > 3.2) {
        order.push('time ' + (AE.getCurrentTime(loopId) >= 0));
        AE.stop(loopId); order.push('stopped ' + AE.getState(loopId)); times.push(t); step = 3;
    } else if (step === 3 && t > 4.0) {
        var ids = [];
        for (var i = 0; i < 33; ++i) ids.push(AE.play2d('long.ogg', false, 0.05));
        order.push('played ' + ids.filter(function (id) { return id >= 0; }).length + ' last ' + ids[32]);
        times.push(t);
        step = 4;
    } else if (step === 4 && t > 4.5) {
        AE.stopAll();
        console.log('ORDER ' + order.join(', '));
        console.log('TIMES ' + times.join(' '));
        close();
    }
};
)");
    const GameBundle::Run run = bundle.run(30.0, {}, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_NE(run.output.find("ORDER finished true low.ogg, loop true, paused 2, time true, stopped -1, "
                              "played 32 last -1"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Fail to play long.ogg cause by limited max instance of AudioEngine"), std::string::npos)
        << run.output;

    // When the script paused, resumed, stopped and started the 33 sounds.
    double paused = 0, resumed = 0, stopped = 0, crowd = 0;
    const size_t at = run.output.find("TIMES ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "TIMES %lf %lf %lf %lf", &paused, &resumed, &stopped, &crowd), 4);

    const WaveRecording recording = readWave(wave);
    ASSERT_EQ(recording.rate, 44100);
    ASSERT_GT(recording.frames(), size_t(4.0 * 44100));
    // The recording starts with the device; the first tone marks the script's start.
    const double begin = double(firstLoudFrame(recording, 0)) / recording.rate;

    EXPECT_GT(toneLevel(recording, 440.0, begin + 0.1, begin + 0.5), 0.1);
    EXPECT_LT(toneLevel(recording, 1000.0, begin + 0.1, begin + 0.5), 0.02);
    // The loop runs past its own 0.5 s length, then is silent while paused.
    EXPECT_GT(toneLevel(recording, 1000.0, begin + 0.8, begin + 1.5), 0.1);
    // The silences in the recording: where they begin after the script's step
    // (the mixer and the frame pacing add some latency) and how long they last.
    // A wave writer that falls behind on a loaded machine skips ahead, so a
    // silence may come out shorter than the script's interval, never longer.
    auto windowLevel = [&](double from) {
        return rms(recording.channel(0, size_t(from * 44100), size_t((from + 0.05) * 44100)));
    };
    auto silenceAfter = [&](double from) {
        double start = from;
        while (start < from + 1.0 && windowLevel(start) >= 0.01) start += 0.01;
        double end = start;
        while (end < start + 2.0 && windowLevel(end) < 0.01) end += 0.01;
        return std::make_pair(start, end - start);
    };
    const auto pause = silenceAfter(begin + paused - 0.05);
    EXPECT_NEAR(pause.first, begin + paused, 0.25);
    EXPECT_GT(pause.second, 0.5 * (resumed - paused));
    EXPECT_LT(pause.second, resumed - paused + 0.15);
    EXPECT_GT(toneLevel(recording, 1000.0, pause.first + pause.second + 0.05, begin + stopped - 0.1), 0.1);
    // Stopped: silence until the 32 quiet long sounds start.
    const auto stop = silenceAfter(begin + stopped - 0.05);
    EXPECT_NEAR(stop.first, begin + stopped, 0.25);
    EXPECT_GT(stop.second, 0.5 * (crowd - stopped));
    EXPECT_LT(stop.second, crowd - stopped + 0.15);
    EXPECT_GT(toneLevel(recording, 300.0, stop.first + stop.second + 0.05, stop.first + stop.second + 0.3), 0.1);
}

} // namespace
} // namespace kestrel::test
