/*
 * Turns play requests into sounding OpenAL sources and cleans up after them. A play takes a free
 * source, makes a player for it and adds a play callback to the file's cache, which an audio
 * worker fills; the callback finds the player by its id and starts it. A repeating timer polls the
 * sources and hands ended players to retire, which frees the source for another play. The player
 * map is changed only under playerMutex. Until init has succeeded, play2d returns the invalid id.
 */
#include "audio/AudioEngineImpl.h"

#include <new>
#include <vector>

#include "audio/AudioDecoderMp3.h"
#include "audio/AudioEngine.h"
#include "audio/AudioLog.h"
#include "audio/OpenALDevice.h"
#include "core/Scheduler.h"
#include "files/FileUtils.h"

namespace kestrel {
namespace {

const char* const timerKey = "AudioEngine";

} // namespace

bool AudioEngineImpl::init() {
    if (!OpenALDevice::acquire()) return false;
    deviceHeld = true;
    // OpenAL keeps an error until it is read, so a leftover one is cleared first; otherwise it
    // would pass for a failure of alGenSources.
    alGetError();
    alGenSources(maxSources, sources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioEngine-Win32 (159): %s:generating sources failed! error = %x\n",
                 "kestrel::AudioEngineImpl::init", unsigned(error));
        OpenALDevice::release();
        deviceHeld = false;
        return false;
    }
    for (ALuint source : sources) sourceInUse[source] = false;
    scheduler = engineScheduler();
    audioLog("I/AudioEngine-Win32 (169): OpenAL was initialized successfully!");
    return true;
}

AudioEngineImpl::~AudioEngineImpl() {
    if (auto shared = scheduler.lock()) shared->removeTimer(timerKey, this);
    if (deviceHeld) {
        // The sources go before the caches because OpenAL refuses to delete a buffer that is still
        // attached to a source. The caches are cleared here, not left to member destruction, so
        // that they go while the device is still held.
        alDeleteSources(maxSources, sources);
        caches.clear();
        OpenALDevice::release();
    }
    AudioDecoderMp3::shutDownLibrary();
}

AudioPlayer* AudioEngineImpl::findPlayer(int audioId) const {
    auto found = players.find(audioId);
    return found == players.end() ? nullptr : found->second;
}

int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume) {
    if (!deviceHeld) return AudioEngine::invalidAudioId;
    ALuint source = 0;
    bool sourceFound = false;
    for (ALuint candidate : sources) {
        if (!sourceInUse[candidate]) {
            source = candidate;
            sourceFound = true;
            break;
        }
    }
    if (!sourceFound) return AudioEngine::invalidAudioId;
    auto* player = new (std::nothrow) AudioPlayer();
    if (player == nullptr) return AudioEngine::invalidAudioId;
    player->setSource(source);
    player->setLoopFlag(loop);
    player->setVolume(volume);
    AudioCache* cache = preload(filePath, nullptr);
    if (cache == nullptr) {
        delete player;
        return AudioEngine::invalidAudioId;
    }
    player->setCache(cache);
    const int audioId = nextAudioId;
    {
        // The player must be in the map before the play callback is added, since play2dWhenLoaded
        // finds it by id. The lock ends with this block because that callback takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(playerMutex);
        players[audioId] = player;
    }
    // Marked only now, so that the failed returns above leave the source free.
    sourceInUse[source] = true;
    cache->addPlayCallback([this, cache, audioId]() { play2dWhenLoaded(cache, audioId); });
    // The timer runs only while there are players: the first play starts it, and retirePlayers
    // removes it once the map is empty.
    if (timerIdle) {
        timerIdle = false;
        if (auto shared = scheduler.lock()) {
            shared->addRepeatingTimer([this](float seconds) { update(seconds); }, this, updateInterval, false,
                                      timerKey);
        }
    }
    ++nextAudioId;
    return audioId;
}

void AudioEngineImpl::play2dWhenLoaded(AudioCache* cache, int audioId) {
    if (*cache->getDestroyedFlag() || cache->getState() != AudioCache::READY) {
        audioLog("D/AudioEngine-Win32 (284): AudioEngineImpl::_play2d, cache was destroyed or not ready!");
        std::lock_guard<std::mutex> lock(playerMutex);
        if (AudioPlayer* player = findPlayer(audioId)) player->markForRemoval();
        return;
    }
    // Held through the player's play2d: retire needs this lock to erase a player before deleting
    // it, so the player cannot vanish while it is starting.
    std::lock_guard<std::mutex> lock(playerMutex);
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr || !player->play2d()) return;
    if (auto shared = scheduler.lock()) {
        shared->postToEngineThread([audioId]() { AudioEngine::markPlaying(audioId); });
    }
}

