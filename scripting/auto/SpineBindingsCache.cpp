/*
 * Describes three script classes, a cached skeleton animation, the skeleton data manager and the
 * skeleton cache manager, as compile-time tables that the register functions at the end hand to
 * the kit. Entries go straight to a native method, through a small lambda where an overload or
 * argument has to be settled, or through a hand-written function where a script function becomes a
 * native callback. Shared state covers two lifetimes: destroy callbacks queued during garbage
 * collection, and the cache manager script last fetched, which must be detached from its script
 * object before it is deleted.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/auto/SpineListenerBridge.h"
#include "scripting/kit/CleanupTask.h"
#include "scripting/kit/Kit.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/SkeletonCache.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "spine-runtime/Animation.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

using namespace kestrel::spinebinding::describe;
using Cached = spine::SkeletonCacheAnimation;
using Listener = Cached::AnimationListener;

// The listener functions differ only in the native setter given to the shared setListener
// template, which does the conversion from the script call.
bool js_spine_SkeletonCacheAnimation_setStartListener(kit::Call& c) {
    return kestrel::spinebinding::setListener<Cached, const Listener&, &Cached::setStartListener>(c);
}
bool js_spine_SkeletonCacheAnimation_setEndListener(kit::Call& c) {
    return kestrel::spinebinding::setListener<Cached, const Listener&, &Cached::setEndListener>(c);
}
bool js_spine_SkeletonCacheAnimation_setCompleteListener(kit::Call& c) {
    return kestrel::spinebinding::setListener<Cached, const Listener&, &Cached::setCompleteListener>(c);
}

// Forms under one name are alternatives told apart by their arguments: addAnimation("run", true)
// takes the lambda, while addAnimation("run", true, 0.5) needs the three-argument form. The unary
// plus turns a captureless lambda into a plain function pointer, so an entry here cannot capture
// anything.
constexpr auto skeletonCacheAnimationClass = kit::boundClass<Cached>(
    "SkeletonCacheAnimation", "js_spine_SkeletonCacheAnimation_",
    kit::constructor<kit::String, kit::Bool>(),
    function("addAnimation", form<kit::Void(Name, kit::Bool)>(+[](Cached* c, const std::string& name, bool loop) {
                 // A member function pointer carries no default arguments, so the short form has
                 // to pass the 0 itself.
                 c->addAnimation(name, loop, 0);
             }),
             form<kit::Void(Name, kit::Bool, kit::Float)>(&Cached::addAnimation)),
    function("beginSchedule", form<None>(&Cached::beginSchedule)),
    function("bindNodeProxy", form<kit::Void(kit::Ptr<kestrel::renderer::NodeProxy>)>(&Cached::bindNodeProxy)),
    function("findAnimation", form<SpinePtr<spine::Animation>(Name)>(&Cached::findAnimation)),
    function("findBone", form<SpinePtr<spine::Bone>(Name)>(&Cached::findBone)),
    function("findSlot", form<SpinePtr<spine::Slot>(Name)>(&Cached::findSlot)),
    function("getAttachment", form<SpinePtr<spine::Attachment>(Name, Name)>(&Cached::getAttachment)),
    function("getSkeleton", form<SpinePtr<spine::Skeleton>()>(&Cached::getSkeleton)),
    function("getTimeScale", form<kit::Float()>(&Cached::getTimeScale)),
    function("isOpacityModifyRGB", form<kit::Bool()>(&Cached::isOpacityModifyRGB)),
    function("onDisable", form<None>(&Cached::onDisable)),
    function("onEnable", form<None>(&Cached::onEnable)),
    function("paused", form<Flag>(&Cached::paused)),
    function("setAnimation", form<kit::Void(Name, kit::Bool)>(&Cached::setAnimation)),
    function("setAttachUtil", form<kit::Void(kit::Ptr<spine::AttachUtilBase>)>(&Cached::setAttachUtil)),
    // Overloads of the native (the name as C string or as text); the C-string
    // form, tried first, always applies.
    function("setAttachment",
             form<kit::Bool(Name, Name)>(+[](Cached* c, const std::string& slot, const std::string& name) {
                 // c_str() selects the C-string overload; the pointer is good only as long as the
                 // string behind name is neither changed nor destroyed.
                 return c->setAttachment(slot, name.c_str());
             }),
             form<kit::Bool(Name, Name)>(+[](Cached* c, const std::string& slot, const std::string& name) {
                 return c->setAttachment(slot, name);
             })),
    function("setBatchEnabled", form<Flag>(&Cached::setBatchEnabled)),
    function("setBonesToSetupPose", form<None>(&Cached::setBonesToSetupPose)),
    function("setColor", form<kit::Void(kit::Color4B)>(&Cached::setColor)),
    KIT_HAND_WRITTEN("setCompleteListener", js_spine_SkeletonCacheAnimation_setCompleteListener),
    function("setEffect", form<kit::Void(kit::Ptr<kestrel::renderer::Effect>)>(&Cached::setEffect)),
    KIT_HAND_WRITTEN("setEndListener", js_spine_SkeletonCacheAnimation_setEndListener),
    function("setOpacityModifyRGB", form<Flag>(&Cached::setOpacityModifyRGB)),
    function("setSkin", form<kit::Void(Name)>(+[](Cached* c, const std::string& skin) { c->setSkin(skin.c_str()); }),
             form<kit::Void(Name)>(+[](Cached* c, const std::string& skin) { c->setSkin(skin); })),
    function("setSlotsToSetupPose", form<None>(&Cached::setSlotsToSetupPose)),
    KIT_HAND_WRITTEN("setStartListener", js_spine_SkeletonCacheAnimation_setStartListener),
    function("setTimeScale", form<kit::Void(kit::Float)>(&Cached::setTimeScale)),
    function("setToSetupPose", form<None>(&Cached::setToSetupPose)),
    function("setUseTint", form<Flag>(&Cached::setUseTint)),
    function("stopSchedule", form<None>(&Cached::stopSchedule)),
    function("update", form<kit::Void(kit::Float)>(+[](Cached* c, float dt) { c->update(dt); })),
    function("updateAllAnimationCache", form<None>(&Cached::updateAllAnimationCache)),
    function("updateAnimationCache", form<kit::Void(Name)>(&Cached::updateAnimationCache)));

using DataMgr = spine::SkeletonDataMgr;
using kestrel::spinebinding::ListenerBridge;

// Destroy callbacks that a collection raised (a renderer's finalizer gave the
// data back), waiting for the end of the frame: no script may run inside the
// collector. A clean-up drops the ones still waiting with the script world.
std::unordered_map<uint64_t, std::pair<ListenerBridge, int32_t>>& waitingDestroyCalls() {
    // Built on first use, so it does not depend on the order in which globals are initialised. The
    // key is the id drawn from nextDestroyCall.
    static std::unordered_map<uint64_t, std::pair<ListenerBridge, int32_t>> waiting;
    return waiting;
}
// Incremented before use, so the first id is 1. A clean-up does not reset it: if call 3 is
// dropped, the next one is 4, and the old frame-end task for 3 cannot pick up a newer entry.
uint64_t nextDestroyCall = 0;
// True from the moment the clean-up hook is added until it runs. The hook resets it, so the first
// call deferred after a clean-up adds a hook again.
bool dropHookAdded = false;

// The callable stored in the data manager. Each time it is raised it does one of three things:
// drops the call, runs the script function at once, or queues it for the end of the frame.
struct DeferredDestroyCallback {
    ListenerBridge bridge;
    void operator()(int32_t textureIndex) const {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // Tested first, so that with no usable script world the call is neither run nor queued.
        if (!engine->isValid() || engine->isInCleanup()) return;
        if (!engine->isCollectingGarbage()) {
            bridge(textureIndex);
            return;
        }
        // Reached only while the collector runs. The map holds its own copy of the bridge and the
        // task gets just the id, so clearing the map lets go of these copies even while tasks are
        // still scheduled.
        const uint64_t id = ++nextDestroyCall;
        waitingDestroyCalls().emplace(id, std::make_pair(bridge, textureIndex));
        if (!dropHookAdded) {
            dropHookAdded = true;
            // One hook serves the whole map, however many calls are waiting.
            engine->addBeforeCleanupHook([] {
                dropHookAdded = false;
                waitingDestroyCalls().clear();
            });
        }
        // Captures the id by value and not this, since the functor may have been replaced or
        // destroyed by the time the frame ends.
        CleanupTask::scheduleAtFrameEnd([id] {
            auto found = waitingDestroyCalls().find(id);
            if (found == waitingDestroyCalls().end()) return;  // dropped by a clean-up
            // Taken out and erased before the call, because the script function may cause further
            // destroy callbacks that change the map, and a later erase through the old iterator
            // could then be invalid.
            const std::pair<ListenerBridge, int32_t> call = std::move(found->second);
            waitingDestroyCalls().erase(found);
            call.first(call.second);
        });
    }
};

// Replaces the manager's destroy callback with one that wraps the script function. A missing
// native or a wrong argument count returns false and leaves the present callback in place.
bool js_spine_SkeletonDataMgr_setDestroyCallback(kit::Call& call) {
    auto* self = static_cast<DataMgr*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    const ListenerBridge bridge = kestrel::spinebinding::makeBridge(call, call.args()[0]);
    // If the bridge holds no function object, an empty DestroyCallback is set, which removes the
    // earlier one. Both branches name the type because the conditional needs a common one.
    self->setDestroyCallback(bridge.function.isObject() ? DataMgr::DestroyCallback(DeferredDestroyCallback{bridge})
                                                        : DataMgr::DestroyCallback());
    return true;
}

constexpr auto skeletonDataMgrClass = kit::boundClass<DataMgr>(
    "SkeletonDataMgr", "js_spine_SkeletonDataMgr_",
    kit::constructor<>(),
    KIT_HAND_WRITTEN("setDestroyCallback", js_spine_SkeletonDataMgr_setDestroyCallback),
    staticFunction("getInstance", form<SpinePtr<DataMgr>()>(&DataMgr::getInstance)));

using CacheMgr = spine::SkeletonCacheMgr;

// The manager script last reached: its object is detached when the manager is
// deleted, so a kept object reports a missing native instead of using it.
CacheMgr* scriptCacheMgr = nullptr;

// Records the pointer on every fetch, so after a destroy the next getInstance from script starts
// tracking the new manager.
CacheMgr* cacheMgrInstance() { return scriptCacheMgr = CacheMgr::getInstance(); }

// Shared by script's destroyInstance and the native destroySpineCacheManager. The order matters:
// the script object is looked up by the manager's address and detached while the manager still
// exists, then the pointer is forgotten, and only then is the instance destroyed.
void destroyCacheMgr() {
    // Nothing is detached if script never fetched the manager or if the object map is already
    // gone; the instance is destroyed in either case.
    if (scriptCacheMgr && se::NativePtrToSeObjectMap::exists()) {
        auto found = se::NativePtrToSeObjectMap::find(scriptCacheMgr);
        if (found != se::NativePtrToSeObjectMap::end()) found->second->clearPrivateData(true);
    }
    scriptCacheMgr = nullptr;
    CacheMgr::destroyInstance();
}

// No finalizer: script never makes a cache manager, and the singleton's own
// destroyInstance is the only way one goes. The shared cache has no script
// class of its own: it reaches script as the skeleton animation it is.
constexpr auto skeletonCacheMgrClass = kit::boundClass<CacheMgr>(
    "SkeletonCacheMgr", "js_spine_SkeletonCacheMgr_",
    function("removeSkeletonCache", form<kit::Void(Name)>(&CacheMgr::removeSkeletonCache)),
    function("buildSkeletonCache", form<SpinePtr<spine::SkeletonAnimation>(Name)>(
                                       +[](CacheMgr* m, const std::string& uuid) -> spine::SkeletonAnimation* {
                                           // The lambda's declared return type converts the shared
                                           // cache to its SkeletonAnimation base, which is the
                                           // type SpinePtr is then given.
                                           return m->buildSkeletonCache(uuid);
                                       })),
    staticFunction("destroyInstance", form<None>(&destroyCacheMgr)),
    staticFunction("getInstance", form<SpinePtr<CacheMgr>()>(&cacheMgrInstance)));

} // namespace

// Gives native code outside this unit access to the same teardown, since destroyCacheMgr has
// internal linkage.
void destroySpineCacheManager() { destroyCacheMgr(); }

bool registerSpineSkeletonCacheAnimationClass(se::Object* ns) {
    return kit::registerClass<skeletonCacheAnimationClass>(ns);
}
bool registerSpineSkeletonDataMgrClass(se::Object* ns) { return kit::registerClass<skeletonDataMgrClass>(ns); }
bool registerSpineSkeletonCacheMgrClass(se::Object* ns) { return kit::registerClass<skeletonCacheMgrClass>(ns); }
