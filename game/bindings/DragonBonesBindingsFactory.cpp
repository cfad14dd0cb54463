// Factories, attach utilities, armature displays and the cache manager.
#include "dragonbones-integration/ArmatureCache.h"
#include "dragonbones-integration/AttachUtil.h"
#include "dragonbones-integration/CCArmatureCacheDisplay.h"
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/CCTextureData.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/factory/BaseFactory.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "middleware/TypedArray.h"
#include "render/tree/NodeProxy.h"
#include "render/scene/Effect.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "game/bindings/DragonBonesBindings.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace {

using namespace kestrel::dragonbonesbinding::describe;
using namespace dragonBones;
using kestrel::Color4B;
using kestrel::renderer::EffectVariant;
using kestrel::renderer::NodeProxy;
using Names4 = Rooted<Armature>(Name, Name, Name, Name);

// A native callback handing each event to a script function, called with the
// display's script object as this. The function is tied to that object so it
// lives as long as the display's script object does.
std::function<void(EventObject*)> makeListener(kit::Call& call, const se::Value& function) {
    // A value that is not a function gives an empty std::function, and the display receives that
    // without an error being reported. The object test has to come first, because toObject applies
    // only to a value that holds an object.
    if (!function.isObject() || !function.toObject()->isFunction()) return {};
    se::Value owner;
    // Without a this object the owner stays undefined, and the listener later calls the function
    // with a null this.
    if (se::Object* self = call.thisObject()) {
        owner.setObject(self);
        self->registerNativeRef(function.toObject());
    }
    // Both values are captured by copy, because the listener runs long after this call has ended
    // and references to its locals or arguments would dangle by then.
    return [owner, function](EventObject* event) {
        // Drops an exception left over from earlier script code, so that the event does not start
        // with one pending.
        se::ScriptEngine::getInstance()->clearException();
        // Events arrive from native code, where no script call need have opened a handle scope. V8
        // needs one for the handles made below, and it frees them when the event has been handled.
        se::ScopedHandleScope scope;
        se::ValueList args;
        // The element must exist before the conversion below writes into it through its address.
        args.resize(1);
        kestrel::dragonbonesbinding::object_ptr_to_rooted_seval(event, &args[0]);
        se::Value result;
        // The function's own result is ignored. If the call fails, the exception is cleared so
        // that it does not spill over into whatever script runs next, and the native code that
        // raised the event carries on.
        if (!function.toObject()->call(args, owner.isObject() ? owner.toObject() : nullptr, &result))
            se::ScriptEngine::getInstance()->clearException();
    };
}

template <typename Display>
bool setEventCallback(kit::Call& call) {
    // Yields null once the script object has no native display behind it, for example after a
    // detach; the problem has then been reported already.
    auto* display = call.nativeThisOrReport<Display>();
    // The display is tested first, so the argument count is not looked at when there is no
    // display. Exactly one argument is expected.
    if (!display || !call.hasArgumentCount(1)) return false;
    // The call goes along with the function because makeListener needs the script object to use it
    // as this and to tie the function to it.
    display->setDBEventCallback(makeListener(call, call.args()[0]));
    return true;
}

// The instantiation fixes the display type, and the result is a plain named function that
// KIT_HAND_WRITTEN can refer to. Its name is the prefix of the class table followed by the script
// name.
bool js_dragonbones_CCArmatureDisplay_setDBEventCallback(kit::Call& call) {
    return setEventCallback<CCArmatureDisplay>(call);
}
// Shares its body with the version above; the type decides which native class the script object
// must have.
bool js_dragonbones_CCArmatureCacheDisplay_setDBEventCallback(kit::Call& call) {
    return setEventCallback<CCArmatureCacheDisplay>(call);
}