AudioCache* AudioEngineImpl::preload(const std::string& filePath, std::function<void(bool)> callback) {
    auto found = caches.find(filePath);
    AudioCache* cache = nullptr;
    if (found == caches.end()) {
        // An unordered_map leaves its elements in place when it grows, so this pointer stays good
        // until the entry is erased. The key is the path as passed in, not the full path, so two
        // spellings of one file get two caches.
        cache = &caches[filePath];
        cache->setFilePath(FileUtils::getInstance()->fullPathForFilename(filePath));
        const uint32_t cacheId = cache->getId();
        AudioCache::DestroyedFlag destroyed = cache->getDestroyedFlag();
        std::shared_ptr<void> token = cache->makeTaskToken();
        AudioEngine::queueBackgroundTask([cache, cacheId, destroyed, token]() {
            if (*destroyed) {
                cache->skipDecoding();
            } else {
                cache->readDataTask(cacheId);
            }
        });
    } else {
        cache = &found->second;
    }
    if (callback) cache->addLoadCallback(std::move(callback));
    return cache;
}

void AudioEngineImpl::setVolume(int audioId, float volume) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr) return;
    player->setVolume(volume);
    if (!player->isReady()) return;
    alGetError();
    alSourcef(player->getSource(), AL_GAIN, volume);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioEngine-Win32 (306): %s: audio id = %d, error = %x", "kestrel::AudioEngineImpl::setVolume",
                 audioId, unsigned(error));
    }
}

// A player that is not ready only stores the flag, which its play2d reads at the start. A
// streaming one stores it for the refill thread, which returns to frame 0 at the end of the file;
// AL_LOOPING there would repeat the queued buffers instead. A source with a single buffer loops in
// OpenAL itself.
void AudioEngineImpl::setLoop(int audioId, bool loop) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr) return;
    if (!player->isReady()) {
        player->setLoopFlag(loop);
        return;
    }
    if (player->isStreaming()) {
        player->setLoop(loop);
        return;
    }
    alGetError();
    alSourcei(player->getSource(), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioEngine-Win32 (330): %s: audio id = %d, error = %x", "kestrel::AudioEngineImpl::setLoop",
                 audioId, unsigned(error));
    }
}

bool AudioEngineImpl::pause(int audioId) {
    return changeSourceState(audioId, &AudioPlayer::pause, "E/AudioEngine-Win32 (350): %s: audio id = %d, error = %x\n",
                             "kestrel::AudioEngineImpl::pause");
}

bool AudioEngineImpl::resume(int audioId) {
    return changeSourceState(audioId, &AudioPlayer::resume,
                             "E/AudioEngine-Win32 (367): %s: audio id = %d, error = %x\n",
                             "kestrel::AudioEngineImpl::resume");
}

bool AudioEngineImpl::changeSourceState(int audioId, void (AudioPlayer::*change)(), const char* errorFormat,
                                        const char* operation) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr) return false;
    alGetError();
    (player->*change)();
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog(errorFormat, operation, audioId, unsigned(error));
        return false;
    }
    return true;
}

void AudioEngineImpl::stop(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr) return;
    // Stops the source, waits for a refill thread and marks the player as removed, which is what
    // makes the retiring pass below pick it up.
    player->destroy();
    retirePlayers(false);
}

void AudioEngineImpl::stopAll() {
    for (auto& entry : players) entry.second->destroy();
    retirePlayers(false);
}

float AudioEngineImpl::getDuration(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr || !player->isReady()) return AudioEngine::timeUnknown;
    return player->getCache()->getDuration();
}

float AudioEngineImpl::getDurationFromFile(const std::string& filePath) {
    auto found = caches.find(filePath);
    if (found != caches.end()) return found->second.getDuration();
    // The first query for a path without a cache only starts the loading and answers -1; a later
    // one reads the duration from the cache entry.
    preload(filePath, nullptr);
    return AudioEngine::timeUnknown;
}

float AudioEngineImpl::getCurrentTime(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr || !player->isReady()) return 0.0f;
    // On a streaming source AL_SEC_OFFSET counts within the current buffer queue, not the file, so
    // the player's own time is used.
    if (player->isStreaming()) return player->getTime();
    float offset = 0.0f;
    alGetError();
    alGetSourcef(player->getSource(), AL_SEC_OFFSET, &offset);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioEngine-Win32 (444): %s, audio id:%d,error code:%x", "kestrel::AudioEngineImpl::getCurrentTime",
                 audioId, unsigned(error));
    }
    return offset;
}

