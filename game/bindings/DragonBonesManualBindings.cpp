#include "game/bindings/DragonBonesManualBindings.h"

#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "middleware/MiddlewareTexture.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeObjectDetach.h"
#include "scripting/manual/HandAccessor.h"

#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using dragonBones::Armature;
using dragonBones::BaseObject;
using dragonBones::Bone;
using dragonBones::CCArmatureDisplay;
using dragonBones::DisplayType;
using dragonBones::Slot;
using kestrel::dragonbonesbinding::Plain;
using kestrel::dragonbonesbinding::Rooted;
using kestrel::middleware::Texture2D;
using kestrel::scripting::readOnly;
using kestrel::scripting::readWrite;

// A recycled or destroyed runtime object lets go of its script object, and
// of those of the values inside it that script reached.
void onObjectRecycledOrDestroyed(BaseObject* object, BaseObject::RecycleKind) {
    detachScriptObjectAndEmbedded(object);
}

// What the runtime has alive at an address, for the audit of the object map:
// the registry of live objects is asked before the object is read.
const std::type_info* liveRuntimeObject(const void* address, bool* retired) {
    const auto* object = static_cast<const BaseObject*>(address);
    if (!BaseObject::isLiveObject(object)) return nullptr;
    *retired = object->isInPool();
    return &typeid(*object);
}

void afterScriptEngineCleanup() {
    if (!dragonBones::CCFactory::isInit()) return;
    BaseObject::setPoolLimitEnabled(false);
    dragonBones::CCFactory::getFactory()->stopSchedule();
    dragonBones::CCFactory::forgetDeferredData();

    const std::vector<BaseObject*> live = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (539): Starting to cleanup dragonbones object, count: %d\n", int(live.size()));
    for (BaseObject* object : live) {
        // An object returned earlier in this loop may have taken others with it.
        if (BaseObject::isLiveObject(object) && !object->isInPool()) object->returnToPool();
    }
    BaseObject::clearPool();
    dragonBones::CCFactory::destroyFactory();
    BaseObject::setPoolLimitEnabled(true);

    const std::vector<BaseObject*> remaining = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (555): After cleanup, dragonbones object remained count: %d\n", int(remaining.size()));
    for (BaseObject* object : remaining) {
        se::logDebug("D/jswrapper (560): Leak dragonbones object: %s, %p\n", typeid(*object).name(),
                     static_cast<void*>(object));
    }
    // Reported once: the next run starts with an empty registry.
    BaseObject::forgetLiveObjects();
}

// The two writers below walk a copy of the runtime's list (making script
// objects may run a collection whose finalizers free the list's owner) and
// convert every entry before they store the first: storing runs setters of
// the prototypes, whose script may free the entries.

// A name map as a new plain object: a property per non-empty name, in name order.
template <typename T>
void nameMapToScript(const std::map<std::string, T*>& original, se::Value* out) {
    const std::map<std::string, T*> map = original;
    std::vector<std::pair<const std::string*, se::Value>> entries;
    for (const auto& [name, native] : map) {
        if (name.empty()) continue;
        entries.emplace_back(&name, se::Value());
        Rooted<T>::toScript(native, &entries.back().second);
    }
    se::Object* object = se::Object::createPlainObject();
    for (const auto& [name, value] : entries) object->setProperty(name->c_str(), value);
    out->setObject(object, true);
    object->decRef();
}

template <typename T>
void listToScript(const std::vector<T*>& original, se::Value* out) {
    const std::vector<T*> list = original;
    std::vector<se::Value> values(list.size());
    for (size_t i = 0; i < list.size(); ++i) Rooted<T>::toScript(list[i], &values[i]);
    se::Object* array = se::Object::createArrayObject(values.size());
    for (size_t i = 0; i < values.size(); ++i) array->setArrayElement(uint32_t(i), values[i]);
    out->setObject(array, true);
    array->decRef();
}

// A display argument: undefined and null give null, a bound object its
// native; an armature display stands for its armature, the display a slot
// of the engine shows for a child armature.
bool displayFromScript(const se::Value& value, void** out) {
    *out = nullptr;
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    *out = object->getPrivateData();
    if (!*out) return false;
    if (kit::isInstanceOf(object, kit::Bound<CCArmatureDisplay>::scriptClass)) {
        *out = static_cast<CCArmatureDisplay*>(*out)->getArmature();
    }
    return true;
}

