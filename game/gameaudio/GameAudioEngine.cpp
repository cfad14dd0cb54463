/*
 * Plays the events of loaded sound banks through OpenAL and reports markers and ends to callbacks.
 * loadBank decodes sound files into buffers; postEvent turns an event into an Instance with a
 * Voice for each play action whose sound is found; a single thread in run() then starts delayed
 * voices, updates gains, collects notifications and removes finished instances. One mutex guards
 * the shared state, and methods whose names end in Locked expect the caller to hold it. Callbacks
 * run on that thread with the mutex released. init has to come first, and term undoes it.
 */
#include "game/gameaudio/GameAudioEngine.h"

#include <algorithm>
#include <memory>

#include "audio/AudioDecoder.h"
#include "audio/OpenALDevice.h"
#include "core/AsciiText.h"
#include "files/FileUtils.h"
#include "game/gameaudio/GameAudioFileLocator.h"
#include "core/Thread.h"

namespace kestrel::gameaudio {

// What the game has set for one object. chooseSoundLocked reads the switches, and gainLocked reads
// the parameters, obstruction and occlusion.
struct GameAudioEngine::GameObject {
    std::string name;
    Transform transform;
    std::map<std::string, std::string> switches;
    std::map<std::string, float> parameters;
    float obstruction = 0, occlusion = 0;
};

// Voices point straight at the sounds in here, so a bank's voices have to be stopped before it is
// erased.
struct GameAudioEngine::LoadedBank {
    SoundBank bank;
    uint32_t id = 0;
};

// One sound of an instance. It waits while started is false, has an OpenAL source once it has
// begun, and ends with done set and source back at 0. A source of 0 means there is none.
struct GameAudioEngine::Voice {
    const BankSound* sound = nullptr;
    ALuint source = 0;
    Clock::time_point startAt;
    bool started = false;
    bool done = false;
    // Index of the first marker not yet reported; it goes back to 0 when a looping sound starts
    // over.
    size_t nextMarker = 0;
    float lastOffset = 0;
};

// One posted event. It stays in the list until a tick finds all its voices done, so stopping the
// voices does not remove it at once.
struct GameAudioEngine::Instance {
    PlayingId id = 0;
    std::string eventName;
    GameObjectId gameObject = 0;
    uint32_t flags = 0;
    EventCallback callback;
    std::shared_ptr<void> cookie;
    std::list<Voice> voices;
    bool paused = false;
    Clock::time_point pausedAt;
    bool fading = false;
    Clock::time_point fadeStart;
    // Above zero whenever fading is set, which gainLocked needs because it divides by it.
    double fadeSeconds = 0;
};

namespace {

// Sets how closely delays, markers, fades and ends are noticed: each is seen at the first tick
// after it falls due.
constexpr auto tickInterval = std::chrono::milliseconds(5);
// Limits the decoded size of one file. 16-bit stereo at 48000 Hz takes 192000 bytes a second, so
// 67108864 bytes hold about 349 seconds.
constexpr size_t maxDecodedBytes = 64u * 1024 * 1024;

// Decodes the whole file into memory and copies it into a new OpenAL buffer. When it fails at the
// last step, *buffer may already name a buffer, which the caller has to delete.
bool decodeToBuffer(const std::string& path, ALuint* buffer) {
    std::unique_ptr<AudioDecoder, void (*)(AudioDecoder*)> decoder(createDecoder(path), destroyDecoder);
    if (!decoder || !decoder->openFile(path)) return false;
    const size_t bytes = size_t(decoder->frameCount()) * decoder->frameSize();
    if (bytes > maxDecodedBytes) return false;
    std::vector<char> pcm(bytes);
    const uint32_t frames = decoder->readFramesPadded(decoder->frameCount(), pcm.data());
    if (frames == 0) return false;
    // Clears an error left by earlier calls, so that the check at the end speaks only for the
    // calls made here.
    alGetError();
    alGenBuffers(1, buffer);
    alBufferData(*buffer, decoder->channelCount() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 ALsizei(size_t(frames) * decoder->frameSize()), ALsizei(decoder->sampleRate()));
    return alGetError() == AL_NO_ERROR;
}

// The sound's length in seconds, from its buffer.
double bufferSeconds(ALuint buffer) {
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    // Guards the division. With 16 bits, 2 channels and 44100 Hz a second takes 2 * 2 * 44100 =
    // 176400 bytes, so a buffer of 352800 bytes gives 2.0.
    if (bits <= 0 || channels <= 0 || frequency <= 0) return 0;
    return double(size) / (double(bits / 8) * channels * frequency);
}

} // namespace

GameAudioEngine& GameAudioEngine::get() {
    static GameAudioEngine engine;
    return engine;
}

// term returns at once when the engine is not running, so an earlier explicit term does no harm
// here.
GameAudioEngine::~GameAudioEngine() { term(); }

uint32_t GameAudioEngine::idFromString(const std::string& name) {
    // 32-bit FNV-1 over the lower-cased name.
    uint32_t hash = 2166136261u;
    // The multiplication comes before the XOR; the other order would be FNV-1a and give other ids.
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 goes in as
    // 0x000000E9 and not as 0xFFFFFFE9.
    for (char c : name) {
        hash *= 16777619u;
        hash ^= uint32_t(static_cast<unsigned char>(asciiLower(c)));
    }
    return hash;
}

int32_t GameAudioEngine::init(GameAudioFileLocator* locator) {
    std::lock_guard<std::mutex> lock(mutex);
    if (running) return AlreadyInitialised;
    if (locator == nullptr) return InvalidParameter;
    // Acquired last of the checks, so none of the earlier returns has to give it back. The
    // matching release is at the end of term.
    if (!OpenALDevice::acquire()) return Fail;
    files = locator;
    running = true;
    stopping = false;
    suspended = false;
    // The flags are set before the thread starts, and the mutex is still held, so run() cannot
    // begin its first tick until init returns.
    thread = Thread(ThreadRole::gameAudio, [this] {
        run();
    });
    return Success;
}

// Lets the owner of a locator shut the engine down only if the engine still uses that locator. The
// inner scope drops the lock first, because term takes the same mutex, which is not recursive.
void GameAudioEngine::termIfUsing(const GameAudioFileLocator* locator) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running || files != locator) return;
    }
    term();
}

