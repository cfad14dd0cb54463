#pragma once
// What the OpenAL back end knows about one sound file: its PCM format and
// duration, and either the whole decoded sound in one OpenAL buffer (up to
// 1 MiB of PCM) or the first three 0.1 s stream buffers that every player of a
// long sound starts with. Decoded once, on an audio worker thread.
#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrel {

class AudioCache {
public:
    enum State : int32_t { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

    static constexpr uint32_t wholeFileLimit = 1048576;
    static constexpr int queueBufferCount = 3;
    static constexpr float queueBufferTime = 0.1f;
    static constexpr ALuint noBuffer = ~ALuint(0);

    using DestroyedFlag = std::shared_ptr<std::atomic<bool>>;

    AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;
    // Waits for the decoding task (queued or running) unless that task was
    // dropped unrun, then frees the buffers.
    ~AudioCache();

    // The decoding task; runs on a worker thread.
    void readDataTask(uint32_t taskId);
    // Called instead of readDataTask by a queued task that finds the cache destroyed.
    void skipDecoding() { decodingSkipped = true; }

    // Play callbacks run once when loading ends, on the worker thread, or at
    // once when it has ended.
    void addPlayCallback(std::function<void()> callback);
    // Engine thread only. Load callbacks are delivered on the engine thread.
    void addLoadCallback(std::function<void(bool)> callback);

    // The token that a queued decoding task carries: when the task is
    // destroyed without having run (dropped at shutdown), the destructor stops
    // waiting for it.
    std::shared_ptr<void> makeTaskToken();

    // A streaming player that met the real end of a damaged file before its
    // announced length makes the duration that of the frames it decoded.
    void shortenDuration(uint32_t decodedFrames);

    ALenum getFormat() const { return format; }
    int32_t getSampleRate() const { return sampleRate; }
    float getDuration() const { return duration; }
    uint32_t getTotalFrames() const { return totalFrames; }
    uint32_t getFramesRead() const { return framesRead; }
    ALuint getBufferId() const { return alBufferId; }
    const char* getStreamBuffer(int index) const { return queBuffers[index]; }
    int32_t getStreamBufferSize(int index) const { return queBufferSize[index]; }
    uint32_t getStreamBufferFrames() const { return queBufferFrames; }
    State getState() const { return state.load(); }
    bool isLoadingFinished() const { return loadingFinished.load(); }
    const std::string& getFilePath() const { return filePath; }
    void setFilePath(const std::string& path) { filePath = path; }
    uint32_t getId() const { return id; }
    const DestroyedFlag& getDestroyedFlag() const { return destroyedFlag; }

private:
    // Decodes the whole file into one buffer in a single pass from its start.
    bool decodeWholeFile(class AudioDecoder* decoder, uint32_t bytesPerFrame);
    // After the announced length: reads on and keeps what comes, bounded.
    bool appendFramesPastTheEnd(class AudioDecoder* decoder, uint32_t bytesPerFrame, uint32_t readStep);
    void invokePlayCallbacks();
    void deliverLoadCallbacks();

    ALenum format = -1;
    int32_t sampleRate = 0;
    // Read on the engine thread (getDurationFromFile) while the decoding task sets it.
    std::atomic<float> duration{0.0f};
    uint32_t totalFrames = 0;
    uint32_t framesRead = 0;
    ALuint alBufferId = noBuffer;
    char* pcmData = nullptr;
    char* queBuffers[queueBufferCount] = {};
    int32_t queBufferSize[queueBufferCount] = {};
    uint32_t queBufferFrames = 0;
    std::mutex playCallbackMutex;
    std::vector<std::function<void()>> playCallbacks;
    std::vector<std::function<void(bool)>> loadCallbacks;
    std::mutex readDataTaskMutex;
    std::atomic<State> state{INITIAL};
    DestroyedFlag destroyedFlag;
    std::string filePath;
    uint32_t id;
    std::atomic<bool> loadingFinished{false};
    std::atomic<bool> decodingSkipped{false};
    std::shared_ptr<std::atomic<bool>> taskGone;
    std::atomic<bool> taskQueued{false};
};

} // namespace kestrel