// The armature a slot may show: not one shown by a slot already, and not the
// slot's own armature or one above it (a tree that held itself would be
// advanced and drawn without end).
bool canShowChild(const Slot& slot, const Armature& child) {
    if (child.getParent()) return false;
    for (const Armature* level = slot.getArmature(); level;) {
        if (level == &child) return false;
        const Slot* parent = level->getParent();
        level = parent ? parent->getArmature() : nullptr;
    }
    return true;
}

// The call's native as T; a receiver of another class (a member borrowed
// with call) or without a native is refused.
template <typename T>
T* nativeOf(kit::Call& call) {
    if (call.nativeThisObject() && !kit::isInstanceOf(call.thisObject(), kit::Bound<T>::scriptClass)) {
        call.reportInvalidNative();
        return nullptr;
    }
    return call.nativeThisOrReport<T>();
}

// Slot.

bool js_dragonbones_Slot_get_globalTransformMatrix(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot) return false;
    return Rooted<dragonBones::Matrix>::toScript(
        kestrel::dragonbonesbinding::embeddedIn(slot, &slot->globalTransformMatrix), &call.rval());
}

bool js_dragonbones_Slot_get_displayIndex(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot) return false;
    call.rval().setInt32(slot->getDisplayIndex());
    return true;
}

bool js_dragonbones_Slot_set_displayIndex(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot) return false;
    int32_t index = 0;
    if (call.args().size() != 1 || !seval_to_int32(call.args()[0], &index)) {
        kit::reportNewValueError(call.binding.site, call.binding.name);
        return false;
    }
    slot->setDisplayIndex(index);
    return true;
}

// The armature display of the child armature the slot shows; null for an
// image, a mesh or nothing.
bool js_dragonbones_Slot_getDisplay(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot) return false;
    Armature* child = slot->getChildArmature();
    auto* display = child ? dynamic_cast<CCArmatureDisplay*>(child->getProxy()) : nullptr;
    return Plain<CCArmatureDisplay>::toScript(display, &call.rval());
}

// setDisplay(display, type): a child armature (type 1) comes as its armature
// display or armature; the other types show the slot's own displays by pointer.
bool js_dragonbones_Slot_setDisplay(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot || !call.hasArgumentCount(2)) return false;
    void* display = nullptr;
    int32_t type = 0;
    const bool displayOk = displayFromScript(call.args()[0], &display);
    const bool typeOk = seval_to_int32(call.args()[1], &type) && type >= 0 && type <= int32_t(DisplayType::Path);
    if (!displayOk) {
        call.reportPrecondition("Convert se::Value to dragonBones::DBCCSprite failed!");
        return false;
    }
    if (!typeOk) {
        call.reportPrecondition("Convert se::Value to dragonBones::DisplayType failed!");
        return false;
    }
    if (DisplayType(type) == DisplayType::Armature && display) {
        Armature* child = nullptr;
        const se::Object* object = call.args()[0].toObject();
        const bool armature = kit::isInstanceOf(const_cast<se::Object*>(object), kit::Bound<CCArmatureDisplay>::scriptClass) ||
                              kit::isInstanceOf(const_cast<se::Object*>(object), kit::Bound<Armature>::scriptClass);
        if (armature) child = static_cast<Armature*>(display);
        if (!armature) {
            call.reportPrecondition("Convert se::Value to dragonBones::DBCCSprite failed!");
            return false;
        }
        if (child == slot->getChildArmature()) return true;
        if (!canShowChild(*slot, *child)) {
            call.reportPrecondition("setDisplay: the armature is shown by a slot already or holds this slot");
            return false;
        }
    }
    slot->setDisplay(display, DisplayType(type));
    return true;
}

// setChildArmature(armature): as setDisplay takes a child armature; null
// empties the place.
bool js_dragonbones_Slot_setChildArmature(kit::Call& call) {
    Slot* slot = nativeOf<Slot>(call);
    if (!slot || !call.hasArgumentCount(1)) return false;
    Armature* child = nullptr;
    if (!Rooted<Armature>::fromScript(call.args()[0], &child)) {
        call.reportArgumentError();
        return false;
    }
    if (child && child != slot->getChildArmature() && !canShowChild(*slot, *child)) {
        call.reportPrecondition("setChildArmature: the armature is shown by a slot already or holds this slot");
        return false;
    }
    slot->setChildArmature(child);
    return true;
}

// Animation.

bool js_dragonbones_Animation_get_animations(kit::Call& call) {
    auto* animation = nativeOf<dragonBones::Animation>(call);
    if (!animation) return false;
    nameMapToScript(animation->getAnimations(), &call.rval());
    return true;
}

// Armature.

bool js_dragonbones_Armature_getDisplay(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature || !call.hasArgumentCount(0)) return false;
    return Plain<CCArmatureDisplay>::toScript(dynamic_cast<CCArmatureDisplay*>(armature->getProxy()), &call.rval());
}

