// What a listener hears: sounds played through the engine and recorded by
// OpenAL Soft's wave writer, compared with their sources in frequency, level,
// silence and loop point.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"

namespace kestrel {
namespace {

using test::TemporaryTree;
using test::WaveRecording;

class AudioRecordingTest : public ::testing::Test {
protected:
    void TearDown() override { AudioEngine::end(); }

    // Ends the engine, which closes the device and completes the wave file.
    WaveRecording record() {
        AudioEngine::end();
        return test::readWave(test::WaveOutput::instance().file());
    }

    // Plays the file and pumps the scheduler until its finish callback ran.
    bool playToEnd(const std::string& path, float volume = 1.0f) {
        bool finished = false;
        const int id = AudioEngine::play2d(path, false, volume);
        if (id < 0) return false;
        AudioEngine::setFinishCallback(id, [&finished](int, const std::string&) { finished = true; });
        return test::pumpUntil([&] { return finished; });
    }

    TemporaryTree tree;
};

double frameSeconds(const WaveRecording& recording, size_t frames) { return double(frames) / recording.rate; }

// Stereo sources reach the two output channels unchanged; mono sources are
// panned to the centre (the same signal on both channels, a little quieter).
TEST_F(AudioRecordingTest, TonesKeepTheirFrequencyAndLevel) {
    const struct {
        const char* extension;
        int rate;
        int channels;
        double left, right;
    } cases[] = {
        {".ogg", 44100, 1, 440, 440},
        {".mp3", 22050, 2, 440, 660},
        {".ogg", 48000, 2, 550, 330},
        {".mp3", 32000, 1, 700, 700},
    };
    int index = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.extension) + " " + std::to_string(row.rate) + " Hz, " +
                     std::to_string(row.channels) + " channels");
        std::vector<std::string> synth = {"sine", std::to_string(int(row.left))};
        if (row.channels == 2) synth.insert(synth.end(), {"sine", std::to_string(int(row.right))});
        const std::string path =
            test::makeSound(tree, "tone" + std::to_string(index++), row.extension, row.rate, row.channels, 0.4, synth);
        ASSERT_TRUE(playToEnd(path));
        const WaveRecording recording = record();
        ASSERT_EQ(recording.channels, 2);
        const size_t start = test::firstLoudFrame(recording, 0);
        ASSERT_LT(start, recording.frames());
        const size_t from = start + size_t(0.05 * recording.rate), to = start + size_t(0.3 * recording.rate);
        const auto left = recording.channel(0, from, to), right = recording.channel(1, from, to);
        EXPECT_NEAR(test::zeroCrossingFrequency(left, recording.rate), row.left, row.left * 0.01);
        EXPECT_NEAR(test::zeroCrossingFrequency(right, recording.rate), row.right, row.right * 0.01);
        // The sources have an amplitude of 0.5.
        if (row.channels == 2) {
            EXPECT_NEAR(test::toneMagnitude(left, row.left, recording.rate), 0.5, 0.05);
            EXPECT_NEAR(test::toneMagnitude(right, row.right, recording.rate), 0.5, 0.05);
            EXPECT_LT(test::toneMagnitude(left, row.right, recording.rate), 0.02);
        } else {
            const double level = test::toneMagnitude(left, row.left, recording.rate);
            EXPECT_GT(level, 0.25);
            EXPECT_LT(level, 0.5);
            EXPECT_NEAR(test::toneMagnitude(right, row.left, recording.rate), level, 0.01);
        }
        // The sound lasts as long as its source, then the output is silent.
        const size_t end = start + size_t(0.4 * recording.rate);
        EXPECT_LT(test::rms(recording.channel(0, end + 2000, end + 4000)), 0.001);
        EXPECT_GT(test::rms(recording.channel(0, end - 2000, end - 200)), 0.1);
    }
}

TEST_F(AudioRecordingTest, VolumeScalesTheLevel) {
    const std::string path = test::makeSound(tree, "level", ".ogg", 44100, 2, 0.3, {"sine", "440", "sine", "440"});
    ASSERT_TRUE(playToEnd(path, 0.25f));
    const WaveRecording recording = record();
    const size_t start = test::firstLoudFrame(recording, 0, 0.01);
    const auto left = recording.channel(0, start + 2000, start + 10000);
    EXPECT_NEAR(test::toneMagnitude(left, 440, recording.rate), 0.125, 0.015);
}

// A long sound streams through the refill thread: a 6 s stereo sweep keeps its
// frequency course past the first queued buffers, a jump near the end plays
// the last part, and the sound then finishes by itself.
TEST_F(AudioRecordingTest, LongSoundsStreamSeekAndFinish) {
    const std::string path =
        test::makeSound(tree, "sweep", ".ogg", 48000, 2, 6.0, {"sine", "200-2000", "sine", "200-2000"});
    ASSERT_FALSE(path.empty());
    bool finished = false;
    const int id = AudioEngine::play2d(path);
    ASSERT_GE(id, 0);
    AudioEngine::setFinishCallback(id, [&finished](int, const std::string&) { finished = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return AudioEngine::getState(id) == 1; }));
    test::pumpFor(1.0);
    EXPECT_NEAR(AudioEngine::getDuration(id), 6.0f, 0.01f);
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, 6.0f));
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, -1.0f));
    ASSERT_TRUE(AudioEngine::setCurrentTime(id, 5.5f));
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }, 3.0));
    const WaveRecording recording = record();
    const size_t start = test::firstLoudFrame(recording, 0);
    ASSERT_LT(start, recording.frames());
    // sox sweeps exponentially: 200 Hz x 10^(t / 6 s).
    for (double at : {0.2, 0.5, 0.9}) {
        SCOPED_TRACE(at);
        const size_t from = start + size_t(at * recording.rate);
        const auto window = recording.channel(0, from, from + size_t(0.04 * recording.rate));
        const double expected = 200.0 * std::pow(10.0, (at + 0.02) / 6.0);
        EXPECT_NEAR(test::zeroCrossingFrequency(window, recording.rate), expected, expected * 0.04);
    }
    // After the jump, the recording ends with the top of the sweep and silence.
    size_t lastLoud = 0;
    for (size_t frame = start; frame < recording.frames(); ++frame) {
        if (std::abs(recording.samples[frame * 2]) > 600) lastLoud = frame;
    }
    const auto tail = recording.channel(0, lastLoud - size_t(0.1 * recording.rate), lastLoud - size_t(0.05 * recording.rate));
    EXPECT_NEAR(test::zeroCrossingFrequency(tail, recording.rate), 1940.0, 80.0);
    EXPECT_GT(frameSeconds(recording, lastLoud - start), 1.2);
}