bool GameAudioEngine::isInitialised() const {
    std::lock_guard<std::mutex> lock(mutex);
    return running;
}

void GameAudioEngine::term() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!running) return;
    stopping = true;
    // The thread needs the mutex to see stopping and to leave its loop, so joining it with the
    // lock held would never end.
    lock.unlock();
    wake.notify_all();
    thread.join();
    lock.lock();
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source. The instances are cleared without finishInstanceLocked, so those still in the
    // list get no EndOfEvent.
    for (Instance& instance : instances) {
        for (Voice& voice : instance.voices) stopVoiceLocked(voice);
    }
    instances.clear();
    for (auto& [path, buffer] : buffers) alDeleteBuffers(1, &buffer);
    buffers.clear();
    banks.clear();
    gameObjects.clear();
    defaultListeners.clear();
    states.clear();
    busVolumes.clear();
    files = nullptr;
    running = false;
    // Comes last, since the calls above that delete sources and buffers still need the device.
    OpenALDevice::release();
}

// Either loads the bank with all its sounds or leaves banks and buffers as they were. The name
// given here is the key for unloadBank, while the id may come from another name, the one inside
// the file.
int32_t GameAudioEngine::loadBank(const std::string& name, uint32_t* bankId) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    if (banks.count(name)) return BankAlreadyLoaded;
    const std::string path = files->resolve(name);
    if (path.empty()) return FileNotFound;
    std::string text;
    if (FileUtils::getInstance()->readContents(path, text) != FileUtils::ReadStatus::Success) return FileNotFound;
    auto loaded = std::make_unique<LoadedBank>();
    std::string error;
    if (!parseSoundBank(text, FileUtils::getFileDir(path) + "/", &loaded->bank, &error)) {
        std::printf("sound bank %s refused: %s\n", name.c_str(), error.c_str());
        return InvalidFile;
    }
    // Files whose buffers this call created. Only these are taken back on failure; a buffer that
    // another bank brought in stays.
    std::vector<std::string> added;
    for (const auto& [soundName, sound] : loaded->bank.sounds) {
        // Buffers are keyed by path, so a file used by several sounds or banks is decoded once.
        if (buffers.count(sound.file)) continue;
        ALuint buffer = 0;
        if (!decodeToBuffer(sound.file, &buffer)) {
            std::printf("sound bank %s refused: the sound %s cannot be decoded\n", name.c_str(), soundName.c_str());
            // decodeToBuffer can fail after it has made the buffer, and that one is not yet in the
            // map for the loop below to find.
            if (alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
            for (const std::string& file : added) {
                alDeleteBuffers(1, &buffers[file]);
                buffers.erase(file);
            }
            return InvalidFile;
        }
        buffers[sound.file] = buffer;
        added.push_back(sound.file);
    }
    loaded->id = idFromString(loaded->bank.name.empty() ? name : loaded->bank.name);
    if (bankId) *bankId = loaded->id;
    banks[name] = std::move(loaded);
    return Success;
}

