// Pooled objects, transforms and matrices, clocks, user data and events.
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/armature/TransformObject.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/geom/Geometry.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/UserData.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "game/bindings/DragonBonesBindings.h"

namespace {

using namespace kestrel::dragonbonesbinding::describe;
using kestrel::dragonbonesbinding::embeddedIn;
using dragonBones::BaseObject;
using dragonBones::EventObject;
using dragonBones::Matrix;
using dragonBones::Transform;
using dragonBones::TransformObject;
using dragonBones::UserData;
using dragonBones::WorldClock;

// Only an object that a script constructor made goes back to its pool from
// script: everything else is held by an armature, a data set or a factory,
// which would go on using it.
bool js_dragonbones_BaseObject_returnToPool(kit::Call& call) {
    auto* object = call.nativeThisOrReport<BaseObject>();
    // The receiver is resolved before the argument count is looked at, so a wrapper that has lost
    // its native fails first. In either case the object and its ownership entry stay as they were.
    if (!object || !call.hasArgumentCount(0)) return false;
    auto owned = se::ScriptOwnedNativePtrMap::find(object);
    // No entry means that script did not make the object, or that its ownership has already been
    // given up. The call then fails before it changes anything, and the object stays usable.
    if (owned == se::ScriptOwnedNativePtrMap::end()) {
        call.reportPrecondition("returnToPool: the object belongs to the DragonBones runtime\n");
        return false;
    }
    // The entry has to go before the object does. A pool hands the same address out again, and an
    // entry left behind would mark the runtime's next use of it as script-owned and let it through
    // the check above.
    se::ScriptOwnedNativePtrMap::erase(owned);
    // Recycling reaches onObjectRecycledOrDestroyed, which detaches the script object, so the
    // receiver has no native once this returns. The object may also be destroyed instead of
    // pooled, so nothing may touch the pointer after this line.
    object->returnToPool();
    return true;
}

// The default fills in a missing index: clearPool() from script runs as clearPool(0). The unary
// plus turns each captureless lambda into the plain function pointer that form takes.
constexpr auto baseObjectClass = kit::boundClass<BaseObject>(
    "BaseObject", "js_dragonbones_BaseObject_",
    KIT_HAND_WRITTEN("returnToPool", js_dragonbones_BaseObject_returnToPool),
    staticFunction("clearPool", form<kit::Void(kit::Size32)>(+[](uint32_t index) { BaseObject::clearPool(index); })
                                    .withDefaults(0u)),
    staticFunction("setMaxCount", form<kit::Void(kit::Size32, kit::Uint)>(+[](uint32_t index, uint32_t count) {
                       BaseObject::setMaxCount(index, count);
                   })));

// The setup pose a bone or slot points at lies in its bone data or the data
// of the display shown, whose recycling takes the pose's script object.
BaseObject* originOwner(TransformObject* object) {
    // The dynamic casts pick the owner by the object's real type; any other transform object
    // counts as the owner of its own pose. The const_cast is there because the function returns a
    // mutable BaseObject*; nothing is written through it here.
    if (auto* bone = dynamic_cast<dragonBones::Bone*>(object)) return const_cast<dragonBones::BoneData*>(bone->getBoneData());
    // The owner is looked up on each getOrigin call, so after a slot changes its display the next
    // call ties the pose to the new display data.
    if (auto* slot = dynamic_cast<dragonBones::Slot*>(object)) return const_cast<dragonBones::DisplayData*>(slot->getDisplayData());
    return object;
}

// Offset, global and matrix lie inside the object itself, so self is their owner, while getOrigin
// has to ask originOwner. Naming the wrong owner would leave a script object pointing into memory
// whose real owner has been recycled. The runtime fills in global from the matrix on demand, so
// script calls updateGlobalTransform before it reads getGlobal.
constexpr auto transformObjectClass = kit::boundClass<TransformObject>(
    "TransformObject", "js_dragonbones_TransformObject_", kit::inherits<BaseObject>(),
    function("getOffset", form<Rooted<Transform>()>(+[](TransformObject* self) { return embeddedIn(self, self->getOffset()); })),
    function("getGlobal", form<Rooted<Transform>()>(+[](TransformObject* self) { return embeddedIn(self, self->getGlobal()); })),
    function("getOrigin",
             form<Rooted<Transform>()>(+[](TransformObject* self) { return embeddedIn(originOwner(self), self->getOrigin()); })),
    function("getGlobalTransformMatrix", form<Rooted<Matrix>()>(+[](TransformObject* self) {
                 return embeddedIn(self, self->getGlobalTransformMatrix());
             })),
    function("getArmature", form<Rooted<dragonBones::Armature>()>(&TransformObject::getArmature)),
    function("updateGlobalTransform", form<None>(&TransformObject::updateGlobalTransform)));

// The six numbers form a 2D affine matrix: x' = a*x + c*y + tx and y' = b*x + d*y + ty. With a = d
// = 2, b = c = 0, tx = 10 and ty = 5, the point (3, 4) becomes (16, 13).
constexpr auto matrixClass = kit::boundClass<Matrix>(
    "Matrix", "js_dragonbones_Matrix_",
    field<Num>("a", &Matrix::a), field<Num>("b", &Matrix::b), field<Num>("c", &Matrix::c),
    field<Num>("d", &Matrix::d), field<Num>("tx", &Matrix::tx), field<Num>("ty", &Matrix::ty));

// Skew and rotation are in radians. normalizeRadian brings an angle into the range from -pi to pi,
// so 3*pi/2 comes back as -pi/2.
constexpr auto transformClass = kit::boundClass<Transform>(
    "Transform", "js_dragonbones_Transform_",
    field<Num>("x", &Transform::x), field<Num>("y", &Transform::y), field<Num>("skew", &Transform::skew),
    field<Num>("rotation", &Transform::rotation), field<Num>("scaleX", &Transform::scaleX),
    field<Num>("scaleY", &Transform::scaleY),
    staticFunction("normalizeRadian", form<Num(Num)>(&Transform::normalizeRadian)));

// The animatable part of a clock or an armature object.
struct Animatable {
    using Native = dragonBones::IAnimatable*;
    static bool fromScript(const se::Value& value, dragonBones::IAnimatable** out) {
        *out = nullptr;
        // Null and undefined are valid arguments and reach the native method as a null pointer,
        // unlike a failed conversion, which returns false.
        if (value.isNullOrUndefined()) return true;
        if (!value.isObject()) return false;
        se::Object* object = value.toObject();
        // Private data is an untyped pointer to the concrete class, so it is cast to that class
        // first and only then converted to IAnimatable*. That second step can shift the address;
        // casting straight to the interface would skip the shift and give a bad pointer.
        if (kit::isInstanceOf(object, kit::Bound<dragonBones::Armature>::scriptClass))
            *out = static_cast<dragonBones::Armature*>(object->getPrivateData());
        else if (kit::isInstanceOf(object, kit::Bound<WorldClock>::scriptClass))
            *out = static_cast<WorldClock*>(object->getPrivateData());
        // An object of neither class, or one whose native has been detached, leaves the result
        // null and is refused here.
        return *out != nullptr;
    }
    static dragonBones::IAnimatable*& pass(dragonBones::IAnimatable*& value) { return value; }
};

// A clock can hold armatures and other clocks, so contains takes either through Animatable, while
// setClock takes only a clock. getStaticClock hands out one shared clock: clearing or advancing it
// affects everything that runs on it.
constexpr auto worldClockClass = kit::boundClass<WorldClock>(
    "WorldClock", "js_dragonbones_WorldClock_",
    function("render", form<None>(&WorldClock::render)),
    function("clear", form<None>(&WorldClock::clear)),
    function("contains", form<Flag(Animatable)>(&WorldClock::contains)),
    function("getClock", form<Rooted<WorldClock>()>(&WorldClock::getClock)),
    function("advanceTime", form<SetNum>(&WorldClock::advanceTime)),
    function("setClock", form<kit::Void(Rooted<WorldClock>)>(&WorldClock::setClock)),
    staticFunction("getStaticClock", form<Rooted<WorldClock>()>(&WorldClock::getStaticClock)));

// Ints, floats and strings are three separate lists, each with its own indices. After addInt(7)
// and addFloat(1.5) on empty data, getInt(0) gives 7 and getFloat(0) gives 1.5.
constexpr auto userDataClass = kit::boundClass<UserData>(
    "UserData", "js_dragonbones_UserData_", kit::inherits<BaseObject>(),
    function("getFloat", form<Num(kit::Uint)>(&UserData::getFloat)),
    function("getFloats", form<kit::FloatArray()>(&UserData::getFloats)),
    function("getString", form<Name(kit::Uint)>(&UserData::getString)),
    function("getInts", form<kit::IntArray()>(&UserData::getInts)),
    function("getInt", form<kit::Int(kit::Uint)>(&UserData::getInt)),
    function("addInt", form<kit::Void(kit::Int)>(&UserData::addInt)),
    function("getStrings", form<kit::StringArray()>(&UserData::getStrings)),
    function("addFloat", form<SetNum>(&UserData::addFloat)),
    function("addString", form<kit::Void(Name)>(+[](UserData* data, std::string& text) { data->addString(text); })));

// The runtime pools events and takes them back after dispatch, which detaches the script object. A
// listener should copy out what it needs and not keep the event. In actionDataToInstance the
// armature, unlike the other two arguments, is not marked NonNull.
constexpr auto eventObjectClass = kit::boundClass<EventObject>(
    "EventObject", "js_dragonbones_EventObject_", kit::inherits<BaseObject>(),
    field<Name>("type", &EventObject::type),
    field<Name>("name", &EventObject::name),
    field<Rooted<dragonBones::Armature>>("armature", &EventObject::armature),
    field<Rooted<dragonBones::Bone>>("bone", &EventObject::bone),
    field<Rooted<dragonBones::Slot>>("slot", &EventObject::slot),
    field<Rooted<dragonBones::AnimationState>>("animationState", &EventObject::animationState),
    function("getBone", form<Rooted<dragonBones::Bone>()>(&EventObject::getBone)),
    function("getData", form<Plain<UserData>()>(&EventObject::getData)),
    function("getAnimationState", form<Rooted<dragonBones::AnimationState>()>(&EventObject::getAnimationState)),
    function("getArmature", form<Rooted<dragonBones::Armature>()>(&EventObject::getArmature)),
    function("getSlot", form<Rooted<dragonBones::Slot>()>(&EventObject::getSlot)),
    // The runtime reads the action and fills the event: both are required.
    staticFunction("actionDataToInstance",
                   form<kit::Void(NonNull<Unbound<dragonBones::ActionData>>, NonNull<Rooted<EventObject>>,
                                  Rooted<dragonBones::Armature>)>(&EventObject::actionDataToInstance)));

} // namespace

// The descriptors are local to this translation unit, so these seven functions are the way to
// reach them from outside. Each passes on the result of registerClass, which the caller has to
// check.
bool registerDragonBonesBaseObjectClass(se::Object* ns) { return kit::registerClass<baseObjectClass>(ns); }
bool registerDragonBonesTransformObjectClass(se::Object* ns) { return kit::registerClass<transformObjectClass>(ns); }
bool registerDragonBonesMatrixClass(se::Object* ns) { return kit::registerClass<matrixClass>(ns); }
bool registerDragonBonesTransformClass(se::Object* ns) { return kit::registerClass<transformClass>(ns); }
bool registerDragonBonesWorldClockClass(se::Object* ns) { return kit::registerClass<worldClockClass>(ns); }
bool registerDragonBonesUserDataClass(se::Object* ns) { return kit::registerClass<userDataClass>(ns); }
bool registerDragonBonesEventObjectClass(se::Object* ns) { return kit::registerClass<eventObjectClass>(ns); }
