// The constraint classes of the "spine" module: the IK, path and transform
// constraints of a skeleton and their setup data. Targets are accepted only
// from objects of the target's class, and never null, since the runtime
// applies a constraint through its target without a check; the path modes
// refuse numbers past their enumerations.
#include "scripting/auto/SpineBindingValues.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Constraints.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

using kestrel::spinebinding::KnownEnum;
using kestrel::spinebinding::PtrArray;
using kestrel::spinebinding::RequiredPtr;
using kestrel::spinebinding::SpinePtr;
using kestrel::spinebinding::Text;

namespace {

using kit::form;
using kit::function;
using Num = kit::Float;
using SetNum = kit::Void(kit::Float);

using spine::ConstraintData;
// Base of the IK, path and transform data tables, which name it through kit::inherits and so do
// not list the name, order and skin members again. None of the constraint tables declares a
// constructor, so script is meant to obtain these objects from the runtime rather than make them.
// The order is cut to 32 bits on the way out: an order of 3 stays 3, while a wider native value
// would lose its upper bits.
constexpr auto constraintDataClass = kit::boundClass<ConstraintData>(
    "ConstraintData", "js_spine_ConstraintData_",
    function("getName", form<Text()>(&ConstraintData::getName)),
    function("getOrder", form<kit::Uint()>(+[](ConstraintData* d) { return static_cast<uint32_t>(d->getOrder()); })),
    function("setOrder", form<kit::Void(kit::Size32)>(+[](ConstraintData* d, uint32_t order) { d->setOrder(order); })),
    function("isSkinRequired", form<kit::Bool()>(&ConstraintData::isSkinRequired)),
    function("setSkinRequired", form<kit::Void(kit::Bool)>(&ConstraintData::setSkinRequired)));

using spine::IkConstraintData;
// Setup values for an IK constraint, so its bones and target are BoneData, not the posed Bone
// objects that IkConstraint uses. The bones can be read but have no setter, while the target can
// be replaced. The bend direction travels as a signed integer because Spine uses it as a sign, 1
// or -1; an unsigned form would not carry the -1. The uniform flag is offered here only, so script
// holding an IkConstraint reaches it through getData().
constexpr auto ikConstraintDataClass = kit::boundClass<IkConstraintData>(
    "IkConstraintData", "js_spine_IkConstraintData_", kit::inherits<ConstraintData>(),
    function("getBones", form<PtrArray<spine::BoneData>()>(&IkConstraintData::getBones)),
    function("getTarget", form<SpinePtr<spine::BoneData>()>(&IkConstraintData::getTarget)),
    function("setTarget", form<kit::Void(RequiredPtr<spine::BoneData>)>(&IkConstraintData::setTarget)),
    function("getBendDirection", form<kit::Int()>(&IkConstraintData::getBendDirection)),
    function("setBendDirection", form<kit::Void(kit::Int)>(&IkConstraintData::setBendDirection)),
    function("getCompress", form<kit::Bool()>(&IkConstraintData::getCompress)),
    function("setCompress", form<kit::Void(kit::Bool)>(&IkConstraintData::setCompress)),
    function("getStretch", form<kit::Bool()>(&IkConstraintData::getStretch)),
    function("setStretch", form<kit::Void(kit::Bool)>(&IkConstraintData::setStretch)),
    function("getUniform", form<kit::Bool()>(&IkConstraintData::getUniform)),
    function("setUniform", form<kit::Void(kit::Bool)>(&IkConstraintData::setUniform)),
    function("getMix", form<Num()>(&IkConstraintData::getMix)),
    function("setMix", form<SetNum>(&IkConstraintData::setMix)),
    function("getSoftness", form<Num()>(&IkConstraintData::getSoftness)),
    function("setSoftness", form<SetNum>(&IkConstraintData::setSoftness)));

using spine::IkConstraint;
// The live counterpart of the data above, working on posed bones. getData returns a reference, and
// the lambda takes its address, so no copy of the data is made at this point and the form still
// gets the pointer it needs. The lambdas for isActive, setActive and update give the kit a
// function that takes exactly an IkConstraint*, whichever class in the hierarchy declares the
// method. The order can only be read here; its setter is on the data object. There is no apply
// entry, unlike for path and transform constraints, so script runs this constraint through update.
constexpr auto ikConstraintClass = kit::boundClass<IkConstraint>(
    "IkConstraint", "js_spine_IkConstraint_",
    function("getData", form<SpinePtr<IkConstraintData>()>(+[](IkConstraint* c) { return &c->getData(); })),
    function("getBones", form<PtrArray<spine::Bone>()>(&IkConstraint::getBones)),
    function("getTarget", form<SpinePtr<spine::Bone>()>(&IkConstraint::getTarget)),
    function("setTarget", form<kit::Void(RequiredPtr<spine::Bone>)>(&IkConstraint::setTarget)),
    function("getBendDirection", form<kit::Int()>(&IkConstraint::getBendDirection)),
    function("setBendDirection", form<kit::Void(kit::Int)>(&IkConstraint::setBendDirection)),
    function("getCompress", form<kit::Bool()>(&IkConstraint::getCompress)),
    function("setCompress", form<kit::Void(kit::Bool)>(&IkConstraint::setCompress)),
    function("getStretch", form<kit::Bool()>(&IkConstraint::getStretch)),
    function("setStretch", form<kit::Void(kit::Bool)>(&IkConstraint::setStretch)),
    function("getMix", form<Num()>(&IkConstraint::getMix)),
    function("setMix", form<SetNum>(&IkConstraint::setMix)),
    function("getSoftness", form<Num()>(&IkConstraint::getSoftness)),
    function("setSoftness", form<SetNum>(&IkConstraint::setSoftness)),
    function("getOrder", form<kit::Int()>(&IkConstraint::getOrder)),
    function("isActive", form<kit::Bool()>(+[](IkConstraint* c) { return c->isActive(); })),
    function("setActive", form<kit::Void(kit::Bool)>(+[](IkConstraint* c, bool active) { c->setActive(active); })),
    function("update", form<kit::Void()>(+[](IkConstraint* c) { c->update(); })));

using spine::PathConstraintData;
using PositionMode = KnownEnum<spine::PositionMode, spine::PositionMode_Percent>;
using SpacingMode = KnownEnum<spine::SpacingMode, spine::SpacingMode_Percent>;
using RotateMode = KnownEnum<spine::RotateMode, spine::RotateMode_ChainScale>;
// A path constraint follows the path attached to a slot, so the target is SlotData where the other
// two kinds take a bone. Each KnownEnum alias above names the last enumerator that is accepted. In
// Spine's numbering RotateMode_ChainScale is 2, so setRotateMode(2) passes and setRotateMode(3) is
// refused. If the runtime gains an enumerator after one of these, the alias has to be moved to it,
// or script cannot set the new value.
constexpr auto pathConstraintDataClass = kit::boundClass<PathConstraintData>(
    "PathConstraintData", "js_spine_PathConstraintData_", kit::inherits<ConstraintData>(),
    function("getBones", form<PtrArray<spine::BoneData>()>(&PathConstraintData::getBones)),
    function("getTarget", form<SpinePtr<spine::SlotData>()>(&PathConstraintData::getTarget)),
    function("setTarget", form<kit::Void(RequiredPtr<spine::SlotData>)>(&PathConstraintData::setTarget)),
    function("getPositionMode", form<PositionMode()>(&PathConstraintData::getPositionMode)),
    function("setPositionMode", form<kit::Void(PositionMode)>(&PathConstraintData::setPositionMode)),
    function("getSpacingMode", form<SpacingMode()>(&PathConstraintData::getSpacingMode)),
    function("setSpacingMode", form<kit::Void(SpacingMode)>(&PathConstraintData::setSpacingMode)),
    function("getRotateMode", form<RotateMode()>(&PathConstraintData::getRotateMode)),
    function("setRotateMode", form<kit::Void(RotateMode)>(&PathConstraintData::setRotateMode)),
    function("getOffsetRotation", form<Num()>(&PathConstraintData::getOffsetRotation)),
    function("setOffsetRotation", form<SetNum>(&PathConstraintData::setOffsetRotation)),
    function("getPosition", form<Num()>(&PathConstraintData::getPosition)),
    function("setPosition", form<SetNum>(&PathConstraintData::setPosition)),
    function("getSpacing", form<Num()>(&PathConstraintData::getSpacing)),
    function("setSpacing", form<SetNum>(&PathConstraintData::setSpacing)),
    function("getRotateMix", form<Num()>(&PathConstraintData::getRotateMix)),
    function("setRotateMix", form<SetNum>(&PathConstraintData::setRotateMix)),
    function("getTranslateMix", form<Num()>(&PathConstraintData::getTranslateMix)),
    function("setTranslateMix", form<SetNum>(&PathConstraintData::setTranslateMix)));

using spine::PathConstraint;
// Position, spacing and the two mixes belong to the constraint itself. The Spine runtime copies
// them from the data when the constraint is created and when it returns to the setup pose, so
// changing them on the data does not move a constraint that is already posed. The three modes and
// the offset rotation are not copied: the runtime reads them from the data as it applies the
// constraint, which is why they have no entries here and must be changed through getData(). Such a
// change reaches every constraint that shares the data.
constexpr auto pathConstraintClass = kit::boundClass<PathConstraint>(
    "PathConstraint", "js_spine_PathConstraint_",
    function("getData", form<SpinePtr<PathConstraintData>()>(+[](PathConstraint* c) { return &c->getData(); })),
    function("getBones", form<PtrArray<spine::Bone>()>(&PathConstraint::getBones)),
    function("getTarget", form<SpinePtr<spine::Slot>()>(&PathConstraint::getTarget)),
    function("setTarget", form<kit::Void(RequiredPtr<spine::Slot>)>(&PathConstraint::setTarget)),
    function("getPosition", form<Num()>(&PathConstraint::getPosition)),
    function("setPosition", form<SetNum>(&PathConstraint::setPosition)),
    function("getSpacing", form<Num()>(&PathConstraint::getSpacing)),
    function("setSpacing", form<SetNum>(&PathConstraint::setSpacing)),
    function("getRotateMix", form<Num()>(&PathConstraint::getRotateMix)),
    function("setRotateMix", form<SetNum>(&PathConstraint::setRotateMix)),
    function("getTranslateMix", form<Num()>(&PathConstraint::getTranslateMix)),
    function("setTranslateMix", form<SetNum>(&PathConstraint::setTranslateMix)),
    function("getOrder", form<kit::Int()>(&PathConstraint::getOrder)),
    function("isActive", form<kit::Bool()>(+[](PathConstraint* c) { return c->isActive(); })),
    function("setActive", form<kit::Void(kit::Bool)>(+[](PathConstraint* c, bool active) { c->setActive(active); })),
    function("apply", form<kit::Void()>(&PathConstraint::apply)),
    function("update", form<kit::Void()>(+[](PathConstraint* c) { c->update(); })));

using spine::TransformConstraintData;
// Unlike the IK and path data, this table adds getters only; the setters script can use on such an
// object are the inherited setOrder and setSkinRequired. The mixes can still be changed on a live
// TransformConstraint, but the offsets cannot be written through either table. isLocal and
// isRelative are independent flags, and in the Spine runtime their combination picks one of four
// ways to apply the constraint: world or local transform, each absolute or relative.
constexpr auto transformConstraintDataClass = kit::boundClass<TransformConstraintData>(
    "TransformConstraintData", "js_spine_TransformConstraintData_", kit::inherits<ConstraintData>(),
    function("getBones", form<PtrArray<spine::BoneData>()>(&TransformConstraintData::getBones)),
    function("getTarget", form<SpinePtr<spine::BoneData>()>(&TransformConstraintData::getTarget)),
    function("getRotateMix", form<Num()>(&TransformConstraintData::getRotateMix)),
    function("getTranslateMix", form<Num()>(&TransformConstraintData::getTranslateMix)),
    function("getScaleMix", form<Num()>(&TransformConstraintData::getScaleMix)),
    function("getShearMix", form<Num()>(&TransformConstraintData::getShearMix)),
    function("getOffsetRotation", form<Num()>(&TransformConstraintData::getOffsetRotation)),
    function("getOffsetX", form<Num()>(&TransformConstraintData::getOffsetX)),
    function("getOffsetY", form<Num()>(&TransformConstraintData::getOffsetY)),
    function("getOffsetScaleX", form<Num()>(&TransformConstraintData::getOffsetScaleX)),
    function("getOffsetScaleY", form<Num()>(&TransformConstraintData::getOffsetScaleY)),
    function("getOffsetShearY", form<Num()>(&TransformConstraintData::getOffsetShearY)),
    function("isRelative", form<kit::Bool()>(&TransformConstraintData::isRelative)),
    function("isLocal", form<kit::Bool()>(&TransformConstraintData::isLocal)));

using spine::TransformConstraint;
// The four mixes are the live, writable values, each scaling one part of what is taken from the
// target: rotation, translation, scale and shear. A mix of 0 leaves that part of the bones as it
// was, and 1 applies it in full. Offsets and the local and relative flags are reached through
// getData(). The target is a posed Bone, so BoneData is not accepted in its place. This table
// names no base class, so the order, active and update entries are listed here as they are for the
// IK and path constraints; a change to one of them has to be made in all three tables.
constexpr auto transformConstraintClass = kit::boundClass<TransformConstraint>(
    "TransformConstraint", "js_spine_TransformConstraint_",
    function("getData",
             form<SpinePtr<TransformConstraintData>()>(+[](TransformConstraint* c) { return &c->getData(); })),
    function("getBones", form<PtrArray<spine::Bone>()>(&TransformConstraint::getBones)),
    function("getTarget", form<SpinePtr<spine::Bone>()>(&TransformConstraint::getTarget)),
    function("setTarget", form<kit::Void(RequiredPtr<spine::Bone>)>(&TransformConstraint::setTarget)),
    function("getRotateMix", form<Num()>(&TransformConstraint::getRotateMix)),
    function("setRotateMix", form<SetNum>(&TransformConstraint::setRotateMix)),
    function("getTranslateMix", form<Num()>(&TransformConstraint::getTranslateMix)),
    function("setTranslateMix", form<SetNum>(&TransformConstraint::setTranslateMix)),
    function("getScaleMix", form<Num()>(&TransformConstraint::getScaleMix)),
    function("setScaleMix", form<SetNum>(&TransformConstraint::setScaleMix)),
    function("getShearMix", form<Num()>(&TransformConstraint::getShearMix)),
    function("setShearMix", form<SetNum>(&TransformConstraint::setShearMix)),
    function("getOrder", form<kit::Int()>(&TransformConstraint::getOrder)),
    function("isActive", form<kit::Bool()>(+[](TransformConstraint* c) { return c->isActive(); })),
    function("setActive", form<kit::Void(kit::Bool)>(+[](TransformConstraint* c, bool active) { c->setActive(active); })),
    function("apply", form<kit::Void()>(&TransformConstraint::apply)),
    function("update", form<kit::Void()>(+[](TransformConstraint* c) { c->update(); })));

} // namespace

// The tables have internal linkage, so these functions are how other units get the classes
// registered on the script object ns. Each returns the kit's result unchanged, leaving the caller
// to deal with a failure.
bool registerSpineConstraintDataClass(se::Object* ns) { return kit::registerClass<constraintDataClass>(ns); }
bool registerSpineIkConstraintDataClass(se::Object* ns) { return kit::registerClass<ikConstraintDataClass>(ns); }
bool registerSpineIkConstraintClass(se::Object* ns) { return kit::registerClass<ikConstraintClass>(ns); }
bool registerSpinePathConstraintDataClass(se::Object* ns) { return kit::registerClass<pathConstraintDataClass>(ns); }
bool registerSpinePathConstraintClass(se::Object* ns) { return kit::registerClass<pathConstraintClass>(ns); }
// The table is a template argument of registerClass, so it must remain a compile-time constant; an
// entry that needs a value known only at run time cannot be added to it.
bool registerSpineTransformConstraintDataClass(se::Object* ns) {
    return kit::registerClass<transformConstraintDataClass>(ns);
}
bool registerSpineTransformConstraintClass(se::Object* ns) {
    return kit::registerClass<transformConstraintClass>(ns);
}
