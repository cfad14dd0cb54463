/*
 * Writes and reads small WAV files that carry a transcript beside the sound. encodeVoiceClip
 * builds the chunks in memory in the order format, comment, samples; readVoiceClipInfo walks the
 * chunks of a file in memory and stops at the samples, so a comment placed after them would not be
 * seen. The reader checks each length against the bytes left before it uses it, and fills the
 * caller's info only when the whole walk succeeds.
 */
#include "game/voice/VoiceClipFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrel::voice {
namespace {

constexpr uint32_t minimumRate = 8000;
constexpr uint32_t maximumRate = 48000;
constexpr uint16_t pcmFormat = 1;

void appendTag(std::string& out, const char* tag) { out.append(tag, 4); }
// Low byte first, as WAV requires: 0x1234 is written as 34 12.
void append16(std::string& out, uint16_t value) {
    out.push_back(char(value & 0xff));
    out.push_back(char(value >> 8));
}
void append32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((value >> shift) & 0xff));
}
// Built byte by byte, so neither alignment nor the host's byte order matters; callers check the
// size first.
uint16_t read16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
uint32_t read32(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24; }
bool tagIs(const uint8_t* at, const char* tag) { return std::memcmp(at, tag, 4) == 0; }

// For "hi" the ICMT length is 3 (two letters and the zero), one pad byte follows, and the LIST
// length is 4 + 4 + 4 + 4 = 16. The pad counts in the LIST length but not in the ICMT length.
std::string commentChunk(const std::string& transcript) {
    // The text is stored with its terminating zero, padded to an even size.
    std::string text = transcript;
    text.push_back('\0');
    if (text.size() % 2 != 0) text.push_back('\0');
    std::string list;
    appendTag(list, "INFO");
    appendTag(list, "ICMT");
    append32(list, uint32_t(transcript.size() + 1));
    list += text;
    std::string chunk;
    appendTag(chunk, "LIST");
    append32(chunk, uint32_t(list.size()));
    return chunk + list;
}

// The ICMT text of a LIST chunk's body; false when a sub-chunk overruns it.
bool readComment(const uint8_t* body, size_t size, std::string& transcript) {
    if (size < 4 || !tagIs(body, "INFO")) return true;  // another kind of list: nothing to read
    size_t at = 4;
    // `at` never passes `size` here, so the unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        const uint32_t length = read32(body + at + 4);
        if (length > size - at - 8) return false;
        if (tagIs(body + at, "ICMT")) {
            if (length > maxTranscriptBytes) return false;
            const char* text = reinterpret_cast<const char*>(body + at + 8);
            // The text ends at its first zero or at the chunk's length, so a missing terminator
            // does no harm. With several ICMT entries the last one counts.
            transcript.assign(text, strnlen(text, length));
        }
        at += 8 + length + (length & 1);
        // An odd last entry needs its pad byte inside the list, or the list is refused.
        if (at > size) return false;
    }
    return true;
}

} // namespace

std::string encodeVoiceClip(const VoiceClip& clip) {
    const uint16_t channels = clip.channels != 0 ? clip.channels : 1;
    const uint32_t dataBytes = uint32_t(clip.samples.size() * sizeof(int16_t));
    std::string format;
    append16(format, pcmFormat);
    append16(format, channels);
    append32(format, clip.sampleRate);
    // Bytes per second, followed by bytes per frame: 16000 Hz mono gives 32000 and 2.
    append32(format, clip.sampleRate * channels * 2);
    append16(format, uint16_t(channels * 2));
    append16(format, 16);

    std::string body;
    appendTag(body, "WAVE");
    appendTag(body, "fmt ");
    append32(body, uint32_t(format.size()));
    body += format;
    // Must come before the samples, because readVoiceClipInfo looks no further than the data
    // chunk.
    if (!clip.transcript.empty()) body += commentChunk(clip.transcript);
    appendTag(body, "data");
    append32(body, dataBytes);
    for (const int16_t sample : clip.samples) append16(body, uint16_t(sample));
    if (dataBytes % 2 != 0) body.push_back('\0');

    std::string file;
    appendTag(file, "RIFF");
    // Counts everything after this field, so the file is 8 bytes longer; the reader adds them
    // back.
    append32(file, uint32_t(body.size()));
    return file + body;
}