int32_t GameAudioEngine::unloadBank(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = banks.find(name);
    if (found == banks.end()) return IdNotFound;
    // Instances that play the bank's sounds end first.
    const SoundBank& bank = found->second->bank;
    for (Instance& instance : instances) {
        for (Voice& voice : instance.voices) {
            // Another bank may have a sound of the same name, so the name alone does not settle
            // it. Comparing the addresses shows whether the voice plays this bank's own entry.
            if (bank.sounds.count(voice.sound->name) && &bank.sounds.at(voice.sound->name) == voice.sound) {
                stopVoiceLocked(voice);
            }
        }
    }
    // Paths that the other banks still need. Their buffers must stay, and voices of those banks
    // may be playing them.
    std::set<std::string> stillUsed;
    for (const auto& [other, loaded] : banks) {
        if (other == name) continue;
        for (const auto& [soundName, sound] : loaded->bank.sounds) stillUsed.insert(sound.file);
    }
    for (const auto& [soundName, sound] : bank.sounds) {
        if (stillUsed.count(sound.file) || !buffers.count(sound.file)) continue;
        alDeleteBuffers(1, &buffers[sound.file]);
        buffers.erase(sound.file);
    }
    // Has to be the last step, because bank refers to the entry that is erased here.
    banks.erase(found);
    return Success;
}

int32_t GameAudioEngine::registerGameObject(GameObjectId id, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    // Registering a known id again only renames it; its position, switches and parameters stay.
    gameObjects[id].name = name;
    return Success;
}

int32_t GameAudioEngine::unregisterGameObject(GameObjectId id) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    // Instances that the object has playing are not stopped by this. gainLocked leaves out the
    // object's factors when it cannot find the object.
    return gameObjects.erase(id) ? Success : IdNotFound;
}

int32_t GameAudioEngine::unregisterAllGameObjects() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    gameObjects.clear();
    return Success;
}

int32_t GameAudioEngine::setDefaultListeners(const std::vector<GameObjectId>& listeners) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    defaultListeners = listeners;
    updateListenerLocked();
    return Success;
}

int32_t GameAudioEngine::setPosition(GameObjectId id, const Transform& transform) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = gameObjects.find(id);
    // The search is done first, but a stopped engine is still reported as NotInitialised and not
    // as an unknown id.
    if (!running || found == gameObjects.end()) return running ? IdNotFound : NotInitialised;
    found->second.transform = transform;
    for (Instance& instance : instances) {
        if (instance.gameObject != id) continue;
        for (Voice& voice : instance.voices) {
            alSource3f(voice.source, AL_POSITION, transform.position.x, transform.position.y, transform.position.z);
        }
    }
    // The object that moved may be the listener itself.
    updateListenerLocked();
    return Success;
}

