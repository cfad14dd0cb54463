// Armatures, bones and slots.
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCSlot.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Constraint.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/BoundingBoxData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "middleware/MiddlewareTexture.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "game/bindings/DragonBonesBindings.h"

namespace {

using namespace kestrel::dragonbonesbinding::describe;
using dragonBones::Armature;
using dragonBones::Bone;
using dragonBones::CCSlot;
using dragonBones::Slot;
using PointArg = Unbound<dragonBones::Point>;
using Display = Plain<dragonBones::CCArmatureDisplay>;

// The display behind an armature's proxy (the only proxy the engine makes).
dragonBones::CCArmatureDisplay* displayOf(dragonBones::IEventDispatcher* proxy) {
    // The cast yields null both for a null proxy and for a dispatcher that is not a
    // CCArmatureDisplay, so getEventDispatcher and getProxy pass null on in those cases, not a
    // pointer of the wrong type. A static_cast would skip that test.
    return dynamic_cast<dragonBones::CCArmatureDisplay*>(proxy);
}

// The three point arguments of intersectsSegment are optional: intersectsSegment(0, 0, 10, 0)
// passes null for each of them, and the integer result still comes back. The entry for
// _updateColor uses a lambda; its plus sign turns the lambda into a plain function pointer, whose
// first parameter takes the role of this. The _zOrder field is the bare member, so using it runs
// none of the code in _setZorder, which also answers with a flag.
constexpr auto slotClass = kit::boundClass<Slot>(
    "Slot", "js_dragonbones_Slot_", kit::inherits<dragonBones::TransformObject>(),
    field<Name>("displayController", &Slot::displayController),
    field<kit::Int>("_zOrder", &Slot::_zOrder),
    function("_updateColor", form<None>(+[](Slot* slot) { slot->_updateColor(); })),
    function("setRawDisplayDatas",
             form<kit::Void(Unbound<const std::vector<dragonBones::DisplayData*>>)>(&Slot::setRawDisplayDatas)),
    function("getVisible", form<Flag()>(&Slot::getVisible)),
    function("getSlotData", form<Rooted<dragonBones::SlotData>()>(&Slot::getSlotData)),
    function("getName", form<Name()>(&Slot::getName)),
    function("_setZorder", form<Flag(kit::Int)>(&Slot::_setZorder)),
    function("invalidUpdate", form<None>(&Slot::invalidUpdate)),
    function("getChildArmature", form<Rooted<Armature>()>(&Slot::getChildArmature)),
    function("intersectsSegment", form<kit::Int(Num, Num, Num, Num, PointArg, PointArg, PointArg)>(
                                      &Slot::intersectsSegment)
                                      .withDefaults(nullptr, nullptr, nullptr)),
    function("update", form<kit::Void(kit::Int)>(&Slot::update)),
    function("updateTransformAndMatrix", form<None>(&Slot::updateTransformAndMatrix)),
    function("getParent", form<Rooted<Bone>()>(&Slot::getParent)),
    function("getBoundingBoxData", form<Rooted<dragonBones::BoundingBoxData>()>(&Slot::getBoundingBoxData)),
    function("setChildArmature", form<kit::Void(Rooted<Armature>)>(&Slot::setChildArmature)),
    function("replaceDisplayData",
             form<kit::Void(Unbound<dragonBones::DisplayData>, kit::Int)>(&Slot::replaceDisplayData)),
    function("containsPoint", form<Flag(Num, Num)>(&Slot::containsPoint)),
    function("setVisible", form<SetFlag>(&Slot::setVisible)));

// Names Slot as its parent and so lists only what CCSlot adds; a new member that belongs to Slot
// goes in the table above, where both classes get it.
constexpr auto ccSlotClass = kit::boundClass<CCSlot>(
    "CCSlot", "js_dragonbones_CCSlot_", kit::inherits<Slot>(),
    function("getTexture", form<Plain<kestrel::middleware::Texture2D>()>(&CCSlot::getTexture)),
    function("updateWorldMatrix", form<None>(&CCSlot::updateWorldMatrix)));

// Here intersectsSegment and containsPoint return the Slot that was hit, whereas the methods of
// the same names on Slot return a number and a flag. The native getEventDispatcher and getProxy
// give an IEventDispatcher, so both entries pass through displayOf to offer script the
// CCArmatureDisplay with its own methods. A call invalidUpdate() runs as invalidUpdate("", false).
// An armature's getParent yields the Slot that holds it, not another armature, so climbing through
// nested armatures alternates between this table and the Slot table.
constexpr auto armatureClass = kit::boundClass<Armature>(
    "Armature", "js_dragonbones_Armature_", kit::inherits<dragonBones::BaseObject>(),
    function("getBone", form<Rooted<Bone>(Name)>(&Armature::getBone)),
    function("getClock", form<Rooted<dragonBones::WorldClock>()>(&Armature::getClock)),
    function("render", form<None>(&Armature::render)),
    function("getSlot", form<Rooted<Slot>(Name)>(&Armature::getSlot)),
    function("setClock", form<kit::Void(Rooted<dragonBones::WorldClock>)>(&Armature::setClock)),
    function("_bufferAction", form<kit::Void(Rooted<dragonBones::EventObject>, Flag)>(&Armature::_bufferAction)),
    function("_addBone", form<kit::Void(Rooted<Bone>)>(&Armature::_addBone)),
    // The animatable part is the armature itself: its own script object.
    function("getAnimatable", form<Rooted<Armature>()>(+[](Armature* armature) { return armature; })),
    function("getName", form<Name()>(&Armature::getName)),
    function("dispose", form<None>(&Armature::dispose)),
    function("invalidUpdate", form<kit::Void(Name, Flag)>(&Armature::invalidUpdate).withDefaults("", false)),
    function("getCacheFrameRate", form<kit::Uint()>(&Armature::getCacheFrameRate)),
    function("getFlipY", form<Flag()>(&Armature::getFlipY)),
    function("getFlipX", form<Flag()>(&Armature::getFlipX)),
    function("intersectsSegment", form<Rooted<Slot>(Num, Num, Num, Num, PointArg, PointArg, PointArg)>(
                                      &Armature::intersectsSegment)
                                      .withDefaults(nullptr, nullptr, nullptr)),
    function("setCacheFrameRate", form<kit::Void(kit::Uint)>(&Armature::setCacheFrameRate)),
    function("_addConstraint", form<kit::Void(Unbound<dragonBones::Constraint>)>(&Armature::_addConstraint)),
    function("setFlipY", form<SetFlag>(&Armature::setFlipY)),
    function("setFlipX", form<SetFlag>(&Armature::setFlipX)),
    function("_addSlot", form<kit::Void(Rooted<Slot>)>(&Armature::_addSlot)),
    function("advanceTime", form<SetNum>(&Armature::advanceTime)),
    function("getAnimation", form<Rooted<dragonBones::Animation>()>(&Armature::getAnimation)),
    function("getParent", form<Rooted<Slot>()>(&Armature::getParent)),
    function("getArmatureData", form<Rooted<dragonBones::ArmatureData>()>(&Armature::getArmatureData)),
    function("getEventDispatcher",
             form<Display()>(+[](Armature* armature) { return displayOf(armature->getEventDispatcher()); })),
    function("containsPoint", form<Rooted<Slot>(Num, Num)>(&Armature::containsPoint)),
    function("getProxy", form<Display()>(+[](Armature* armature) { return displayOf(armature->getProxy()); })));

// The offset mode crosses as a plain integer in both directions, so script passes the number of
// the mode and setOffsetMode(bone.getOffsetMode()) keeps it unchanged. In init the bone data comes
// first and the armature second. Neither they nor the argument of contains is marked NonNull, so
// the table itself does not ask for null to be refused there. Unlike the invalidUpdate of
// Armature, the one here takes no arguments.
constexpr auto boneClass = kit::boundClass<Bone>(
    "Bone", "js_dragonbones_Bone_", kit::inherits<dragonBones::TransformObject>(),
    function("getOffsetMode", form<kit::Int()>(&Bone::getOffsetMode)),
    function("getParent", form<Rooted<Bone>()>(&Bone::getParent)),
    function("getName", form<Name()>(&Bone::getName)),
    function("contains", form<Flag(Rooted<Bone>)>(&Bone::contains)),
    function("update", form<kit::Void(kit::Int)>(&Bone::update)),
    function("updateByConstraint", form<None>(&Bone::updateByConstraint)),
    function("getVisible", form<Flag()>(&Bone::getVisible)),
    function("init", form<kit::Void(Rooted<dragonBones::BoneData>, Rooted<Armature>)>(&Bone::init)),
    function("invalidUpdate", form<None>(&Bone::invalidUpdate)),
    function("setOffsetMode", form<kit::Void(kit::Int)>(&Bone::setOffsetMode)),
    function("setVisible", form<SetFlag>(&Bone::setVisible)),
    function("getBoneData", form<Rooted<dragonBones::BoneData>()>(&Bone::getBoneData)));

} // namespace

// The ns object is handed through as received, and the returned bool is that of
// kit::registerClass.
bool registerDragonBonesSlotClass(se::Object* ns) { return kit::registerClass<slotClass>(ns); }
// Uses its own table, so a CCSlot has a script class distinct from that of Slot while sharing its
// members through kit::inherits.
bool registerDragonBonesCCSlotClass(se::Object* ns) { return kit::registerClass<ccSlotClass>(ns); }
// Changing this class for script means editing armatureClass; nothing else is added at this point.
bool registerDragonBonesArmatureClass(se::Object* ns) { return kit::registerClass<armatureClass>(ns); }
// Like the others, this function has external linkage, while the table it registers is visible in
// this file only.
bool registerDragonBonesBoneClass(se::Object* ns) { return kit::registerClass<boneClass>(ns); }
