// Chained and multiplexed Ogg Vorbis files, whole and damaged
// (tests/audio/fixtures, made by damage_ogg.py there), against libvorbisfile's
// own decode of the same file from a seek to its start: every link that
// ogginfo reads plays, in order and whole, and the file lasts as long as its
// links; links in other formats are converted to the format of the widest and
// fastest; and what the check of a file holds stays within a small constant
// and a small multiple of the file's size.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioEngine.h"
#include "audio/AudioLog.h"
#include "audio/OggFileCheck.h"
#include "tests/support/ChildProcess.h"

namespace kestrel {
namespace {

using test::TemporaryTree;
using test::decodeAll;
using AudioLogCapture = test::LogCapture<AudioLogSink>;

const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/audio/fixtures/";

std::vector<int16_t> joined(const std::vector<test::OggLinkDecode>& links) {
    std::vector<int16_t> samples;
    for (const auto& link : links) samples.insert(samples.end(), link.samples.begin(), link.samples.end());
    return samples;
}

// What the decoder gives after a seek to `frame`: `count` frames.
std::vector<int16_t> readAt(AudioDecoderOgg& decoder, uint32_t frame, uint32_t count) {
    std::vector<int16_t> samples(size_t(count) * decoder.channelCount());
    if (!decoder.seek(frame)) return {};
    const uint32_t got = decoder.readFramesPadded(count, reinterpret_cast<char*>(samples.data()));
    samples.resize(size_t(got) * decoder.channelCount());
    return samples;
}

// Files whose links share one format: the decoder gives exactly what
// libvorbisfile does, and every seek lands on the same frames. Those whose
// pages are not whole and in order, or whose links overlap, or that hide a
// page inside another, are read as a stream from their start.
TEST(OggLinksTest, EveryLinkPlaysInOrderAsLibvorbisfileDecodesTheFileFromItsStart) {
    struct Case {
        const char* file;
        bool intact;
        uint32_t announced;  // frames
        const char* logged;  // nullptr: nothing
    };
    const Case cases[] = {
        // 1 s at 440 Hz, then 1 s at 880 Hz: links of one audio page each.
        {"tones-chained.ogg", true, 88200, nullptr},
        {"noise-chained.ogg", true, 176400, nullptr},
        // One audio page in the middle of each link with a wrong checksum.
        {"noise-chained-flipped.ogg", false, 176400, "is damaged (its pages are not whole and in order)"},
        // 3000 streams of another kind beside the Vorbis stream.
        {"noise-stereo-many-serials.ogg", true, 44100, nullptr},
        // A whole page of the Vorbis stream inside a page of another stream.
        {"noise-stereo-page-inside-page.ogg", false, 44100, "is damaged (its pages are not whole and in order)"},
        // The second link begins before the first link's last page, which
        // libvorbisfile then passes over.
        {"noise-chained-overlapping.ogg", false, 167752, "is damaged (its pages are not whole and in order)"},
    };
    TemporaryTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = fixtures + c.file;
        const std::vector<test::OggLinkDecode> reference = test::libvorbisfileDecode(file);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(int(reference.size()), test::ogginfoVorbisStreams(tree, file));
        const std::vector<int16_t> expected = joined(reference);

        AudioLogCapture log(setAudioLogSink);
        AudioDecoderOgg decoder;
        ASSERT_TRUE(decoder.openFile(file)) << log.lines();
        EXPECT_EQ(decoder.hasIntactPages(), c.intact);
        EXPECT_EQ(decoder.seeksInTheFile(), c.intact);
        EXPECT_EQ(decoder.channelCount(), 2u);
        EXPECT_EQ(decoder.sampleRate(), 44100u);
        EXPECT_EQ(decoder.frameCount(), c.announced);
        if (c.logged == nullptr) {
            EXPECT_EQ(log.lines(), "");
        } else {
            EXPECT_NE(log.lines().find(std::string(c.file) + " " + c.logged), std::string::npos) << log.lines();
        }
        const std::vector<int16_t> decoded = decodeAll(decoder);
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected);
        const auto frames = uint32_t(expected.size() / 2);
        for (const uint32_t frame : {0u, frames / 3, frames / 2 + 7, frames - 1000}) {
            SCOPED_TRACE(frame);
            const std::vector<int16_t> read = readAt(decoder, frame, 1000);
            ASSERT_EQ(read.size(), 2000u);
            EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin() + 2 * frame));
        }
    }
}

