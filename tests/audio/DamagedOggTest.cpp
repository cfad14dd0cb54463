// Damaged Ogg Vorbis files beside the intact files they were made from
// (tests/audio/fixtures, made by damage_ogg.py there): one whose codebook
// setup libvorbis accepts but cannot build, which libvorbis decodes with empty
// tables (a division by zero) when asked a second time; and one with a page
// lost in the middle; and a chained file whose second link has a broken
// header, on which libvorbisfile's open for seeking loses memory. None may
// fault, each is named in the log, and what can be decoded is played for as
// long as it lasts. A Vorbis stream multiplexed with an Ogg Skeleton track
// plays as the Vorbis file alone, whole or damaged, and so does one followed
// by a link of another kind (on which libvorbisfile's open loses memory too).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioEngine.h"
#include "audio/AudioLog.h"

namespace kestrel {
namespace {

using test::TemporaryTree;
using test::decodeAll;
using AudioLogCapture = test::LogCapture<AudioLogSink>;

const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/audio/fixtures/";
const std::string noise = fixtures + "noise-stereo.ogg";
const std::string badCodebook = fixtures + "noise-stereo-bad-codebook.ogg";
const std::string tone = fixtures + "tone-8s.ogg";
const std::string pageLost = fixtures + "tone-8s-page-lost.ogg";
const std::string chained = fixtures + "noise-stereo-chained.ogg";
const std::string chainedBadLink = fixtures + "noise-stereo-chained-bad-link.ogg";
const std::string multiplexed = fixtures + "noise-stereo-multiplexed.ogg";

TEST(DamagedOggTest, ACodebookLibvorbisCannotBuildIsNeverDecoded) {
    AudioDecoderOgg control;
    ASSERT_TRUE(control.openFile(noise));
    EXPECT_TRUE(control.hasIntactPages());
    EXPECT_EQ(decodeAll(control).size(), size_t(control.frameCount()) * 2);

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg damaged;
    // Its headers read well (every page checksum is right): it opens.
    ASSERT_TRUE(damaged.openFile(badCodebook));
    EXPECT_TRUE(damaged.hasIntactPages());
    std::vector<char> buffer(4410 * 4, 0x55);
    // Reading, seeking to either end and reading again all end in no sound.
    EXPECT_EQ(damaged.readFramesPadded(4410, buffer.data()), 0u);
    EXPECT_FALSE(damaged.seek(damaged.frameCount()));
    EXPECT_FALSE(damaged.seek(0));
    EXPECT_EQ(damaged.readFrames(4410, buffer.data()), 0u);
    EXPECT_EQ(damaged.tellFrame(), 0u);
    EXPECT_NE(log.lines().find("noise-stereo-bad-codebook.ogg is damaged"), std::string::npos) << log.lines();
}

TEST(DamagedOggTest, ALostPageIsAGapTheSoundGoesOnAfter) {
    TemporaryTree tree;
    AudioDecoderOgg control;
    ASSERT_TRUE(control.openFile(tone));
    EXPECT_TRUE(control.hasIntactPages());
    EXPECT_EQ(decodeAll(control).size(), size_t(8 * 44100));

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg damaged;
    ASSERT_TRUE(damaged.openFile(pageLost));
    EXPECT_FALSE(damaged.hasIntactPages());
    EXPECT_NE(log.lines().find("tone-8s-page-lost.ogg is damaged"), std::string::npos) << log.lines();
    // It still announces 8 s, but decodes (as oggdec does) the audio before
    // and after the gap.
    EXPECT_EQ(damaged.frameCount(), uint32_t(8 * 44100));
    const std::vector<int16_t> reference = test::referenceDecode(tree, pageLost);
    ASSERT_EQ(reference.size(), 218688u);
    const std::vector<int16_t> decoded = decodeAll(damaged);
    ASSERT_EQ(decoded.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - reference[i]));
    EXPECT_LE(worst, 1);
    // A seek in it decodes from the start up to the frame, past the gap too.
    for (const uint32_t frame : {0u, 5000u, 200000u}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(damaged.seek(frame));
        std::vector<int16_t> frames(1000);
        ASSERT_EQ(damaged.readFramesPadded(1000, reinterpret_cast<char*>(frames.data())), 1000u);
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), decoded.begin() + frame));
    }
    EXPECT_FALSE(damaged.seek(damaged.frameCount() + 1));
}