// Only the first default listener counts, as OpenAL has a single listener. If there is none, or it
// is not registered, the listener stays where it was.
void GameAudioEngine::updateListenerLocked() {
    if (defaultListeners.empty()) return;
    auto found = gameObjects.find(defaultListeners.front());
    if (found == gameObjects.end()) return;
    const Transform& t = found->second.transform;
    alListener3f(AL_POSITION, t.position.x, t.position.y, t.position.z);
    // OpenAL takes the orientation as six floats, the front vector and then the up vector.
    const float orientation[6] = {t.front.x, t.front.y, t.front.z, t.top.x, t.top.y, t.top.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

// Banks are searched in their map's order and the first match wins. The pointer leads into the
// bank, so it holds only while that bank stays loaded.
const BankEvent* GameAudioEngine::findEventLocked(const std::string& name) const {
    for (const auto& [bankName, loaded] : banks) {
        auto found = loaded->bank.events.find(name);
        if (found != loaded->bank.events.end()) return &found->second;
    }
    return nullptr;
}

const BankParameter* GameAudioEngine::findParameterLocked(const std::string& name) const {
    for (const auto& [bankName, loaded] : banks) {
        auto found = loaded->bank.parameters.find(name);
        if (found != loaded->bank.parameters.end()) return &found->second;
    }
    return nullptr;
}

// Keeps searching after a bank that has the group without the value, because several banks may
// each list some values of one group.
bool GameAudioEngine::hasGroupLocked(bool stateGroup, const std::string& group, const std::string& value) const {
    for (const auto& [bankName, loaded] : banks) {
        const auto& groups = stateGroup ? loaded->bank.stateGroups : loaded->bank.switchGroups;
        auto found = groups.find(group);
        if (found != groups.end() && std::count(found->second.begin(), found->second.end(), value)) return true;
    }
    return false;
}

// The choice is made once, when the event is posted; a later change of switch or state does not
// touch voices that exist. With the sound "step", the choice snow -> "stepSnow" and the switch at
// "grass", no choice fits and "step" is played.
const BankSound* GameAudioEngine::chooseSoundLocked(const BankAction& action, GameObjectId gameObject) const {
    std::string soundName = action.sound;
    if (!action.choices.empty()) {
        std::string chosen;
        if (!action.switchGroup.empty()) {
            auto object = gameObjects.find(gameObject);
            if (object != gameObjects.end()) {
                auto value = object->second.switches.find(action.switchGroup);
                if (value != object->second.switches.end()) chosen = value->second;
            }
        } else {
            auto value = states.find(action.stateGroup);
            if (value != states.end()) chosen = value->second;
        }
        auto choice = action.choices.find(chosen);
        if (choice != action.choices.end()) soundName = choice->second;
    }
    // The name is looked up over all loaded banks, so the sound need not come from the bank that
    // holds the event. If the name is in none of them, the result is null and postEvent adds no
    // voice.
    for (const auto& [bankName, loaded] : banks) {
        auto found = loaded->bank.sounds.find(soundName);
        if (found != loaded->bank.sounds.end()) return &found->second;
    }
    return nullptr;
}

// Returns 0 when the engine is not running, the object is not registered or no loaded bank has the
// event. An event that yields no voices still gets an id, and the next tick ends it.
PlayingId GameAudioEngine::postEvent(const std::string& eventName, GameObjectId gameObject, uint32_t flags,
                                     EventCallback callback, std::shared_ptr<void> cookie) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running || gameObjects.count(gameObject) == 0) return 0;
    const BankEvent* event = findEventLocked(eventName);
    if (event == nullptr) return 0;
    instances.emplace_back();
    Instance& instance = instances.back();
    instance.id = nextPlayingId++;
    // 0 means failure to the caller, so the counter skips it when it wraps.
    if (nextPlayingId == 0) nextPlayingId = 1;
    instance.eventName = eventName;
    instance.gameObject = gameObject;
    instance.flags = flags;
    instance.callback = std::move(callback);
    instance.cookie = std::move(cookie);
    const Clock::time_point now = Clock::now();
    // The actions run in order, so a set-state action affects the choices of the plays after it. A
    // stop placed ahead of a play of the same event reaches only older voices, because the new
    // instance has none yet.
    for (const BankAction& action : event->actions) {
        if (action.type == BankAction::Type::SetState) {
            states[action.stateGroup] = action.state;
        } else if (action.type == BankAction::Type::Play) {
            if (const BankSound* sound = chooseSoundLocked(action, gameObject)) {
                Voice voice;
                voice.sound = sound;
                // Delays count from the moment of posting and not from the action before: delays
                // of 0 and 0.5 start two sounds half a second apart.
                voice.startAt = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(action.delay));
                instance.voices.push_back(voice);
            }
        } else if (const BankEvent* target = findEventLocked(action.event)) {
            const EventAction what = action.type == BankAction::Type::Stop    ? EventAction::Stop
                                     : action.type == BankAction::Type::Pause ? EventAction::Pause
                                                                              : EventAction::Resume;
            applyActionLocked(*target, gameObject, what);
        }
    }
    for (Voice& voice : instance.voices) {
        // Voices without a delay start right here and do not wait for a tick; tickLocked starts
        // the others when they are due.
        if (voice.startAt <= now) startVoiceLocked(instance, voice);
    }
    wake.notify_all();
    return instance.id;
}

