/*
 * Decodes MP3 through libmpg123, with one library handle for each open file. Opening settles a
 * single output format and measures the length; later reads are held to that format, and reading,
 * seeking and telling touch the handle only while opened is set. The library's own setup is shared
 * by all decoders: the first constructor makes it and shutDownLibrary undoes it.
 */
#include "audio/AudioDecoderMp3.h"

#include <atomic>
#include <mutex>

#include "audio/AudioLog.h"

namespace kestrel {
namespace {

// Covers the init and exit calls as well as the flag, so decoders built on several threads set the
// library up once.
std::mutex libraryMutex;
bool libraryReady = false;

} // namespace

AudioDecoderMp3::AudioDecoderMp3() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (libraryReady) return;
    // After a failure libraryReady stays false, so the next decoder built tries again.
    const int result = mpg123_init();
    if (result != MPG123_OK) {
        audioLog("E/AudioDecoderMp3 (50): Basic setup goes wrong: %s", mpg123_plain_strerror(result));
        return;
    }
    libraryReady = true;
}

void AudioDecoderMp3::shutDownLibrary() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!libraryReady) return;
    mpg123_exit();
    // A decoder built after this sets the library up again.
    libraryReady = false;
}

bool AudioDecoderMp3::openFile(const std::string& path) {
    // Without this, opening a second file would overwrite the handle of the first and leak it.
    closeFile();
    const std::string resolved = resolveAudioPath(path);
    int error = MPG123_OK;
    handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) {
        audioLog("E/AudioDecoderMp3 (90): Basic setup goes wrong: %s", mpg123_plain_strerror(error));
        return false;
    }
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Only signed 16-bit output is allowed, at every rate the library knows,
    // so the format it reports is always one the back end can play.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    long sampleRate = 0;
    int channelCount = 0;
    int encoding = 0;
    // An empty resolved path fails before the library is asked to open it. The handle already
    // exists, so failures from here on call deleteHandle; closeFile would do nothing while opened
    // is false.
    if (resolved.empty() || mpg123_open(handle, resolved.c_str()) != MPG123_OK ||
        mpg123_getformat(handle, &sampleRate, &channelCount, &encoding) != MPG123_OK) {
        audioLog("E/AudioDecoderMp3 (97): Trouble with mpg123: %s\n", mpg123_strerror(handle));
        audioLog("E/AudioDecoderMp3: cannot open %s as MP3", path.c_str());
        deleteHandle();
        return false;
    }
    if (encoding != MPG123_ENC_SIGNED_16) {
        audioLog("E/AudioDecoderMp3 (114): Bad encoding: 0x%x!\n", unsigned(encoding));
        audioLog("E/AudioDecoderMp3: cannot open %s as MP3", path.c_str());
        deleteHandle();
        return false;
    }
    mpg123_format_none(handle);
    mpg123_format(handle, sampleRate, channelCount, encoding);
    // Parses the whole file, so that mpg123_length gives a counted length and not an estimate.
    mpg123_scan(handle);
    if (!acceptFormat("AudioDecoderMp3", path, channelCount, sampleRate, int64_t(mpg123_length(handle)))) {
        deleteHandle();
        return false;
    }
    opened = true;
    return true;
}

void AudioDecoderMp3::deleteHandle() {
    if (handle == nullptr) return;
    mpg123_close(handle);
    mpg123_delete(handle);
    handle = nullptr;
}

void AudioDecoderMp3::closeFile() {
    if (!opened) return;
    deleteHandle();
    opened = false;
}

uint32_t AudioDecoderMp3::readFrames(uint32_t frameCount, char* destination) {
    if (!opened || frameCount == 0) return 0;
    size_t done = 0;
    const int result = mpg123_read(handle, reinterpret_cast<unsigned char*>(destination),
                                   size_t(frameCount) * bytesPerFrame, &done);
    if (result == MPG123_ERR) {
        audioLog("E/AudioDecoderMp3 (160): Trouble with mpg123: %s\n", mpg123_strerror(handle));
        return 0;
    }
    // A format change in the middle of the stream is refused: the frame layout
    // the caller relies on would no longer hold.
    if (result == MPG123_NEW_FORMAT) {
        long sampleRate = 0;
        int channelCount = 0;
        int encoding = 0;
        mpg123_getformat(handle, &sampleRate, &channelCount, &encoding);
        if (uint32_t(channelCount) != channels || uint32_t(sampleRate) != rate) {
            audioLog("E/AudioDecoderMp3: the stream changes its format to %ld Hz, %d channels", sampleRate,
                     channelCount);
            return 0;
        }
    }
    // done is in bytes: 4096 bytes of 16-bit stereo, at 4 bytes a frame, are 1024 frames. A read
    // that meets the end gives what was left.
    return uint32_t(done / bytesPerFrame);
}

bool AudioDecoderMp3::seek(uint32_t frameOffset) {
    if (!opened) return false;
    const off_t result = mpg123_seek(handle, off_t(frameOffset), SEEK_SET);
    // Landing on any other frame than the one asked for counts as a failure.
    return result >= 0 && result == off_t(frameOffset);
}

uint32_t AudioDecoderMp3::tellFrame() const {
    if (!opened) return 0;
    const off_t position = mpg123_tell(handle);
    return position < 0 ? 0 : uint32_t(position);
}

} // namespace kestrel