VoiceClip synthesizeVoiceClip(double seconds, uint32_t sampleRate, const std::string& transcript) {
    VoiceClip clip;
    clip.sampleRate = sampleRate;
    clip.transcript = transcript;
    // A part of a frame is dropped, and zero or negative seconds give no samples: 0.5 seconds at
    // 16000 Hz make 8000 frames.
    const size_t frames = seconds > 0 ? size_t(seconds * sampleRate) : 0;
    clip.samples.resize(frames);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        clip.samples[i] = int16_t(std::lround(6000.0 * std::sin(2.0 * pi * 220.0 * double(i) / sampleRate)));
    }
    return clip;
}

VoiceClipStatus readVoiceClipInfo(const uint8_t* bytes, size_t size, VoiceClipInfo& info) {
    if (bytes == nullptr || size < 12 || !tagIs(bytes, "RIFF") || !tagIs(bytes + 8, "WAVE")) return VoiceClipStatus::NotWave;
    // A RIFF size beyond the bytes there is cut to what is there.
    const size_t end = std::min<size_t>(size, size_t(read32(bytes + 4)) + 8);
    if (end < 12) return VoiceClipStatus::Malformed;  // a RIFF size too small for its own form type
    // Collected apart from `info`, which stays as it was unless the result is Valid.
    VoiceClipInfo read;
    bool haveFormat = false;
    bool haveData = false;
    size_t at = 12;
    while (end - at >= 8 && !haveData) {
        const uint8_t* chunk = bytes + at;
        const uint32_t length = read32(chunk + 4);
        const size_t available = end - at - 8;
        if (tagIs(chunk, "fmt ")) {
            // The fields read below reach 16 bytes into the chunk's body; a longer format chunk is
            // accepted and its rest skipped.
            if (length < 16 || length > available) return VoiceClipStatus::Malformed;
            const uint16_t kind = read16(chunk + 8);
            read.channels = read16(chunk + 10);
            read.sampleRate = read32(chunk + 12);
            read.bitsPerSample = read16(chunk + 22);
            // Besides refusing other formats, this keeps `frameBytes` below from being zero.
            if (kind != pcmFormat || (read.channels != 1 && read.channels != 2) ||
                (read.bitsPerSample != 8 && read.bitsPerSample != 16) || read.sampleRate < minimumRate ||
                read.sampleRate > maximumRate)
                return VoiceClipStatus::UnsupportedFormat;
            haveFormat = true;
        } else if (tagIs(chunk, "LIST")) {
            if (length > available || !readComment(chunk + 8, length, read.transcript)) return VoiceClipStatus::Malformed;
        } else if (tagIs(chunk, "data")) {
            if (!haveFormat) return VoiceClipStatus::MissingFormat;
            // A recording cut short keeps the whole frames that are there.
            const size_t dataBytes = std::min<size_t>(length, available);
            const size_t frameBytes = size_t(read.channels) * (read.bitsPerSample / 8);
            // 10 bytes of 16-bit stereo hold 2 whole frames. An empty data chunk still counts as
            // present and gives 0 frames.
            read.frameCount = uint32_t(dataBytes / frameBytes);
            haveData = true;
            break;
        } else if (length > available) {
            return VoiceClipStatus::Malformed;
        }
        // Chunks start at even offsets: a length of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(length) + (length & 1);
        if (at > end) break;
    }
    if (!haveFormat) return VoiceClipStatus::MissingFormat;
    if (!haveData) return VoiceClipStatus::MissingData;
    info = read;
    return VoiceClipStatus::Valid;
}

const char* voiceClipStatusText(VoiceClipStatus status) {
    switch (status) {
    case VoiceClipStatus::Valid: return "valid";
    case VoiceClipStatus::NotWave: return "not a WAV file";
    case VoiceClipStatus::MissingFormat: return "no format chunk before the samples";
    case VoiceClipStatus::UnsupportedFormat: return "not 8- or 16-bit PCM at 8 to 48 kHz";
    case VoiceClipStatus::MissingData: return "no samples";
    case VoiceClipStatus::Malformed: return "a chunk overruns the file";
    }
    // Reached only by a value outside the enum.
    return "unknown";
}

} // namespace kestrel::voice