bool GameAudioEngine::startVoiceLocked(Instance& instance, Voice& voice) {
    // Set before anything can fail, so that a voice that cannot start is marked done and not tried
    // again at each tick.
    voice.started = true;
    auto buffer = buffers.find(voice.sound->file);
    if (buffer == buffers.end()) {
        voice.done = true;
        return false;
    }
    alGetError();
    alGenSources(1, &voice.source);
    // OpenAL can run out of sources; the voice then counts as finished and its instance can still
    // end normally.
    if (alGetError() != AL_NO_ERROR) {
        voice.source = 0;
        voice.done = true;
        return false;
    }
    const Vector3& position = gameObjects[instance.gameObject].transform.position;
    alSource3f(voice.source, AL_POSITION, position.x, position.y, position.z);
    alSourcei(voice.source, AL_BUFFER, ALint(buffer->second));
    alSourcei(voice.source, AL_LOOPING, voice.sound->loop ? AL_TRUE : AL_FALSE);
    alSourcef(voice.source, AL_GAIN, gainLocked(voice, instance));
    // During a suspension or a pause the source is made ready but stays silent; wakeUp or a resume
    // action plays it later.
    if (!suspended && !instance.paused) alSourcePlay(voice.source);
    return true;
}

// May be called for a voice in any condition: one that is still waiting is marked done and never
// starts. The instance is left for the next tick to remove, which is also where EndOfEvent comes
// from.
void GameAudioEngine::stopVoiceLocked(Voice& voice) {
    if (voice.source != 0) {
        alSourceStop(voice.source);
        // Detaches the buffer, so that it can be deleted afterwards.
        alSourcei(voice.source, AL_BUFFER, 0);
        alDeleteSources(1, &voice.source);
        voice.source = 0;
    }
    voice.started = true;
    voice.done = true;
}

// Multiplies all factors that apply. With volume 1, a parameter at 50 in 0..100, obstruction 1 and
// occlusion 0.2 the result is 1 * 0.5 * 0.5 * 0.8 = 0.2.
float GameAudioEngine::gainLocked(const Voice& voice, const Instance& instance) const {
    float gain = voice.sound->volume;
    auto object = gameObjects.find(instance.gameObject);
    if (object != gameObjects.end()) {
        if (!voice.sound->rtpc.empty()) {
            if (const BankParameter* parameter = findParameterLocked(voice.sound->rtpc)) {
                auto value = object->second.parameters.find(voice.sound->rtpc);
                // The object's own value comes first; until one is set, the bank's default is
                // used.
                const double current = value != object->second.parameters.end() ? value->second : parameter->defaultValue;
                gain *= float(std::clamp((current - parameter->min) / (parameter->max - parameter->min), 0.0, 1.0));
            }
        }
        // Full obstruction halves the gain, while full occlusion silences the voice.
        gain *= (1.0f - 0.5f * std::clamp(object->second.obstruction, 0.0f, 1.0f)) *
                (1.0f - std::clamp(object->second.occlusion, 0.0f, 1.0f));
    }
    // The bus volume belongs to a pair of emitter and listener, so it applies only if it was set
    // for the first default listener, or for 0 when there is none.
    const GameObjectId listener = defaultListeners.empty() ? 0 : defaultListeners.front();
    auto bus = busVolumes.find({instance.gameObject, listener});
    if (bus != busVolumes.end()) gain *= bus->second;
    if (instance.fading) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - instance.fadeStart).count();
        // Falls in a straight line: 250 ms into a fade of 1000 ms the factor is 0.75.
        gain *= float(std::max(0.0, 1.0 - elapsed / instance.fadeSeconds));
    }
    return std::max(0.0f, gain);
}