// A looped short sweep starts over at its loop point without a gap: just
// before the point the tone is near 2000 Hz, just after it near 200 Hz again.
TEST_F(AudioRecordingTest, LoopedSoundsWrapAtTheLoopPoint) {
    const double length = 0.25;
    const std::string path = test::makeSound(tree, "loop", ".ogg", 44100, 1, length, {"sine", "200-2000"});
    const int id = AudioEngine::play2d(path, true);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return AudioEngine::getState(id) == 1; }));
    test::pumpFor(0.8);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    AudioEngine::stop(id);
    const WaveRecording recording = record();
    const size_t start = test::firstLoudFrame(recording, 0);
    const size_t loopPoint = start + size_t(length * recording.rate);
    const size_t window = size_t(0.02 * recording.rate);
    const auto before = recording.channel(0, loopPoint - window - 200, loopPoint - 200);
    const auto after = recording.channel(0, loopPoint + 400, loopPoint + 400 + window);
    EXPECT_GT(test::zeroCrossingFrequency(before, recording.rate), 1700.0);
    EXPECT_LT(test::zeroCrossingFrequency(after, recording.rate), 500.0);
    // No silence anywhere in the first two passes.
    for (size_t from = start; from + 441 < start + 2 * size_t(length * recording.rate); from += 441) {
        ASSERT_GT(test::rms(recording.channel(0, from, from + 441)), 0.05) << "gap at frame " << from - start;
    }
}

// The window goes to the background with two sounds playing and one paused:
// the output is silent while it is away, its states still read playing, and
// when it returns exactly the sounds that were playing come back. A sound the
// script paused while the window was away stays paused.
TEST_F(AudioRecordingTest, WindowPauseSilencesAndResumesOnlyWhatPlayed) {
    const std::string a = test::makeSound(tree, "a", ".ogg", 44100, 1, 2.5, {"sine", "440"});
    const std::string b = test::makeSound(tree, "b", ".ogg", 44100, 1, 2.5, {"sine", "660"});
    const std::string c = test::makeSound(tree, "c", ".ogg", 44100, 1, 2.5, {"sine", "880"});
    const int first = AudioEngine::play2d(a, false, 0.5f);
    const int second = AudioEngine::play2d(b, false, 0.5f);
    const int third = AudioEngine::play2d(c, false, 0.5f);
    ASSERT_TRUE(test::pumpUntil([&] {
        return AudioEngine::getState(first) == 1 && AudioEngine::getState(second) == 1 &&
               AudioEngine::getState(third) == 1;
    }));
    AudioEngine::pause(third);
    test::pumpFor(0.3);
    AudioEngine::onAppPause();
    EXPECT_EQ(AudioEngine::getState(first), 1);
    EXPECT_EQ(AudioEngine::getState(second), 1);
    EXPECT_EQ(AudioEngine::getState(third), 2);
    test::pumpFor(0.4);
    AudioEngine::pause(second);  // the script pauses one while the window is away
    test::pumpFor(0.3);
    AudioEngine::onAppResume();
    test::pumpFor(0.5);
    EXPECT_EQ(AudioEngine::getState(second), 2);
    EXPECT_EQ(AudioEngine::getState(third), 2);
    const WaveRecording recording = record();
    const size_t start = test::firstLoudFrame(recording, 0);
    ASSERT_LT(start, recording.frames());
    // Find the silence and what follows it.
    size_t silenceStart = 0, silenceEnd = 0;
    for (size_t from = start; from + 441 < recording.frames(); from += 441) {
        const bool quiet = test::rms(recording.channel(0, from, from + 441)) < 0.001;
        if (quiet && silenceStart == 0) silenceStart = from;
        if (!quiet && silenceStart != 0) {
            silenceEnd = from;
            break;
        }
    }
    ASSERT_NE(silenceStart, 0u);
    ASSERT_NE(silenceEnd, 0u);
    EXPECT_NEAR(frameSeconds(recording, silenceEnd - silenceStart), 0.7, 0.12);
    const auto beforeWindow = recording.channel(0, start + 2000, silenceStart - 1000);
    const auto afterWindow = recording.channel(0, silenceEnd + 1000, silenceEnd + 12000);
    EXPECT_GT(test::toneMagnitude(beforeWindow, 440, recording.rate), 0.05);
    EXPECT_GT(test::toneMagnitude(beforeWindow, 660, recording.rate), 0.05);
    EXPECT_LT(test::toneMagnitude(beforeWindow, 880, recording.rate), 0.01);
    EXPECT_GT(test::toneMagnitude(afterWindow, 440, recording.rate), 0.05);
    EXPECT_LT(test::toneMagnitude(afterWindow, 660, recording.rate), 0.01);
    EXPECT_LT(test::toneMagnitude(afterWindow, 880, recording.rate), 0.01);
}

} // namespace
} // namespace kestrel
