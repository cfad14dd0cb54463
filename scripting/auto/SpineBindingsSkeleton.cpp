/*
 * Exposes the Spine runtime's own objects to script: slots, skeleton data, bones, skeletons and
 * colours. None of the five descriptions has a constructor, so script reaches these objects
 * through calls that return them, for instance from a skeleton to its bones and slots, and from a
 * slot to its colour. Results are native pointers wrapped for script, so a setter acts on the live
 * object that the runtime uses. Colours need extra care because they are stored inside a slot or
 * skeleton, and embeddedColor ties their script objects to that owner. The functions at the end
 * register one class each.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Animation.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Color.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Constraints.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skin.h"
#include "spine-runtime/Updatable.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

using kestrel::spinebinding::recordEmbedded;

namespace {

using namespace kestrel::spinebinding::describe;
using Color = spine::Color;

// A colour held inside its owner: its script object goes when the owner goes.
template <typename Owner>
Color* embeddedColor(Owner* owner, Color& color) {
    // Done before the pointer is returned, so the tie to the owner is known by the time the result
    // is converted into a script object. A colour is not allocated by itself: its address is part
    // of the owner's memory and becomes invalid with it. Repeated getColor calls on one slot
    // record the same pair again, and a slot can have two colours recorded, the normal and the
    // dark one. Any new binding that returns a colour held by value should go through here too.
    recordEmbedded(owner, &color);
    return &color;
}

// getBone, getData and getSkeleton return references in the runtime, so small lambdas take the
// address to fit a pointer result; those three results are never null. getAttachment is bound
// directly and gives null for a slot that shows nothing, and setAttachment takes null to empty the
// slot. getDarkColor does not look at hasDarkColor: it returns a colour object either way, so
// script has to ask hasDarkColor first to know whether that colour is in use.
constexpr auto slotClass = kit::boundClass<spine::Slot>(
    "Slot", "js_spine_Slot_",
    function("getAttachment", form<SpinePtr<spine::Attachment>()>(&spine::Slot::getAttachment)),
    function("getAttachmentTime", form<Num()>(&spine::Slot::getAttachmentTime)),
    function("getBone", form<SpinePtr<spine::Bone>()>(+[](spine::Slot* s) { return &s->getBone(); })),
    function("getColor", form<SpinePtr<Color>()>(+[](spine::Slot* s) { return embeddedColor(s, s->getColor()); })),
    function("getData", form<SpinePtr<spine::SlotData>()>(+[](spine::Slot* s) { return &s->getData(); })),
    function("getDeform", form<kit::FloatArray()>(&spine::Slot::getDeform)),
    function("hasDarkColor", form<kit::Bool()>(&spine::Slot::hasDarkColor)),
    function("getDarkColor",
             form<SpinePtr<Color>()>(+[](spine::Slot* s) { return embeddedColor(s, s->getDarkColor()); })),
    function("getSkeleton", form<SpinePtr<spine::Skeleton>()>(+[](spine::Slot* s) { return &s->getSkeleton(); })),
    function("setAttachment", form<kit::Void(SpinePtr<spine::Attachment>)>(&spine::Slot::setAttachment)),
    function("setAttachmentTime", form<SetNum>(&spine::Slot::setAttachmentTime)),
    function("setToSetupPose", form<kit::Void()>(&spine::Slot::setToSetupPose)));

using Data = spine::SkeletonData;
// Skeleton data is the setup description that several skeletons can share, so a setter called here
// is seen by all of them. The find functions that return objects give null for an unknown name,
// while those returning an index give -1; script must test for the matching value before using the
// result. The array getters list elements by pointer, so changing an element obtained from a list
// changes the shared data as well.
constexpr auto skeletonDataClass = kit::boundClass<Data>(
    "SkeletonData", "js_spine_SkeletonData_",
    function("findAnimation", form<SpinePtr<spine::Animation>(Text)>(&Data::findAnimation)),
    function("findBone", form<SpinePtr<spine::BoneData>(Text)>(&Data::findBone)),
    function("findBoneIndex", form<kit::Int(Text)>(&Data::findBoneIndex)),
    function("findEvent", form<SpinePtr<spine::EventData>(Text)>(&Data::findEvent)),
    function("findIkConstraint", form<SpinePtr<spine::IkConstraintData>(Text)>(&Data::findIkConstraint)),
    function("findPathConstraint", form<SpinePtr<spine::PathConstraintData>(Text)>(&Data::findPathConstraint)),
    function("findPathConstraintIndex", form<kit::Int(Text)>(&Data::findPathConstraintIndex)),
    function("findSkin", form<SpinePtr<spine::Skin>(Text)>(&Data::findSkin)),
    function("findSlot", form<SpinePtr<spine::SlotData>(Text)>(&Data::findSlot)),
    function("findSlotIndex", form<kit::Int(Text)>(&Data::findSlotIndex)),
    function("findTransformConstraint",
             form<SpinePtr<spine::TransformConstraintData>(Text)>(&Data::findTransformConstraint)),
    function("getAnimations", form<PtrArray<spine::Animation>()>(&Data::getAnimations)),
    function("getAudioPath", form<Text()>(&Data::getAudioPath)),
    function("getBones", form<PtrArray<spine::BoneData>()>(&Data::getBones)),
    function("getDefaultSkin", form<SpinePtr<spine::Skin>()>(&Data::getDefaultSkin)),
    function("getEvents", form<PtrArray<spine::EventData>()>(&Data::getEvents)),
    function("getFps", form<Num()>(&Data::getFps)),
    function("getHash", form<Text()>(&Data::getHash)),
    function("getHeight", form<Num()>(&Data::getHeight)),
    function("getIkConstraints", form<PtrArray<spine::IkConstraintData>()>(&Data::getIkConstraints)),
    function("getImagesPath", form<Text()>(&Data::getImagesPath)),
    function("getName", form<Text()>(&Data::getName)),
    function("getPathConstraints", form<PtrArray<spine::PathConstraintData>()>(&Data::getPathConstraints)),
    function("getSkins", form<PtrArray<spine::Skin>()>(&Data::getSkins)),
    function("getSlots", form<PtrArray<spine::SlotData>()>(&Data::getSlots)),
    function("getTransformConstraints",
             form<PtrArray<spine::TransformConstraintData>()>(&Data::getTransformConstraints)),
    function("getVersion", form<Text()>(&Data::getVersion)),
    function("getWidth", form<Num()>(&Data::getWidth)),
    function("getX", form<Num()>(&Data::getX)),
    function("getY", form<Num()>(&Data::getY)),
    function("setAudioPath", form<kit::Void(Text)>(&Data::setAudioPath)),
    function("setDefaultSkin", form<kit::Void(SpinePtr<spine::Skin>)>(&Data::setDefaultSkin)),
    function("setFps", form<SetNum>(&Data::setFps)),
    function("setHash", form<kit::Void(Text)>(&Data::setHash)),
    function("setHeight", form<SetNum>(&Data::setHeight)),
    function("setImagesPath", form<kit::Void(Text)>(&Data::setImagesPath)),
    function("setName", form<kit::Void(Text)>(&Data::setName)),
    function("setVersion", form<kit::Void(Text)>(&Data::setVersion)),
    function("setWidth", form<SetNum>(&Data::setWidth)),
    function("setX", form<SetNum>(&Data::setX)),
    function("setY", form<SetNum>(&Data::setY)));

using spine::Bone;
// A bone has three sets of values: the local pose (getX, getRotation), the applied pose (getAX,
// getAppliedRotation) and the world transform (getA to getD, getWorldX, getWorldY). Setting a
// local value does not move the world transform until updateWorldTransform runs, and that run
// overwrites world values set by hand. updateWorldTransform takes either no arguments, using the
// bone's own local pose, or exactly seven, in the order x, y, rotation, scaleX, scaleY, shearX,
// shearY. getParent is null for the root bone. isYDown and setYDown are static, so one change
// affects every skeleton.
constexpr auto boneClass = kit::boundClass<Bone>(
    "Bone", "js_spine_Bone_",
    function("getA", form<Num()>(&Bone::getA)),
    function("getAScaleX", form<Num()>(&Bone::getAScaleX)),
    function("getAScaleY", form<Num()>(&Bone::getAScaleY)),
    function("getAShearX", form<Num()>(&Bone::getAShearX)),
    function("getAShearY", form<Num()>(&Bone::getAShearY)),
    function("getAX", form<Num()>(&Bone::getAX)),
    function("getAY", form<Num()>(&Bone::getAY)),
    function("getAppliedRotation", form<Num()>(&Bone::getAppliedRotation)),
    function("getB", form<Num()>(&Bone::getB)),
    function("getC", form<Num()>(&Bone::getC)),
    function("getChildren", form<PtrArray<Bone>()>(&Bone::getChildren)),
    function("getD", form<Num()>(&Bone::getD)),
    function("getData", form<SpinePtr<spine::BoneData>()>(+[](Bone* b) { return &b->getData(); })),
    function("getParent", form<SpinePtr<Bone>()>(&Bone::getParent)),
    function("getRotation", form<Num()>(&Bone::getRotation)),
    function("getScaleX", form<Num()>(&Bone::getScaleX)),
    function("getScaleY", form<Num()>(&Bone::getScaleY)),
    function("getShearX", form<Num()>(&Bone::getShearX)),
    function("getShearY", form<Num()>(&Bone::getShearY)),
    function("getSkeleton", form<SpinePtr<spine::Skeleton>()>(+[](Bone* b) { return &b->getSkeleton(); })),
    function("getWorldRotationX", form<Num()>(&Bone::getWorldRotationX)),
    function("getWorldRotationY", form<Num()>(&Bone::getWorldRotationY)),
    function("getWorldScaleX", form<Num()>(&Bone::getWorldScaleX)),
    function("getWorldScaleY", form<Num()>(&Bone::getWorldScaleY)),
    function("getWorldToLocalRotationX", form<Num()>(&Bone::getWorldToLocalRotationX)),
    function("getWorldToLocalRotationY", form<Num()>(&Bone::getWorldToLocalRotationY)),
    function("getWorldX", form<Num()>(&Bone::getWorldX)),
    function("getWorldY", form<Num()>(&Bone::getWorldY)),
    function("getX", form<Num()>(&Bone::getX)),
    function("getY", form<Num()>(&Bone::getY)),
    function("isActive", form<kit::Bool()>(+[](Bone* b) { return b->isActive(); })),
    function("isAppliedValid", form<kit::Bool()>(&Bone::isAppliedValid)),
    function("rotateWorld", form<SetNum>(&Bone::rotateWorld)),
    function("setA", form<SetNum>(&Bone::setA)),
    function("setAScaleX", form<SetNum>(&Bone::setAScaleX)),
    function("setAScaleY", form<SetNum>(&Bone::setAScaleY)),
    function("setAShearX", form<SetNum>(&Bone::setAShearX)),
    function("setAShearY", form<SetNum>(&Bone::setAShearY)),
    function("setAX", form<SetNum>(&Bone::setAX)),
    function("setAY", form<SetNum>(&Bone::setAY)),
    function("setActive", form<kit::Void(kit::Bool)>(+[](Bone* b, bool active) { b->setActive(active); })),
    function("setAppliedRotation", form<SetNum>(&Bone::setAppliedRotation)),
    function("setAppliedValid", form<kit::Void(kit::Bool)>(&Bone::setAppliedValid)),
    function("setB", form<SetNum>(&Bone::setB)),
    function("setC", form<SetNum>(&Bone::setC)),
    function("setD", form<SetNum>(&Bone::setD)),
    function("setRotation", form<SetNum>(&Bone::setRotation)),
    function("setScaleX", form<SetNum>(&Bone::setScaleX)),
    function("setScaleY", form<SetNum>(&Bone::setScaleY)),
    function("setShearX", form<SetNum>(&Bone::setShearX)),
    function("setShearY", form<SetNum>(&Bone::setShearY)),
    function("setToSetupPose", form<kit::Void()>(&Bone::setToSetupPose)),
    function("setWorldX", form<SetNum>(&Bone::setWorldX)),
    function("setWorldY", form<SetNum>(&Bone::setWorldY)),
    function("setX", form<SetNum>(&Bone::setX)),
    function("setY", form<SetNum>(&Bone::setY)),
    function("update", form<kit::Void()>(+[](Bone* b) { b->update(); })),
    function("updateWorldTransform", form<kit::Void()>(+[](Bone* b) { b->updateWorldTransform(); }),
             form<kit::Void(kit::Float, kit::Float, kit::Float, kit::Float, kit::Float, kit::Float, kit::Float)>(
                 +[](Bone* b, float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                     float shearY) { b->updateWorldTransform(x, y, rotation, scaleX, scaleY, shearX, shearY); })),
    kit::staticFunction("isYDown", form<kit::Bool()>(&Bone::isYDown)),
    kit::staticFunction("setYDown", form<kit::Void(kit::Bool)>(&Bone::setYDown)));

using spine::Skeleton;
// After changing bones through script, call updateWorldTransform so that the world values follow;
// updateCache is needed when the set of bones or constraints to update has changed, as it rebuilds
// the order they are worked through. getSlots keeps the setup order, while getDrawOrder lists the
// same slots in the order they are drawn, which animations may change. setSkin tries a skin object
// first and a skin name second. getSkin may be null, as may the result of any find function that
// returns an object; findBoneIndex and findSlotIndex give -1 instead.
constexpr auto skeletonClass = kit::boundClass<Skeleton>(
    "Skeleton", "js_spine_Skeleton_",
    function("findBone", form<SpinePtr<Bone>(Text)>(&Skeleton::findBone)),
    function("findBoneIndex", form<kit::Int(Text)>(&Skeleton::findBoneIndex)),
    function("findIkConstraint", form<SpinePtr<spine::IkConstraint>(Text)>(&Skeleton::findIkConstraint)),
    function("findPathConstraint", form<SpinePtr<spine::PathConstraint>(Text)>(&Skeleton::findPathConstraint)),
    function("findSlot", form<SpinePtr<spine::Slot>(Text)>(&Skeleton::findSlot)),
    function("findSlotIndex", form<kit::Int(Text)>(&Skeleton::findSlotIndex)),
    function("findTransformConstraint",
             form<SpinePtr<spine::TransformConstraint>(Text)>(&Skeleton::findTransformConstraint)),
    function("getAttachment",
             form<SpinePtr<spine::Attachment>(kit::Int, Text)>(+[](Skeleton* s, int slot, spine::String& name) {
                 // Both forms take two arguments, so the count cannot separate them and their
                 // order decides. The index form is tried first: getAttachment(2, name) is offered
                 // as slot index 2 before anything reads the 2 as a slot name.
                 return s->getAttachment(slot, name);
             }),
             form<SpinePtr<spine::Attachment>(Text, Text)>(+[](Skeleton* s, spine::String& slot, spine::String& name) {
                 // Reached when the first argument does not convert to an integer, so the slot is
                 // looked up by its name.
                 return s->getAttachment(slot, name);
             })),
    function("getBones", form<PtrArray<Bone>()>(&Skeleton::getBones)),
    function("getColor", form<SpinePtr<Color>()>(+[](Skeleton* s) { return embeddedColor(s, s->getColor()); })),
    function("getData", form<SpinePtr<spine::SkeletonData>()>(&Skeleton::getData)),
    function("getDrawOrder", form<PtrArray<spine::Slot>()>(&Skeleton::getDrawOrder)),
    function("getIkConstraints", form<PtrArray<spine::IkConstraint>()>(&Skeleton::getIkConstraints)),
    function("getPathConstraints", form<PtrArray<spine::PathConstraint>()>(&Skeleton::getPathConstraints)),
    function("getRootBone", form<SpinePtr<Bone>()>(&Skeleton::getRootBone)),
    function("getScaleX", form<Num()>(&Skeleton::getScaleX)),
    function("getScaleY", form<Num()>(&Skeleton::getScaleY)),
    function("getSkin", form<SpinePtr<spine::Skin>()>(&Skeleton::getSkin)),
    function("getSlots", form<PtrArray<spine::Slot>()>(&Skeleton::getSlots)),
    function("getTime", form<Num()>(&Skeleton::getTime)),
    function("getTransformConstraints",
             form<PtrArray<spine::TransformConstraint>()>(&Skeleton::getTransformConstraints)),
    function("getUpdateCacheList", form<PtrArray<spine::Updatable>()>(&Skeleton::getUpdateCacheList)),
    function("getX", form<Num()>(&Skeleton::getX)),
    function("getY", form<Num()>(&Skeleton::getY)),
    function("printUpdateCache", form<kit::Void()>(&Skeleton::printUpdateCache)),
    function("setAttachment", form<kit::Void(Text, Text)>(
                                  +[](Skeleton* s, spine::String& slot, spine::String& name) {
                                      // Takes the slot by name only; there is no index form as in
                                      // getAttachment. The result is void, so unlike setAttachment
                                      // on the renderer, script gets no boolean telling whether it
                                      // worked.
                                      s->setAttachment(slot, name);
                                  })),
    function("setBonesToSetupPose", form<kit::Void()>(&Skeleton::setBonesToSetupPose)),
    function("setPosition", form<kit::Void(Num, Num)>(&Skeleton::setPosition)),
    function("setScaleX", form<SetNum>(&Skeleton::setScaleX)),
    function("setScaleY", form<SetNum>(&Skeleton::setScaleY)),
    function("setSkin", form<kit::Void(SpinePtr<spine::Skin>)>(+[](Skeleton* s, spine::Skin* skin) { s->setSkin(skin); }),
             form<kit::Void(Text)>(+[](Skeleton* s, spine::String& name) { s->setSkin(name); })),
    function("setSlotsToSetupPose", form<kit::Void()>(&Skeleton::setSlotsToSetupPose)),
    function("setTime", form<SetNum>(&Skeleton::setTime)),
    function("setToSetupPose", form<kit::Void()>(&Skeleton::setToSetupPose)),
    function("setX", form<SetNum>(&Skeleton::setX)),
    function("setY", form<SetNum>(&Skeleton::setY)),
    function("update", form<SetNum>(&Skeleton::update)),
    function("updateCache", form<kit::Void()>(&Skeleton::updateCache)),
    function("updateWorldTransform", form<kit::Void()>(&Skeleton::updateWorldTransform)));

// The four channels are bound as plain fields, so a write from script lands in the colour directly
// and is not limited to a range. clamp does that on request, bringing each channel into 0 to 1: a
// red of 1.5 becomes 1 and one of -0.2 becomes 0. It changes the colour in place and returns the
// same object, so no new owner has to be recorded for the result.
constexpr auto colorClass = kit::boundClass<Color>(
    "Color", "js_spine_Color_",
    kit::field<Num>("r", &Color::r),
    kit::field<Num>("g", &Color::g),
    kit::field<Num>("b", &Color::b),
    kit::field<Num>("a", &Color::a),
    function("clamp", form<SpinePtr<Color>()>(+[](Color* c) { return &c->clamp(); })));

} // namespace

bool registerSpineSlotClass(se::Object* ns) { return kit::registerClass<slotClass>(ns); }
bool registerSpineSkeletonDataClass(se::Object* ns) { return kit::registerClass<skeletonDataClass>(ns); }
bool registerSpineBoneClass(se::Object* ns) { return kit::registerClass<boneClass>(ns); }
// Registers the runtime's spine::Skeleton, the object that getSkeleton on the renderer returns,
// not the renderer class that shares its script name.
bool registerSpineSkeletonClass(se::Object* ns) { return kit::registerClass<skeletonClass>(ns); }
bool registerSpineColorClass(se::Object* ns) { return kit::registerClass<colorClass>(ns); }
