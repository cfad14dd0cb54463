// The simulated voice service's WAV files: written, read back, read by an
// independent reader, and refused or cut safely when malformed.
#include <gtest/gtest.h>

#include "game/voice/VoiceClipFile.h"
#include "platform/ProcessSpawn.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {
namespace {

using voice::VoiceClipInfo;
using voice::VoiceClipStatus;

VoiceClipStatus readInfo(const std::string& bytes, VoiceClipInfo& info) {
    return voice::readVoiceClipInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info);
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

TEST(VoiceClipFile, WrittenClipsReadBackWhole) {
    const struct {
        double seconds;
        uint32_t rate;
        std::string transcript;
    } cases[] = {
        {0.5, 16000, "meet at the north gate"},
        {0.25, 8000, "odd"},  // an odd-length comment is padded
        {0.1, 48000, ""},
        {0.0, 16000, "\xe4\xbd\xa0\xe5\xa5\xbd"},
    };
    for (const auto& each : cases) {
        const voice::VoiceClip clip = voice::synthesizeVoiceClip(each.seconds, each.rate, each.transcript);
        VoiceClipInfo info;
        ASSERT_EQ(readInfo(voice::encodeVoiceClip(clip), info), VoiceClipStatus::Valid) << each.transcript;
        EXPECT_EQ(info.sampleRate, each.rate);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_EQ(info.frameCount, clip.samples.size());
        EXPECT_EQ(info.frameCount, uint32_t(each.seconds * each.rate));
        EXPECT_EQ(info.transcript, each.transcript);
    }
}

TEST(VoiceClipFile, AnIndependentReaderAgrees) {
    TemporaryTree folder;
    const std::string bytes = voice::encodeVoiceClip(voice::synthesizeVoiceClip(0.75, 16000, "hello"));
    const std::string path = folder.write("clip.wav", bytes);
    const std::string report = folder.path("report.txt");
    const char* reader =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1])\n"
        "open(sys.argv[2], 'w').write('%d %d %d %d' % (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()))\n";
    const platform::ProcessOutcome outcome =
        platform::runProgramAndWait("/usr/bin/python3", {"python3", "-c", reader, path, report});
    ASSERT_EQ(outcome.status, platform::ProcessOutcome::Status::Exited);
    ASSERT_EQ(outcome.code, 0);
    EXPECT_EQ(folder.read("report.txt"), "1 2 16000 12000");
}

TEST(VoiceClipFile, MalformedFilesAreRefusedOrCut) {
    const std::string good = voice::encodeVoiceClip(voice::synthesizeVoiceClip(0.01, 8000, "words"));
    // Offsets in `good`: "fmt " at 12, LIST at 36 (8 + 4 + 8 + 6 bytes of text padded to 6), data after it.
    const size_t list = good.find("LIST");
    const size_t data = good.find("data");
    ASSERT_NE(list, std::string::npos);
    ASSERT_NE(data, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
        VoiceClipStatus status;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", "", VoiceClipStatus::NotWave});
    cases.push_back({"header only", good.substr(0, 11), VoiceClipStatus::NotWave});
    cases.push_back({"not RIFF", "RIFX" + good.substr(4), VoiceClipStatus::NotWave});
    cases.push_back({"no chunks", good.substr(0, 12), VoiceClipStatus::MissingFormat});
    {
        std::string bytes = good;
        put32(bytes, 4, 1);  // a RIFF size that ends inside the header
        cases.push_back({"RIFF size too small", bytes, VoiceClipStatus::Malformed});
    }
    cases.push_back({"no data", good.substr(0, data), VoiceClipStatus::MissingData});
    {
        std::string bytes = good;
        bytes[20] = 2;  // an ADPCM format tag
        cases.push_back({"compressed", bytes, VoiceClipStatus::UnsupportedFormat});
    }
    {
        std::string bytes = good;
        put32(bytes, 24, 200000);  // sample rate
        cases.push_back({"rate", bytes, VoiceClipStatus::UnsupportedFormat});
    }
    {
        std::string bytes = good;
        put32(bytes, 16, 0xfffffff0);  // fmt chunk longer than the file
        cases.push_back({"fmt overrun", bytes, VoiceClipStatus::Malformed});
    }
    {
        std::string bytes = good;
        put32(bytes, list + 4, 0x7fffffff);
        cases.push_back({"LIST overrun", bytes, VoiceClipStatus::Malformed});
    }
    {
        std::string bytes = good;
        put32(bytes, list + 16, 0x10000);  // the comment claims more than its list holds
        cases.push_back({"comment overrun", bytes, VoiceClipStatus::Malformed});
    }
    {
        // data before fmt
        std::string bytes = good.substr(0, 12) + good.substr(data);
        cases.push_back({"data first", bytes, VoiceClipStatus::MissingFormat});
    }
    {
        voice::VoiceClip clip = voice::synthesizeVoiceClip(0.01, 8000, std::string(voice::maxTranscriptBytes + 1, 'w'));
        cases.push_back({"comment too long", voice::encodeVoiceClip(clip), VoiceClipStatus::Malformed});
    }
    for (const Case& each : cases) {
        VoiceClipInfo info;
        info.sampleRate = 1;
        EXPECT_EQ(readInfo(each.bytes, info), each.status) << each.what;
        EXPECT_EQ(info.sampleRate, 1u) << each.what << ": a refused file leaves the result alone";
    }

    // A file cut inside its samples keeps the whole frames that are there,
    // also when the RIFF size still claims the rest.
    VoiceClipInfo cut;
    ASSERT_EQ(readInfo(good.substr(0, good.size() - 11), cut), VoiceClipStatus::Valid);
    EXPECT_EQ(cut.frameCount, 80u - 6u);
    EXPECT_EQ(cut.transcript, "words");

    // An unknown chunk of odd length before the format is skipped with its pad byte.
    std::string withExtra = good.substr(0, 12) + std::string("junk\x03\0\0\0abc\0", 12) + good.substr(12);
    put32(withExtra, 4, uint32_t(withExtra.size() - 8));
    VoiceClipInfo extra;
    ASSERT_EQ(readInfo(withExtra, extra), VoiceClipStatus::Valid);
    EXPECT_EQ(extra.frameCount, 80u);
}

} // namespace
} // namespace kestrel::test
