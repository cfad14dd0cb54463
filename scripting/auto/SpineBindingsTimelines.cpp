// The timeline classes of the "spine" module: the keyed tracks of an
// animation, read and rewritten in place from script. Every frame and curve
// index is checked against the timeline's own vectors before the runtime,
// which does not test them, is called.
#include <optional>

#include "scripting/auto/SpineBindingValues.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Timeline.h"
#include "spine-runtime/Timelines.h"

using kestrel::spinebinding::Accepted;
using kestrel::spinebinding::Checked;
using kestrel::spinebinding::frameFits;
using kestrel::spinebinding::NumberArray;
using kestrel::spinebinding::PtrArray;
using kestrel::spinebinding::RequiredPtr;
using kestrel::spinebinding::SpinePtr;
using kestrel::spinebinding::Text;
using kestrel::spinebinding::TextArray;

namespace {

using kit::form;
using kit::function;
using Num = kit::Float;
using Frames = NumberArray<float>;
using Curve = spine::CurveTimeline;

// Builds the getPropertyId entry that every table below includes. The lambda takes T* so that the
// form sees a function of the class being bound; for a member that T merely inherits,
// &T::getPropertyId would have the base class's type instead.
template <typename T>
constexpr auto propertyId() {
    return function("getPropertyId", form<kit::Int()>(+[](T* t) { return t->getPropertyId(); }));
}

// A curve index names a frame that has a curve: every frame but the last.
bool curveFits(Curve* t, uint32_t frame) { return frame + 1ull < t->getFrameCount(); }

// The root of the script class tree. The other tables name it, or a class derived from it, through
// kit::inherits, and each base is defined ahead of its children.
constexpr auto timelineClass = kit::boundClass<spine::Timeline>("Timeline", "js_spine_Timeline_",
                                                                  propertyId<spine::Timeline>());

// Holds what all eased timelines share, so the derived tables do not repeat the frame count or the
// curve functions. Curve i shapes the passage from frame i to frame i + 1, which is why the last
// frame has none. Readers return an optional, empty for a refused index; writers return whether
// the index was accepted.
constexpr auto curveTimelineClass = kit::boundClass<Curve>(
    "CurveTimeline", "js_spine_CurveTimeline_", kit::inherits<spine::Timeline>(), propertyId<Curve>(),
    function("getFrameCount", form<kit::Uint()>(+[](Curve* t) { return static_cast<uint32_t>(t->getFrameCount()); })),
    function("getCurveType", form<Checked<Num>(kit::Size32)>(+[](Curve* t, uint32_t frame) -> std::optional<float> {
                 // With 3 frames, curves 0 and 1 pass and 2 is refused, as 3 < 3 is false. With no
                 // frames nothing passes. The 1ull makes curveFits add in 64 bits, so index
                 // 4294967295 becomes 4294967296 instead of wrapping to 0 and passing.
                 if (!curveFits(t, frame)) return std::nullopt;
                 return t->getCurveType(frame);
             })),
    function("getCurvePercent",
             form<Checked<Num>(kit::Size32, Num)>(+[](Curve* t, uint32_t frame, float percent) -> std::optional<float> {
                 // Only the index is tested; percent goes to the runtime as script gave it.
                 if (!curveFits(t, frame)) return std::nullopt;
                 return t->getCurvePercent(frame, percent);
             })),
    function("setLinear", form<Accepted(kit::Size32)>(+[](Curve* t, uint32_t frame) {
                 // setLinear has no result, so the comma expression supplies true after the call.
                 // The && means a refused index never reaches the runtime and gives false.
                 return curveFits(t, frame) && (t->setLinear(frame), true);
             })),
    function("setStepped", form<Accepted(kit::Size32)>(+[](Curve* t, uint32_t frame) {
                 return curveFits(t, frame) && (t->setStepped(frame), true);
             })),
    function("setCurve", form<Accepted(kit::Size32, Num, Num, Num, Num)>(
                             +[](Curve* t, uint32_t frame, float x1, float y1, float x2, float y2) {
                                 // The two points are the handles of a Bezier curve whose ends are
                                 // fixed, so four numbers describe it fully.
                                 return curveFits(t, frame) && (t->setCurve(frame, x1, y1, x2, y2), true);
                             })));

using spine::AttachmentTimeline;
// An attachment switches at its key with no easing, so this class derives from Timeline directly
// and has to bind getFrameCount itself. The count is a size_t in the runtime and is narrowed to
// the 32-bit number script receives.
constexpr auto attachmentTimelineClass = kit::boundClass<AttachmentTimeline>(
    "AttachmentTimeline", "js_spine_AttachmentTimeline_", kit::inherits<spine::Timeline>(),
    propertyId<AttachmentTimeline>(),
    function("getSlotIndex",
             form<kit::Uint()>(+[](AttachmentTimeline* t) { return static_cast<uint32_t>(t->getSlotIndex()); })),
    function("setSlotIndex", form<kit::Void(kit::Size32)>(+[](AttachmentTimeline* t, uint32_t i) { t->setSlotIndex(i); })),
    function("getFrameCount",
             form<kit::Uint()>(+[](AttachmentTimeline* t) { return static_cast<uint32_t>(t->getFrameCount()); })),
    function("getFrames", form<Frames()>(&AttachmentTimeline::getFrames)),
    function("getAttachmentNames", form<TextArray()>(&AttachmentTimeline::getAttachmentNames)),
    function("setFrame", form<Accepted(kit::Int, Num, Text)>(
                             +[](AttachmentTimeline* t, int32_t frame, float time, spine::String& name) {
                                 // One frame is spread over two vectors, the time in one and the
                                 // name in the other, each with a single entry per frame. Both are
                                 // tested before either is written, so a refused call leaves the
                                 // pair in step. With 4 entries the last accepted index is 3.
                                 if (!frameFits(frame, 1, t->getFrames()) ||
                                     !frameFits(frame, 1, t->getAttachmentNames()))
                                     return false;
                                 t->setFrame(frame, time, name);
                                 return true;
                             })));

using spine::DrawOrderTimeline;
// This table gives script the key times and their count only; it has no setFrame and no access to
// the draw orders themselves.
constexpr auto drawOrderTimelineClass = kit::boundClass<DrawOrderTimeline>(
    "DrawOrderTimeline", "js_spine_DrawOrderTimeline_", kit::inherits<spine::Timeline>(),
    propertyId<DrawOrderTimeline>(),
    function("getFrameCount",
             form<kit::Uint()>(+[](DrawOrderTimeline* t) { return static_cast<uint32_t>(t->getFrameCount()); })),
    function("getFrames", form<Frames()>(&DrawOrderTimeline::getFrames)));

// Returns a new event that nobody owns yet, so the caller must hand it to an owner. The event data
// is shared with the source, not duplicated.
spine::Event* copyOf(const spine::Event& event) {
    auto* copy = new spine::Event(event.getTime(), event.getData());
    // The constructor is given only the time and the data, so the remaining values are carried
    // over one by one. A value added to Event later needs a line here too, or copies would lose
    // it.
    copy->setIntValue(event.getIntValue());
    copy->setFloatValue(event.getFloatValue());
    copy->setStringValue(event.getStringValue());
    copy->setVolume(event.getVolume());
    copy->setBalance(event.getBalance());
    return copy;
}

using spine::EventTimeline;
// Like attachment keys, events have no easing, so the class derives from Timeline and binds its
// own frame count.
constexpr auto eventTimelineClass = kit::boundClass<EventTimeline>(
    "EventTimeline", "js_spine_EventTimeline_", kit::inherits<spine::Timeline>(), propertyId<EventTimeline>(),
    function("getFrameCount",
             form<kit::Uint()>(+[](EventTimeline* t) { return static_cast<uint32_t>(t->getFrameCount()); })),
    function("getFrames", form<Frames()>(+[](EventTimeline* t) { return t->getFrames(); })),
    function("getEvents", form<PtrArray<spine::Event>()>(&EventTimeline::getEvents)),
    // A null event is refused (the runtime reads its time). The timeline owns
    // and frees its events, and every event script can name already belongs
    // to a timeline, so the frame keeps its own copy.
    function("setFrame", form<Accepted(kit::Size32, RequiredPtr<spine::Event>)>(
                             +[](EventTimeline* t, uint32_t frame, spine::Event* event) {
                                 // The index is unsigned, so only the upper bound needs a test. It
                                 // is made against the event vector as well as the frame count
                                 // because the next line indexes that vector.
                                 if (frame >= t->getFrameCount() || frame >= t->getEvents().size()) return false;
                                 // Giving a frame the event it already holds succeeds and changes
                                 // nothing. Otherwise, putting the event of frame 0 into frame 2
                                 // creates a second event, so no pointer sits in two frames and
                                 // none is freed twice. Script's object still stands for the event
                                 // of frame 0, and later changes to it do not reach frame 2.
                                 if (t->getEvents()[frame] != event) t->setFrame(frame, copyOf(*event));
                                 return true;
                             })));

using spine::ColorTimeline;
// Frames lie in one flat array, five numbers each: time, r, g, b, a. What getFrames returns has
// that layout, so its length is five times the frame count.
constexpr auto colorTimelineClass = kit::boundClass<ColorTimeline>(
    "ColorTimeline", "js_spine_ColorTimeline_", kit::inherits<Curve>(), propertyId<ColorTimeline>(),
    function("getSlotIndex", form<kit::Int()>(&ColorTimeline::getSlotIndex)),
    function("setSlotIndex", form<kit::Void(kit::Int)>(&ColorTimeline::setSlotIndex)),
    function("getFrames", form<Frames()>(&ColorTimeline::getFrames)),
    function("setFrame", form<Accepted(kit::Int, Num, Num, Num, Num, Num)>(
                             +[](ColorTimeline* t, int32_t frame, float time, float r, float g, float b, float a) {
                                 // The 5 must equal the count of numbers setFrame writes per
                                 // frame. Frame 2 fills positions 10 to 14, so it needs an array
                                 // of at least 15.
                                 if (!frameFits(frame, 5, t->getFrames())) return false;
                                 t->setFrame(frame, time, r, g, b, a);
                                 return true;
                             })));

using spine::TwoColorTimeline;
// Unlike ColorTimeline, this table has no getFrames entry, though setFrame still measures its
// index against the native array.
constexpr auto twoColorTimelineClass = kit::boundClass<TwoColorTimeline>(
    "TwoColorTimeline", "js_spine_TwoColorTimeline_", kit::inherits<Curve>(), propertyId<TwoColorTimeline>(),
    function("getSlotIndex", form<kit::Int()>(&TwoColorTimeline::getSlotIndex)),
    function("setSlotIndex", form<kit::Void(kit::Int)>(&TwoColorTimeline::setSlotIndex)),
    function("setFrame", form<Accepted(kit::Int, Num, Num, Num, Num, Num, Num, Num, Num)>(
                             +[](TwoColorTimeline* t, int32_t frame, float time, float r, float g, float b, float a,
                                 float r2, float g2, float b2) {
                                 // Eight numbers per frame: the time, four for the first colour
                                 // and three for the second, which has no alpha. Frame 1 fills
                                 // positions 8 to 15.
                                 if (!frameFits(frame, 8, t->getFrames())) return false;
                                 t->setFrame(frame, time, r, g, b, a, r2, g2, b2);
                                 return true;
                             })));

using spine::DeformTimeline;
// The vertex offsets of a deform key are kept in lists apart from the frames, so getFrames holds
// just one time per key. This table has no entry for those offsets and none for setFrame.
constexpr auto deformTimelineClass = kit::boundClass<DeformTimeline>(
    "DeformTimeline", "js_spine_DeformTimeline_", kit::inherits<Curve>(), propertyId<DeformTimeline>(),
    function("getSlotIndex", form<kit::Int()>(&DeformTimeline::getSlotIndex)),
    function("setSlotIndex", form<kit::Void(kit::Int)>(&DeformTimeline::setSlotIndex)),
    function("getAttachment", form<SpinePtr<spine::VertexAttachment>()>(&DeformTimeline::getAttachment)),
    function("setAttachment", form<kit::Void(SpinePtr<spine::VertexAttachment>)>(&DeformTimeline::setAttachment)),
    function("getFrames", form<Frames()>(&DeformTimeline::getFrames)));

using spine::IkConstraintTimeline;
// Script can write keys here but has no getFrames to read them back; the count and the curves come
// from CurveTimeline.
constexpr auto ikConstraintTimelineClass = kit::boundClass<IkConstraintTimeline>(
    "IkConstraintTimeline", "js_spine_IkConstraintTimeline_", kit::inherits<Curve>(),
    propertyId<IkConstraintTimeline>(),
    function("setFrame", form<Accepted(kit::Int, Num, Num, Num, kit::Int, kit::Bool, kit::Bool)>(
                             +[](IkConstraintTimeline* t, int32_t frame, float time, float mix, float softness,
                                 int32_t bend, bool compress, bool stretch) {
                                 // Six numbers per frame. The bend direction and the two flags are
                                 // stored as floats beside time, mix and softness, so they count
                                 // towards the stride as well. Frame 1 fills positions 6 to 11.
                                 if (!frameFits(frame, 6, t->getFrames())) return false;
                                 t->setFrame(frame, time, mix, softness, bend, compress, stretch);
                                 return true;
                             })));

using spine::PathConstraintMixTimeline;
// Adds only its property id; script gets the frame count and the easing through CurveTimeline, and
// no way to rewrite the mix values.
constexpr auto pathConstraintMixTimelineClass = kit::boundClass<PathConstraintMixTimeline>(
    "PathConstraintMixTimeline", "js_spine_PathConstraintMixTimeline_", kit::inherits<Curve>(),
    propertyId<PathConstraintMixTimeline>());

using spine::PathConstraintPositionTimeline;
// Its setFrame also serves the spacing timeline, which inherits from this class, so a change to it
// affects both.
constexpr auto pathConstraintPositionTimelineClass = kit::boundClass<PathConstraintPositionTimeline>(
    "PathConstraintPositionTimeline", "js_spine_PathConstraintPositionTimeline_", kit::inherits<Curve>(),
    propertyId<PathConstraintPositionTimeline>(),
    function("setFrame", form<Accepted(kit::Int, Num, Num)>(
                             +[](PathConstraintPositionTimeline* t, int32_t frame, float time, float value) {
                                 // Each frame is a time and one value: frame 3 fills positions 6
                                 // and 7 and needs an array of at least 8.
                                 if (!frameFits(frame, 2, t->getFrames())) return false;
                                 t->setFrame(frame, time, value);
                                 return true;
                             })));

using spine::PathConstraintSpacingTimeline;
// Needs no setFrame of its own: spacing keys have the same pair of time and value, so the stride
// of 2 tested by the inherited function holds for them too.
constexpr auto pathConstraintSpacingTimelineClass = kit::boundClass<PathConstraintSpacingTimeline>(
    "PathConstraintSpacingTimeline", "js_spine_PathConstraintSpacingTimeline_",
    kit::inherits<PathConstraintPositionTimeline>(), propertyId<PathConstraintSpacingTimeline>());

using spine::RotateTimeline;
// Here the target bone as well as the keys can be changed. setBoneIndex passes its number straight
// on; it is not a frame index, so the frame checks do not apply to it.
constexpr auto rotateTimelineClass = kit::boundClass<RotateTimeline>(
    "RotateTimeline", "js_spine_RotateTimeline_", kit::inherits<Curve>(), propertyId<RotateTimeline>(),
    function("getBoneIndex", form<kit::Int()>(&RotateTimeline::getBoneIndex)),
    function("setBoneIndex", form<kit::Void(kit::Int)>(&RotateTimeline::setBoneIndex)),
    function("getFrames", form<Frames()>(&RotateTimeline::getFrames)),
    function("setFrame", form<Accepted(kit::Int, Num, Num)>(
                             +[](RotateTimeline* t, int32_t frame, float time, float degrees) {
                                 // A time and an angle in degrees per frame, hence the stride of
                                 // 2.
                                 if (!frameFits(frame, 2, t->getFrames())) return false;
                                 t->setFrame(frame, time, degrees);
                                 return true;
                             })));

using spine::TransformConstraintTimeline;
// The frame index is taken as a Size32 here, where most of the other keyed setters take a signed
// Int; the bound is tested in the same way.
constexpr auto transformConstraintTimelineClass = kit::boundClass<TransformConstraintTimeline>(
    "TransformConstraintTimeline", "js_spine_TransformConstraintTimeline_", kit::inherits<Curve>(),
    propertyId<TransformConstraintTimeline>(),
    function("setFrame", form<Accepted(kit::Size32, Num, Num, Num, Num, Num)>(
                             +[](TransformConstraintTimeline* t, uint32_t frame, float time, float rotate,
                                 float translate, float scale, float shear) {
                                 // The time and four mix amounts make five numbers, so frame 1
                                 // fills positions 5 to 9.
                                 if (!frameFits(frame, 5, t->getFrames())) return false;
                                 t->setFrame(frame, time, rotate, translate, scale, shear);
                                 return true;
                             })));

using spine::TranslateTimeline;
// The parent of the scale and shear classes, which have the same frame layout and use this
// setFrame unchanged.
constexpr auto translateTimelineClass = kit::boundClass<TranslateTimeline>(
    "TranslateTimeline", "js_spine_TranslateTimeline_", kit::inherits<Curve>(), propertyId<TranslateTimeline>(),
    function("setFrame", form<Accepted(kit::Int, Num, Num, Num)>(
                             +[](TranslateTimeline* t, int32_t frame, float time, float x, float y) {
                                 // A time, x and y per frame: frame 2 fills positions 6 to 8 and
                                 // needs an array of at least 9.
                                 if (!frameFits(frame, 3, t->getFrames())) return false;
                                 t->setFrame(frame, time, x, y);
                                 return true;
                             })));

// In the inherited setFrame, x and y are scale factors here, not distances.
constexpr auto scaleTimelineClass = kit::boundClass<spine::ScaleTimeline>(
    "ScaleTimeline", "js_spine_ScaleTimeline_", kit::inherits<TranslateTimeline>(),
    propertyId<spine::ScaleTimeline>());

// Here the inherited x and y are shear angles in degrees.
constexpr auto shearTimelineClass = kit::boundClass<spine::ShearTimeline>(
    "ShearTimeline", "js_spine_ShearTimeline_", kit::inherits<TranslateTimeline>(),
    propertyId<spine::ShearTimeline>());

} // namespace