// Its second link's comment header is broken: libvorbisfile's open for
// seeking would fail only after the memory of the links it had read was lost
// (the sanitizer's leak check, with leaks detected, shows it), so the file is
// read as a stream, which plays its first link and ends at the second.
TEST(DamagedOggTest, AChainedFileWithABrokenLinkPlaysUpToThatLink) {
    AudioDecoderOgg control;
    ASSERT_TRUE(control.openFile(chained));
    EXPECT_TRUE(control.seeksInTheFile());
    EXPECT_EQ(control.frameCount(), 2u * 44100u);
    const std::vector<int16_t> whole = decodeAll(control);
    EXPECT_EQ(whole.size(), size_t(2 * 44100 * 2));

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg damaged;
    ASSERT_TRUE(damaged.openFile(chainedBadLink));
    EXPECT_TRUE(damaged.hasIntactPages());
    EXPECT_FALSE(damaged.seeksInTheFile());
    EXPECT_EQ(damaged.frameCount(), 44100u);
    const std::vector<int16_t> decoded = decodeAll(damaged);
    ASSERT_EQ(decoded.size(), size_t(44100 * 2));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), whole.begin()));
    // One line, naming the file and the link.
    EXPECT_EQ(log.lines(), "W/AudioDecoderOgg: " + chainedBadLink +
                               " is damaged (its link 2 has no Vorbis headers that can be read); it is decoded from its "
                               "start only, up to that link\n");
}

// The Skeleton's pages (one before the Vorbis stream's first page, two
// after its headers) are passed over: the same sound, length and seeks.
TEST(DamagedOggTest, AVorbisStreamBesideAStreamOfAnotherKindPlaysAsTheVorbisFileAlone) {
    AudioDecoderOgg plain;
    ASSERT_TRUE(plain.openFile(noise));
    const std::vector<int16_t> expected = decodeAll(plain);
    ASSERT_EQ(expected.size(), size_t(44100 * 2));

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg decoder;
    ASSERT_TRUE(decoder.openFile(multiplexed)) << log.lines();
    EXPECT_TRUE(decoder.hasIntactPages());
    EXPECT_EQ(decoder.channelCount(), 2u);
    EXPECT_EQ(decoder.frameCount(), plain.frameCount());
    EXPECT_TRUE(decodeAll(decoder) == expected);
    for (const uint32_t frame : {0u, 20000u, 43000u}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(decoder.seek(frame));
        std::vector<int16_t> frames(2000);
        ASSERT_EQ(decoder.readFramesPadded(1000, reinterpret_cast<char*>(frames.data())), 1000u);
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), expected.begin() + 2 * frame));
    }
    EXPECT_EQ(log.lines(), "");
}