// A link's PCM converted to 48000 Hz stereo by sox, the independent reference
// of the conversion.
std::vector<int16_t> soxTo48kStereo(const TemporaryTree& tree, const test::OggLinkDecode& link) {
    const std::string in = tree.write("link.raw", std::string(reinterpret_cast<const char*>(link.samples.data()),
                                                              link.samples.size() * 2));
    const std::string out = tree.path("link-48k.raw");
    if (test::runTool({"sox", "-t", "raw", "-e", "signed", "-b", "16", "-r", std::to_string(link.rate), "-c",
                       std::to_string(link.channels), in, "-t", "raw", "-e", "signed", "-b", "16", "-r", "48000",
                       "-c", "2", out}) != 0) {
        return {};
    }
    return test::bytesToSamples(test::readWholeFile(out));
}

// The signal-to-difference ratio of two stretches of samples, in dB.
double agreement(const int16_t* a, const int16_t* b, size_t count) {
    double signal = 0, difference = 0;
    for (size_t i = 0; i < count; ++i) {
        signal += double(b[i]) * b[i];
        difference += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    return 10 * std::log10(signal / std::max(difference, 1.0));
}

// 1 s stereo at 44100 Hz, 1 s mono at 22050 Hz, 1 s stereo at 48000 Hz: one
// second each at 48000 Hz stereo, the last link as libvorbisfile gives it, the
// others as sox converts them.
TEST(OggLinksTest, LinksOfOtherFormatsAreConvertedToTheWidestAndFastest) {
    TemporaryTree tree;
    const std::string file = fixtures + "tones-chained-three-formats.ogg";
    const std::vector<test::OggLinkDecode> reference = test::libvorbisfileDecode(file);
    ASSERT_EQ(reference.size(), 3u);
    EXPECT_EQ(test::ogginfoVorbisStreams(tree, file), 3);
    ASSERT_EQ(reference[1].channels, 1);
    ASSERT_EQ(reference[1].rate, 22050);

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg decoder;
    ASSERT_TRUE(decoder.openFile(file)) << log.lines();
    EXPECT_EQ(log.lines(), "");
    EXPECT_EQ(decoder.channelCount(), 2u);
    EXPECT_EQ(decoder.sampleRate(), 48000u);
    EXPECT_EQ(decoder.frameCount(), 3u * 48000u);
    const std::vector<int16_t> decoded = decodeAll(decoder);
    ASSERT_EQ(decoded.size(), size_t(3 * 48000 * 2));
    EXPECT_TRUE(std::equal(reference[2].samples.begin(), reference[2].samples.end(), decoded.begin() + 2 * 96000));
    for (size_t link = 0; link < 2; ++link) {
        SCOPED_TRACE(link);
        const std::vector<int16_t> converted = soxTo48kStereo(tree, reference[link]);
        ASSERT_GE(converted.size(), size_t(47990 * 2));
        // Away from the ends, where each conversion reads silence of its own.
        const size_t from = 2 * 200, count = 2 * 47000;
        EXPECT_GT(agreement(decoded.data() + link * 96000 + from, converted.data() + from, count), 40.0);
    }
    // A seek into a converted link gives the frames of a decode from the start.
    for (const uint32_t frame : {10u, 30000u, 60001u, 96000u, 143000u}) {
        SCOPED_TRACE(frame);
        const std::vector<int16_t> read = readAt(decoder, frame, 1000);
        ASSERT_EQ(read.size(), 2000u);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), decoded.begin() + 2 * frame));
    }
}

// The growth of the peak of resident memory while `work` runs, in a forked
// copy of the test (so that the peak starts from what is resident then), in
// bytes; -1 when it could not be measured. `work` gives a word of its own.
std::pair<long, std::string> peakGrowth(const std::function<std::string()>& work) {
    const test::ForkedRun run = test::runForked([&work] {
        auto peakKilobytes = [] {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
            }
            return -1L;
        };
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = peakKilobytes();
        const std::string word = work();
        const long after = peakKilobytes();
        return std::to_string(before < 0 || after < 0 ? -1 : (after - before) * 1024) + " " + word;
    });
    if (!run.exitedWithZero()) return {-1, ""};
    std::istringstream in(run.output);
    long grown = -1;
    std::string word;
    in >> grown >> word;
    return {grown, word};
}

