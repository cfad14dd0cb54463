/*
 * Builds compile-time descriptions of the Spine attachment helpers and vertex effects, then
 * registers each one on a script namespace object. A description pairs every script name with a
 * native method and a form, which states the result and argument kinds used to convert a call. The
 * register functions at the end hand one description each to the kit. The jitter and swirl effects
 * describe no constructor, so with these bindings script gets them from a delegate, which it can
 * construct itself.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "render/tree/NodeProxy.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/VertexEffectDelegate.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/VertexEffect.h"


namespace {

using namespace kestrel::spinebinding::describe;
using spine::AttachUtilBase;

// Holds what both attach utilities share. It describes no constructor: script creates one of the
// two derived classes below and reaches associateAttachedNode through inheritance.
constexpr auto attachUtilBaseClass = kit::boundClass<AttachUtilBase>(
    "AttachUtilBase", "js_spine_AttachUtilBase_",
    function("associateAttachedNode",
             form<kit::Void(SpinePtr<spine::Skeleton>, kit::Ptr<kestrel::renderer::NodeProxy>)>(
                 &AttachUtilBase::associateAttachedNode)));

// Adds only a constructor without arguments; its one script method comes from the base
// description.
constexpr auto realTimeAttachUtilClass = kit::boundClass<spine::RealTimeAttachUtil>(
    "RealTimeAttachUtil", "js_spine_RealTimeAttachUtil_", kit::inherits<AttachUtilBase>(), kit::constructor<>());

constexpr auto cacheModeAttachUtilClass = kit::boundClass<spine::CacheModeAttachUtil>(
    "CacheModeAttachUtil", "js_spine_CacheModeAttachUtil_", kit::inherits<AttachUtilBase>(), kit::constructor<>());

// Has neither methods nor a constructor. It gives the jitter and swirl descriptions a common base,
// and gives the delegate's getVertexEffect a class for its result.
constexpr auto vertexEffectClass = kit::boundClass<spine::VertexEffect>("VertexEffect", "js_spine_VertexEffect_");

using spine::JitterVertexEffect;
// SetNum is the form for a setter taking one number and Num() the form for its getter, so a
// property needs one entry of each to be readable and writable from script.
constexpr auto jitterVertexEffectClass = kit::boundClass<JitterVertexEffect>(
    "JitterVertexEffect", "js_spine_JitterVertexEffect_",
    kit::inherits<spine::VertexEffect>(),
    function("setJitterX", form<SetNum>(&JitterVertexEffect::setJitterX)),
    function("setJitterY", form<SetNum>(&JitterVertexEffect::setJitterY)),
    function("getJitterX", form<Num()>(&JitterVertexEffect::getJitterX)),
    function("getJitterY", form<Num()>(&JitterVertexEffect::getJitterY)));

using spine::SwirlVertexEffect;
constexpr auto swirlVertexEffectClass = kit::boundClass<SwirlVertexEffect>(
    "SwirlVertexEffect", "js_spine_SwirlVertexEffect_",
    kit::inherits<spine::VertexEffect>(),
    function("setRadius", form<SetNum>(&SwirlVertexEffect::setRadius)),
    function("getAngle", form<Num()>(&SwirlVertexEffect::getAngle)),
    function("getCenterY", form<Num()>(&SwirlVertexEffect::getCenterY)),
    function("getCenterX", form<Num()>(&SwirlVertexEffect::getCenterX)),
    function("setAngle", form<SetNum>(&SwirlVertexEffect::setAngle)),
    function("setWorldX", form<SetNum>(&SwirlVertexEffect::setWorldX)),
    function("setWorldY", form<SetNum>(&SwirlVertexEffect::setWorldY)),
    function("getWorldY", form<Num()>(&SwirlVertexEffect::getWorldY)),
    function("getWorldX", form<Num()>(&SwirlVertexEffect::getWorldX)),
    function("setCenterY", form<SetNum>(&SwirlVertexEffect::setCenterY)),
    function("setCenterX", form<SetNum>(&SwirlVertexEffect::setCenterX)),
    function("getRadius", form<Num()>(&SwirlVertexEffect::getRadius)));

using Delegate = spine::VertexEffectDelegate;
// The init functions return the effect itself, so script can go on to tune it, for example
// initJitter(2, 3) followed by setJitterX(5) on the result. Both swirl variants take a number and
// then an integer, in that order, and return the same class.
constexpr auto vertexEffectDelegateClass = kit::boundClass<Delegate>(
    "VertexEffectDelegate", "js_spine_VertexEffectDelegate_",
    kit::constructor<>(),
    function("getEffectType", form<kit::String()>(&Delegate::getEffectType)),
    function("initSwirlWithPowOut", form<SpinePtr<SwirlVertexEffect>(Num, kit::Int)>(&Delegate::initSwirlWithPowOut)),
    function("initSwirlWithPow", form<SpinePtr<SwirlVertexEffect>(Num, kit::Int)>(&Delegate::initSwirlWithPow)),
    function("initJitter", form<SpinePtr<JitterVertexEffect>(Num, Num)>(&Delegate::initJitter)),
    function("getSwirlVertexEffect", form<SpinePtr<SwirlVertexEffect>()>(&Delegate::getSwirlVertexEffect)),
    function("getVertexEffect", form<SpinePtr<spine::VertexEffect>()>(&Delegate::getVertexEffect)),
    function("getJitterVertexEffect", form<SpinePtr<JitterVertexEffect>()>(&Delegate::getJitterVertexEffect)),
    function("clear", form<kit::Void()>(&Delegate::clear)));

} // namespace

// The description is a template argument, so it has to remain a constexpr object. These functions
// stand outside the unnamed namespace so that other files can link to them.
bool registerSpineAttachUtilBaseClass(se::Object* ns) { return kit::registerClass<attachUtilBaseClass>(ns); }
bool registerSpineRealTimeAttachUtilClass(se::Object* ns) { return kit::registerClass<realTimeAttachUtilClass>(ns); }
bool registerSpineCacheModeAttachUtilClass(se::Object* ns) { return kit::registerClass<cacheModeAttachUtilClass>(ns); }
bool registerSpineVertexEffectClass(se::Object* ns) { return kit::registerClass<vertexEffectClass>(ns); }
bool registerSpineJitterVertexEffectClass(se::Object* ns) { return kit::registerClass<jitterVertexEffectClass>(ns); }
bool registerSpineSwirlVertexEffectClass(se::Object* ns) { return kit::registerClass<swirlVertexEffectClass>(ns); }
bool registerSpineVertexEffectDelegateClass(se::Object* ns) {
    return kit::registerClass<vertexEffectDelegateClass>(ns);
}
