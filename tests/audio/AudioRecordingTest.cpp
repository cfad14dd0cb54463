// What a listener hears: sounds played through the engine and recorded by
// OpenAL Soft's wave writer, compared with their sources in frequency, level,
// silence and loop point.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "AudioTestSupport.h"
#include "audio/AudioCache.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineImpl.h"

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
    bool playToEnd(const std::string& path, float volume = 1.0f, double timeoutSeconds = 5.0) {
        bool finished = false;
        const int id = AudioEngine::play2d(path, false, volume);
        if (id < 0) return false;
        AudioEngine::setFinishCallback(id, [&finished](int, const std::string&) { finished = true; });
        return test::pumpUntil([&] { return finished; }, timeoutSeconds);
    }

    // Whether the back end streams the file through a refill thread instead of
    // decoding it whole (loading a streaming cache makes no OpenAL calls).
    static bool streams(const std::string& path) {
        AudioCache cache;
        cache.setFilePath(path);
        cache.readDataTask(cache.getId());
        return cache.getState() == AudioCache::READY && cache.getStreamBufferFrames() != 0;
    }

    TemporaryTree tree;
};

double frameSeconds(const WaveRecording& recording, size_t frames) { return double(frames) / recording.rate; }

size_t framesOf(const WaveRecording& recording, double seconds) { return size_t(seconds * recording.rate); }

// sox sweeps exponentially: from 200 Hz to 2000 Hz in `length` seconds.
double sweepFrequency(double seconds, double length) { return 200.0 * std::pow(10.0, seconds / length); }

// The tone of channel `channel` in the 40 ms that begin `seconds` after `start`.
double frequencyAt(const WaveRecording& recording, size_t start, double seconds, int channel = 0) {
    const size_t from = start + framesOf(recording, seconds);
    return test::zeroCrossingFrequency(recording.channel(channel, from, from + framesOf(recording, 0.04)),
                                       recording.rate);
}

// The first 10 ms window of channel 0 in [from, to) that is nearly silent; `to` when none is.
size_t firstQuietWindow(const WaveRecording& recording, size_t from, size_t to, double level = 0.01) {
    const size_t window = framesOf(recording, 0.01);
    for (size_t at = from; at + window <= to; at += window) {
        if (test::rms(recording.channel(0, at, at + window)) < level) return at;
    }
    return to;
}

// A stretch of silence cut out of a recording: where it was in what remains, and how long it lasted.
struct Silence {
    size_t at;
    size_t frames;
};

// What was heard, in order, from the first loud frame on, with every silence
// of at least 2 ms (all channels below 1/1000) cut out, however long the
// output waited between its pieces; the silence after the last piece goes too.
WaveRecording heardContent(const WaveRecording& recording, std::vector<Silence>* silences = nullptr) {
    const size_t from = test::firstLoudFrame(recording, 0);
    EXPECT_LT(from, recording.frames()) << "nothing was heard";
    WaveRecording heard;
    heard.channels = recording.channels;
    heard.rate = recording.rate;
    const size_t shortest = framesOf(recording, 0.002);
    const size_t width = size_t(recording.channels);
    size_t quietSince = from;
    for (size_t frame = from; frame < recording.frames(); ++frame) {
        const int16_t* samples = recording.samples.data() + frame * width;
        const bool quiet = std::all_of(samples, samples + width, [](int16_t s) { return std::abs(s) < 33; });
        if (quiet) continue;
        if (frame - quietSince >= shortest) {
            if (silences != nullptr && heard.frames() > 0) silences->push_back({heard.frames(), frame - quietSince});
        } else {
            heard.samples.insert(heard.samples.end(), recording.samples.begin() + long(quietSince * width),
                                 recording.samples.begin() + long(frame * width));
        }
        heard.samples.insert(heard.samples.end(), samples, samples + width);
        quietSince = frame + 1;
    }
    return heard;
}