void GameAudioEngine::applyActionLocked(const BankEvent& event, GameObjectId gameObject, EventAction action) {
    const Clock::time_point now = Clock::now();
    for (Instance& instance : instances) {
        if (instance.eventName != event.name || instance.gameObject != gameObject) continue;
        if (action == EventAction::Stop) {
            for (Voice& voice : instance.voices) stopVoiceLocked(voice);
        } else if (action == EventAction::Pause && !instance.paused) {
            instance.paused = true;
            instance.pausedAt = now;
            for (Voice& voice : instance.voices) {
                if (voice.source) alSourcePause(voice.source);
            }
        } else if (action == EventAction::Resume && instance.paused) {
            instance.paused = false;
            for (Voice& voice : instance.voices) {
                // Moves the start of a waiting voice by the length of the pause. If it was due at
                // 1.5 s, paused at 1.0 s and resumed at 3.0 s, it is now due at 3.5 s and still
                // has its half second to wait.
                if (!voice.started) voice.startAt += now - instance.pausedAt;
                if (voice.source && !suspended) alSourcePlay(voice.source);
            }
        }
    }
}

// With a fade time the voices play on, and tickLocked stops them when the time is up. A second
// fade does not restart the first, but a call with 0 cuts it short.
int32_t GameAudioEngine::stopPlayingId(PlayingId playingId, uint32_t fadeMs) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Instance& instance : instances) {
        if (instance.id != playingId) continue;
        if (fadeMs == 0) {
            for (Voice& voice : instance.voices) stopVoiceLocked(voice);
        } else if (!instance.fading) {
            instance.fading = true;
            instance.fadeStart = Clock::now();
            instance.fadeSeconds = fadeMs / 1000.0;
        }
        wake.notify_all();
        return Success;
    }
    return IdNotFound;
}

int32_t GameAudioEngine::stopAll(GameObjectId gameObject) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Instance& instance : instances) {
        if (instance.gameObject != gameObject) continue;
        for (Voice& voice : instance.voices) stopVoiceLocked(voice);
    }
    wake.notify_all();
    return Success;
}

// Acts on the object's instances of this event. Success means that a loaded bank has the event,
// even if no instance of it was there to act on.
int32_t GameAudioEngine::executeActionOnEvent(const std::string& eventName, EventAction action,
                                              GameObjectId gameObject, uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    const BankEvent* event = findEventLocked(eventName);
    if (event == nullptr) return IdNotFound;
    applyActionLocked(*event, gameObject, action);
    wake.notify_all();
    return Success;
}

// The lock covers only the lookup, because postEvent takes the mutex itself. If the event cannot
// be posted for this object, the result is Fail.
int32_t GameAudioEngine::postTrigger(const std::string& trigger, GameObjectId gameObject) {
    std::string eventName;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running) return NotInitialised;
        for (const auto& [bankName, loaded] : banks) {
            auto found = loaded->bank.triggers.find(trigger);
            if (found != loaded->bank.triggers.end()) eventName = found->second;
        }
    }
    if (eventName.empty()) return IdNotFound;
    return postEvent(eventName, gameObject, 0, nullptr, nullptr) != 0 ? Success : Fail;
}

int32_t GameAudioEngine::setState(const std::string& group, const std::string& state) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    // Only values that a loaded bank lists are accepted, unlike set-state actions, which store
    // theirs unchecked.
    if (!hasGroupLocked(true, group, state)) return IdNotFound;
    states[group] = state;
    return Success;
}

