/*
 * Keeps a table of OpenAL sounds, each a source with its own buffer, under increasing ids. A play
 * decodes the file, uploads it, files the entry and starts it; later calls look the id up and
 * treat an unknown one as already over. Finished sounds leave the table during play, position and
 * update calls, through updateLocked. The table holds entries only while the shared device is
 * held, so no source is touched after letDeviceGo. The static facade calls forward to the one
 * player once a facade object exists.
 */
#include "game/speech/QZAudio.h"

#include <atomic>

#include "audio/OpenALDevice.h"
#include "game/speech/SpeechSoundFile.h"

namespace kestrel {
namespace {

std::mutex instanceMutex;
QZAudio* playerInstance = nullptr;
std::atomic<VXAudioEngine*> facadeInstance{nullptr};

} // namespace

QZAudio* QZAudio::getInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (playerInstance == nullptr) playerInstance = new QZAudio();
    return playerInstance;
}

void QZAudio::letDeviceGo() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (playerInstance == nullptr) return;
    // Lock order is instanceMutex first, then the player's own mutex; getInstance gives up the
    // first before its caller takes the second, so the two cannot deadlock.
    std::lock_guard<std::mutex> playerLock(playerInstance->mutex);
    for (auto& [id, entry] : playerInstance->sounds) playerInstance->releaseEntry(*entry);
    playerInstance->sounds.clear();
    // Sources and buffers go before the device. Clearing deviceHeld keeps the destructor from
    // releasing the device twice and makes later plays return 0.
    if (playerInstance->deviceHeld) OpenALDevice::release();
    playerInstance->deviceHeld = false;
}

QZAudio::QZAudio() : masterGroup(std::make_shared<ChannelGroup>()) {
    masterGroup->name = "master";
    deviceHeld = OpenALDevice::acquire();
}

QZAudio::~QZAudio() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [id, entry] : sounds) releaseEntry(*entry);
    sounds.clear();
    if (deviceHeld) OpenALDevice::release();
}

void QZAudio::releaseEntry(SoundEntry& entry) {
    // OpenAL refuses to delete a buffer that is still attached to a source, so the source is
    // stopped and detached first.
    alSourceStop(entry.source);
    alSourcei(entry.source, AL_BUFFER, 0);
    alDeleteSources(1, &entry.source);
    alDeleteBuffers(1, &entry.buffer);
}

int32_t QZAudio::playMusic(const std::string& path, const std::string& groupName, bool loop) {
    speech::SoundFileData data;
    // Reading and decoding happen before the lock is taken, so a long file does not hold up the
    // other calls.
    if (!speech::readSpeechSoundFile(path, &data) || data.samples.empty()) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (!deviceHeld) return 0;
    auto entry = std::make_shared<SoundEntry>();
    // Clears an older error, so that the check below sees only what these calls raise.
    alGetError();
    alGenBuffers(1, &entry->buffer);
    // The size is in bytes: 16000 samples of 16 bits are 32000.
    alBufferData(entry->buffer, data.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data.samples.data(),
                 ALsizei(data.samples.size() * 2), data.sampleRate);
    alGenSources(1, &entry->source);
    if (alGetError() != AL_NO_ERROR) {
        if (alIsSource(entry->source)) alDeleteSources(1, &entry->source);
        if (alIsBuffer(entry->buffer)) alDeleteBuffers(1, &entry->buffer);
        return 0;
    }
    const int32_t id = nextId++;
    sounds[id] = entry;
    if (groupName.empty()) {
        entry->group = masterGroup;
    } else {
        // Sounds started earlier in a group of this name keep their old group object through their
        // own pointer.
        entry->group = std::make_shared<ChannelGroup>();
        entry->group->name = groupName;
        groups[groupName] = entry->group;
    }
    alSourcei(entry->source, AL_BUFFER, ALint(entry->buffer));
    alSourcei(entry->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(entry->source, AL_GAIN, entry->group->gain * masterGroup->gain);
    alSourcePlay(entry->source);
    updateLocked();
    return id;
}

bool QZAudio::isPlaying(int32_t soundId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sounds.find(soundId);
    if (found == sounds.end()) return false;
    ALint state = 0;
    alGetSourcei(found->second->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void QZAudio::stop(int32_t soundId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sounds.find(soundId);
    if (found == sounds.end()) return;
    releaseEntry(*found->second);
    sounds.erase(found);
}

void QZAudio::setSoundPosition(int32_t soundId, float x, float y, float z) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sounds.find(soundId);
    if (found == sounds.end()) return;
    alSource3f(found->second->source, AL_POSITION, x, y, z);
    updateLocked();
}

bool QZAudio::update() {
    std::lock_guard<std::mutex> lock(mutex);
    return updateLocked();
}

// Expects the caller to hold the mutex, which is not recursive: playMusic and setSoundPosition
// would deadlock if they called update instead. Only stopped sources go, so a paused or not yet
// started one stays.
bool QZAudio::updateLocked() {
    for (auto it = sounds.begin(); it != sounds.end();) {
        ALint state = 0;
        alGetSourcei(it->second->source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            releaseEntry(*it->second);
            it = sounds.erase(it);
        } else {
            ++it;
        }
    }
    return deviceHeld;
}

std::shared_ptr<QZAudio::ChannelGroup> QZAudio::findGroup(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = groups.find(name);
    return found == groups.end() ? nullptr : found->second;
}

size_t QZAudio::soundCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return sounds.size();
}

bool QZAudio::soundPosition(int32_t soundId, float* x, float* y, float* z) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sounds.find(soundId);
    if (found == sounds.end()) return false;
    alGetSource3f(found->second->source, AL_POSITION, x, y, z);
    return true;
}

VXAudioEngine* VXAudioEngine::getInstance() {
    VXAudioEngine* facade = facadeInstance.load();
    if (facade == nullptr) {
        auto* made = new VXAudioEngine();
        // When two threads get here together one exchange wins. The loser's local variable
        // receives the winner's pointer, so it deletes its own object and both return the same
        // one.
        if (facadeInstance.compare_exchange_strong(facade, made)) return made;
        delete made;
    }
    return facade;
}

VXAudioEngine* VXAudioEngine::existingInstance() { return facadeInstance.load(); }

int32_t VXAudioEngine::playMusic(const std::string& path, const std::string& groupName, bool loop) {
    return existingInstance() ? QZAudio::getInstance()->playMusic(path, groupName, loop) : 0;
}

bool VXAudioEngine::isPlaying(int32_t soundId) {
    return existingInstance() ? QZAudio::getInstance()->isPlaying(soundId) : false;
}

void VXAudioEngine::stop(int32_t soundId) {
    if (existingInstance()) QZAudio::getInstance()->stop(soundId);
}

void VXAudioEngine::setSoundPosition(int32_t soundId, float x, float y, float z) {
    if (!existingInstance()) return;
    auto given = [](float value) { return value == -10000.0f ? 0.0f : value; };
    QZAudio::getInstance()->setSoundPosition(soundId, given(x), given(y), given(z));
}

} // namespace kestrel