// The last frame of channel 0 whose level is above the threshold.
size_t lastLoudFrame(const WaveRecording& recording, double threshold = 0.02) {
    for (size_t frame = recording.frames(); frame-- > 0;) {
        if (std::abs(recording.samples[frame * size_t(recording.channels)]) / 32768.0 > threshold) return frame;
    }
    return 0;
}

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
    // The third starts unheard, however long the others take to start on a
    // loaded machine; it is paused first and only then made as loud as they are.
    const int third = AudioEngine::play2d(c, false, 0.0f);
    ASSERT_TRUE(test::pumpUntil([&] {
        return AudioEngine::getState(first) == 1 && AudioEngine::getState(second) == 1 &&
               AudioEngine::getState(third) == 1;
    }));
    AudioEngine::pause(third);
    AudioEngine::setVolume(third, 0.5f);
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
    // The window was away for 0.7 s of the wall clock; the output's own timing
    // shifts with the load (a late mix catches up), hence the wide bounds.
    EXPECT_GT(frameSeconds(recording, silenceEnd - silenceStart), 0.35);
    EXPECT_LT(frameSeconds(recording, silenceEnd - silenceStart), 1.4);
    const auto beforeWindow = recording.channel(0, start + 2000, silenceStart - 1000);
    const auto afterWindow = recording.channel(0, silenceEnd + 1000, silenceEnd + 12000);
    EXPECT_GT(test::toneMagnitude(beforeWindow, 440, recording.rate), 0.05);
    EXPECT_GT(test::toneMagnitude(beforeWindow, 660, recording.rate), 0.05);
    EXPECT_LT(test::toneMagnitude(beforeWindow, 880, recording.rate), 0.01);
    EXPECT_GT(test::toneMagnitude(afterWindow, 440, recording.rate), 0.05);
    EXPECT_LT(test::toneMagnitude(afterWindow, 660, recording.rate), 0.01);
    EXPECT_LT(test::toneMagnitude(afterWindow, 880, recording.rate), 0.01);
}

// The two codecs a game ships, each long enough to stream: the left channel
// sweeps, the right holds 300 Hz, so that a lost, repeated or misplaced piece
// of the refill shows in the frequency course and the frame layout.
struct StreamedCase {
    const char* extension;
    int rate;
};
const StreamedCase streamedCases[] = {{".mp3", 44100}, {".ogg", 48000}};
constexpr double streamedLength = 6.0;

std::string makeStreamedSound(const TemporaryTree& tree, const StreamedCase& row) {
    return test::makeSound(tree, std::string("streamed") + (row.extension + 1), row.extension, row.rate, 2,
                           streamedLength, {"sine", "200-2000", "sine", "300"});
}

// Played to its end, a streamed sound is heard whole: the three buffers that
// the cache decoded, then everything the refill thread decodes after them,
// each piece once and in order, and then silence.
TEST_F(AudioRecordingTest, StreamedSoundsPlayWholeThroughTheRefillThread) {
    for (const StreamedCase& row : streamedCases) {
        SCOPED_TRACE(row.extension);
        const std::string path = makeStreamedSound(tree, row);
        ASSERT_TRUE(streams(path));
        ASSERT_TRUE(playToEnd(path, 1.0f, streamedLength + 6.0));
        const WaveRecording heard = heardContent(record());
        EXPECT_NEAR(frameSeconds(heard, heard.frames()), streamedLength, 0.03);
        for (double at : {0.1, 0.24, 0.31, 0.45, 1.0, 2.5, 4.0, 5.5, 5.9}) {
            SCOPED_TRACE(at);
            const double expected = sweepFrequency(at + 0.02, streamedLength);
            EXPECT_NEAR(frequencyAt(heard, 0, at), expected, expected * 0.04);
            EXPECT_NEAR(frequencyAt(heard, 0, at, 1), 300.0, 12.0);
        }
    }
}

// A looped streamed sound starts over at its end and keeps playing; paused in
// its second pass it falls silent and reads paused, and resumed it goes on
// from where it stopped. It never finishes by itself.
TEST_F(AudioRecordingTest, StreamedSoundsLoopAndPause) {
    for (const StreamedCase& row : streamedCases) {
        SCOPED_TRACE(row.extension);
        const std::string path = makeStreamedSound(tree, row);
        ASSERT_TRUE(streams(path));
        int finishes = 0;
        const int id = AudioEngine::play2d(path, true);
        ASSERT_GE(id, 0);
        AudioEngine::setFinishCallback(id, [&finishes](int, const std::string&) { ++finishes; });
        // The time runs ahead of what is heard by the queue; it wraps with the refill.
        bool nearTheEnd = false;
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                const float time = AudioEngine::getCurrentTime(id);
                nearTheEnd = nearTheEnd || time > float(streamedLength) - 1.0f;
                return nearTheEnd && time < 1.0f;
            },
            streamedLength + 10.0));
        test::pumpFor(0.8);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        AudioEngine::pause(id);
        EXPECT_EQ(AudioEngine::getState(id), 2);
        test::pumpFor(0.5);
        AudioEngine::resume(id);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        test::pumpFor(0.6);
        EXPECT_EQ(finishes, 0);
        AudioEngine::stop(id);
        EXPECT_EQ(finishes, 0);

        std::vector<Silence> silences;
        const WaveRecording heard = heardContent(record(), &silences);
        // The loop point: the top of the sweep, then its bottom again.
        EXPECT_GT(frequencyAt(heard, 0, streamedLength - 0.05), 1800.0);
        EXPECT_NEAR(frequencyAt(heard, 0, streamedLength + 0.01), sweepFrequency(0.03, streamedLength), 10.0);
        // The longest silence is the pause, in the second pass; on both sides
        // of it the sweep is at the same place.
        ASSERT_FALSE(silences.empty());
        const Silence pause = *std::max_element(silences.begin(), silences.end(),
                                                [](const Silence& a, const Silence& b) { return a.frames < b.frames; });
        EXPECT_GT(frameSeconds(heard, pause.frames), 0.3);
        const double pausedAt = frameSeconds(heard, pause.at);
        EXPECT_GT(pausedAt, streamedLength + 0.3);
        ASSERT_GT(heard.frames(), pause.at + framesOf(heard, 0.3));
        const double expected = sweepFrequency(pausedAt - streamedLength, streamedLength);
        const auto before = heard.channel(0, pause.at - framesOf(heard, 0.05), pause.at - framesOf(heard, 0.01));
        const auto after = heard.channel(0, pause.at + framesOf(heard, 0.01), pause.at + framesOf(heard, 0.05));
        EXPECT_NEAR(test::zeroCrossingFrequency(before, heard.rate), expected, expected * 0.05);
        EXPECT_NEAR(test::zeroCrossingFrequency(after, heard.rate), expected, expected * 0.05);
    }
}