// The listener argument of the proxy's listener calls is recorded by type
// only: the events go through the display's callback.
template <bool Add>
bool changeListener(kit::Call& call) {
    // Fixed to CCArmatureDisplay, as the cache display binds its listener calls by event name
    // alone and does not come through here.
    auto* display = call.nativeThisOrReport<CCArmatureDisplay>();
    // Both the event type and the listener are required, for removing as well as for adding.
    if (!display || !call.hasArgumentCount(2)) return false;
    std::string type;
    seval_to_std_string(call.args()[0], &type);
    // A new std::function is made on each call, and such objects cannot be compared with one
    // another. Removal therefore cannot find an earlier listener by this value, which is why the
    // type decides.
    const IEventDispatcher::Listener listener = makeListener(call, call.args()[1]);
    // Add is a template constant, so one branch is fixed per instantiation. Since this is an
    // ordinary if, both branches are still compiled in each, and the display needs both methods.
    if (Add) display->addDBEventListener(type, listener);
    else display->removeDBEventListener(type, listener);
    return true;
}
// Instantiates the adding branch under the name the class table uses.
bool js_dragonbones_CCArmatureDisplay_addDBEventListener(kit::Call& call) { return changeListener<true>(call); }
// Goes through the same argument checks as adding, so a call with the event type alone returns
// false.
bool js_dragonbones_CCArmatureDisplay_removeDBEventListener(kit::Call& call) { return changeListener<false>(call); }

// The reference dbClear drops is the one the display's armature holds: with
// no armature left there is none, and a second call drops nothing. The
// display lets go of its armature at once; the armature's own clear (at the
// next advance of the runtime) runs the native dbClear once.
bool js_dragonbones_CCArmatureDisplay_dbClear(kit::Call& call) {
    auto* display = call.nativeThisOrReport<CCArmatureDisplay>();
    if (!display || !call.hasArgumentCount(0)) return false;
    // Fetched before anything is released: after dbInit(nullptr) the display could no longer say
    // which armature it held.
    Armature* armature = display->getArmature();
    if (!armature) {
        // A second dbClear ends here, with a report and false, so the armature is not disposed
        // twice.
        call.reportPrecondition("dbClear: the display holds no armature\n");
        return false;
    }
    // The display lets go before the armature is disposed, so it does not keep pointing at an
    // armature that is on its way out.
    display->dbInit(nullptr);
    // Uses the local pointer, since the display has already dropped its own. The armature is
    // cleared later, not within this line, which also defers the native dbClear.
    armature->dispose();
    return true;
}

// The debug bones' typed array as its script object (not rooted), or null.
bool js_dragonbones_CCArmatureDisplay_getDebugData(kit::Call& call) {
    auto* display = call.nativeThisOrReport<CCArmatureDisplay>();
    if (!display || !call.hasArgumentCount(0)) return false;
    // There may be no buffer, for which script receives null instead of an error.
    auto* buffer = display->getDebugBuffer();
    // The typed array carries its owner as an untyped pointer; a missing buffer and a missing
    // owner both end up as null here.
    const void* owner = buffer ? buffer->getTypeArray().owner : nullptr;
    // Two casts are needed, because static_cast may not remove const. This relies on the owner
    // having been stored as an se::Object pointer; with another type behind it the cast would
    // still compile.
    if (owner) call.rval().setObject(static_cast<se::Object*>(const_cast<void*>(owner)));
    else call.rval().setNull();
    return true;
}

// Holds the one method that both attach utilities share. The setAttachUtil of either display takes
// this base type, so an object of either derived class can be passed there.
constexpr auto attachUtilBaseClass = kit::boundClass<AttachUtilBase>(
    "AttachUtilBase", "js_dragonbones_AttachUtilBase_",
    function("associateAttachedNode",
             form<kit::Void(Rooted<Armature>, kit::Ptr<NodeProxy>)>(&AttachUtilBase::associateAttachedNode)));

// Adds only a constructor without arguments; associateAttachedNode comes from the base table.
constexpr auto realTimeAttachUtilClass =
    kit::boundClass<RealTimeAttachUtil>("RealTimeAttachUtil", "js_dragonbones_RealTimeAttachUtil_",
                                        kit::inherits<AttachUtilBase>(), kit::constructor<>());

// Differs from the class above in its native type alone, so script picks the behaviour by the
// class it creates.
constexpr auto cacheModeAttachUtilClass =
    kit::boundClass<CacheModeAttachUtil>("CacheModeAttachUtil", "js_dragonbones_CacheModeAttachUtil_",
                                         kit::inherits<AttachUtilBase>(), kit::constructor<>());