// The functions from here on keep each base ahead of its children. Called in this order, they have
// a parent's script class in place by the time a child that names it is registered.
bool registerSpineTimelineClass(se::Object* ns) { return kit::registerClass<timelineClass>(ns); }
bool registerSpineCurveTimelineClass(se::Object* ns) { return kit::registerClass<curveTimelineClass>(ns); }
bool registerSpineAttachmentTimelineClass(se::Object* ns) { return kit::registerClass<attachmentTimelineClass>(ns); }
bool registerSpineDrawOrderTimelineClass(se::Object* ns) { return kit::registerClass<drawOrderTimelineClass>(ns); }
bool registerSpineEventTimelineClass(se::Object* ns) { return kit::registerClass<eventTimelineClass>(ns); }
bool registerSpineColorTimelineClass(se::Object* ns) { return kit::registerClass<colorTimelineClass>(ns); }
bool registerSpineTwoColorTimelineClass(se::Object* ns) { return kit::registerClass<twoColorTimelineClass>(ns); }
bool registerSpineDeformTimelineClass(se::Object* ns) { return kit::registerClass<deformTimelineClass>(ns); }
bool registerSpineIkConstraintTimelineClass(se::Object* ns) {
    return kit::registerClass<ikConstraintTimelineClass>(ns);
}
bool registerSpinePathConstraintMixTimelineClass(se::Object* ns) {
    return kit::registerClass<pathConstraintMixTimelineClass>(ns);
}
bool registerSpinePathConstraintPositionTimelineClass(se::Object* ns) {
    return kit::registerClass<pathConstraintPositionTimelineClass>(ns);
}
// Its parent is the position timeline, registered by the function just above, not CurveTimeline
// directly.
bool registerSpinePathConstraintSpacingTimelineClass(se::Object* ns) {
    return kit::registerClass<pathConstraintSpacingTimelineClass>(ns);
}
bool registerSpineRotateTimelineClass(se::Object* ns) { return kit::registerClass<rotateTimelineClass>(ns); }
bool registerSpineTransformConstraintTimelineClass(se::Object* ns) {
    return kit::registerClass<transformConstraintTimelineClass>(ns);
}
// Goes before the two below, which both inherit from this class.
bool registerSpineTranslateTimelineClass(se::Object* ns) { return kit::registerClass<translateTimelineClass>(ns); }
bool registerSpineScaleTimelineClass(se::Object* ns) { return kit::registerClass<scaleTimelineClass>(ns); }
bool registerSpineShearTimelineClass(se::Object* ns) { return kit::registerClass<shearTimelineClass>(ns); }
