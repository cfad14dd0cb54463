#pragma once
// The common interface of the decoders that turn a sound file into interleaved
// signed 16-bit PCM frames (one sample per channel), and the choice of decoder
// by file extension. The sound cache fills its buffers through one; every
// streaming player opens its own to refill its queue.
#include <atomic>
#include <cstdint>
#include <string>

namespace kestrel {

class AudioDecoder {
public:
    // Sounds with more channels, or with rates outside this range, are refused:
    // the OpenAL formats used here are mono and stereo 16-bit only.
    static constexpr uint32_t maxChannels = 2;
    static constexpr uint32_t minSampleRate = 1000;
    static constexpr uint32_t maxSampleRate = 384000;

    AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;
    virtual ~AudioDecoder() = default;

    virtual bool openFile(const std::string& path) = 0;
    virtual bool isOpen() const { return opened; }
    virtual void closeFile() = 0;
    // One library read of at most frameCount frames; may return fewer, 0 at the end.
    virtual uint32_t readFrames(uint32_t frameCount, char* destination) = 0;
    // Reads until frameCount frames or the end, then zero-fills the rest of the
    // destination. Returns the frames really read.
    virtual uint32_t readFramesPadded(uint32_t frameCount, char* destination);
    virtual bool seek(uint32_t frameOffset) = 0;
    virtual uint32_t tellFrame() const = 0;

    // Once the flag is set, an open or a seek that takes long (one that reads
    // a whole large file) stops early and fails: set by what the decoder
    // works for when that is destroyed, so that its destruction never waits
    // for the rest of the work.
    void stopWhen(const std::atomic<bool>* flag) { stopFlag = flag; }

    uint32_t frameCount() const { return totalFrames; }
    uint32_t frameSize() const { return bytesPerFrame; }
    uint32_t sampleRate() const { return rate; }
    uint32_t channelCount() const { return channels; }

protected:
    // Checks what the library reported before the decoder trusts it; logs and
    // returns false for a format this engine cannot play.
    bool acceptFormat(const char* tag, const std::string& path, long channelCount, long sampleRate,
                      int64_t frames);

    bool stopRequested() const { return stopFlag != nullptr && stopFlag->load(); }

    bool opened = false;
    const std::atomic<bool>* stopFlag = nullptr;
    uint32_t totalFrames = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

// A new decoder for ".ogg" or ".mp3" (any case); null for any other extension.
AudioDecoder* createDecoder(const std::string& path);
void destroyDecoder(AudioDecoder* decoder);

// The path in the form the C file functions accept: resolved along the search
// paths first, as the file utilities give it.
std::string resolveAudioPath(const std::string& path);

} // namespace kestrel