bool js_dragonbones_Armature_getSlots(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature) return false;
    listToScript(armature->getSlots(), &call.rval());
    return true;
}

bool js_dragonbones_Armature_getBones(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature) return false;
    listToScript(armature->getBones(), &call.rval());
    return true;
}

template <typename Result, Result* (Armature::*Lookup)(void*) const>
bool lookUpByDisplay(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature || !call.hasArgumentCount(1)) return false;
    void* display = nullptr;
    if (!displayFromScript(call.args()[0], &display)) {
        call.reportArgumentError();
        return false;
    }
    return Rooted<Result>::toScript((armature->*Lookup)(display), &call.rval());
}

bool js_dragonbones_Armature_getBoneByDisplay(kit::Call& call) {
    return lookUpByDisplay<Bone, &Armature::getBoneByDisplay>(call);
}
bool js_dragonbones_Armature_getSlotByDisplay(kit::Call& call) {
    return lookUpByDisplay<Slot, &Armature::getSlotByDisplay>(call);
}

// The armature keeps a plain pointer to the texture: the armature's script
// object holds the texture's, so it lives while the armature does.
bool js_dragonbones_Armature_setReplacedTexture(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature || !call.hasArgumentCount(1)) return false;
    Texture2D* texture = nullptr;
    if (!Plain<Texture2D>::fromScript(call.args()[0], &texture)) {
        call.reportArgumentError();
        return false;
    }
    armature->setReplacedTexture(texture);
    kit::holdObject(armature, "replacedTexture", texture);
    return true;
}

bool js_dragonbones_Armature_getReplacedTexture(kit::Call& call) {
    Armature* armature = nativeOf<Armature>(call);
    if (!armature || !call.hasArgumentCount(0)) return false;
    return Plain<Texture2D>::toScript(static_cast<Texture2D*>(armature->getReplacedTexture()), &call.rval());
}

// ArmatureData and DragonBonesData.

template <typename T, std::map<std::string, T*> dragonBones::ArmatureData::*Map>
bool armatureDataMap(kit::Call& call) {
    auto* data = nativeOf<dragonBones::ArmatureData>(call);
    if (!data) return false;
    nameMapToScript(data->*Map, &call.rval());
    return true;
}

bool js_dragonbones_ArmatureData_get_animations(kit::Call& call) {
    return armatureDataMap<dragonBones::AnimationData, &dragonBones::ArmatureData::animations>(call);
}
bool js_dragonbones_ArmatureData_get_bones(kit::Call& call) {
    return armatureDataMap<dragonBones::BoneData, &dragonBones::ArmatureData::bones>(call);
}
bool js_dragonbones_ArmatureData_get_skins(kit::Call& call) {
    return armatureDataMap<dragonBones::SkinData, &dragonBones::ArmatureData::skins>(call);
}
bool js_dragonbones_ArmatureData_get_slots(kit::Call& call) {
    return armatureDataMap<dragonBones::SlotData, &dragonBones::ArmatureData::slots>(call);
}

bool js_dragonbones_DragonBonesData_get_armatureNames(kit::Call& call) {
    auto* data = nativeOf<dragonBones::DragonBonesData>(call);
    if (!data) return false;
    if (!std_vector_string_to_seval(data->getArmatureNames(), &call.rval())) {
        call.reportPrecondition("Convert ArmatureNames to se::Value failed!");
        return false;
    }
    return true;
}

// BaseFactory.

// parseTextureAtlasData(atlas JSON text, texture[, name[, scale]]): the atlas
// is made through the factory's atlas hook with the texture's native object.
bool js_dragonbones_BaseFactory_parseTextureAtlasData(kit::Call& call) {
    auto* factory = nativeOf<dragonBones::BaseFactory>(call);
    if (!factory) return false;
    const se::ValueList& args = call.args();
    if (args.size() < 2 || args.size() > 4) {
        call.reportArgumentCount(4);
        return false;
    }
    std::string text, name;
    Texture2D* texture = nullptr;
    float scale = 1.0f;
    bool ok = args[0].isString() && Plain<Texture2D>::fromScript(args[1], &texture);
    if (ok) text = args[0].toString();
    if (ok && args.size() > 2) ok = seval_to_std_string(args[2], &name);
    if (ok && args.size() > 3) ok = seval_to_float(args[3], &scale);
    if (!ok) {
        call.reportArgumentError();
        return false;
    }
    // The name's text may have run script that destroyed the factory.
    if (!call.stillBound({{args[1], texture}})) return false;
    dragonBones::TextureAtlasData* atlas = factory->parseTextureAtlasData(text.c_str(), texture, name, scale);
    return Rooted<dragonBones::TextureAtlasData>::toScript(atlas, &call.rval());
}

