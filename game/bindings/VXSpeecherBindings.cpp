/*
 * Makes VXSpeecher usable from script by listing its members with their argument and result types,
 * then registering that list as a class. SpeakStart and speak are separate entries with the same
 * signature: a string, a flag and three integers, giving back an integer. stop and isSpeaking take
 * an integer, while getPlaying and getId take nothing and so suit polling.
 */
#include "game/bindings/VXSpeecherBindings.h"

#include "game/speech/VXSpeecher.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"

using kestrel::VXSpeecher;

KIT_BOUND_NAMES(VXSpeecher, VXSpeecher);

namespace {

using kit::form;
using kit::function;
using kit::staticFunction;

// Objects made by the script constructor are the script's own and deleted by
// the finalizer; the singleton's object never deletes it.
constexpr auto vxSpeecherClass = kit::boundClass<VXSpeecher>(
    "VXSpeecher", "js_VXSpeecher_VXSpeecher_",
    kit::constructor<>(),
    function("SpeakStart",
             form<kit::Int(kit::String, kit::Bool, kit::Int, kit::Int, kit::Int)>(&VXSpeecher::SpeakStart)),
    function("speak", form<kit::Int(kit::String, kit::Bool, kit::Int, kit::Int, kit::Int)>(&VXSpeecher::speak)),
    function("stop", form<kit::Void(kit::Int)>(&VXSpeecher::stop)),
    function("isSpeaking", form<kit::Bool(kit::Int)>(&VXSpeecher::isSpeaking)),
    function("getPlaying", form<kit::Bool()>(&VXSpeecher::getPlaying)),
    function("getId", form<kit::Int()>(&VXSpeecher::getId)),
    function("setPosition", form<kit::Void(kit::Int, kit::Float, kit::Float, kit::Float)>(&VXSpeecher::setPosition)),
    function("setSpeecher", form<kit::Void(kit::Int)>(&VXSpeecher::setSpeecher)),
    function("getSpeecher", form<kit::Int()>(&VXSpeecher::getSpeecher)),
    function("setVolume", form<kit::Void(kit::Int)>(&VXSpeecher::setVolume)),
    function("getVolume", form<kit::Int()>(&VXSpeecher::getVolume)),
    function("setPitch", form<kit::Void(kit::Int)>(&VXSpeecher::setPitch)),
    function("getPitch", form<kit::Int()>(&VXSpeecher::getPitch)),
    function("setSpeed", form<kit::Void(kit::Int)>(&VXSpeecher::setSpeed)),
    function("getSpeed", form<kit::Int()>(&VXSpeecher::getSpeed)),
    staticFunction("getInstance", form<kit::Ptr<VXSpeecher>()>(&VXSpeecher::getInstance)),
    staticFunction("destroy", form<kit::Void()>(&kit::destroySingleton<VXSpeecher>)));

} // namespace

// Has to run before script first uses cc.VXSpeecher, because the class does not exist on the
// global object until then. The quoted names in the description are the script's interface,
// capitals included, so renaming a C++ member must leave them as they are.
bool registerVXSpeecherBindings(se::Object* global) {
    return kit::registerModule(global, "cc", {kit::registerClass<vxSpeecherClass>});
}
