// The speech player's WAV reader: 8-bit samples (unsigned, silence at 128) and
// 16-bit samples both come out as signed 16-bit PCM.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/speech/SpeechSoundFile.h"

namespace {

std::string littleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}

std::string waveFile(int bits, const std::string& sampleBytes) {
    std::string format = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(8000, 4) +
                         littleEndian(8000 * uint32_t(bits / 8), 4) + littleEndian(uint32_t(bits / 8), 2) +
                         littleEndian(uint32_t(bits), 2);
    std::string body = "WAVEfmt " + littleEndian(uint32_t(format.size()), 4) + format + "data" +
                       littleEndian(uint32_t(sampleBytes.size()), 4) + sampleBytes;
    return "RIFF" + littleEndian(uint32_t(body.size()), 4) + body;
}

TEST(SpeechSoundFileTest, EightAndSixteenBitSamplesBecomeSigned16BitPcm) {
    struct Case {
        int bits;
        std::string bytes;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        // Below the 8-bit silence the samples are negative, down to the lowest.
        {8, std::string("\x00\x01\x7F\x80\x81\xFF", 6), {-32768, -32512, -256, 0, 256, 32512}},
        {16, std::string("\x00\x80\xFF\xFF\x00\x00\xFF\x7F", 8), {-32768, -1, 0, 32767}},
    };
    for (const Case& test : cases) {
        kestrel::speech::SoundFileData sound;
        ASSERT_TRUE(kestrel::speech::parseWave(waveFile(test.bits, test.bytes), &sound)) << test.bits << " bits";
        EXPECT_EQ(sound.channels, 1);
        EXPECT_EQ(sound.sampleRate, 8000);
        EXPECT_EQ(sound.samples, test.samples) << test.bits << " bits";
    }
}

} // namespace
