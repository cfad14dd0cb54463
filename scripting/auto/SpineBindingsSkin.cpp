/*
 * Lets script call methods on the runtime's Skin, BoneData, SkeletonBounds and Polygon objects.
 * Constexpr tables pair script names with native functions, and each form gives the kinds that
 * convert its arguments and result. Two Skin searches are written by hand because they read a
 * script array and then extend it. They share one helper that checks the arguments and another
 * that writes the new entries back, with the native search in between. The register functions at
 * the end attach the finished tables to a script namespace object.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/SkeletonBounds.h"
#include "spine-runtime/Skin.h"

#include <vector>

namespace {

using namespace kestrel::spinebinding::describe;
using SlotIndex = kit::Size32;
using spine::Skin;

// The skin, the slot index (a Number, truncated) and the array of a
// find-for-slot call, or a report.
bool readSlotQuery(kit::Call& call, Skin** self, uint32_t* slot, se::Object** array) {
    *self = static_cast<Skin*>(call.nativeThisObject());
    // A script object can outlive its native, so the pointer is tested before any argument is
    // looked at.
    if (!*self) {
        call.reportInvalidNative();
        return false;
    }
    // Must pass before args()[0] and args()[1] are read below.
    if (!call.hasArgumentCount(2)) return false;
    const se::Value& list = call.args()[1];
    // The tests depend on their order: toObject() is reached only for an object value, and
    // isArray() only on that object. On success *array is a borrowed pointer into the call's
    // argument; no reference is taken here.
    if (!seval_to_size(call.args()[0], slot) || !list.isObject() || !list.toObject()->isArray()) {
        call.reportArgumentError();
        return false;
    }
    *array = list.toObject();
    return true;
}

// Appends the values from position `from` of the list to the script array.
// Every value is converted before the first is stored: storing runs the
// array's setters, whose script may free what the list names.
template <typename T, typename Convert>
bool appendToArray(se::Object* array, const spine::Vector<T>& list, size_t from, Convert convert) {
    // The size test keeps the unsigned subtraction from wrapping: a list of 2 with from 5 gives no
    // values, not a huge count. A list of 5 with from 3 gives two, taken from positions 3 and 4.
    std::vector<se::Value> values(list.size() > from ? list.size() - from : 0);
    for (size_t i = from; i < list.size(); ++i) convert(list[i], &values[i - from]);
    uint32_t length = 0;
    // The length is asked for now, not passed in by the caller, because getters run earlier in the
    // call may have resized the array. New values go after its current last element.
    if (!array->getArrayLength(&length)) return false;
    for (const se::Value& value : values) {
        // A failed store ends the loop, and the elements already stored stay in the array.
        if (!array->setArrayElement(length++, value)) return false;
    }
    return true;
}

// The script array argument: its elements seed the vector the skin appends
// to; what the skin appends is added to the same array, which is the result.
// The elements are all read (their getters may free the skin) before the
// skin is confirmed and their attachments taken.
bool js_spine_Skin_findAttachmentsForSlot(kit::Call& call) {
    Skin* self = nullptr;
    uint32_t slot = 0;
    se::Object* array = nullptr;
    uint32_t length = 0;
    if (!readSlotQuery(call, &self, &slot, &array) || !array->getArrayLength(&length)) return false;
    std::vector<se::Value> elements(length);
    for (uint32_t i = 0; i < length; ++i) {
        // Null and undefined elements are refused here, including the undefined read from a hole
        // or from an index a getter has removed. scriptToSpineObject would accept both and give a
        // null pointer, so this test is what keeps nulls out of found.
        if (!array->getArrayElement(i, &elements[i]) || !elements[i].isObject()) {
            call.reportArgumentError();
            return false;
        }
    }
    // self was fetched before the getters ran, so this check has to stay between the loop above
    // and the use of self below.
    if (!call.stillBound()) return false;
    spine::Vector<spine::Attachment*> found;
    for (const se::Value& element : elements) {
        spine::Attachment* attachment = nullptr;
        // Converting only after all the getters have run means an attachment freed by one of them
        // fails the live-binding test here, rather than leaving a stale pointer in found.
        if (!kestrel::spinebinding::scriptToSpineObject(element, &attachment)) {
            call.reportArgumentError();
            return false;
        }
        found.push_back(attachment);
    }
    // The skin appends behind the seeds: a script array [a, b] and one attachment c in the slot
    // make found a, b, c.
    self->findAttachmentsForSlot(slot, found);
    // Starting at length skips the seeds, so in that example only c is stored, at index 2. self is
    // not used from here on, so setters that free the skin do no harm to this call. An attachment
    // whose type has no script class is added as null.
    if (!appendToArray(array, found, length, [](spine::Attachment* a, se::Value* out) {
            kestrel::spinebinding::spineObjectToScript(a, out);
        })) {
        call.reportArgumentError();
        return false;
    }
    call.rval().setObject(array);
    return true;
}

// Works like the attachment search but with strings, which are converted from the script array in
// one step. Reading that array can run getters, so the skin is confirmed again before the search.
bool js_spine_Skin_findNamesForSlot(kit::Call& call) {
    Skin* self = nullptr;
    uint32_t slot = 0;
    se::Object* array = nullptr;
    spine::Vector<spine::String> names;
    if (!readSlotQuery(call, &self, &slot, &array)) return false;
    if (!seval_to_spine_Vector_String(call.args()[1], &names)) {
        call.reportArgumentError();
        return false;
    }
    if (!call.stillBound()) return false;
    // Taken before the search, which grows names in place. With ["a", "b"] given and "c" found,
    // given is 2 and only "c" is written back.
    const size_t given = names.size();
    self->findNamesForSlot(slot, names);
    if (!appendToArray(array, names, given,
                       [](const spine::String& name, se::Value* out) { Text::toScript(name, out); })) {
        call.reportArgumentError();
        return false;
    }
    call.rval().setObject(array);
    return true;
}

// RequiredPtr marks the arguments that may not be null, since the skin works on the object it is
// handed. The unary plus turns a captureless lambda into the plain function pointer its form is
// given.
constexpr auto skinClass = kit::boundClass<Skin>(
    "Skin", "js_spine_Skin_",
    KIT_HAND_WRITTEN("findNamesForSlot", js_spine_Skin_findNamesForSlot),
    function("getConstraints", form<PtrArray<spine::ConstraintData>()>(&Skin::getConstraints)),
    function("removeAttachment", form<kit::Void(SlotIndex, Text)>(+[](Skin* s, uint32_t slot, spine::String& name) {
                 s->removeAttachment(slot, name);
             })),
    function("getBones", form<PtrArray<spine::BoneData>()>(&Skin::getBones)),
    function("getName", form<Text()>(&Skin::getName)),
    function("getAttachment",
             form<SpinePtr<spine::Attachment>(SlotIndex, Text)>(+[](Skin* s, uint32_t slot, spine::String& name) {
                 return s->getAttachment(slot, name);
             })),
    function("addSkin", form<kit::Void(RequiredPtr<Skin>)>(&Skin::addSkin)),
    function("setAttachment", form<kit::Void(SlotIndex, Text, RequiredPtr<spine::Attachment>)>(
                                  +[](Skin* s, uint32_t slot, spine::String& name, spine::Attachment* attachment) {
                                      s->setAttachment(slot, name, attachment);
                                  })),
    function("copySkin", form<kit::Void(RequiredPtr<Skin>)>(&Skin::copySkin)),
    KIT_HAND_WRITTEN("findAttachmentsForSlot", js_spine_Skin_findAttachmentsForSlot));

// The transform mode travels as a plain unsigned number.
using Mode = spine::TransformMode;
// A conversion kind for use inside form, both as result and as argument. Both directions use the
// same unsigned number, so a mode read by getTransformMode can be given back to setTransformMode
// unchanged.
struct ModeNumber {
    using Native = Mode;
    static bool fromScript(const se::Value& value, Mode* out) {
        uint32_t number = 0;
        // On failure *out keeps its earlier value.
        if (!seval_to_uint32(value, &number)) return false;
        *out = static_cast<Mode>(number);
        return true;
    }
    static bool toScript(Mode mode, se::Value* out) { return uint32_to_seval(static_cast<uint32_t>(mode), out); }
    static Mode& pass(Mode& value) { return value; }
};

using spine::BoneData;
// Bone data is the setup pose, shared by the skeletons built from the same skeleton data, so a
// setter here reaches more than one instance. Index, name and parent have getters only.
constexpr auto boneDataClass = kit::boundClass<BoneData>(
    "BoneData", "js_spine_BoneData_",
    function("getIndex", form<kit::Int()>(&BoneData::getIndex)),
    function("getName", form<Text()>(&BoneData::getName)),
    function("getParent", form<SpinePtr<BoneData>()>(&BoneData::getParent)),
    function("getLength", form<Num()>(&BoneData::getLength)),
    function("setLength", form<SetNum>(&BoneData::setLength)),
    function("getX", form<Num()>(&BoneData::getX)),
    function("setX", form<SetNum>(&BoneData::setX)),
    function("getY", form<Num()>(&BoneData::getY)),
    function("setY", form<SetNum>(&BoneData::setY)),
    function("getRotation", form<Num()>(&BoneData::getRotation)),
    function("setRotation", form<SetNum>(&BoneData::setRotation)),
    function("getScaleX", form<Num()>(&BoneData::getScaleX)),
    function("setScaleX", form<SetNum>(&BoneData::setScaleX)),
    function("getScaleY", form<Num()>(&BoneData::getScaleY)),
    function("setScaleY", form<SetNum>(&BoneData::setScaleY)),
    function("getShearX", form<Num()>(&BoneData::getShearX)),
    function("setShearX", form<SetNum>(&BoneData::setShearX)),
    function("getShearY", form<Num()>(&BoneData::getShearY)),
    function("setShearY", form<SetNum>(&BoneData::setShearY)),
    function("getTransformMode", form<ModeNumber()>(&BoneData::getTransformMode)),
    function("setTransformMode", form<kit::Void(ModeNumber)>(&BoneData::setTransformMode)),
    function("isSkinRequired", form<kit::Bool()>(&BoneData::isSkinRequired)),
    function("setSkinRequired", form<kit::Void(kit::Bool)>(&BoneData::setSkinRequired)));

using spine::SkeletonBounds;
using Box = SpinePtr<spine::BoundingBoxAttachment>;
using PolygonArg = SpinePtr<spine::Polygon>;
// The answers describe the skeleton as of the last native update of the bounds; this table has no
// entry for update. Two names carry two forms each: with a polygon first they test that polygon
// and give a boolean, with numbers alone they search and give the box that was hit. The lambdas
// pick the native overload by their argument lists.
constexpr auto skeletonBoundsClass = kit::boundClass<SkeletonBounds>(
    "SkeletonBounds", "js_spine_SkeletonBounds_",
    function("getHeight", form<Num()>(&SkeletonBounds::getHeight)),
    function("aabbintersectsSegment", form<kit::Bool(Num, Num, Num, Num)>(&SkeletonBounds::aabbintersectsSegment)),
    function("getWidth", form<Num()>(&SkeletonBounds::getWidth)),
    function("aabbcontainsPoint", form<kit::Bool(Num, Num)>(&SkeletonBounds::aabbcontainsPoint)),
    function("intersectsSegment",
             form<kit::Bool(PolygonArg, Num, Num, Num, Num)>(
                 +[](SkeletonBounds* b, spine::Polygon* p, float x1, float y1, float x2, float y2) {
                     return b->intersectsSegment(p, x1, y1, x2, y2);
                 }),
             form<Box(Num, Num, Num, Num)>(+[](SkeletonBounds* b, float x1, float y1, float x2, float y2) {
                 return b->intersectsSegment(x1, y1, x2, y2);
             })),
    function("containsPoint",
             form<Box(Num, Num)>(+[](SkeletonBounds* b, float x, float y) { return b->containsPoint(x, y); }),
             form<kit::Bool(PolygonArg, Num, Num)>(+[](SkeletonBounds* b, spine::Polygon* p, float x, float y) {
                 return b->containsPoint(p, x, y);
             })),
    function("getPolygon", form<PolygonArg(Box)>(&SkeletonBounds::getPolygon)));

// Has no functions of its own, yet the class is needed: without a script class spineObjectToScript
// turns a polygon into null, and scriptToSpineObject refuses it as an argument.
constexpr auto polygonClass = kit::boundClass<spine::Polygon>("Polygon", "js_spine_Polygon_");

} // namespace

// Each function returns the outcome of its registration, so a false tells the caller that the
// class is not available to script.
bool registerSpineSkinClass(se::Object* ns) { return kit::registerClass<skinClass>(ns); }
bool registerSpineBoneDataClass(se::Object* ns) { return kit::registerClass<boneDataClass>(ns); }
bool registerSpineSkeletonBoundsClass(se::Object* ns) { return kit::registerClass<skeletonBoundsClass>(ns); }
bool registerSpinePolygonClass(se::Object* ns) { return kit::registerClass<polygonClass>(ns); }
