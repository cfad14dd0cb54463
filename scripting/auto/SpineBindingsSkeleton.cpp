#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Animation.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Color.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skin.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

using kestrel::spinebinding::PtrArray;
using kestrel::spinebinding::recordEmbedded;
using kestrel::spinebinding::SpinePtr;
using kestrel::spinebinding::Text;

namespace {

using kit::form;
using kit::function;
using Num = kit::Float;
using SetNum = kit::Void(kit::Float);
using Color = spine::Color;

// A colour held inside its owner: its script object goes when the owner goes.
template <typename Owner>
Color* embeddedColor(Owner* owner, Color& color) {
    recordEmbedded(owner, &color);
    return &color;
}

constexpr auto slotClass = kit::boundClass<spine::Slot>(
    "Slot", "js_spine_Slot_",
    function("getAttachment", form<SpinePtr<spine::Attachment>()>(&spine::Slot::getAttachment)),
    function("getAttachmentTime", form<Num()>(&spine::Slot::getAttachmentTime)),
    function("getBone", form<SpinePtr<spine::Bone>()>(+[](spine::Slot* s) { return &s->getBone(); })),
    function("getColor", form<SpinePtr<Color>()>(+[](spine::Slot* s) { return embeddedColor(s, s->getColor()); })),
    function("getDarkColor",
             form<SpinePtr<Color>()>(+[](spine::Slot* s) { return embeddedColor(s, s->getDarkColor()); })),
    function("getSkeleton", form<SpinePtr<spine::Skeleton>()>(+[](spine::Slot* s) { return &s->getSkeleton(); })),
    function("setAttachment", form<kit::Void(SpinePtr<spine::Attachment>)>(&spine::Slot::setAttachment)),
    function("setAttachmentTime", form<SetNum>(&spine::Slot::setAttachmentTime)),
    function("setToSetupPose", form<kit::Void()>(&spine::Slot::setToSetupPose)));

using Data = spine::SkeletonData;
constexpr auto skeletonDataClass = kit::boundClass<Data>(
    "SkeletonData", "js_spine_SkeletonData_",
    function("findAnimation", form<SpinePtr<spine::Animation>(Text)>(&Data::findAnimation)),
    function("findBoneIndex", form<kit::Int(Text)>(&Data::findBoneIndex)),
    function("findEvent", form<SpinePtr<spine::EventData>(Text)>(&Data::findEvent)),
    function("findSlotIndex", form<kit::Int(Text)>(&Data::findSlotIndex)),
    function("getAnimations", form<PtrArray<spine::Animation>()>(&Data::getAnimations)),
    function("getAudioPath", form<Text()>(&Data::getAudioPath)),
    function("getEvents", form<PtrArray<spine::EventData>()>(&Data::getEvents)),
    function("getFps", form<Num()>(&Data::getFps)),
    function("getHash", form<Text()>(&Data::getHash)),
    function("getHeight", form<Num()>(&Data::getHeight)),
    function("getImagesPath", form<Text()>(&Data::getImagesPath)),
    function("getName", form<Text()>(&Data::getName)),
    function("getVersion", form<Text()>(&Data::getVersion)),
    function("getWidth", form<Num()>(&Data::getWidth)),
    function("getX", form<Num()>(&Data::getX)),
    function("getY", form<Num()>(&Data::getY)));

using spine::Bone;
constexpr auto boneClass = kit::boundClass<Bone>(
    "Bone", "js_spine_Bone_",
    function("getA", form<Num()>(&Bone::getA)),
    function("getB", form<Num()>(&Bone::getB)),
    function("getC", form<Num()>(&Bone::getC)),
    function("getChildren", form<PtrArray<Bone>()>(&Bone::getChildren)),
    function("getD", form<Num()>(&Bone::getD)),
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
    function("getWorldX", form<Num()>(&Bone::getWorldX)),
    function("getWorldY", form<Num()>(&Bone::getWorldY)),
    function("getX", form<Num()>(&Bone::getX)),
    function("getY", form<Num()>(&Bone::getY)),
    function("isActive", form<kit::Bool()>(+[](Bone* b) { return b->isActive(); })),
    function("setRotation", form<SetNum>(&Bone::setRotation)),
    function("setScaleX", form<SetNum>(&Bone::setScaleX)),
    function("setScaleY", form<SetNum>(&Bone::setScaleY)),
    function("setShearX", form<SetNum>(&Bone::setShearX)),
    function("setShearY", form<SetNum>(&Bone::setShearY)),
    function("setToSetupPose", form<kit::Void()>(&Bone::setToSetupPose)),
    function("setX", form<SetNum>(&Bone::setX)),
    function("setY", form<SetNum>(&Bone::setY)),
    function("update", form<kit::Void()>(+[](Bone* b) { b->update(); })),
    function("updateWorldTransform", form<kit::Void()>(+[](Bone* b) { b->updateWorldTransform(); })),
    kit::staticFunction("isYDown", form<kit::Bool()>(&Bone::isYDown)),
    kit::staticFunction("setYDown", form<kit::Void(kit::Bool)>(&Bone::setYDown)));

using spine::Skeleton;
constexpr auto skeletonClass = kit::boundClass<Skeleton>(
    "Skeleton", "js_spine_Skeleton_",
    function("findBone", form<SpinePtr<Bone>(Text)>(&Skeleton::findBone)),
    function("findBoneIndex", form<kit::Int(Text)>(&Skeleton::findBoneIndex)),
    function("findSlot", form<SpinePtr<spine::Slot>(Text)>(&Skeleton::findSlot)),
    function("findSlotIndex", form<kit::Int(Text)>(&Skeleton::findSlotIndex)),
    function("getAttachment", form<SpinePtr<spine::Attachment>(Text, Text)>(
                                  +[](Skeleton* s, spine::String& slot, spine::String& name) {
                                      return s->getAttachment(slot, name);
                                  })),
    function("getBones", form<PtrArray<Bone>()>(&Skeleton::getBones)),
    function("getColor", form<SpinePtr<Color>()>(+[](Skeleton* s) { return embeddedColor(s, s->getColor()); })),
    function("getData", form<SpinePtr<spine::SkeletonData>()>(&Skeleton::getData)),
    function("getDrawOrder", form<PtrArray<spine::Slot>()>(&Skeleton::getDrawOrder)),
    function("getRootBone", form<SpinePtr<Bone>()>(&Skeleton::getRootBone)),
    function("getScaleX", form<Num()>(&Skeleton::getScaleX)),
    function("getScaleY", form<Num()>(&Skeleton::getScaleY)),
    function("getSlots", form<PtrArray<spine::Slot>()>(&Skeleton::getSlots)),
    function("getTime", form<Num()>(&Skeleton::getTime)),
    function("getX", form<Num()>(&Skeleton::getX)),
    function("getY", form<Num()>(&Skeleton::getY)),
    function("setAttachment", form<kit::Void(Text, Text)>(
                                  +[](Skeleton* s, spine::String& slot, spine::String& name) {
                                      s->setAttachment(slot, name);
                                  })),
    function("setBonesToSetupPose", form<kit::Void()>(&Skeleton::setBonesToSetupPose)),
    function("setPosition", form<kit::Void(Num, Num)>(&Skeleton::setPosition)),
    function("setScaleX", form<SetNum>(&Skeleton::setScaleX)),
    function("setScaleY", form<SetNum>(&Skeleton::setScaleY)),
    function("setSkin", form<kit::Void(Text)>(+[](Skeleton* s, spine::String& name) { s->setSkin(name); })),
    function("setSlotsToSetupPose", form<kit::Void()>(&Skeleton::setSlotsToSetupPose)),
    function("setTime", form<SetNum>(&Skeleton::setTime)),
    function("setToSetupPose", form<kit::Void()>(&Skeleton::setToSetupPose)),
    function("setX", form<SetNum>(&Skeleton::setX)),
    function("setY", form<SetNum>(&Skeleton::setY)),
    function("update", form<SetNum>(&Skeleton::update)),
    function("updateCache", form<kit::Void()>(&Skeleton::updateCache)),
    function("updateWorldTransform", form<kit::Void()>(&Skeleton::updateWorldTransform)));

constexpr auto colorClass = kit::boundClass<Color>(
    "Color", "js_spine_Color_",
    kit::field<Num>("r", &Color::r),
    kit::field<Num>("g", &Color::g),
    kit::field<Num>("b", &Color::b),
    kit::field<Num>("a", &Color::a),
    function("add", form<kit::Void(Num, Num, Num, Num)>(+[](Color* c, float r, float g, float b, float a) {
                 c->add(r, g, b, a);
             })),
    function("set", form<kit::Void(Num, Num, Num, Num)>(+[](Color* c, float r, float g, float b, float a) {
                 c->set(r, g, b, a);
             })));

} // namespace

bool registerSpineSlotClass(se::Object* ns) { return kit::registerClass<slotClass>(ns); }
bool registerSpineSkeletonDataClass(se::Object* ns) { return kit::registerClass<skeletonDataClass>(ns); }
bool registerSpineBoneClass(se::Object* ns) { return kit::registerClass<boneClass>(ns); }
bool registerSpineSkeletonClass(se::Object* ns) { return kit::registerClass<skeletonClass>(ns); }
bool registerSpineColorClass(se::Object* ns) { return kit::registerClass<colorClass>(ns); }
