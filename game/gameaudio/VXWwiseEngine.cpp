/*
 * Gives the game's scripts a flat set of calls over the process-wide GameAudioEngine, and owns the
 * file locator through which that engine reads. Calls mostly convert their arguments, forward them
 * and print a failing result code. Where a change should be heard without waiting for the engine
 * thread's next pass, the call is followed by renderAudio. In the other direction, notifications
 * of events posted with postEventFun are turned into text and handed to a replaceable script sink.
 * init has to succeed before sounds can play, and uninit ends the engine before its unpacked files
 * are removed.
 */
#include "game/gameaudio/VXWwiseEngine.h"

#include <cstdio>
#include <mutex>

#include "game/JsHandlerDispatcher.h"
#include "game/gameaudio/GameAudioEngine.h"
#include "game/gameaudio/GameAudioFileLocator.h"

namespace kestrel {
namespace {

using gameaudio::GameAudioEngine;
using gameaudio::Success;

VXWwiseEngine* engineInstance = nullptr;
// Starts at 1 because init registers object 0 as the default listener. The counter outlives
// destroy, so a new instance does not hand out old ids again.
uint32_t nextGameObjectId = 1;
int32_t nextBankNumber = 1;

std::mutex sinkMutex;
// The slot is built on first use and starts with callJsHandler. Callers hold sinkMutex while they
// touch the reference.
VXWwiseEngine::ScriptHandlerSink& sinkSlot() {
    static VXWwiseEngine::ScriptHandlerSink sink = callJsHandler;
    return sink;
}

void notifyScript(const std::string& function, const std::string& argument) {
    VXWwiseEngine::ScriptHandlerSink sink;
    {
        // The sink is copied under the lock and called after it is released, so a handler may
        // itself call setScriptHandlerSink without deadlocking.
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = sinkSlot();
    }
    if (sink) sink("CCToJsUtils", function, argument);
}

// Turns the engine's notifications of one posted event into the script's texts.
void onWwiseEventCallback(gameaudio::CallbackFlags type, const gameaudio::CallbackInfo& info) {
    // The cast relies on postEventFun, which registers this callback together with a
    // WwiseEventCookie; a post with another cookie type must not use it.
    const auto* cookie = static_cast<const WwiseEventCookie*>(info.cookie.get());
    if (cookie == nullptr) return;
    if (type == gameaudio::EndOfEvent) {
        notifyScript("CccToJSAK_EndOfEvent", std::to_string(cookie->value));
    } else if (type == gameaudio::Marker) {
        // For event "Door", value 7 and label "hit" the script receives "Door|7|hit|", with the
        // closing bar included. The end of an event sends only "7".
        notifyScript("CccToJSAK_Marker",
                     cookie->eventName + "|" + std::to_string(cookie->value) + "|" + info.label + "|");
    }
}

// Only the position is filled in. The facing keeps the defaults of Transform, front (0, 0, 1) and
// top (0, 1, 0), so moving an object this way also resets its facing.
gameaudio::Transform placedAt(float x, float y, float z) {
    gameaudio::Transform transform;
    transform.position = {x, y, z};
    return transform;
}

// Success is 1, not 0, so a result of 0 would be printed as a failure. The format must contain
// exactly one %d, since it goes straight to printf.
void report(int32_t result, const char* format) {
    if (result != Success) std::printf(format, int(result));
}

} // namespace

void VXWwiseEngine::setScriptHandlerSink(ScriptHandlerSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkSlot() = std::move(sink);
}

// Creates the object on first use, and again on the first call after destroy. Pointers obtained
// before destroy must not be kept.
VXWwiseEngine* VXWwiseEngine::getInstance() {
    if (engineInstance == nullptr) engineInstance = new VXWwiseEngine();
    return engineInstance;
}

void VXWwiseEngine::destroy() {
    delete engineInstance;
    engineInstance = nullptr;
}

uint32_t VXWwiseEngine::getGameObjectId() { return nextGameObjectId++; }

VXWwiseEngine::VXWwiseEngine() : fileLocator(std::make_unique<gameaudio::GameAudioFileLocator>()) {}

// An engine still running on this object's file access is ended first, so it
// never reads through a deleted locator.
VXWwiseEngine::~VXWwiseEngine() { GameAudioEngine::get().termIfUsing(fileLocator.get()); }

bool VXWwiseEngine::init(const std::string& basePath) {
    GameAudioEngine& engine = GameAudioEngine::get();
    // Memory, streaming and the device are the engine's own start; the music
    // and spatial parts have nothing separate to start. There is no connection
    // for an authoring tool: nothing listens on the network.
    if (engine.init(fileLocator.get()) != Success) return false;
    // Object 0 is registered before it is named as the listener and placed, so the later two calls
    // refer to an object the engine already knows.
    engine.registerGameObject(0, "Listener (Default)");
    engine.setDefaultListeners({0});
    engine.setPosition(0, placedAt(0, 0, 0));
    // A missing folder also counts as failure here, because addBasePath returns Success only when
    // the directory exists.
    if (fileLocator->addBasePath(basePath) != Success) {
        engine.term();  // a partial start is rolled back
        return false;
    }
    fileLocator->setLanguage("English(US)");
    return true;
}

void VXWwiseEngine::uninit() {
    // The engine stops first, since unloading the packages deletes the unpacked files it may be
    // reading. The base folders and the language stay set.
    GameAudioEngine::get().term();
    fileLocator->unloadAllFilePackages();
}

void VXWwiseEngine::addBasePath(const std::string& path) {
    report(fileLocator->addBasePath(path), "增加路径时出错，错误码是%d\n");
}

int32_t VXWwiseEngine::SetBasePath(const std::string& path) { return fileLocator->addBasePath(path); }

void VXWwiseEngine::SetCurrentLanguage(const std::string& language) {
    const int32_t result = language.empty() ? gameaudio::InvalidParameter : Success;
    if (result == Success) fileLocator->setLanguage(language);
    report(result, "设置语言时出错，错误码是%d\n");
}

int32_t VXWwiseEngine::loadBank(const std::string& bankName) {
    // The number returned is this class's own count, not the engine's bank id, and a failed load
    // uses one up: if the first load fails it returns 0, and the next successful one returns 2.
    // Unloading goes by name, so the number is not needed for it.
    const int32_t number = nextBankNumber++;
    uint32_t bankId = 0;
    const int32_t result = GameAudioEngine::get().loadBank(bankName, &bankId);
    if (result == Success) return number;
    std::printf("返回的错误码是%d\n", int(result));
    return 0;
}

void VXWwiseEngine::unloadBank(const std::string& bankName) {
    report(GameAudioEngine::get().unloadBank(bankName), "返回的错误码是%d\n");
}

uint32_t VXWwiseEngine::loadFilePackage(const std::string& packageName) {
    int32_t result = Success;
    const uint32_t id = fileLocator->loadFilePackage(packageName, &result);
    if (result != Success) {
        std::printf("加载文件包时出错，错误码是%d\n", int(result));
        return 0;
    }
    return id;
}

void VXWwiseEngine::unloadFilePackage(uint32_t packageId) {
    report(fileLocator->unloadFilePackage(packageId), "卸载pck文件时出错，错误码是%d\n");
}

void VXWwiseEngine::unloadFilePackageAll() {
    report(fileLocator->unloadAllFilePackages(), "卸载pck文件时出错，错误码是%d\n");
}

int32_t VXWwiseEngine::GetIDFromString(const std::string& name) {
    // Ids above 2147483647 come out negative; casting back to uint32_t restores them.
    return int32_t(GameAudioEngine::idFromString(name));
}

void VXWwiseEngine::registerGameObject(uint32_t id, const std::string& name) {
    report(GameAudioEngine::get().registerGameObject(id, name), "注册gameObject失败，错误码是%d\n");
}

void VXWwiseEngine::unregisterGameObject(uint32_t id) { GameAudioEngine::get().unregisterGameObject(id); }

void VXWwiseEngine::UnregisterAllGameObj() { GameAudioEngine::get().unregisterAllGameObjects(); }

void VXWwiseEngine::setDefaultListener(int32_t id) {
    // Going through uint32_t avoids sign extension: -1 becomes 4294967295, the same 64-bit id that
    // registerGameObject would produce for that bit pattern.
    report(GameAudioEngine::get().setDefaultListeners({gameaudio::GameObjectId(uint32_t(id))}),
           "设置默认听者失败，错误码是%d\n");
}

void VXWwiseEngine::setGameObjectPosition(uint32_t id, float x, float y, float z) {
    // The result is kept while the render runs, so a failure is printed only after the pass has
    // been requested.
    const int32_t result = GameAudioEngine::get().setPosition(id, placedAt(x, y, z));
    GameAudioEngine::get().renderAudio();
    report(result, "设置位置失败，错误码是%d\n");
}

void VXWwiseEngine::setListenerPosition(float x, float y, float z, float fx, float, float fz, float, float, float) {
    gameaudio::Transform transform = placedAt(x, y, z);
    // The vertical part of the facing is dropped, so the listener always looks along the
    // horizontal plane. No render is requested here; the move is applied by update or by the
    // engine's next pass.
    transform.front = {fx, 0, fz};
    GameAudioEngine::get().setPosition(0, transform);
}

void VXWwiseEngine::setIDListenerPosition(float x, float y, float z, uint32_t id, float, float, float, float, float,
                                          float) {
    GameAudioEngine::get().setPosition(id, placedAt(x, y, z));
}

int32_t VXWwiseEngine::postEvent(const std::string& eventName, uint32_t gameObject) {
    const gameaudio::PlayingId id =
        GameAudioEngine::get().postEvent(eventName, gameObject, gameaudio::EnablePlayPositionQuery, nullptr, nullptr);
    GameAudioEngine::get().renderAudio();
    if (id == 0) std::printf("postEvent失败，错误码是%d\n", 0);
    return int32_t(id);
}

int32_t VXWwiseEngine::postEventFun(const std::string& eventName, uint32_t gameObject, uint32_t value) {
    // Each post gets its own cookie, so two overlapping posts of one event can be told apart by
    // the value the script passed.
    auto cookie = std::make_shared<WwiseEventCookie>();
    cookie->eventName = eventName;
    cookie->value = int32_t(value);
    // The engine holds the cookie until the event's last notification; then it goes.
    const gameaudio::PlayingId id = GameAudioEngine::get().postEvent(
        eventName, gameObject, gameaudio::EndOfEvent | gameaudio::Marker | gameaudio::EnablePlayPositionQuery,
        onWwiseEventCallback, cookie);
    if (id == 0) std::printf("postEvent失败，错误码是%d\n", 0);
    return int32_t(id);
}

void VXWwiseEngine::stopEvent(uint32_t playingId, uint32_t fadeMs) {
    GameAudioEngine::get().stopPlayingId(playingId, fadeMs);
}

void VXWwiseEngine::stopGameObjectAll(uint32_t gameObject) { GameAudioEngine::get().stopAll(gameObject); }

int32_t VXWwiseEngine::ExecuteActionOnEvent(const std::string& eventName, uint32_t actionType, uint32_t gameObject,
                                            uint32_t transitionMs, uint32_t curve) {
    // The check comes before the cast because EventAction has only the values 0 to 2. A refused
    // call returns without printing anything.
    if (actionType > 2 || curve > 3) return gameaudio::InvalidParameter;
    const int32_t result = GameAudioEngine::get().executeActionOnEvent(
        eventName, gameaudio::EventAction(actionType), gameObject, transitionMs);
    if (curve == 2) GameAudioEngine::get().renderAudio();
    report(result, "设置时出错，错误码是%d\n");
    return result;
}

int32_t VXWwiseEngine::wwisePostTrigger(const std::string& trigger, uint32_t gameObject) {
    const int32_t result = GameAudioEngine::get().postTrigger(trigger, gameObject);
    report(result, "设置时出错，错误码是%d\n");
    return result;
}

int32_t VXWwiseEngine::setState(const std::string& group, const std::string& state) {
    const int32_t result = GameAudioEngine::get().setState(group, state);
    report(result, "设置state时失败，错误码是%d\n");
    return result;
}

// A switch belongs to one game object, while setState above takes no object and holds for the
// whole engine.
int32_t VXWwiseEngine::setSwitch(const std::string& group, const std::string& value, uint32_t gameObject) {
    const int32_t result = GameAudioEngine::get().setSwitch(group, value, gameObject);
    report(result, "设置switch时失败，错误码是%d\n");
    return result;
}

int32_t VXWwiseEngine::SetRTPCValue(const std::string& name, uint32_t value, uint32_t gameObject) {
    // The conversion to float is exact up to 16777216; larger whole numbers may be rounded.
    return GameAudioEngine::get().setRtpcValue(name, float(value), gameObject);
}

void VXWwiseEngine::SetGameObjectOutputBusVolume(uint32_t emitter, uint32_t listener, float volume) {
    GameAudioEngine::get().setOutputBusVolume(emitter, listener, volume);
}

void VXWwiseEngine::setGameObjectVolume(uint32_t emitter, uint32_t listener, uint32_t percent) {
    // Percent becomes a factor: 75 gives 0.75 and 150 gives 1.5, with no upper limit applied here.
    const int32_t result = GameAudioEngine::get().setOutputBusVolume(emitter, listener, float(double(percent) / 100.0));
    GameAudioEngine::get().renderAudio();
    report(result, "设置音量失败，错误码是%d\n");
}

void VXWwiseEngine::SetObjectObstructionAndOcclusion(uint32_t emitter, uint32_t, float obstruction, float occlusion) {
    GameAudioEngine::get().setObstructionOcclusion(emitter, 0, obstruction, occlusion);
}

int32_t VXWwiseEngine::getSourcePosition(int32_t playingId) {
    // -1 stands for no position, so a caller can tell a failed query from a sound at its very
    // start, which is 0.
    int32_t position = -1;
    if (GameAudioEngine::get().getSourcePlayPosition(uint32_t(playingId), &position) != Success) return -1;
    return position;
}

// Suspends the engine as a whole, unlike the pause action of ExecuteActionOnEvent, which addresses
// one event on a game object. resumeAll is its counterpart.
void VXWwiseEngine::pauseAll() { GameAudioEngine::get().suspend(); }

void VXWwiseEngine::resumeAll() { GameAudioEngine::get().wakeUp(); }

// Applies pending changes from calls that do not render by themselves, such as setListenerPosition
// or setSwitch, without waiting for the engine's thread.
void VXWwiseEngine::update() { GameAudioEngine::get().renderAudio(); }

} // namespace kestrel