int32_t GameAudioEngine::setSwitch(const std::string& group, const std::string& value, GameObjectId gameObject) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    auto object = gameObjects.find(gameObject);
    if (object == gameObjects.end() || !hasGroupLocked(false, group, value)) return IdNotFound;
    object->second.switches[group] = value;
    return Success;
}

int32_t GameAudioEngine::setRtpcValue(const std::string& name, float value, GameObjectId gameObject) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    auto object = gameObjects.find(gameObject);
    if (object == gameObjects.end() || findParameterLocked(name) == nullptr) return IdNotFound;
    // Stored as given; gainLocked clamps its place in the range, and sounding voices follow at the
    // next tick.
    object->second.parameters[name] = value;
    return Success;
}

int32_t GameAudioEngine::setOutputBusVolume(GameObjectId emitter, GameObjectId listener, float volume) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return NotInitialised;
    // Written as a negated comparison so that NaN, for which each comparison is false, is refused
    // too.
    if (!(volume >= 0.0f)) return InvalidParameter;
    busVolumes[{emitter, listener}] = volume;
    return Success;
}

int32_t GameAudioEngine::setObstructionOcclusion(GameObjectId emitter, GameObjectId, float obstruction, float occlusion) {
    std::lock_guard<std::mutex> lock(mutex);
    auto object = gameObjects.find(emitter);
    if (!running || object == gameObjects.end()) return running ? IdNotFound : NotInitialised;
    // Values outside 0..1 are kept as they are and clamped in gainLocked.
    object->second.obstruction = obstruction;
    object->second.occlusion = occlusion;
    return Success;
}

// Reports the first voice that has a source. The instance must have been posted with
// EnablePlayPositionQuery, and one whose voices are all still waiting gives Fail.
int32_t GameAudioEngine::getSourcePlayPosition(PlayingId playingId, int32_t* positionMs) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Instance& instance : instances) {
        if (instance.id != playingId) continue;
        if ((instance.flags & EnablePlayPositionQuery) == 0) return Fail;
        for (const Voice& voice : instance.voices) {
            if (!voice.source) continue;
            float offset = 0;
            alGetSourcef(voice.source, AL_SEC_OFFSET, &offset);
            *positionMs = int32_t(offset * 1000.0f);
            return Success;
        }
        return Fail;
    }
    return IdNotFound;
}

// Pauses the sources without touching instance.paused, so that wakeUp can tell which instances the
// game had paused itself. Start times do not move: a delayed voice that falls due meanwhile starts
// at the first tick after wakeUp.
void GameAudioEngine::suspend() {
    std::lock_guard<std::mutex> lock(mutex);
    if (suspended) return;
    suspended = true;
    for (Instance& instance : instances) {
        for (Voice& voice : instance.voices) {
            if (voice.source) alSourcePause(voice.source);
        }
    }
}

void GameAudioEngine::wakeUp() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!suspended) return;
    suspended = false;
    for (Instance& instance : instances) {
        if (instance.paused) continue;
        for (Voice& voice : instance.voices) {
            if (voice.source) alSourcePlay(voice.source);
        }
    }
    wake.notify_all();
}

void GameAudioEngine::renderAudio() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counts requests and not passes; several requests made before the thread wakes share one
        // pass.
        ++renders;
        renderRequested = true;
    }
    // The engine's thread does the pass, so every notification keeps coming
    // from that one thread, in order.
    wake.notify_all();
}

void GameAudioEngine::finishInstanceLocked(Instance& instance, std::vector<Notification>* notifications) {
    if (instance.callback && (instance.flags & EndOfEvent)) {
        CallbackInfo info;
        info.cookie = instance.cookie;
        info.playingId = instance.id;
        info.gameObject = instance.gameObject;
        // The callback and cookie are copied into the notification, because the instance is erased
        // before it is delivered.
        notifications->push_back({instance.callback, EndOfEvent, info});
    }
}

