/*
 * Holds what the decoders share: reading a full block from a library that returns short reads,
 * checking a file's reported format, and choosing a decoder by extension. The frame size that
 * acceptFormat stores is what readFramesPadded uses to place each read, so a format has to be
 * accepted before frames are read.
 */
#include "audio/AudioDecoder.h"

#include <cstring>
#include <limits>

#include "audio/AudioDecoderMp3.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioLog.h"
#include "files/FileUtils.h"

namespace kestrel {

// The destination must have room for frameCount whole frames. If 4410 are wanted and the sound
// ends after 4096, the last 314 are zeroed and 4096 is returned.
uint32_t AudioDecoder::readFramesPadded(uint32_t frameCount, char* destination) {
    uint32_t done = 0;
    while (done < frameCount) {
        const uint32_t got = readFrames(frameCount - done, destination + size_t(done) * bytesPerFrame);
        if (got == 0) break;
        done += got;
    }
    if (done < frameCount) {
        std::memset(destination + size_t(done) * bytesPerFrame, 0, size_t(frameCount - done) * bytesPerFrame);
    }
    return done;
}

bool AudioDecoder::acceptFormat(const char* tag, const std::string& path, long channelCount, long sampleRate,
                                int64_t frames) {
    if (channelCount < 1 || channelCount > long(maxChannels)) {
        audioLog("E/%s: %s has %ld channels; only mono and stereo sounds can be played", tag, path.c_str(),
                 channelCount);
        return false;
    }
    if (sampleRate < long(minSampleRate) || sampleRate > long(maxSampleRate)) {
        audioLog("E/%s: %s has an unsupported sample rate of %ld Hz", tag, path.c_str(), sampleRate);
        return false;
    }
    // The PCM size (frames x bytes per frame) must stay a valid 32-bit size.
    const int64_t maxFrames = std::numeric_limits<int32_t>::max() / (channelCount * 2);
    // For stereo the limit is 2147483647 / 4 = 536870911 frames, for mono 1073741823. The channel
    // check above also keeps this division from meeting a zero.
    if (frames <= 0 || frames > maxFrames) {
        audioLog("E/%s: %s reports no usable length (%lld frames)", tag, path.c_str(),
                 static_cast<long long>(frames));
        return false;
    }
    // Stored only after all checks have passed, so a refused format leaves the earlier values
    // untouched.
    channels = uint32_t(channelCount);
    rate = uint32_t(sampleRate);
    bytesPerFrame = channels * 2;
    totalFrames = uint32_t(frames);
    return true;
}

AudioDecoder* createDecoder(const std::string& path) {
    const std::string extension = FileUtils::getInstance()->getFileExtension(path);
    if (extension == ".ogg") return new AudioDecoderOgg();
    if (extension == ".mp3") return new AudioDecoderMp3();
    return nullptr;
}

void destroyDecoder(AudioDecoder* decoder) { delete decoder; }

std::string resolveAudioPath(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    return files->getSuitableFOpen(files->fullPathForFilename(path));
}

} // namespace kestrel
