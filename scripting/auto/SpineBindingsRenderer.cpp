/*
 * Exposes the Spine renderer and its animated subclass to script. Most entries pair a script name
 * with a native method and a form that converts arguments and result, while the listener setters
 * and getDebugData work on the raw call instead. A listener call goes from a named wrapper to a
 * template, which turns the script function into a native listener through a bridge and passes it
 * to the setter. The animation description inherits the renderer's, so its script objects also
 * have the renderer's functions. Two functions at the end register the descriptions on a namespace
 * object.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/auto/SpineListenerBridge.h"
#include "scripting/kit/Kit.h"
#include "middleware/TypedArray.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/SkeletonAnimation.h"
#include "spine-integration/SkeletonRenderer.h"
#include "spine-integration/VertexEffectDelegate.h"
#include "spine-runtime/AnimationState.h"
#include "spine-runtime/Atlas.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Slot.h"

using spine::SkeletonAnimation;
using spine::SkeletonRenderer;

namespace {

using namespace kestrel::spinebinding::describe;
using Renderer = SkeletonRenderer;
using Animation = SkeletonAnimation;
using Entry = SpinePtr<spine::TrackEntry>;

using kestrel::spinebinding::ListenerBridge;
using kestrel::spinebinding::makeBridge;
using kestrel::spinebinding::toListener;

// Narrows the shared setListener template to SkeletonAnimation and to setters taking a const
// Listener&. The setter is a template argument, so each instance is bound to one native method at
// compile time and a listener type that doesn't match its setter fails to compile.
template <typename Listener, void (Animation::*Setter)(const Listener&)>
bool setListener(kit::Call& call) {
    return kestrel::spinebinding::setListener<Animation, const Listener&, Setter>(call);
}

// The entry must be a live TrackEntry object: a null entry has no listener
// set to store the function in, and is refused.
template <typename Listener, void (Animation::*Setter)(spine::TrackEntry*, const Listener&)>
bool setTrackListener(kit::Call& call) {
    // The cast does no run-time type check: it relies on the wrapper being bound only to
    // SkeletonAnimation, as skeletonAnimationClass does. A script object with no native behind it
    // gives null here and is reported before any argument is looked at.
    auto* self = static_cast<Animation*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    // Has to come before args()[0] and args()[1] are read, since both indexes exist only when two
    // arguments were passed.
    if (!call.hasArgumentCount(2)) return false;
    spine::TrackEntry* entry = nullptr;
    // Folds two failures into one flag: a value that is no TrackEntry, and one that converts but
    // leaves the pointer null. Testing the result of fromScript alone would let the second through
    // to the setter.
    const bool converted = Entry::fromScript(call.args()[0], &entry) && entry;
    // The bridge is built from the second argument before the entry is judged, so makeBridge also
    // runs for a call that is then refused. The native listener is made from it only once the
    // entry has been accepted.
    const ListenerBridge bridge = makeBridge(call, call.args()[1]);
    // Reports and returns before the setter runs, so a refused call leaves the listeners of the
    // animation and its entries as they were.
    if (!converted) {
        call.reportArgumentError();
        return false;
    }
    (self->*Setter)(entry, toListener<Listener>(bridge));
    return true;
}

// These wrappers give each template instance a plain name that KIT_HAND_WRITTEN can bind. To add a
// listener kind, write a wrapper here and an entry in skeletonAnimationClass; the listener type
// and the setter must belong together.
bool js_spine_SkeletonAnimation_setStartListener(kit::Call& c) { return setListener<spine::StartListener, &Animation::setStartListener>(c); }
bool js_spine_SkeletonAnimation_setInterruptListener(kit::Call& c) { return setListener<spine::InterruptListener, &Animation::setInterruptListener>(c); }
bool js_spine_SkeletonAnimation_setEndListener(kit::Call& c) { return setListener<spine::EndListener, &Animation::setEndListener>(c); }
bool js_spine_SkeletonAnimation_setDisposeListener(kit::Call& c) { return setListener<spine::DisposeListener, &Animation::setDisposeListener>(c); }
bool js_spine_SkeletonAnimation_setCompleteListener(kit::Call& c) { return setListener<spine::CompleteListener, &Animation::setCompleteListener>(c); }
bool js_spine_SkeletonAnimation_setEventListener(kit::Call& c) { return setListener<spine::EventListener, &Animation::setEventListener>(c); }
// The track variants take two script arguments, the entry first and the function second, as in
// setTrackEndListener(entry, fn). The listener goes to that one entry, not to the whole animation.
bool js_spine_SkeletonAnimation_setTrackStartListener(kit::Call& c) { return setTrackListener<spine::StartListener, &Animation::setTrackStartListener>(c); }
bool js_spine_SkeletonAnimation_setTrackInterruptListener(kit::Call& c) { return setTrackListener<spine::InterruptListener, &Animation::setTrackInterruptListener>(c); }
bool js_spine_SkeletonAnimation_setTrackEndListener(kit::Call& c) { return setTrackListener<spine::EndListener, &Animation::setTrackEndListener>(c); }
bool js_spine_SkeletonAnimation_setTrackDisposeListener(kit::Call& c) { return setTrackListener<spine::DisposeListener, &Animation::setTrackDisposeListener>(c); }
bool js_spine_SkeletonAnimation_setTrackCompleteListener(kit::Call& c) { return setTrackListener<spine::CompleteListener, &Animation::setTrackCompleteListener>(c); }
bool js_spine_SkeletonAnimation_setTrackEventListener(kit::Call& c) { return setTrackListener<spine::EventListener, &Animation::setTrackEventListener>(c); }

// The typed array of the renderer's debug buffer, or Null before debug drawing
// made one. Views are made from script typed arrays, whose object is the
// view's owner.
bool js_spine_SkeletonRenderer_getDebugData(kit::Call& call) {
    // Script objects of SkeletonAnimation inherit this function, so the native may be of the
    // derived class. The static_cast checks nothing at run time.
    auto* self = static_cast<Renderer*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(0)) return false;
    kestrel::middleware::IOTypedArray* buffer = self->getDebugData();
    // Null covers two cases: there is no buffer, or the buffer's typed array has no owner. Script
    // sees the same null for both.
    const void* owner = buffer ? buffer->getTypeArray().owner : nullptr;
    // The view keeps its owner as an untyped const pointer, so both casts are needed to get the
    // script object back. They hold only while the owner really is an se::Object; a view made from
    // other memory must not reach this line. Script receives the existing array object, not a copy
    // of its contents.
    if (owner) call.rval().setObject(static_cast<se::Object*>(const_cast<void*>(owner)));
    else call.rval().setNull();
    return true;
}

// Track indices reach the state as unsigned indices: a negative one is refused.
struct Track {
    using Native = int32_t;
    // Zero is the lowest index accepted. The value is written to out before the sign is tested, so
    // for -1 out holds -1 while the result is false; callers must go by the result. Let through,
    // -1 would wrap to the largest unsigned index.
    static bool fromScript(const se::Value& value, int32_t* out) { return seval_to_int32(value, out) && *out >= 0; }
    static int32_t& pass(int32_t& value) { return value; }
};

using FileForm = kit::Void(Name, Name);
using ScaledFileForm = kit::Void(Name, Name, kit::Float);
using SkeletonArg = SpinePtr<spine::Skeleton>;
using AtlasArg = SpinePtr<spine::Atlas>;

// The renderer's forms by count, in the order they are tried: a skeleton with
// up to three ownership flags, or a skeleton data file with an atlas object or
// an atlas file and a scale.
constexpr auto rendererConstructors =
    kit::constructors<std::tuple<>, std::tuple<SkeletonArg>, std::tuple<SkeletonArg, kit::Bool>,
                      std::tuple<Name, AtlasArg>, std::tuple<Name, Name>,
                      std::tuple<SkeletonArg, kit::Bool, kit::Bool>, std::tuple<Name, AtlasArg, kit::Float>,
                      std::tuple<Name, Name, kit::Float>, std::tuple<SkeletonArg, kit::Bool, kit::Bool, kit::Bool>>();

// The order of rendererConstructors matters where counts are equal. With two arguments, (skeleton,
// flag) is tried first, then (file, atlas object), then (file, atlas file). A Name accepts
// anything that converts to text, so placing (Name, Name) earlier would take an atlas object as a
// file name. The three-argument forms keep the same order. In the list below, a lambda with a
// leading plus becomes a plain function pointer whose first parameter is the object; it picks one
// native overload or leaves out trailing arguments.
constexpr auto skeletonRendererClass = kit::boundClass<Renderer>(
    "Skeleton", "js_spine_SkeletonRenderer_",
    rendererConstructors,
    function("beginSchedule", form<None>(+[](Renderer* r) { r->beginSchedule(); })),
    function("bindNodeProxy", form<kit::Void(kit::Ptr<kestrel::renderer::NodeProxy>)>(&Renderer::bindNodeProxy)),
    function("findBone", form<SpinePtr<spine::Bone>(Name)>(&Renderer::findBone)),
    function("findSlot", form<SpinePtr<spine::Slot>(Name)>(&Renderer::findSlot)),
    function("getAttachment", form<SpinePtr<spine::Attachment>(Name, Name)>(&Renderer::getAttachment)),
    KIT_HAND_WRITTEN("getDebugData", js_spine_SkeletonRenderer_getDebugData),
    function("getBoundingBox", form<kit::Rect()>(+[](Renderer* r) { return r->getBoundingBox(); })),
    function("getSkeleton", form<SpinePtr<spine::Skeleton>()>(&Renderer::getSkeleton)),
    function("getTimeScale", form<kit::Float()>(&Renderer::getTimeScale)),
    // Overloads of the native (an atlas file or an atlas object): the file
    // forms are the ones script reaches, at two arguments or three.
    function("initWithBinaryFile",
             form<FileForm>(+[](Renderer* r, const std::string& file, const std::string& atlas) {
                 // Two arguments reach this form, which passes no scale and leaves it to the
                 // native. A call such as initWithBinaryFile(file, atlas, 0.5) goes to the next
                 // form, which hands 0.5 on.
                 r->initWithBinaryFile(file, atlas);
             }),
             form<ScaledFileForm>(+[](Renderer* r, const std::string& file, const std::string& atlas, float scale) {
                 r->initWithBinaryFile(file, atlas, scale);
             })),
    function("initWithJsonFile",
             form<FileForm>(+[](Renderer* r, const std::string& file, const std::string& atlas) {
                 // Mirrors the binary pair above: the argument count alone decides whether a scale
                 // is passed.
                 r->initWithJsonFile(file, atlas);
             }),
             form<ScaledFileForm>(+[](Renderer* r, const std::string& file, const std::string& atlas, float scale) {
                 r->initWithJsonFile(file, atlas, scale);
             })),
    function("initWithSkeleton",
             form<kit::Void(kestrel::spinebinding::RequiredPtr<spine::Skeleton>, kit::Bool, kit::Bool, kit::Bool)>(
                 &Renderer::initWithSkeleton).withDefaults(false, false, false)),
    function("initWithUUID", form<kit::Void(Name)>(&Renderer::initWithUUID)),
    function("initialize", form<None>(+[](Renderer* r) { r->initialize(); })),
    function("isOpacityModifyRGB", form<kit::Bool()>(&Renderer::isOpacityModifyRGB)),
    function("onDisable", form<None>(&Renderer::onDisable)),
    function("onEnable", form<None>(&Renderer::onEnable)),
    function("paused", form<Flag>(&Renderer::paused)),
    function("render", form<kit::Void(kit::Float)>(+[](Renderer* r, float dt) { r->render(dt); })),
    function("setAttachUtil", form<kit::Void(kit::Ptr<spine::AttachUtilBase>)>(&Renderer::setAttachUtil)),
    // Overloads of the native (the name as C string or as text); text never
    // fails to convert, so the C-string form, tried first, is the one called.
    function("setAttachment",
             form<kit::Bool(Name, Name)>(+[](Renderer* r, const std::string& slot, const std::string& name) {
                 // The C string points into the converted text, so it is valid only as long as
                 // that string lives, and it ends at the first zero character. The setSkin entry
                 // below has the same pair of forms. The native's result goes back to script as a
                 // boolean.
                 return r->setAttachment(slot, name.c_str());
             }),
             form<kit::Bool(Name, Name)>(+[](Renderer* r, const std::string& slot, const std::string& name) {
                 return r->setAttachment(slot, name);
             })),
    function("setBatchEnabled", form<Flag>(&Renderer::setBatchEnabled)),
    function("setBonesToSetupPose", form<None>(&Renderer::setBonesToSetupPose)),
    function("setColor", form<kit::Void(kit::Color4B)>(&Renderer::setColor)),
    function("setDebugBonesEnabled", form<Flag>(&Renderer::setDebugBonesEnabled)),
    function("setDebugMeshEnabled", form<Flag>(&Renderer::setDebugMeshEnabled)),
    function("setDebugSlotsEnabled", form<Flag>(&Renderer::setDebugSlotsEnabled)),
    function("setEffect", form<kit::Void(kit::Ptr<kestrel::renderer::Effect>)>(&Renderer::setEffect)),
    function("setOpacityModifyRGB", form<Flag>(&Renderer::setOpacityModifyRGB)),
    function("setSkin", form<kit::Void(Name)>(+[](Renderer* r, const std::string& skin) { r->setSkin(skin.c_str()); }),
             form<kit::Void(Name)>(+[](Renderer* r, const std::string& skin) { r->setSkin(skin); })),
    function("setSlotsRange", form<kit::Void(kit::Int, kit::Int)>(&Renderer::setSlotsRange)),
    function("setSlotsToSetupPose", form<None>(&Renderer::setSlotsToSetupPose)),
    function("setTimeScale", form<kit::Void(kit::Float)>(&Renderer::setTimeScale)),
    function("setToSetupPose", form<None>(&Renderer::setToSetupPose)),
    function("setUseTint", form<Flag>(&Renderer::setUseTint)),
    function("setVertexEffectDelegate",
             form<kit::Void(kit::Ptr<spine::VertexEffectDelegate>)>(&Renderer::setVertexEffectDelegate)),
    function("stopSchedule", form<None>(+[](Renderer* r) { r->stopSchedule(); })),
    function("update", form<kit::Void(kit::Float)>(+[](Renderer* r, float dt) { r->update(dt); })),
    function("updateWorldTransform", form<None>(&Renderer::updateWorldTransform)));

using EntryResult = SpinePtr<spine::TrackEntry>;

// Defaults fill the trailing arguments. addAnimation(0, name, true) therefore runs with a delay of
// 0, and getCurrent() or clearTrack() without arguments means track 0; setAnimation has no
// defaults and needs all three. Two script names differ from the wrappers bound to them:
// setCompleteListenerNative and setTrackCompleteListenerNative carry a suffix that the other
// listener setters lack. Script code depends on the quoted names, so renaming a C++ wrapper
// changes nothing for it, but changing the string does.
constexpr auto skeletonAnimationClass = kit::boundClass<Animation>(
    "SkeletonAnimation", "js_spine_SkeletonAnimation_",
    kit::inherits<Renderer>(),
    kit::constructor<>(),
    kit::ctorFunction(),
    kit::extendable("spine"),
    function("addAnimation", form<EntryResult(Track, Name, kit::Bool, kit::Float)>(&Animation::addAnimation)
                                 .withDefaults(0.0f)),
    function("addEmptyAnimation", form<EntryResult(Track, kit::Float, kit::Float)>(&Animation::addEmptyAnimation)
                                      .withDefaults(0.0f)),
    function("clearTrack", form<kit::Void(Track)>(&Animation::clearTrack).withDefaults(0)),
    function("clearTracks", form<None>(&Animation::clearTracks)),
    function("findAnimation", form<SpinePtr<spine::Animation>(Name)>(&Animation::findAnimation)),
    function("getCurrent", form<EntryResult(Track)>(&Animation::getCurrent).withDefaults(0)),
    function("getState", form<SpinePtr<spine::AnimationState>()>(&Animation::getState)),
    function("setAnimation", form<EntryResult(Track, Name, kit::Bool)>(&Animation::setAnimation)),
    function("setAnimationStateData",
             form<kit::Void(kestrel::spinebinding::RequiredPtr<spine::AnimationStateData>)>(&Animation::setAnimationStateData)),
    KIT_HAND_WRITTEN("setCompleteListenerNative", js_spine_SkeletonAnimation_setCompleteListener),
    KIT_HAND_WRITTEN("setDisposeListener", js_spine_SkeletonAnimation_setDisposeListener),
    function("setEmptyAnimation", form<EntryResult(Track, kit::Float)>(&Animation::setEmptyAnimation)),
    function("setEmptyAnimations", form<kit::Void(kit::Float)>(&Animation::setEmptyAnimations)),
    KIT_HAND_WRITTEN("setEndListener", js_spine_SkeletonAnimation_setEndListener),
    KIT_HAND_WRITTEN("setEventListener", js_spine_SkeletonAnimation_setEventListener),
    KIT_HAND_WRITTEN("setInterruptListener", js_spine_SkeletonAnimation_setInterruptListener),
    function("setMix", form<kit::Void(Name, Name, kit::Float)>(&Animation::setMix)),
    KIT_HAND_WRITTEN("setStartListener", js_spine_SkeletonAnimation_setStartListener),
    KIT_HAND_WRITTEN("setTrackCompleteListenerNative", js_spine_SkeletonAnimation_setTrackCompleteListener),
    KIT_HAND_WRITTEN("setTrackDisposeListener", js_spine_SkeletonAnimation_setTrackDisposeListener),
    KIT_HAND_WRITTEN("setTrackEndListener", js_spine_SkeletonAnimation_setTrackEndListener),
    KIT_HAND_WRITTEN("setTrackEventListener", js_spine_SkeletonAnimation_setTrackEventListener),
    KIT_HAND_WRITTEN("setTrackInterruptListener", js_spine_SkeletonAnimation_setTrackInterruptListener),
    KIT_HAND_WRITTEN("setTrackStartListener", js_spine_SkeletonAnimation_setTrackStartListener),
    staticFunction("create", form<kit::Created<Animation>()>(&Animation::create)),
    staticFunction("createWithBinaryFile",
                   form<kit::Ptr<Animation>(Name, Name)>(+[](const std::string& f, const std::string& a) {
                       // Static functions have no object, so unlike the renderer's lambdas this
                       // one starts directly with the script arguments. The short form again
                       // leaves the scale to the native.
                       return Animation::createWithBinaryFile(f, a);
                   }),
                   form<kit::Ptr<Animation>(Name, Name, kit::Float)>(+[](const std::string& f, const std::string& a,
                                                                         float s) {
                       return Animation::createWithBinaryFile(f, a, s);
                   })),
    staticFunction("createWithJsonFile",
                   form<kit::Ptr<Animation>(Name, Name)>(+[](const std::string& f, const std::string& a) {
                       return Animation::createWithJsonFile(f, a);
                   }),
                   form<kit::Ptr<Animation>(Name, Name, kit::Float)>(+[](const std::string& f, const std::string& a,
                                                                         float s) {
                       // Only a call with three arguments comes here, and its scale is passed on
                       // unchanged.
                       return Animation::createWithJsonFile(f, a, s);
                   })),
    staticFunction("setGlobalTimeScale", form<kit::Void(kit::Float)>(&Animation::setGlobalTimeScale)));

} // namespace

// The script class is called "Skeleton", though the native is SkeletonRenderer. The description of
// spine::Skeleton uses the same script name, so tell the two apart by their js_spine_ prefixes
// when tracing a binding.
bool registerSpineSkeletonRendererClass(se::Object* ns) { return kit::registerClass<skeletonRendererClass>(ns); }
bool registerSpineSkeletonAnimationClass(se::Object* ns) { return kit::registerClass<skeletonAnimationClass>(ns); }