bool AudioEngineImpl::setCurrentTime(int audioId, float seconds) {
    AudioPlayer* player = findPlayer(audioId);
    if (player == nullptr || !player->isReady()) return false;
    if (player->isStreaming()) return player->setTime(seconds);
    AudioCache* cache = player->getCache();
    // While the file is not fully decoded, a seek beyond the decoded frames is refused: with 88200
    // frames read at 44100 Hz, 3 s asks for frame 132300 and fails, while 1.5 s asks for 66150 and
    // goes on.
    if (cache->getFramesRead() != cache->getTotalFrames() &&
        seconds * float(cache->getSampleRate()) > float(cache->getFramesRead())) {
        audioLog("E/AudioEngine-Win32 (472): %s: audio id = %d", "kestrel::AudioEngineImpl::setCurrentTime", audioId);
        return false;
    }
    alGetError();
    alSourcef(player->getSource(), AL_SEC_OFFSET, seconds);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioEngine-Win32 (480): %s: audio id = %d, error = %x",
                 "kestrel::AudioEngineImpl::setCurrentTime", audioId, unsigned(error));
        return false;
    }
    return true;
}

void AudioEngineImpl::setFinishCallback(int audioId, AudioPlayer::FinishCallback callback) {
    if (AudioPlayer* player = findPlayer(audioId)) player->setFinishCallback(std::move(callback));
}

void AudioEngineImpl::uncache(const std::string& filePath) { caches.erase(filePath); }

void AudioEngineImpl::uncacheAll() { caches.clear(); }

void AudioEngineImpl::retire(int audioId, AudioPlayer* player, bool withCallback) {
    AudioPlayer::FinishCallback callback;
    std::string path;
    // Callback and path are taken before the record and the player go; the path is copied because
    // the record only points at a key in the books.
    if (withCallback && player->hasFinishCallback()) {
        callback = player->takeFinishCallback();
        if (const std::string* recorded = AudioEngine::instanceFilePath(audioId)) path = *recorded;
    }
    AudioEngine::removeInstance(audioId);
    {
        std::lock_guard<std::mutex> lock(playerMutex);
        players.erase(audioId);
    }
    const ALuint source = player->getSource();
    delete player;
    sourceInUse[source] = false;
    // Runs last, when the id, player and source are already released, so a callback that plays
    // another sound can be given this very source.
    if (callback) {
        callback(audioId, path);
        // Whatever the callback holds (a script function) goes now, not with
        // a later player.
        callback = nullptr;
    }
}

void AudioEngineImpl::update(float) { retirePlayers(true); }

void AudioEngineImpl::retirePlayers(bool finishedToo) {
    // A finish callback may end the audio engine, which gives up the front
    // end's reference to this back end: the walk holds one of its own, so the
    // back end goes only when the walk is done (the hold's end may delete it).
    const RefHold hold(this);
    // Players are collected first and retired afterwards, because retire erases from the map being
    // walked and a finish callback may add or stop players.
    std::vector<std::pair<int, AudioPlayer*>> retiring;
    std::vector<bool> withCallback;
    for (auto& [audioId, player] : players) {
        if (player->isRemovedByEngine()) {
            retiring.emplace_back(audioId, player);
            withCallback.push_back(false);
            continue;
        }
        if (!finishedToo) continue;
        ALint state = 0;
        alGetSourcei(player->getSource(), AL_SOURCE_STATE, &state);
        // A stopped source means the end only when no refill is under way: a streaming source that
        // ran dry is AL_STOPPED too, but its refill thread starts it again.
        if (player->isReady() && state == AL_STOPPED && !player->isRefilling()) {
            retiring.emplace_back(audioId, player);
            withCallback.push_back(true);
        }
    }
    for (size_t i = 0; i < retiring.size(); ++i) {
        // A finish callback may have stopped a later entry already.
        if (findPlayer(retiring[i].first) != retiring[i].second) continue;
        retire(retiring[i].first, retiring[i].second, withCallback[i]);
    }
    // If a finish callback has started a new sound, the map is not empty and the running timer is
    // kept for it.
    if (players.empty()) {
        timerIdle = true;
        if (auto shared = scheduler.lock()) shared->removeTimer(timerKey, this);
    }
}

} // namespace kestrel