// Text data is parsed from a copy the runtime makes of the converted string,
// so nothing keeps a pointer into it.
DragonBonesData* parseText(BaseFactory* factory, std::string& text, std::string& name, float scale) {
    // The length is passed beside the pointer, so the text does not depend on a terminating zero
    // to mark its end.
    return factory->parseDragonBonesData(text.data(), text.size(), name, scale);
}

// Has no constructor entry; script creates or fetches a CCFactory, which inherits these members.
// Omitted names become empty strings, so buildArmature("hero") runs as buildArmature("hero", "",
// "", ""), and parsing text alone uses an empty name and a scale of 1. Armatures, skins and slots
// that are to be changed must not be null. The display data of replaceDisplay is not marked so,
// and its index is required, while that of replaceSlotDisplay falls back to -1.
constexpr auto baseFactoryClass = kit::boundClass<BaseFactory>(
    "BaseFactory", "js_dragonbones_BaseFactory_",
    function("replaceSkin",
             form<Flag(NonNull<Rooted<Armature>>, NonNull<Rooted<SkinData>>, Flag, kit::StringArray)>(
                 &BaseFactory::replaceSkin)),
    function("replaceAnimation",
             form<Flag(NonNull<Rooted<Armature>>, NonNull<Rooted<ArmatureData>>, Flag)>(&BaseFactory::replaceAnimation)
                 .withDefaults(true)),
    function("getClock", form<Rooted<WorldClock>()>(&BaseFactory::getClock)),
    function("removeDragonBonesData",
             form<kit::Void(Name, Flag)>(&BaseFactory::removeDragonBonesData).withDefaults(true)),
    function("removeTextureAtlasData",
             form<kit::Void(Name, Flag)>(&BaseFactory::removeTextureAtlasData).withDefaults(true)),
    function("parseDragonBonesData",
             form<Rooted<DragonBonesData>(Name, Name, Num)>(&parseText).withDefaults("", 1.0f)),
    function("clear", form<kit::Void(Flag)>(&BaseFactory::clear).withDefaults(true)),
    function("addDragonBonesData",
             form<kit::Void(NonNull<Rooted<DragonBonesData>>, Name)>(&BaseFactory::addDragonBonesData).withDefaults("")),
    function("buildArmature", form<Names4>(&BaseFactory::buildArmature).withDefaults("", "", "")),
    function("addTextureAtlasData",
             form<kit::Void(NonNull<Rooted<TextureAtlasData>>, Name)>(&BaseFactory::addTextureAtlasData)
                 .withDefaults("")),
    function("getArmatureData", form<Rooted<ArmatureData>(Name, Name)>(&BaseFactory::getArmatureData).withDefaults("")),
    function("replaceSlotDisplay", form<Flag(Name, Name, Name, Name, NonNull<Rooted<Slot>>, kit::Int)>(
                                       &BaseFactory::replaceSlotDisplay)
                                       .withDefaults(-1)),
    function("changeSkin",
             form<Flag(NonNull<Rooted<Armature>>, NonNull<Rooted<SkinData>>, kit::StringArray)>(&BaseFactory::changeSkin)),
    function("replaceDisplay",
             form<kit::Void(NonNull<Rooted<Slot>>, Unbound<DisplayData>, kit::Int)>(&BaseFactory::replaceDisplay)),
    function("getDragonBonesData", form<Rooted<DragonBonesData>(Name)>(&BaseFactory::getDragonBonesData)));

using AtlasByIndex = Rooted<CCTextureAtlasData>(Name, kit::Int);

