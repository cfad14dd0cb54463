/*
 * Keeps the books on playing sounds and leaves the sound itself to one back end, created on first
 * use. play2d checks the limits, starts the sound and files its id in a record, in the list of its
 * path and, where a profile applies, in that profile's list. Calls that take an id look up its
 * record first and do nothing to an unknown one. Records exist only while the back end does, so a
 * found record is enough to call it without a null check. Nothing here locks the tables, so calls
 * belong on one thread.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <new>

#include "audio/AudioEngineImpl.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "files/FileUtils.h"

namespace kestrel {

AudioEngineImpl* AudioEngine::backEnd = nullptr;
AudioEngine::AudioEngineThreadPool* AudioEngine::workerPool = nullptr;
ProfileUsage* AudioEngine::defaultProfileUsage = nullptr;
std::unordered_map<std::string, ProfileUsage> AudioEngine::profileUsages;
// Owns the path strings: records point at its keys, which stay in place as the map grows, so an
// entry must outlive the records of its path.
std::unordered_map<std::string, std::list<int>> AudioEngine::pathInstances;
std::unordered_map<int, AudioInstanceRecord> AudioEngine::instanceRecords;
std::vector<int> AudioEngine::backgroundPausedIds;
uint32_t AudioEngine::maxInstances = 32;
bool AudioEngine::enabled = true;

namespace {

constexpr int workerCount = 4;
// In seconds. A minimum delay no greater than this counts as none, and a last play time no greater
// than this as never played.
constexpr double delayThreshold = 0.0001;

// 1.5 becomes 1 and -0.2 becomes 0. The order of the arguments matters for NaN: it fails the
// comparison in max and so comes out as 0.
float clampVolume(float volume) { return std::min(1.0f, std::max(0.0f, volume)); }

} // namespace

bool AudioEngine::lazyInit() {
    if (backEnd == nullptr) {
        backEnd = new (std::nothrow) AudioEngineImpl();
        if (backEnd == nullptr) return false;
        // A back end that fails to start is thrown away, so the next call begins afresh and does
        // not find one half set up.
        if (!backEnd->init()) {
            delete backEnd;
            backEnd = nullptr;
            return false;
        }
    }
    // Sounds can play without the pool, so its absence does not fail the call; queueBackgroundTask
    // checks for it.
    if (workerPool == nullptr) workerPool = new (std::nothrow) AudioEngineThreadPool(workerCount);
    return true;
}

// The pointer holds until that record is erased; adding other records does not move it.
AudioInstanceRecord* AudioEngine::findRecord(int audioId) {
    auto found = instanceRecords.find(audioId);
    return found == instanceRecords.end() ? nullptr : &found->second;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile) {
    if (!enabled || !lazyInit()) return invalidAudioId;
    if (!FileUtils::getInstance()->isFileExist(filePath)) return invalidAudioId;

    ProfileUsage* usage = defaultProfileUsage;
    // With no profile, or the default one, the default usage counts; it is null until
    // getDefaultProfile makes it, and then no profile limits apply. Any other profile is matched
    // by name and its limits are copied at each call, so the latest values hold for all sounds
    // under that name.
    if (profile != nullptr && (defaultProfileUsage == nullptr || profile != &defaultProfileUsage->profile)) {
        usage = &profileUsages[profile->name];
        usage->profile.name = profile->name;
        usage->profile.maxInstances = profile->maxInstances;
        usage->profile.minDelay = profile->minDelay;
    }
    if (instanceRecords.size() >= maxInstances) {
        writeLog("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return invalidAudioId;
    }
    if (usage != nullptr) {
        const AudioProfile& limits = usage->profile;
        if (limits.maxInstances != 0 && usage->audioIds.size() >= limits.maxInstances) {
            writeLog("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
            return invalidAudioId;
        }
        if (limits.minDelay > delayThreshold) {
            const double now = nowSeconds();
            // With a minDelay of 0.5 and a last play at 10.0, a call at 10.3 is refused and one at
            // 10.6 goes on.
            if (usage->lastPlayTime > delayThreshold && now - usage->lastPlayTime <= limits.minDelay) {
                writeLog("Fail to play %s cause by limited minimum delay", filePath.c_str());
                return invalidAudioId;
            }
        }
    }
    const float clamped = clampVolume(volume);
    const int audioId = backEnd->play2d(filePath, loop, clamped);
    // The books are still untouched here, so a failed start uses up no place and begins no new
    // delay.
    if (audioId == invalidAudioId) return invalidAudioId;

    auto pathEntry = pathInstances.try_emplace(filePath).first;
    pathEntry->second.push_back(audioId);
    AudioInstanceRecord& record = instanceRecords[audioId];
    record.volume = clamped;
    record.loop = loop;
    // The map's own key, since the caller's string may be gone before the sound ends.
    record.filePath = &pathEntry->first;
    if (usage != nullptr) {
        usage->lastPlayTime = nowSeconds();
        usage->audioIds.push_back(audioId);
    }
    record.profileUsage = usage;
    return audioId;
}

// Leaves instanceRecords itself alone, so stopAll can call it while walking that map.
void AudioEngine::forgetRecord(int audioId, const AudioInstanceRecord& record) {
    if (record.profileUsage != nullptr) record.profileUsage->audioIds.remove(audioId);
}

void AudioEngine::removeInstance(int audioId) {
    auto found = instanceRecords.find(audioId);
    if (found == instanceRecords.end()) return;
    forgetRecord(audioId, found->second);
    // The path is read through the record, so this comes before the erase. An emptied list keeps
    // its entry until stopAll or uncache removes it.
    auto pathEntry = pathInstances.find(*found->second.filePath);
    if (pathEntry != pathInstances.end()) pathEntry->second.remove(audioId);
    instanceRecords.erase(found);
}

const std::string* AudioEngine::instanceFilePath(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    return record ? record->filePath : nullptr;
}

void AudioEngine::markPlaying(int audioId) {
    // play2d sets no state, so a new record keeps its initial one until this call; pause and
    // resume have no effect before then.
    if (AudioInstanceRecord* record = findRecord(audioId)) record->state = AudioInstanceState::Playing;
}

void AudioEngine::stop(int audioId) {
    if (findRecord(audioId) == nullptr) return;
    backEnd->stop(audioId);
    removeInstance(audioId);
}

void AudioEngine::stopAll() {
    if (backEnd == nullptr) return;
    backEnd->stopAll();
    // Profile usages outlive the records. Ids left in their lists would go on counting against
    // maxInstances and block later plays.
    for (auto& [audioId, record] : instanceRecords) forgetRecord(audioId, record);
    instanceRecords.clear();
    pathInstances.clear();
}

void AudioEngine::pause(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->state != AudioInstanceState::Playing) return;
    backEnd->pause(audioId);
    record->state = AudioInstanceState::Paused;
}

void AudioEngine::pauseAll() {
    for (auto& [audioId, record] : instanceRecords) {
        if (record.state == AudioInstanceState::Playing) pause(audioId);
    }
}

void AudioEngine::resume(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->state != AudioInstanceState::Paused) return;
    backEnd->resume(audioId);
    record->state = AudioInstanceState::Playing;
}

void AudioEngine::resumeAll() {
    for (auto& [audioId, record] : instanceRecords) {
        if (record.state == AudioInstanceState::Paused) resume(audioId);
    }
}

void AudioEngine::setVolume(int audioId, float volume) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr) return;
    const float clamped = clampVolume(volume);
    // Compared after clamping: a sound at 1 that is asked for 1.5 needs no call to the back end.
    if (clamped == record->volume) return;
    backEnd->setVolume(audioId, clamped);
    record->volume = clamped;
}

float AudioEngine::getVolume(int audioId) {
    if (AudioInstanceRecord* record = findRecord(audioId)) return record->volume;
    writeLog("AudioEngine::getVolume-->The audio instance %d is non-existent", audioId);
    return 0.0f;
}

void AudioEngine::setLoop(int audioId, bool loop) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->loop == loop) return;
    backEnd->setLoop(audioId, loop);
    record->loop = loop;
}

bool AudioEngine::isLoop(int audioId) {
    if (AudioInstanceRecord* record = findRecord(audioId)) return record->loop;
    writeLog("AudioEngine::isLoop-->The audio instance %d is non-existent", audioId);
    return false;
}

bool AudioEngine::setCurrentTime(int audioId, float seconds) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->state == AudioInstanceState::Starting) return false;
    return backEnd->setCurrentTime(audioId, seconds);
}

float AudioEngine::getCurrentTime(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->state == AudioInstanceState::Starting) return 0.0f;
    return backEnd->getCurrentTime(audioId);
}

float AudioEngine::getDuration(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    if (record == nullptr || record->state == AudioInstanceState::Starting) return timeUnknown;
    // An unknown duration is asked for again at each call; once known, it is served from the
    // record.
    if (record->duration == timeUnknown) record->duration = backEnd->getDuration(audioId);
    return record->duration;
}

float AudioEngine::getDurationFromFile(const std::string& filePath) {
    lazyInit();
    return backEnd ? backEnd->getDurationFromFile(filePath) : timeUnknown;
}

int AudioEngine::getState(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    return record ? static_cast<int>(record->state) : static_cast<int>(AudioInstanceState::Invalid);
}

void AudioEngine::setFinishCallback(int audioId, FinishCallback callback) {
    if (findRecord(audioId) == nullptr) return;
    backEnd->setFinishCallback(audioId, std::move(callback));
}

int AudioEngine::getMaxAudioInstance() { return static_cast<int>(maxInstances); }

bool AudioEngine::setMaxAudioInstance(int limit) {
    // The limit cannot pass the number of sources the back end has. Lowering it stops nothing:
    // with 10 sounds playing and a new limit of 4, play2d refuses until fewer than 4 are left.
    if (limit < 1 || limit > AudioEngineImpl::maxSources) return false;
    maxInstances = static_cast<uint32_t>(limit);
    return true;
}

bool AudioEngine::isEnabled() { return enabled; }

void AudioEngine::setEnabled(bool value) {
    if (value == enabled) return;
    enabled = value;
    if (!enabled) stopAll();
}

void AudioEngine::preload(const std::string& filePath, LoadCallback callback) {
    if (!enabled) {
        if (callback) callback(false);
        return;
    }
    lazyInit();
    if (backEnd == nullptr) return;
    if (!FileUtils::getInstance()->isFileExist(filePath)) {
        if (callback) callback(false);
        return;
    }
    backEnd->preload(filePath, std::move(callback));
}

void AudioEngine::uncache(const std::string& filePath) {
    auto pathEntry = pathInstances.find(filePath);
    if (pathEntry != pathInstances.end()) {
        // A copy, so the loop stays valid even if stopping a sound changes the list.
        const std::list<int> ids = pathEntry->second;
        for (int audioId : ids) {
            backEnd->stop(audioId);
            auto found = instanceRecords.find(audioId);
            if (found != instanceRecords.end()) {
                forgetRecord(audioId, found->second);
                instanceRecords.erase(found);
            }
        }
        // Goes after the records, whose filePath points at this entry's key.
        pathInstances.erase(filePath);
    }
    if (backEnd != nullptr) backEnd->uncache(filePath);
}

void AudioEngine::uncacheAll() {
    if (backEnd == nullptr) return;
    // Sounds stop first, so that none is still playing when the back end drops its cached data.
    stopAll();
    backEnd->uncacheAll();
}

int AudioEngine::getPlayingAudioCount() { return static_cast<int>(instanceRecords.size()); }

AudioProfile* AudioEngine::getProfile(int audioId) {
    AudioInstanceRecord* record = findRecord(audioId);
    return record && record->profileUsage ? &record->profileUsage->profile : nullptr;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
    auto found = profileUsages.find(profileName);
    return found == profileUsages.end() ? nullptr : &found->second.profile;
}

AudioProfile* AudioEngine::getDefaultProfile() {
    // The caller gets the live profile: changes made through the pointer apply from the next
    // play2d. The pointer holds until end deletes the usage.
    if (defaultProfileUsage == nullptr) defaultProfileUsage = new ProfileUsage();
    return &defaultProfileUsage->profile;
}

void AudioEngine::end() {
    stopAll();
    delete workerPool;
    workerPool = nullptr;
    // Called from a finish callback, the back end is still inside its update:
    // it then goes when that update is done (AudioEngineImpl::update).
    if (backEnd != nullptr) backEnd->dropReference();
    // With the pointer null, the next play2d or preload builds a new back end through lazyInit.
    backEnd = nullptr;
    delete defaultProfileUsage;
    defaultProfileUsage = nullptr;
}

void AudioEngine::onAppPause() {
    for (auto& [audioId, record] : instanceRecords) {
        if (record.state != AudioInstanceState::Playing) continue;
        // Goes to the back end directly and leaves the record at Playing. That is how onAppResume
        // tells these sounds from ones paused through pause, whose records say Paused.
        backEnd->pause(audioId);
        backgroundPausedIds.push_back(audioId);
    }
}

void AudioEngine::onAppResume() {
    std::vector<int> ids;
    // Empties the shared list before the loop, so the next pause of the app starts with a fresh
    // one.
    ids.swap(backgroundPausedIds);
    for (int audioId : ids) {
        // Only sounds that are still alive and still playing as far as the
        // books know come back; one the script paused meanwhile stays paused.
        AudioInstanceRecord* record = findRecord(audioId);
        if (record == nullptr || record->state != AudioInstanceState::Playing || backEnd == nullptr) continue;
        backEnd->resume(audioId);
    }
}

void AudioEngine::queueBackgroundTask(const std::function<void()>& task) {
    lazyInit();
    // The task is queued only when both the back end and the pool exist; otherwise it does not
    // run.
    if (backEnd != nullptr && workerPool != nullptr) workerPool->enqueue(task);
}

} // namespace kestrel