// Damage in either stream of the multiplexed file, and a link of another kind
// after a Vorbis link. libvorbisfile reads the damaged multiplexed files as
// one link, and decodes what is left of the Vorbis stream; on a link of
// another kind after the first, its open for seeking loses memory (the
// sanitizer's leak check, with leaks detected, shows it), so that file, and
// one whose other stream lost its first page (which cannot be told from a
// chained link that lost its first page), is read as a stream from its start.
TEST(DamagedOggTest, DamageBesideAMultiplexedVorbisStreamIsDecodedAndNeverLosesMemory) {
    AudioDecoderOgg plain;
    ASSERT_TRUE(plain.openFile(noise));
    const std::vector<int16_t> expected = decodeAll(plain);
    struct Case {
        const char* file;
        uint32_t frames;  // decoded, the first of the plain file's
        const char* logged;
    };
    const Case cases[] = {
        {"noise-stereo-multiplexed-end-damaged.ogg", 36224, "is damaged (its pages are not whole and in order)"},
        {"noise-stereo-multiplexed-skeleton-damaged.ogg", 44100, "is damaged (its pages are not whole and in order)"},
        {"noise-stereo-multiplexed-skeleton-start-lost.ogg", 44100, "is damaged (its pages are not whole and in order)"},
        {"noise-stereo-then-skeleton.ogg", 44100, "is damaged (its link 2 has no Vorbis headers that can be read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AudioLogCapture log(setAudioLogSink);
        AudioDecoderOgg damaged;
        ASSERT_TRUE(damaged.openFile(fixtures + c.file));
        EXPECT_NE(log.lines().find(std::string(c.file) + " " + c.logged), std::string::npos) << log.lines();
        EXPECT_FALSE(damaged.seeksInTheFile());
        EXPECT_EQ(damaged.frameCount(), c.frames);
        const std::vector<int16_t> decoded = decodeAll(damaged);
        ASSERT_EQ(decoded.size(), size_t(c.frames) * 2);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin()));
        // A seek decodes from the start, past the Skeleton's pages too.
        ASSERT_TRUE(damaged.seek(c.frames - 1000));
        std::vector<int16_t> last(2000);
        ASSERT_EQ(damaged.readFramesPadded(1000, reinterpret_cast<char*>(last.data())), 1000u);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), expected.begin() + 2 * (c.frames - 1000)));
    }
}

class DamagedOggEngineTest : public ::testing::Test {
protected:
    void TearDown() override { AudioEngine::end(); }
};

// The sound cache decodes a whole short file in one pass: the damaged
// codebook fails its load with the file named, and the file with a lost page
// lasts as long as what it decodes to, not the 8 s it announces.
TEST_F(DamagedOggEngineTest, TheCacheLoadsWhatCanBeDecodedAndNamesWhatCannot) {
    AudioLogCapture log(setAudioLogSink);
    EXPECT_TRUE(test::preloadAnswer(noise));
    EXPECT_FALSE(test::preloadAnswer(badCodebook));
    EXPECT_NE(log.lines().find("noise-stereo-bad-codebook.ogg holds no sound that can be decoded"), std::string::npos)
        << log.lines();
    EXPECT_EQ(log.lines().find("seek(0)"), std::string::npos) << log.lines();

    EXPECT_TRUE(test::preloadAnswer(tone));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(tone), 8.0f);
    EXPECT_TRUE(test::preloadAnswer(pageLost));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(pageLost), 218688.0f / 44100.0f);
    EXPECT_NE(log.lines().find("tone-8s-page-lost.ogg decodes to 4.959 s of the 8.000 s it announces"),
              std::string::npos)
        << log.lines();

    // Played, the damaged codebook ends at once, its id forgotten.
    const int id = AudioEngine::play2d(badCodebook);
    ASSERT_NE(id, AudioEngine::invalidAudioId);
    EXPECT_TRUE(test::pumpUntil([id] { return AudioEngine::getState(id) == int(AudioInstanceState::Invalid); }));
}

// The engine's answers for the multiplexed file are those for its Vorbis
// stream alone.
TEST_F(DamagedOggEngineTest, AMultiplexedFileLoadsAndLastsAsItsVorbisStream) {
    AudioLogCapture log(setAudioLogSink);
    EXPECT_TRUE(test::preloadAnswer(noise));
    EXPECT_TRUE(test::preloadAnswer(multiplexed)) << log.lines();
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(multiplexed), AudioEngine::getDurationFromFile(noise));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(multiplexed), 1.0f);
    EXPECT_EQ(log.lines().find("noise-stereo-multiplexed.ogg"), std::string::npos) << log.lines();
}

} // namespace
} // namespace kestrel