// Only collects notifications, since callbacks must not run under the mutex. A voice's markers are
// queued before its instance's EndOfEvent.
void GameAudioEngine::tickLocked(std::vector<Notification>* notifications) {
    const Clock::time_point now = Clock::now();
    for (auto it = instances.begin(); it != instances.end();) {
        Instance& instance = *it;
        bool alive = false;
        for (Voice& voice : instance.voices) {
            if (voice.done) continue;
            // Set even if the voice stops further down, so an instance is removed one tick after
            // its last voice ended.
            alive = true;
            if (!voice.started) {
                if (!instance.paused && !suspended && voice.startAt <= now) startVoiceLocked(instance, voice);
                continue;
            }
            // Refreshed at each tick, which is how changes of parameters, bus volumes, obstruction
            // and fades reach sounding voices.
            alSourcef(voice.source, AL_GAIN, gainLocked(voice, instance));
            ALint state = 0;
            float offset = 0;
            alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
            alGetSourcef(voice.source, AL_SEC_OFFSET, &offset);
            // A source that is paused, or was made but never played, is in another state and does
            // not count as finished.
            const bool finished = state == AL_STOPPED;
            // In a looping sound the offset can fall only when it wraps: after 2.9 s an offset of
            // 0.1 s means a new round, and the markers are due again.
            if (voice.sound->loop && !finished && offset < voice.lastOffset) voice.nextMarker = 0;  // started over
            voice.lastOffset = offset;
            // A stopped source reports offset 0, so the full length is used instead. A marker in
            // the last milliseconds, passed since the tick before, is then still reported.
            const double reached = finished ? bufferSeconds(buffers[voice.sound->file]) : offset;
            while (voice.nextMarker < voice.sound->markers.size() &&
                   voice.sound->markers[voice.nextMarker].time <= reached) {
                const BankMarker& marker = voice.sound->markers[voice.nextMarker++];
                if (instance.callback && (instance.flags & Marker)) {
                    CallbackInfo info;
                    info.cookie = instance.cookie;
                    info.playingId = instance.id;
                    info.gameObject = instance.gameObject;
                    info.label = marker.label;
                    info.positionMs = uint32_t(marker.time * 1000.0);
                    notifications->push_back({instance.callback, Marker, info});
                }
            }
            const bool faded = instance.fading &&
                               std::chrono::duration<double>(now - instance.fadeStart).count() >= instance.fadeSeconds;
            if (finished || faded) stopVoiceLocked(voice);
        }
        if (!alive) {
            finishInstanceLocked(instance, notifications);
            it = instances.erase(it);  // the cookie goes with it once the notifications are out
        } else {
            ++it;
        }
    }
}

// Must be called without the mutex, so that a callback can use the engine, for example to post the
// next event. A callback must not call term, which waits for this very thread.
void GameAudioEngine::deliver(std::vector<Notification>& notifications) {
    for (Notification& notification : notifications) notification.callback(notification.type, notification.info);
    notifications.clear();
}

void GameAudioEngine::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        std::vector<Notification> notifications;
        tickLocked(&notifications);
        lock.unlock();
        deliver(notifications);
        lock.lock();
        // Only stopping or a render request ends the wait early; after other notifications it runs
        // on to the 5 ms limit.
        wake.wait_for(lock, tickInterval, [this] { return stopping || renderRequested; });
        // Cleared with the mutex held just before the next tick, which serves the requests made so
        // far. One that arrives during deliver keeps the flag set, so the wait returns at once.
        renderRequested = false;
    }
}

// Includes instances that wait for a delayed voice and those that are done but not yet removed by
// a tick.
size_t GameAudioEngine::playingInstanceCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return instances.size();
}

size_t GameAudioEngine::voiceCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (const Instance& instance : instances) {
        // Counts voices that hold an OpenAL source, paused ones included; waiting and finished
        // voices have none.
        for (const Voice& voice : instance.voices) count += voice.source != 0;
    }
    return count;
}

uint64_t GameAudioEngine::renderCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return renders;
}

// Works the gain out afresh for the first voice with a source. A real gain is never below 0, so -1
// can stand for no such voice.
float GameAudioEngine::voiceGain(PlayingId playingId) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Instance& instance : instances) {
        if (instance.id != playingId) continue;
        for (const Voice& voice : instance.voices) {
            if (voice.source) return gainLocked(voice, instance);
        }
    }
    return -1.0f;
}

} // namespace kestrel::gameaudio