// A process that stands still for a second while a streamed sound plays (a
// debugger, a swap storm, a machine that gives it no time) comes back to an
// output that has used up all that was queued, and the source stops for want
// of sound. The sound falls silent for that time, then goes on from where it
// was, plays to its real end and finishes once.
TEST_F(AudioRecordingTest, StreamedSoundsGoOnAfterTheProcessStalls) {
    for (const StreamedCase& row : streamedCases) {
        SCOPED_TRACE(row.extension);
        const std::string path = makeStreamedSound(tree, row);
        ASSERT_TRUE(streams(path));
        int finishes = 0;
        const int id = AudioEngine::play2d(path);
        ASSERT_GE(id, 0);
        AudioEngine::setFinishCallback(id, [&finishes](int, const std::string&) { ++finishes; });
        ASSERT_TRUE(test::pumpUntil([&] { return AudioEngine::getState(id) == 1; }));
        test::pumpFor(1.0);
        ASSERT_EQ(test::runTool({"sh", "-c", "kill -STOP $PPID; sleep 1; kill -CONT $PPID"}), 0);
        test::pumpFor(0.5);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        EXPECT_EQ(finishes, 0);
        ASSERT_TRUE(test::pumpUntil([&] { return finishes > 0; }, streamedLength + 6.0));
        test::pumpFor(0.2);
        EXPECT_EQ(finishes, 1);

        std::vector<Silence> silences;
        const WaveRecording heard = heardContent(record(), &silences);
        ASSERT_FALSE(silences.empty()) << "the stall was not heard";
        // The stall is the longest silence; a loaded machine may add short
        // ones where the refill came late.
        const Silence stall = *std::max_element(silences.begin(), silences.end(),
                                                [](const Silence& a, const Silence& b) { return a.frames < b.frames; });
        EXPECT_GT(frameSeconds(heard, stall.frames), 0.2);
        EXPECT_NEAR(frameSeconds(heard, heard.frames()), streamedLength, 0.03);
        for (double at : {0.5, 1.5, 2.0, 3.0, 5.9}) {
            SCOPED_TRACE(at);
            const double expected = sweepFrequency(at + 0.02, streamedLength);
            EXPECT_NEAR(frequencyAt(heard, 0, at), expected, expected * 0.04);
        }
    }
}

// A file that announces half of its length (its last Ogg page says so) is
// decoded whole to its real end: the cache puts the frames past the announced
// length after it, so the whole sweep is heard without a break, while the
// reported duration stays the announced one.
TEST_F(AudioRecordingTest, SoundsLongerThanAnnouncedPlayToTheirRealEnd) {
    const double length = 3.0;
    const std::string whole = test::makeSound(tree, "underreported", ".ogg", 44100, 1, length, {"sine", "200-2000"});
    const std::string path = test::withAnnouncedLength(tree, whole, 44100);
    ASSERT_FALSE(path.empty());
    {
        std::unique_ptr<AudioDecoder> decoder(createDecoder(path));
        ASSERT_TRUE(decoder->openFile(path));
        ASSERT_EQ(decoder->frameCount(), 44100u);
    }
    bool finished = false;
    const int id = AudioEngine::play2d(path);
    ASSERT_GE(id, 0);
    AudioEngine::setFinishCallback(id, [&finished](int, const std::string&) { finished = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return AudioEngine::getState(id) == 1; }));
    EXPECT_NEAR(AudioEngine::getDuration(id), 1.0f, 0.001f);
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }, length + 5.0));

    const WaveRecording recording = record();
    const size_t start = test::firstLoudFrame(recording, 0);
    ASSERT_LT(start, recording.frames());
    for (double at : {0.5, 0.95, 1.0, 1.05, 2.0, 2.9}) {
        SCOPED_TRACE(at);
        const double expected = sweepFrequency(at + 0.02, length);
        EXPECT_NEAR(frequencyAt(recording, start, at), expected, expected * 0.04);
    }
    const size_t nearEnd = start + framesOf(recording, length - 0.05);
    const size_t quiet = firstQuietWindow(recording, start, nearEnd);
    EXPECT_EQ(quiet, nearEnd) << "a gap at " << frameSeconds(recording, quiet - start) << " s";
    EXPECT_NEAR(frameSeconds(recording, lastLoudFrame(recording) - start), length, 0.04);
}