// The static getInstance is backed by getFactory, and named spells out the full native name
// because the prefix plus getInstance would not give it. Here getClock is a static of the class,
// whereas BaseFactory offers one on the object. The getDragonBones lambda takes a factory only to
// fit the form of a method: it ignores the object and calls the native static. Setting the time
// scale, update and render each take a single number.
constexpr auto ccFactoryClass = kit::boundClass<CCFactory>(
    "CCFactory", "js_dragonbones_CCFactory_", kit::inherits<BaseFactory>(), kit::constructor<>(),
    function("setTimeScale", form<SetNum>(&CCFactory::setTimeScale)),
    function("getSoundEventManager", form<Plain<CCArmatureDisplay>()>(&CCFactory::getSoundEventManager)),
    function("render", form<SetNum>(&CCFactory::render)),
    function("removeDragonBonesDataByUUID",
             form<kit::Void(Name, Flag)>(&CCFactory::removeDragonBonesDataByUUID).withDefaults(true)),
    function("update", form<SetNum>(&CCFactory::update)),
    function("remove", form<kit::Void(NonNull<Rooted<Armature>>)>(&CCFactory::remove)),
    function("getTextureAtlasDataByIndex", form<AtlasByIndex>(+[](CCFactory* f, std::string& name, int32_t index) {
                 // The lookup returns a pointer that needs narrowing before script can reach the
                 // render texture methods. The cast gives null both when the lookup found nothing
                 // and when the atlas is of another type.
                 return dynamic_cast<CCTextureAtlasData*>(f->getTextureAtlasDataByIndex(name, index));
             })),
    function("getDragonBones", form<Unbound<DragonBones>()>(+[](CCFactory*) { return CCFactory::getDragonBones(); })),
    function("parseDragonBonesDataByPath",
             form<Rooted<DragonBonesData>(Name, Name, Num)>(&CCFactory::parseDragonBonesDataByPath)
                 .withDefaults("", 1.0f)),
    function("add", form<kit::Void(NonNull<Rooted<Armature>>)>(&CCFactory::add)),
    function("buildArmatureDisplay", form<Plain<CCArmatureDisplay>(Name, Name, Name, Name)>(
                                         &CCFactory::buildArmatureDisplay)
                                         .withDefaults("", "", "")),
    function("stopSchedule", form<None>(&CCFactory::stopSchedule)),
    function("removeTextureAtlasDataByIndex",
             form<kit::Void(Name, kit::Int)>(&CCFactory::removeTextureAtlasDataByIndex)),
    function("getTimeScale", form<Num()>(&CCFactory::getTimeScale)),
    staticFunction("isInit", form<Flag()>(&CCFactory::isInit)),
    staticFunction("destroyFactory", form<None>(&CCFactory::destroyFactory)),
    staticFunction("getClock", form<Rooted<WorldClock>()>(&CCFactory::getClock)),
    staticFunction(named("getInstance", "js_dragonbones_CCFactory_getFactory"),
                   form<Plain<CCFactory>()>(&CCFactory::getFactory)));

// The manager script last reached: its object is detached when script deletes
// the manager, so a kept object reports a missing native instead of using it.
ArmatureCacheMgr* scriptArmatureCacheMgr = nullptr;

// The assignment is also the returned value, so each time script asks for the manager the
// remembered pointer is brought up to date.
ArmatureCacheMgr* armatureCacheMgrInstance() { return scriptArmatureCacheMgr = ArmatureCacheMgr::getInstance(); }

void destroyArmatureCacheMgr() {
    // Must come before destroyInstance, while the pointer still refers to a living manager.
    // Nothing is detached if script has not asked for the manager.
    if (scriptArmatureCacheMgr) detachScriptObject(scriptArmatureCacheMgr);
    // Forgets the pointer, so a second call does not try to detach an object that is already gone;
    // a later getInstance sets it again.
    scriptArmatureCacheMgr = nullptr;
    // Runs whether or not script had reached the manager, so one made by native code alone is
    // destroyed too.
    ArmatureCacheMgr::destroyInstance();
}

// Both statics go through the functions above. Binding the native destroyInstance directly would
// skip the detach, and binding the native getInstance would leave the pointer for that detach
// unset. All three names of buildArmatureCache are required.
constexpr auto armatureCacheMgrClass = kit::boundClass<ArmatureCacheMgr>(
    "ArmatureCacheMgr", "js_dragonbones_ArmatureCacheMgr_", kit::finalizer(),
    function("removeArmatureCache", form<kit::Void(Name)>(&ArmatureCacheMgr::removeArmatureCache)),
    function("buildArmatureCache",
             form<Unbound<ArmatureCache>(Name, Name, Name)>(&ArmatureCacheMgr::buildArmatureCache)),
    staticFunction("destroyInstance", form<None>(&destroyArmatureCacheMgr)),
    staticFunction("getInstance", form<Plain<ArmatureCacheMgr>()>(&armatureCacheMgrInstance)));

