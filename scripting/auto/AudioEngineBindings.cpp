/*
 * Makes the audio engine callable from script through two constexpr class descriptions, which pair
 * each script name with a native function or field and its argument and result types. The kit
 * converts a call by its form and passes it either to an AudioEngine static function or to one of
 * the small adapters here, which fix an argument or add a step. Only getProfile converts its own
 * argument and result. Profiles reach script as objects linked to a native pointer, so shutting
 * the engine down has to deal with that link before the native side is destroyed.
 */
#include "scripting/auto/AudioEngineBindings.h"

#include <string>

#include "audio/AudioEngine.h"
#include "audio/AudioProfile.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/ScriptFunctionKind.h"

using kestrel::AudioEngine;
using kestrel::AudioProfile;

namespace {

using kit::field;
using kit::form;
using kit::staticFunction;

using FinishFunction = kit::ScriptFunction<int, const std::string&>;
using LoadFunction = kit::ScriptFunction<bool>;

// Receives all four values each time, because the defaults sit in the class description below: a
// script call play2d("a.mp3") arrives here with loop false, volume 1.0 and a null profile. The
// returned int goes back to script as the call's result.
int play2d(const std::string& path, bool loop, float volume, AudioProfile* profile) {
    return AudioEngine::play2d(path, loop, volume, profile);
}

// Serves the one-argument form of preload, where script gave no function; the engine gets an
// explicit null callback.
void preloadWithoutCallback(const std::string& path) { AudioEngine::preload(path, nullptr); }

// Serves the two-argument form. The kit has already turned the script function into a native
// callback taking one bool, so it can be handed on as it is.
void preloadWithCallback(const std::string& path, const LoadFunction::Native& callback) {
    AudioEngine::preload(path, callback);
}

// Ending the engine deletes its default profile (the next one starts afresh);
// a script object still bound to the old one is unbound first, so that its
// accessors report a missing native instead of reading freed memory.
void endAudioEngine() {
    // The lookup has to come before AudioEngine::end, since the map is searched by the address of
    // the profile that end deletes.
    AudioProfile* defaults = AudioEngine::getDefaultProfile();
    auto linked = se::NativePtrToSeObjectMap::find(defaults);
    if (linked != se::NativePtrToSeObjectMap::end()) {
        // The object pointer is copied out of the map entry first, so that the calls below do not
        // depend on the entry still being there once the link is cleared.
        se::Object* object = linked->second;
        object->clearPrivateData(true);
        // Gives up the reference that belonged to the link. It comes last because the object may
        // be freed once its count drops.
        object->decRef();
    }
    // Runs whether or not a script object was linked; without one there is simply nothing to
    // unbind.
    AudioEngine::end();
}

// The callback takes an int and a string, as FinishFunction states; a change to that alias changes
// what the script function is called with.
void setFinishCallback(int audioId, const FinishFunction::Native& callback) {
    AudioEngine::setFinishCallback(audioId, callback);
}

// One form with a count message of its own: the name is always taken in its
// text form, so a Number looks up the profile named by its digits.
bool js_audioengine_AudioEngine_getProfile(kit::Call& call) {
    // Being hand-written, this function checks the count itself before it touches args[0]: zero or
    // two arguments are reported as having no matching overload, and false tells the caller that
    // the call failed.
    const se::ValueList& args = call.args();
    if (args.size() != 1) {
        call.reportNoOverload();
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    return kit::Ptr<AudioProfile>::toScript(AudioEngine::getProfile(name), &call.rval());
}

// Script-made profiles are deleted with their object; the engine's own
// profiles, reached through getDefaultProfile and getProfile, are left alone.
constexpr auto audioProfileClass = kit::boundClass<AudioProfile>(
    "AudioProfile", "js_audioengine_AudioProfile_",
    kit::constructor<>(),
    field<kit::String>("name", &AudioProfile::name),
    field<kit::Uint>("maxInstances", &AudioProfile::maxInstances),
    field<kit::Double>("minDelay", &AudioProfile::minDelay));

// The kit picks among the forms of one name, so preload("a") and preload("a", fn) reach different
// adapters. The end entry must keep pointing at endAudioEngine rather than at AudioEngine::end, or
// the default profile's script object would keep a pointer to deleted memory.
constexpr auto audioEngineClass = kit::boundClass<AudioEngine>(
    "AudioEngine", "js_audioengine_AudioEngine_",
    staticFunction("lazyInit", form<kit::Bool()>(&AudioEngine::lazyInit)),
    staticFunction("setCurrentTime", form<kit::Bool(kit::Int, kit::Float)>(&AudioEngine::setCurrentTime)),
    staticFunction("getVolume", form<kit::Float(kit::Int)>(&AudioEngine::getVolume)),
    staticFunction("uncache", form<kit::Void(kit::String)>(&AudioEngine::uncache)),
    staticFunction("resumeAll", form<kit::Void()>(&AudioEngine::resumeAll)),
    staticFunction("stopAll", form<kit::Void()>(&AudioEngine::stopAll)),
    staticFunction("pause", form<kit::Void(kit::Int)>(&AudioEngine::pause)),
    staticFunction("end", form<kit::Void()>(&endAudioEngine)),
    staticFunction("getMaxAudioInstance", form<kit::Int()>(&AudioEngine::getMaxAudioInstance)),
    staticFunction("isEnabled", form<kit::Bool()>(&AudioEngine::isEnabled)),
    staticFunction("getDurationFromFile", form<kit::Float(kit::String)>(&AudioEngine::getDurationFromFile)),
    staticFunction("getCurrentTime", form<kit::Float(kit::Int)>(&AudioEngine::getCurrentTime)),
    staticFunction("setMaxAudioInstance", form<kit::Bool(kit::Int)>(&AudioEngine::setMaxAudioInstance)),
    staticFunction("isLoop", form<kit::Bool(kit::Int)>(&AudioEngine::isLoop)),
    staticFunction("pauseAll", form<kit::Void()>(&AudioEngine::pauseAll)),
    staticFunction("uncacheAll", form<kit::Void()>(&AudioEngine::uncacheAll)),
    staticFunction("setVolume", form<kit::Void(kit::Int, kit::Float)>(&AudioEngine::setVolume)),
    staticFunction("preload", form<kit::Void(kit::String)>(&preloadWithoutCallback),
                   form<kit::Void(kit::String, LoadFunction)>(&preloadWithCallback)),
    staticFunction("setEnabled", form<kit::Void(kit::Bool)>(&AudioEngine::setEnabled)),
    staticFunction("play2d", form<kit::Int(kit::String, kit::Bool, kit::Float, kit::Ptr<AudioProfile>)>(&play2d)
                                 .withDefaults(false, 1.0f, static_cast<AudioProfile*>(nullptr))),
    staticFunction("getState", form<kit::Int(kit::Int)>(&AudioEngine::getState)),
    staticFunction("resume", form<kit::Void(kit::Int)>(&AudioEngine::resume)),
    staticFunction("stop", form<kit::Void(kit::Int)>(&AudioEngine::stop)),
    staticFunction("getDuration", form<kit::Float(kit::Int)>(&AudioEngine::getDuration)),
    staticFunction("setLoop", form<kit::Void(kit::Int, kit::Bool)>(&AudioEngine::setLoop)),
    staticFunction("getDefaultProfile", form<kit::Ptr<AudioProfile>()>(&AudioEngine::getDefaultProfile)),
    staticFunction("setFinishCallback", form<kit::Void(kit::Int, FinishFunction)>(&setFinishCallback)),
    KIT_HAND_WRITTEN_STATIC("getProfile", js_audioengine_AudioEngine_getProfile),
    staticFunction("getPlayingAudioCount", form<kit::Int()>(&AudioEngine::getPlayingAudioCount)));

} // namespace

bool registerAudioEngineBindings(se::Object* global) {
    return kit::registerModule(global, "jsb",
                               {kit::registerClass<audioProfileClass>, kit::registerClass<audioEngineClass>});
}
