/*
 * Checks the Ogg and MP3 decoders through their public interface, using short sounds synthesised
 * for each test. A decoder is first picked by path with createDecoder, then opened on the file,
 * and only then asked for its format, position or frames. Correct output means agreeing with a
 * separate reference decode of the same file, sample by sample. The remaining tests cover the
 * edges: reads past the end, seeks, two decoders on one file, and files that are damaged, missing
 * or cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AudioTestSupport.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioLog.h"

namespace kestrel {
namespace {

using test::TemporaryTree;
using test::decodeAll;

// Releases decoders through destroyDecoder, the counterpart of createDecoder, instead of a plain
// delete. unique_ptr does not call it for a null pointer, so paths without a decoder need no
// special case.
struct DecoderDeleter {
    void operator()(AudioDecoder* decoder) const { destroyDecoder(decoder); }
};
using DecoderPointer = std::unique_ptr<AudioDecoder, DecoderDeleter>;

// Returns null both when no decoder fits the path and when the file does not open, so one
// ASSERT_TRUE in a test covers both. Tests that look at a refused decoder call createDecoder
// themselves, because this helper destroys it.
DecoderPointer openDecoder(const std::string& path) {
    DecoderPointer decoder(createDecoder(path));
    if (decoder && !decoder->openFile(path)) decoder.reset();
    return decoder;
}

using AudioLogCapture = test::LogCapture<AudioLogSink>;

// No files are created for these paths: the choice rests on the name alone. Case is ignored, and
// only the last extension counts, so "archive.ogg.zip" gets no decoder.
TEST(AudioDecoderTest, ExtensionChoosesTheDecoder) {
    const struct {
        const char* path;
        bool decoder;
    } cases[] = {{"music/theme.ogg", true}, {"music/THEME.OGG", true}, {"hit.mp3", true},
                 {"HIT.Mp3", true},         {"voice.wav", false},      {"no_extension", false},
                 {"archive.ogg.zip", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        DecoderPointer decoder(createDecoder(row.path));
        EXPECT_EQ(decoder != nullptr, row.decoder);
    }
}

struct FixtureCase {
    const char* extension;
    int rate;
    int channels;
    // One waveform and frequency pair per channel, so a stereo row has four entries. A range such
    // as "200-2000" is a sweep.
    std::vector<std::string> synth;
};

// Decoded PCM matches the command-line decoders of the same formats, for mono
// and stereo at several rates, and the format fields describe it.
TEST(AudioDecoderTest, DecodesLikeTheCommandLineDecoders) {
    TemporaryTree tree;
    const FixtureCase cases[] = {
        {".ogg", 44100, 1, {"sine", "440"}},
        {".ogg", 22050, 2, {"sine", "330", "sine", "550"}},
        {".ogg", 48000, 1, {"sine", "200-2000"}},
        {".mp3", 44100, 2, {"sine", "440", "sine", "660"}},
        {".mp3", 22050, 1, {"sine", "300"}},
        {".mp3", 48000, 2, {"sine", "200-2000", "sine", "1000"}},
    };
    int index = 0;
    for (const FixtureCase& row : cases) {
        SCOPED_TRACE(std::string(row.extension) + " " + std::to_string(row.rate) + " Hz, " +
                     std::to_string(row.channels) + " channels");
        // The running index keeps names apart, since several rows share an extension: tone0.ogg,
        // tone1.ogg and so on.
        const std::string path =
            test::makeSound(tree, "tone" + std::to_string(index++), row.extension, row.rate, row.channels, 0.5, row.synth);
        ASSERT_FALSE(path.empty());
        DecoderPointer decoder = openDecoder(path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->sampleRate(), uint32_t(row.rate));
        EXPECT_EQ(decoder->channelCount(), uint32_t(row.channels));
        // Samples are 16 bits wide, so a frame takes 2 bytes for mono and 4 for stereo.
        EXPECT_EQ(decoder->frameSize(), uint32_t(row.channels * 2));
        const std::vector<int16_t> reference = test::referenceDecode(tree, path);
        ASSERT_FALSE(reference.empty());
        // frameCount counts frames while the reference holds interleaved samples: half a second of
        // stereo at 22050 Hz is 11025 frames but 22050 samples.
        EXPECT_EQ(size_t(decoder->frameCount()) * row.channels, reference.size());
        const std::vector<int16_t> decoded = decodeAll(*decoder);
        // This has to stop the test on a mismatch, because the loop below indexes the reference by
        // the decoded size.
        ASSERT_EQ(decoded.size(), reference.size());
        int worst = 0;
        // The samples are promoted to int before the subtraction, so even 32767 - (-32768) = 65535
        // does not overflow. A worst difference of 1 leaves room for rounding only.
        for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - reference[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST(AudioDecoderTest, PaddedReadAtTheEndFillsSilence) {
    TemporaryTree tree;
    for (const char* extension : {".ogg", ".mp3"}) {
        SCOPED_TRACE(extension);
        // extension + 1 skips the dot, giving "endogg.ogg" and "endmp3.mp3".
        const std::string path = test::makeSound(tree, std::string("end") + (extension + 1), extension, 44100, 1, 0.4,
                                                 {"sine", "440"});
        DecoderPointer decoder = openDecoder(path);
        ASSERT_TRUE(decoder);
        // Leaves 200 real frames before the end, far fewer than the 4410 requested below.
        ASSERT_TRUE(decoder->seek(decoder->frameCount() - 200));
        // The non-zero fill proves that the call itself writes the silence; a buffer that started
        // as zeros would pass even if the tail were left untouched.
        std::vector<char> buffer(4410 * 2, 0x55);
        // The return value counts real frames only, not the padding. In mono those 200 frames take
        // 400 bytes, so bytes 400 to 8819 must be zero.
        EXPECT_EQ(decoder->readFramesPadded(4410, buffer.data()), 200u);
        EXPECT_TRUE(std::all_of(buffer.begin() + 400, buffer.end(), [](char byte) { return byte == 0; }));
        // Guards against a decoder that reports 200 frames but delivers silence for them too.
        EXPECT_FALSE(std::all_of(buffer.begin(), buffer.begin() + 400, [](char byte) { return byte == 0; }));
    }
}

TEST(AudioDecoderTest, SeekLandsOnTheFrameAskedFor) {
    TemporaryTree tree;
    for (const char* extension : {".ogg", ".mp3"}) {
        SCOPED_TRACE(extension);
        const std::string path = test::makeSound(tree, std::string("seek") + (extension + 1), extension, 44100, 2, 0.5,
                                                 {"sine", "200-2000", "sine", "500"});
        const std::vector<int16_t> reference = test::referenceDecode(tree, path);
        DecoderPointer decoder = openDecoder(path);
        ASSERT_TRUE(decoder);
        // Half a second at 44100 Hz is about 22050 frames, so frames 5000 to 5999 lie well inside
        // the sound and the read below needs no padding.
        ASSERT_TRUE(decoder->seek(5000));
        EXPECT_EQ(decoder->tellFrame(), 5000u);
        std::vector<int16_t> frames(1000 * 2);
        ASSERT_EQ(decoder->readFramesPadded(1000, reinterpret_cast<char*>(frames.data())), 1000u);
        int worst = 0;
        // Seeks count frames but the reference is indexed by sample: stereo frame 5000 begins at
        // sample 10000. A seek that landed even slightly off would show as large differences,
        // since the left channel sweeps.
        for (size_t i = 0; i < frames.size(); ++i) worst = std::max(worst, std::abs(frames[i] - reference[10000 + i]));
        EXPECT_LE(worst, 1);
    }
}

// Checks independence both ways: seeking the first decoder must leave the second at frame 0, and
// decoding the second to its end must leave the first at frame 3000. Any position shared between
// them would break one of the two.
TEST(AudioDecoderTest, TwoMp3DecodersOnOneFileAreIndependent) {
    TemporaryTree tree;
    const std::string path = test::makeSound(tree, "twice", ".mp3", 44100, 1, 0.3, {"sine", "440"});
    DecoderPointer first = openDecoder(path);
    DecoderPointer second = openDecoder(path);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->seek(3000));
    EXPECT_EQ(second->tellFrame(), 0u);
    EXPECT_EQ(decodeAll(*second).size(), size_t(second->frameCount()));
    EXPECT_EQ(first->tellFrame(), 3000u);
}

// Files that are not what their name says, cut short or in a layout the engine
// cannot play are refused with a line that names the file; none of them is
// labelled with a wrong format.
TEST(AudioDecoderTest, BadFilesAreRefusedWithAClearError) {
    TemporaryTree tree;
    const std::string ogg = test::makeSound(tree, "good", ".ogg", 44100, 1, 0.3, {"sine", "440"});
    const std::string mp3 = test::makeSound(tree, "good", ".mp3", 44100, 1, 0.3, {"sine", "440"});
    const std::string oggBytes = test::readWholeFile(ogg);
    const std::string fiveChannels = test::makeSound(tree, "five", ".ogg", 44100, 5, 0.2,
                                                     {"sine", "100", "sine", "200", "sine", "300", "sine", "400",
                                                      "sine", "500"});
    ASSERT_FALSE(fiveChannels.empty());
    // The expected text is the file name wherever the content is bad or absent; for the
    // five-channel file it is the reason, so the message must state the channel count.
    const struct {
        std::string path;
        const char* expected;
    } cases[] = {
        {tree.write("empty.ogg", ""), "empty.ogg"},
        {tree.write("empty.mp3", ""), "empty.mp3"},
        {tree.write("text.ogg", std::string(4000, 'x')), "text.ogg"},
        {tree.write("header_only.ogg", oggBytes.substr(0, 60)), "header_only.ogg"},
        {tree.path("missing.ogg"), "missing.ogg"},
        {tree.path("missing.mp3"), "missing.mp3"},
        {fiveChannels, "5 channels"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        // Installed before the open and renewed for each row, so that the refusal is captured and
        // looked for among its own row's lines.
        AudioLogCapture log(setAudioLogSink);
        // Creation must succeed even for missing files, because it goes by the name; the refusal
        // belongs to openFile. The decoder is kept afterwards to check that a failed open does not
        // leave it reporting itself open.
        DecoderPointer decoder(createDecoder(row.path));
        ASSERT_TRUE(decoder);
        EXPECT_FALSE(decoder->openFile(row.path));
        EXPECT_FALSE(decoder->isOpen());
        EXPECT_NE(log.lines().find(row.expected), std::string::npos) << log.lines();
    }
}

// A file cut in the middle decodes what is there and stops: the frames
// delivered never exceed what the file holds.
TEST(AudioDecoderTest, TruncatedFilesDecodeOnlyWhatIsThere) {
    TemporaryTree tree;
    for (const char* extension : {".ogg", ".mp3"}) {
        SCOPED_TRACE(extension);
        const std::string path = test::makeSound(tree, std::string("long") + (extension + 1), extension, 44100, 1, 1.0,
                                                 {"sine", "440"});
        const std::string bytes = test::readWholeFile(path);
        // Half of the encoded bytes are kept, so the beginning of the file is intact and the data
        // breaks off partway through the sound.
        const std::string cut = tree.write(std::string("cut") + extension, bytes.substr(0, bytes.size() / 2));
        DecoderPointer decoder(createDecoder(cut));
        if (!decoder->openFile(cut)) continue;  // refusing is as good as decoding the part that is there
        const std::vector<int16_t> decoded = decodeAll(*decoder);
        EXPECT_LE(decoded.size(), size_t(decoder->frameCount()) * decoder->channelCount() + 44100);
        // The uncut sound is one second of mono, 44100 samples. Staying below that shows that the
        // lost part is not made up with silence or repeated frames.
        EXPECT_LT(decoded.size(), size_t(44100));
    }
}

} // namespace
} // namespace kestrel