// The hand-written entries need the call itself, for its this object, its arguments or its error
// report, which a plain form does not pass to a native method. Script reaches the armature by
// calling armature(), and named keeps getArmature in the native name. A call dispose() runs as
// dispose(true). Note that dbClear leads to the function above, which releases and disposes the
// armature, and not to the native method of that name.
constexpr auto ccArmatureDisplayClass = kit::boundClass<CCArmatureDisplay>(
    "CCArmatureDisplay", "js_dragonbones_CCArmatureDisplay_", kit::constructor<>(),
    function("dbInit", form<kit::Void(Rooted<Armature>)>(&CCArmatureDisplay::dbInit)),
    KIT_HAND_WRITTEN("addDBEventListener", js_dragonbones_CCArmatureDisplay_addDBEventListener),
    function("getRootDisplay", form<Plain<CCArmatureDisplay>()>(&CCArmatureDisplay::getRootDisplay)),
    function("setAttachUtil", form<kit::Void(Plain<AttachUtilBase>)>(&CCArmatureDisplay::setAttachUtil)),
    KIT_HAND_WRITTEN("removeDBEventListener", js_dragonbones_CCArmatureDisplay_removeDBEventListener),
    function("setEffect", form<kit::Void(kit::Ptr<EffectVariant>)>(&CCArmatureDisplay::setEffect)),
    function("dispose", form<kit::Void(Flag)>(&CCArmatureDisplay::dispose).withDefaults(true)),
    function("setOpacityModifyRGB", form<SetFlag>(&CCArmatureDisplay::setOpacityModifyRGB)),
    KIT_HAND_WRITTEN("dbClear", js_dragonbones_CCArmatureDisplay_dbClear),
    function("dispatchDBEvent", form<kit::Void(Name, Rooted<EventObject>)>(&CCArmatureDisplay::dispatchDBEvent)),
    KIT_HAND_WRITTEN("getDebugData", js_dragonbones_CCArmatureDisplay_getDebugData),
    function("hasDBEventListener", form<Flag(Name)>(&CCArmatureDisplay::hasDBEventListener)),
    function("dbUpdate", form<None>(&CCArmatureDisplay::dbUpdate)),
    KIT_HAND_WRITTEN("setDBEventCallback", js_dragonbones_CCArmatureDisplay_setDBEventCallback),
    function("setDebugBonesEnabled", form<SetFlag>(&CCArmatureDisplay::setDebugBonesEnabled)),
    function("getAnimation", form<Rooted<Animation>()>(&CCArmatureDisplay::getAnimation)),
    function("setColor", form<kit::Void(kit::Color4B)>(&CCArmatureDisplay::setColor)),
    function("bindNodeProxy", form<kit::Void(kit::Ptr<NodeProxy>)>(&CCArmatureDisplay::bindNodeProxy)),
    function("setBatchEnabled", form<SetFlag>(&CCArmatureDisplay::setBatchEnabled)),
    function("dbRender", form<None>(&CCArmatureDisplay::dbRender)),
    function(named("armature", "js_dragonbones_CCArmatureDisplay_getArmature"),
             form<Rooted<Armature>()>(&CCArmatureDisplay::getArmature)),
    function("convertToRootSpace", form<kit::Vec2(kit::Vec2)>(&CCArmatureDisplay::convertToRootSpace)),
    staticFunction("create", form<kit::Created<CCArmatureDisplay>()>(&CCArmatureDisplay::create)));