// What the check holds, and what the decoder holds for a file it refuses,
// stays within a small constant and a small multiple of the file's size: for
// 3000 streams in 110 KB, and for a setup header of 64 codebooks that
// libvorbis would unpack into 512 MB (libvorbisfile's open of it takes that
// much, then fails), which is refused before libvorbis or libvorbisfile
// reads it.
TEST(OggLinksTest, TheCheckHoldsLittleMoreThanTheFileWhateverItsStreams) {
    struct Case {
        const char* file;
        bool vorbis;  // the check finds a link it can read
    };
    for (const Case& c : {Case{"noise-stereo-many-serials.ogg", true}, Case{"noise-stereo-huge-codebooks.ogg", false}}) {
        SCOPED_TRACE(c.file);
        const std::string file = fixtures + c.file;
        // A constant for what the sanitizer build maps on first use, and a small multiple of the file.
        const size_t bound = 4 * 1024 * 1024 + 8 * test::readWholeFile(file).size();
        const auto [checked, found] = peakGrowth([&file] {
            const OggFileLayout layout = checkOggFile(file);
            return std::string(layout.readable && layout.links.size() == 1 && layout.links[0].vorbis ? "vorbis" : "none");
        });
        ASSERT_GE(checked, 0);
        EXPECT_LE(size_t(checked), bound);
        EXPECT_EQ(found, c.vorbis ? "vorbis" : "none");
        if (c.vorbis) continue;
        const auto [opened, answer] = peakGrowth([&file] {
            setAudioLogSink([](std::string_view) {});
            AudioDecoderOgg decoder;
            return std::string(decoder.openFile(file) ? "opened" : "refused");
        });
        ASSERT_GE(opened, 0);
        EXPECT_LE(size_t(opened), bound);
        EXPECT_EQ(answer, "refused");
        AudioLogCapture log(setAudioLogSink);
        AudioDecoderOgg decoder;
        EXPECT_FALSE(decoder.openFile(file));
        EXPECT_EQ(log.lines(), "E/AudioDecoderOgg: " + file + " has no Vorbis headers that can be read; it is not played\n");
    }
}

// The check stops at its next read once what it works for is gone (a cache
// or player destroyed while a large file is checked), and the decoder's open
// then fails without a word.
TEST(OggLinksTest, TheCheckStopsOnceTheDecoderIsToldTo) {
    const std::string file = fixtures + "noise-stereo-many-serials.ogg";
    std::atomic<bool> stop{true};
    const OggFileLayout stopped = checkOggFile(file, &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.readable);
    EXPECT_TRUE(stopped.links.empty());

    AudioLogCapture log(setAudioLogSink);
    AudioDecoderOgg decoder;
    decoder.stopWhen(&stop);
    // A file whose check was never kept, so that it is checked anew.
    TemporaryTree tree;
    const std::string copy = tree.write("copy.ogg", test::readWholeFile(file));
    EXPECT_FALSE(decoder.openFile(copy));
    EXPECT_EQ(log.lines(), "");
    stop = false;
    EXPECT_TRUE(decoder.openFile(copy)) << log.lines();
}

class OggLinksEngineTest : public ::testing::Test {
protected:
    void TearDown() override { AudioEngine::end(); }
};

// The sound cache decodes a chained file whole, from its first link, and a
// damaged one for as long as it decodes.
TEST_F(OggLinksEngineTest, TheCacheLoadsEveryLinkForTheWholeDuration) {
    AudioLogCapture log(setAudioLogSink);
    const std::string chained = fixtures + "tones-chained.ogg";
    EXPECT_TRUE(test::preloadAnswer(chained));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(chained), 2.0f);
    const std::string formats = fixtures + "tones-chained-three-formats.ogg";
    EXPECT_TRUE(test::preloadAnswer(formats));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(formats), 3.0f);
    EXPECT_EQ(log.lines().find("decodes to"), std::string::npos) << log.lines();

    const std::string flipped = fixtures + "noise-chained-flipped.ogg";
    EXPECT_TRUE(test::preloadAnswer(flipped));
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(flipped), 124176.0f / 44100.0f);
    EXPECT_NE(log.lines().find("noise-chained-flipped.ogg decodes to 2.816 s of the 4.000 s it announces"),
              std::string::npos)
        << log.lines();
}

} // namespace
} // namespace kestrel