// A sound stopped while its file is still being decoded (or still waits for
// a worker to decode it) is never heard and never reports an end; a second
// sound of the same file, started at the same time and left alone, plays
// once at its own volume and finishes.
TEST_F(AudioRecordingTest, SoundsStoppedWhileTheirFileDecodesAreNeverHeard) {
    ASSERT_TRUE(AudioEngine::lazyInit());  // the workers that decode for the back end
    for (const bool decodingStarted : {true, false}) {
        SCOPED_TRACE(decodingStarted ? "decoding" : "queued");
        // Just under the whole-file limit: decoded whole, which takes a while.
        const std::string path = test::makeSound(tree, decodingStarted ? "decoding" : "queued", ".mp3", 44100, 1,
                                                 11.5, {"sine", "440"});
        ASSERT_FALSE(path.empty());
        int stoppedEnds = 0, keptEnds = 0;
        {
            AudioEngineImpl backEnd;
            ASSERT_TRUE(backEnd.init());
            // Holds every audio worker until released, at the latest when the case
            // ends: declared after the back end, it lets the workers go before the
            // back end's caches wait for their decoding.
            struct Gate {
                std::promise<void> promise;
                bool released = false;
                void hold() {
                    std::shared_future<void> opened = promise.get_future().share();
                    for (int i = 0; i < 4; ++i) AudioEngine::queueBackgroundTask([opened] { opened.wait(); });
                }
                void release() {
                    if (!released) promise.set_value();
                    released = true;
                }
                ~Gate() { release(); }
            } gate;
            if (!decodingStarted) gate.hold();
            const int stopped = backEnd.play2d(path, false, 1.0f);
            const int kept = backEnd.play2d(path, false, 0.25f);
            ASSERT_GE(stopped, 0);
            ASSERT_GE(kept, 0);
            backEnd.setFinishCallback(stopped, [&](int, const std::string&) { ++stoppedEnds; });
            backEnd.setFinishCallback(kept, [&](int, const std::string&) { ++keptEnds; });
            AudioCache* cache = backEnd.preload(path, nullptr);
            if (decodingStarted) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (cache->getState() == AudioCache::INITIAL && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                ASSERT_EQ(cache->getState(), AudioCache::LOADING) << "the decoding was not caught under way";
            }
            backEnd.stop(stopped);
            EXPECT_EQ(backEnd.playerCount(), 1u);
            EXPECT_EQ(backEnd.getDuration(stopped), AudioEngine::timeUnknown);
            // A stop waits for no decoding: one still queued has not begun when it returns.
            if (!decodingStarted) {
                EXPECT_EQ(cache->getState(), AudioCache::INITIAL) << "stop does not wait for a queued decoding";
                gate.release();
            }
            ASSERT_TRUE(test::pumpUntil([&] { return keptEnds == 1; }, 11.5 + 8.0));
            EXPECT_EQ(backEnd.playerCount(), 0u);
        }
        EXPECT_EQ(stoppedEnds, 0);
        const WaveRecording recording = record();
        const size_t start = test::firstLoudFrame(recording, 0, 0.01);
        ASSERT_LT(start, recording.frames());
        const auto heard = recording.channel(0, start + framesOf(recording, 1.0), start + framesOf(recording, 11.0));
        // One mono sound at a quarter of its level, panned to the centre: the
        // two together would be five times as loud.
        const double level = test::toneMagnitude(heard, 440, recording.rate);
        EXPECT_GT(level, 0.25 * 0.25);
        EXPECT_LT(level, 0.25 * 0.5);
        EXPECT_NEAR(frameSeconds(recording, lastLoudFrame(recording, 0.01) - start), 11.5, 0.05);
        ASSERT_TRUE(AudioEngine::lazyInit());
    }
}

} // namespace
} // namespace kestrel