constexpr auto slotMembers = kit::members<Slot>(
    "",
    readOnly("globalTransformMatrix", "js_dragonbones_Slot_get_globalTransformMatrix", KIT_SITE,
             &js_dragonbones_Slot_get_globalTransformMatrix),
    readWrite("displayIndex", "js_dragonbones_Slot_get_displayIndex", KIT_SITE, &js_dragonbones_Slot_get_displayIndex,
              "js_dragonbones_Slot_set_displayIndex", KIT_SITE, &js_dragonbones_Slot_set_displayIndex),
    KIT_HAND_WRITTEN("getDisplay", js_dragonbones_Slot_getDisplay),
    KIT_HAND_WRITTEN("setDisplay", js_dragonbones_Slot_setDisplay),
    KIT_HAND_WRITTEN("setChildArmature", js_dragonbones_Slot_setChildArmature));

constexpr auto animationMembers = kit::members<dragonBones::Animation>(
    "", readOnly("animations", "js_dragonbones_Animation_get_animations", KIT_SITE, &js_dragonbones_Animation_get_animations));

constexpr auto armatureMembers = kit::members<Armature>(
    "", KIT_HAND_WRITTEN("getDisplay", js_dragonbones_Armature_getDisplay),
    KIT_HAND_WRITTEN("getSlots", js_dragonbones_Armature_getSlots),
    KIT_HAND_WRITTEN("getBones", js_dragonbones_Armature_getBones),
    KIT_HAND_WRITTEN("getBoneByDisplay", js_dragonbones_Armature_getBoneByDisplay),
    KIT_HAND_WRITTEN("getSlotByDisplay", js_dragonbones_Armature_getSlotByDisplay),
    KIT_HAND_WRITTEN("setReplacedTexture", js_dragonbones_Armature_setReplacedTexture),
    KIT_HAND_WRITTEN("getReplacedTexture", js_dragonbones_Armature_getReplacedTexture));

constexpr auto armatureDataMembers = kit::members<dragonBones::ArmatureData>(
    "",
    readOnly("animations", "js_dragonbones_ArmatureData_get_animations", KIT_SITE, &js_dragonbones_ArmatureData_get_animations),
    readOnly("bones", "js_dragonbones_ArmatureData_get_bones", KIT_SITE, &js_dragonbones_ArmatureData_get_bones),
    readOnly("skins", "js_dragonbones_ArmatureData_get_skins", KIT_SITE, &js_dragonbones_ArmatureData_get_skins),
    readOnly("slots", "js_dragonbones_ArmatureData_get_slots", KIT_SITE, &js_dragonbones_ArmatureData_get_slots));

constexpr auto dragonBonesDataMembers = kit::members<dragonBones::DragonBonesData>(
    "", readOnly("armatureNames", "js_dragonbones_DragonBonesData_get_armatureNames", KIT_SITE,
                 &js_dragonbones_DragonBonesData_get_armatureNames));

constexpr auto baseFactoryMembers = kit::members<dragonBones::BaseFactory>(
    "", KIT_HAND_WRITTEN("parseTextureAtlasData", js_dragonbones_BaseFactory_parseTextureAtlasData));

template <typename T, const auto& Members>
void addTo() {
    if (se::Object* proto = kit::Bound<T>::proto) kit::defineMembers<Members>(proto);
}

} // namespace

bool registerDragonBonesManualBindings(se::Object*) {
    addTo<Slot, slotMembers>();
    addTo<dragonBones::Animation, animationMembers>();
    addTo<Armature, armatureMembers>();
    addTo<dragonBones::ArmatureData, armatureDataMembers>();
    addTo<dragonBones::DragonBonesData, dragonBonesDataMembers>();
    addTo<dragonBones::BaseFactory, baseFactoryMembers>();
    BaseObject::setObjectRecycleOrDestroyCallback(onObjectRecycledOrDestroyed);
    kit::addNativeFamily({kestrel::dragonbonesbinding::kDragonBonesFamily, &liveRuntimeObject});
    // A deleted factory (destroyFactory, or a script-made one collected) lets go of its script object.
    dragonBones::CCFactory::setDestroyCallback([](dragonBones::CCFactory* factory) { detachScriptObject(factory); });
    se::ScriptEngine::getInstance()->addAfterCleanupHook(afterScriptEngineCleanup);
    return true;
}
