/*
 * Publishes the sound engine to script as one class whose calls are converted by the listed types
 * and passed to VXWwiseEngine. Nearly the whole list points straight at engine members;
 * SetBasePath goes to a local function instead, so old and new ways of setting paths can be called
 * alike. Script normally takes the shared engine from getInstance and ends it with destroy, while
 * getGameObjectId is static and can be asked without an engine object.
 */
#include "game/bindings/VXWwiseEngineBindings.h"

#include <string>

#include "game/gameaudio/VXWwiseEngine.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"

using kestrel::VXWwiseEngine;

// Pairs with KIT_DECLARE_BOUND_NAMES in the header and therefore stays outside the unnamed
// namespace, where other source files can link to what it defines.
KIT_BOUND_NAMES(VXWwiseEngine, VXWwiseEngine);

namespace {

using kit::Float;
using kit::form;
using kit::function;
using kit::Int;
using kit::staticFunction;
using kit::String;
using kit::Uint;
using kit::Void;

// Script sets base paths with addBasePath or init; this member checks and
// converts its argument and leaves the engine alone.
void ignoreBasePath(VXWwiseEngine*, const std::string&) {}

// Objects made by the script constructor have their own file access and are
// deleted by the finalizer; the singleton's object never deletes it.
constexpr auto vxWwiseEngineClass = kit::boundClass<VXWwiseEngine>(
    "VXWwiseEngine", "js_VXWwiseEngine_VXWwiseEngine_",
    kit::constructor<>(),
    function("UnregisterAllGameObj", form<Void()>(&VXWwiseEngine::UnregisterAllGameObj)),
    function("GetIDFromString", form<Int(String)>(&VXWwiseEngine::GetIDFromString)),
    function("stopGameObjectAll", form<Void(Uint)>(&VXWwiseEngine::stopGameObjectAll)),
    function("registerGameObject", form<Void(Uint, String)>(&VXWwiseEngine::registerGameObject)),
    function("loadBank", form<Int(String)>(&VXWwiseEngine::loadBank)),
    function("setGameObjectPosition", form<Void(Uint, Float, Float, Float)>(&VXWwiseEngine::setGameObjectPosition)),
    function("loadFilePackage", form<Uint(String)>(&VXWwiseEngine::loadFilePackage)),
    function("unloadBank", form<Void(String)>(&VXWwiseEngine::unloadBank)),
    function("resumeAll", form<Void()>(&VXWwiseEngine::resumeAll)),
    function("SetGameObjectOutputBusVolume",
             form<Void(Uint, Uint, Float)>(&VXWwiseEngine::SetGameObjectOutputBusVolume)),
    function("setState", form<Int(String, String)>(&VXWwiseEngine::setState)),
    function("setDefaultListener", form<Void(Int)>(&VXWwiseEngine::setDefaultListener)),
    function("getSourcePosition", form<Int(Int)>(&VXWwiseEngine::getSourcePosition)),
    function("stopEvent", form<Void(Uint, Uint)>(&VXWwiseEngine::stopEvent)),
    function("init", form<kit::Bool(String)>(&VXWwiseEngine::init)),
    function("uninit", form<Void()>(&VXWwiseEngine::uninit)),
    function("pauseAll", form<Void()>(&VXWwiseEngine::pauseAll)),
    function("addBasePath", form<Void(String)>(&VXWwiseEngine::addBasePath)),
    function("SetRTPCValue", form<Int(String, Uint, Uint)>(&VXWwiseEngine::SetRTPCValue)),
    function("unloadFilePackage", form<Void(Uint)>(&VXWwiseEngine::unloadFilePackage)),
    function("SetObjectObstructionAndOcclusion",
             form<Void(Uint, Uint, Float, Float)>(&VXWwiseEngine::SetObjectObstructionAndOcclusion)),
    function("setListenerPosition", form<Void(Float, Float, Float, Float, Float, Float, Float, Float, Float)>(
                                        &VXWwiseEngine::setListenerPosition)),
    function("update", form<Void()>(&VXWwiseEngine::update)),
    function("setIDListenerPosition",
             form<Void(Float, Float, Float, Uint, Float, Float, Float, Float, Float, Float)>(
                 &VXWwiseEngine::setIDListenerPosition)),
    function("unloadFilePackageAll", form<Void()>(&VXWwiseEngine::unloadFilePackageAll)),
    function("SetCurrentLanguage", form<Void(String)>(&VXWwiseEngine::SetCurrentLanguage)),
    function("setSwitch", form<Int(String, String, Uint)>(&VXWwiseEngine::setSwitch)),
    function("setGameObjectVolume", form<Void(Uint, Uint, Uint)>(&VXWwiseEngine::setGameObjectVolume)),
    function("postEventFun", form<Int(String, Uint, Uint)>(&VXWwiseEngine::postEventFun)),
    function("SetBasePath", form<Void(String)>(&ignoreBasePath)),
    function("ExecuteActionOnEvent",
             form<Int(String, Uint, Uint, Uint, Uint)>(&VXWwiseEngine::ExecuteActionOnEvent)),
    function("unregisterGameObject", form<Void(Uint)>(&VXWwiseEngine::unregisterGameObject)),
    function("wwisePostTrigger", form<Int(String, Uint)>(&VXWwiseEngine::wwisePostTrigger)),
    function("postEvent", form<Int(String, Uint)>(&VXWwiseEngine::postEvent)),
    staticFunction("destroy", form<Void()>(&kit::destroySingleton<VXWwiseEngine>)),
    staticFunction("getInstance", form<kit::Ptr<VXWwiseEngine>()>(&VXWwiseEngine::getInstance)),
    staticFunction("getGameObjectId", form<Uint()>(&VXWwiseEngine::getGameObjectId)));

} // namespace

// Script sees the quoted names exactly, and their capitals are mixed: postEvent and loadBank start
// small, SetRTPCValue and ExecuteActionOnEvent do not. Making them uniform would break scripts
// that call them. The class has to be registered before such a script runs.
bool registerVXWwiseEngineBindings(se::Object* global) {
    // The forms in the description must keep the order of the C++ parameters. setListenerPosition
    // takes nine floats, but setIDListenerPosition takes ten values with an unsigned one in fourth
    // place, after the first three floats. ignoreBasePath shows how a free function is bound as a
    // member: its first parameter is the object, and the form lists only the string that script
    // passes.
    return kit::registerModule(global, "cc", {kit::registerClass<vxWwiseEngineClass>});
}
