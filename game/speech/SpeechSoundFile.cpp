/*
 * Turns a sound file's bytes into interleaved 16-bit samples, choosing the route by file
 * extension: .ogg and .mp3 go through an engine decoder, everything else through the chunk walk in
 * parseWave. On failure the output may be partly filled, so callers must look at the result first.
 */
#include "game/speech/SpeechSoundFile.h"

#include <cstring>
#include <memory>

#include "audio/AudioDecoder.h"
#include "core/Log.h"
#include "files/FileUtils.h"

namespace kestrel::speech {
namespace {

// Reads little-endian; the caller makes sure that four bytes exist at the position. Going through
// uint8_t keeps a byte such as 0xFF from being sign-extended over the higher ones.
uint32_t readU32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
uint16_t readU16(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

bool decodeWithEngineDecoder(const std::string& path, SoundFileData* out) {
    std::unique_ptr<AudioDecoder, void (*)(AudioDecoder*)> decoder(createDecoder(path), destroyDecoder);
    if (!decoder || !decoder->openFile(path)) return false;
    out->channels = int(decoder->channelCount());
    out->sampleRate = int(decoder->sampleRate());
    out->samples.resize(size_t(decoder->frameCount()) * decoder->channelCount());
    const uint32_t got = decoder->readFramesPadded(decoder->frameCount(), reinterpret_cast<char*>(out->samples.data()));
    // Fewer frames than announced may arrive; the rest is cut off so it is not played.
    out->samples.resize(size_t(got) * decoder->channelCount());
    return got > 0;
}

} // namespace

bool parseWave(const std::string& bytes, SoundFileData* out) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
    int bits = 0;
    bool haveFormat = false;
    size_t at = 12;
    // Each pass needs a whole 8-byte chunk header, so body never exceeds the file size and the
    // subtractions below cannot wrap.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint64_t size = readU32(bytes, at + 4);
        const size_t body = at + 8;
        // A chunk that claims 1000 bytes with 600 left counts as 600.
        const size_t available = size_t(std::min<uint64_t>(size, bytes.size() - body));
        if (id == "fmt ") {
            if (available < 16) return false;
            const uint16_t format = readU16(bytes, body);
            out->channels = readU16(bytes, body + 2);
            out->sampleRate = int(readU32(bytes, body + 4));
            bits = readU16(bytes, body + 14);
            const bool pcm = format == 1 || format == 0xFFFE;
            if (!pcm || out->channels < 1 || out->channels > 2 || (bits != 8 && bits != 16) ||
                out->sampleRate < 1000 || out->sampleRate > 384000) {
                return false;
            }
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // A data size of 0 marks a file whose writer never finished: use what is there.
            const size_t length = size == 0 ? bytes.size() - body : available;
            const size_t sampleCount = bits == 16 ? length / 2 : length;
            // Drops an incomplete last frame: 7 bytes of 16-bit stereo hold 3 samples, of which 2
            // are kept.
            out->samples.resize(sampleCount - sampleCount % size_t(out->channels));
            for (size_t i = 0; i < out->samples.size(); ++i) {
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                out->samples[i] = bits == 16 ? int16_t(readU16(bytes, body + i * 2))
                                             : int16_t((int(uint8_t(bytes[body + i])) - 128) * 256);
            }
            return true;
        }
        // Chunks are padded to even length, so a 5-byte chunk moves on by 6. The 64-bit size keeps
        // the added byte from overflowing.
        at = body + size_t(std::min<uint64_t>(size + (size & 1), bytes.size() - body));
    }
    return false;
}

bool readSpeechSoundFile(const std::string& path, SoundFileData* out) {
    const std::string extension = FileUtils::getInstance()->getFileExtension(path);
    bool ok = false;
    if (extension == ".ogg" || extension == ".mp3") {
        ok = decodeWithEngineDecoder(path, out);
    } else {
        std::string bytes;
        ok = FileUtils::getInstance()->readContents(path, bytes) == FileUtils::ReadStatus::Success &&
             parseWave(bytes, out);
    }
    if (!ok) writeLog("[speech] %s is not a sound the speech player can play", path.c_str());
    return ok;
}

} // namespace kestrel::speech