// Script must construct this display with three names and a flag, unlike CCArmatureDisplay, which
// takes no arguments. The listener calls accept only the event name, because the function that
// receives the events is set through setDBEventCallback. Two more differences matter when script
// switches between the displays: dispose has no flag here, and playAnimation belongs to this
// class, with both the name and the play count required.
constexpr auto ccArmatureCacheDisplayClass = kit::boundClass<CCArmatureCacheDisplay>(
    "CCArmatureCacheDisplay", "js_dragonbones_CCArmatureCacheDisplay_",
    kit::constructors<std::tuple<Name, Name, Name, Flag>>(),
    function("setTimeScale", form<SetNum>(&CCArmatureCacheDisplay::setTimeScale)),
    function("render", form<SetNum>(&CCArmatureCacheDisplay::render)),
    function("addDBEventListener", form<kit::Void(Name)>(&CCArmatureCacheDisplay::addDBEventListener)),
    function("setAttachUtil", form<kit::Void(Plain<AttachUtilBase>)>(&CCArmatureCacheDisplay::setAttachUtil)),
    function("removeDBEventListener", form<kit::Void(Name)>(&CCArmatureCacheDisplay::removeDBEventListener)),
    function("onEnable", form<None>(&CCArmatureCacheDisplay::onEnable)),
    function("setEffect", form<kit::Void(kit::Ptr<EffectVariant>)>(&CCArmatureCacheDisplay::setEffect)),
    function("dispose", form<None>(&CCArmatureCacheDisplay::dispose)),
    function("setOpacityModifyRGB", form<SetFlag>(&CCArmatureCacheDisplay::setOpacityModifyRGB)),
    function("dispatchDBEvent",
             form<kit::Void(Name, Rooted<EventObject>)>(&CCArmatureCacheDisplay::dispatchDBEvent)),
    function("beginSchedule", form<None>(&CCArmatureCacheDisplay::beginSchedule)),
    function("updateAllAnimationCache", form<None>(&CCArmatureCacheDisplay::updateAllAnimationCache)),
    function("update", form<SetNum>(&CCArmatureCacheDisplay::update)),
    function("playAnimation", form<kit::Void(Name, kit::Int)>(&CCArmatureCacheDisplay::playAnimation)),
    KIT_HAND_WRITTEN("setDBEventCallback", js_dragonbones_CCArmatureCacheDisplay_setDBEventCallback),
    function("updateAnimationCache", form<kit::Void(Name)>(&CCArmatureCacheDisplay::updateAnimationCache)),
    function("getTimeScale", form<Num()>(&CCArmatureCacheDisplay::getTimeScale)),
    function("getAnimation", form<Rooted<Animation>()>(&CCArmatureCacheDisplay::getAnimation)),
    function("onDisable", form<None>(&CCArmatureCacheDisplay::onDisable)),
    function("setColor", form<kit::Void(kit::Color4B)>(&CCArmatureCacheDisplay::setColor)),
    function("bindNodeProxy", form<kit::Void(kit::Ptr<NodeProxy>)>(&CCArmatureCacheDisplay::bindNodeProxy)),
    function("setBatchEnabled", form<SetFlag>(&CCArmatureCacheDisplay::setBatchEnabled)),
    function(named("armature", "js_dragonbones_CCArmatureCacheDisplay_getArmature"),
             form<Rooted<Armature>()>(&CCArmatureCacheDisplay::getArmature)),
    function("stopSchedule", form<None>(&CCArmatureCacheDisplay::stopSchedule)));

} // namespace

// Registers the type that both attach utilities inherit from.
bool registerDragonBonesAttachUtilBaseClass(se::Object* ns) { return kit::registerClass<attachUtilBaseClass>(ns); }
// The utility for displays that are animated live; its table contributes the constructor.
bool registerDragonBonesRealTimeAttachUtilClass(se::Object* ns) {
    return kit::registerClass<realTimeAttachUtilClass>(ns);
}
// Pairs with the cache display in the same way, through setAttachUtil.
bool registerDragonBonesCacheModeAttachUtilClass(se::Object* ns) {
    return kit::registerClass<cacheModeAttachUtilClass>(ns);
}
// Gives the parse, build and replace calls a class that CCFactory can name as its parent.
bool registerDragonBonesBaseFactoryClass(se::Object* ns) { return kit::registerClass<baseFactoryClass>(ns); }
// Registering only describes the class; the factory itself is fetched when script calls
// getInstance.
bool registerDragonBonesCCFactoryClass(se::Object* ns) { return kit::registerClass<ccFactoryClass>(ns); }
// Script code reaches the manager through the static getInstance, as the table names no
// constructor.
bool registerDragonBonesArmatureCacheMgrClass(se::Object* ns) { return kit::registerClass<armatureCacheMgrClass>(ns); }
// This table mixes described members with hand-written functions, and one registration covers
// both.
bool registerDragonBonesCCArmatureDisplayClass(se::Object* ns) {
    return kit::registerClass<ccArmatureDisplayClass>(ns);
}
// Registered separately from CCArmatureDisplay, since neither display table names the other as its
// parent.
bool registerDragonBonesCCArmatureCacheDisplayClass(se::Object* ns) {
    return kit::registerClass<ccArmatureCacheDisplayClass>(ns);
}
