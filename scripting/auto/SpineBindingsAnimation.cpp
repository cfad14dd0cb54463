/*
 * Gives script access to Spine's animation playback: animations, the mix table, the state with its
 * tracks, track entries and events. Each class is a constexpr table that pairs a script method
 * name with one or more forms, and a form names the result kind, the argument kinds and the member
 * or lambda to run. Arguments enter through a kind's fromScript and results leave through
 * toScript, so checks on values belong in the kinds; Track and Blend add two for this group. The
 * register functions at the end pass each table to kit::registerClass as a template argument.
 */
#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Animation.h"
#include "spine-runtime/AnimationState.h"
#include "spine-runtime/AnimationStateData.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/Timeline.h"
#include "spine-runtime/SkeletonData.h"


namespace {

using namespace kestrel::spinebinding::describe;
using Entry = spine::TrackEntry;
using State = spine::AnimationState;
using StateData = spine::AnimationStateData;

// Track indices reach the state as unsigned indices: a negative one is refused.
struct Track {
    using Native = int32_t;
    // The && reads *out only after a successful conversion. Index 0 passes and -1 is refused;
    // turned into an unsigned index, -1 would become the largest value of that type. On refusal
    // *out may already hold the negative number, so only the return value counts.
    static bool fromScript(const se::Value& value, int32_t* out) { return seval_to_int32(value, out) && *out >= 0; }
    // Track has no toScript, so it serves for arguments only; a track index that goes back to
    // script, as in TrackEntry's getTrackIndex, uses kit::Int.
    static int32_t& pass(int32_t& value) { return value; }
};

// A mix blend as its number; a number outside the enumeration is refused.
struct Blend {
    using Native = spine::MixBlend;
    // Converts into a local number first, so *out stays untouched when the value is refused. The
    // check relies on MixBlend_Add being the last enumerator: a blend added behind it would be
    // refused until this bound moves too.
    static bool fromScript(const se::Value& value, spine::MixBlend* out) {
        uint32_t number = 0;
        // The number is unsigned, so one upper comparison covers the whole range. With Spine's
        // blends running from Setup as 0 to Add as 3, a script value of 3 passes and 4 is refused
        // before the cast can make an unknown blend.
        if (!seval_to_uint32(value, &number) || number > spine::MixBlend_Add) return false;
        *out = static_cast<spine::MixBlend>(number);
        return true;
    }
    // Needs no range check, because the blend comes from the runtime and not from script.
    static bool toScript(spine::MixBlend blend, se::Value* out) {
        return uint32_to_seval(static_cast<uint32_t>(blend), out);
    }
    static spine::MixBlend& pass(spine::MixBlend& value) { return value; }
};

using AnimationArg = RequiredPtr<spine::Animation>;

// The table is constexpr because it is used as a template argument below. getTimelines builds a
// new script array from a copy of the vector on every call, so adding to or removing from that
// array leaves the animation's own list as it was, while the elements still stand for the
// animation's own timelines.
constexpr auto animationClass = kit::boundClass<spine::Animation>(
    "Animation", "js_spine_Animation_",
    function("getDuration", form<Num()>(&spine::Animation::getDuration)),
    function("getName", form<Text()>(&spine::Animation::getName)),
    function("getTimelines", form<kestrel::spinebinding::PtrArray<spine::Timeline>()>(&spine::Animation::getTimelines)),
    function("hasTimeline", form<kit::Bool(kit::Int)>(&spine::Animation::hasTimeline)),
    function("setDuration", form<SetNum>(&spine::Animation::setDuration)));

// Mix times are kept per pair of animations and direction, so a mix from walk to run says nothing
// about run to walk. RequiredPtr refuses a null animation in getMix before the runtime sees it.
// SetNum is already a whole signature, Void(Float), and is written without parentheses; Num is
// only a kind and becomes a signature as Num().
constexpr auto animationStateDataClass = kit::boundClass<StateData>(
    "AnimationStateData", "js_spine_AnimationStateData_",
    function("getDefaultMix", form<Num()>(&StateData::getDefaultMix)),
    function("getMix", form<Num(RequiredPtr<spine::Animation>, RequiredPtr<spine::Animation>)>(&StateData::getMix)),
    function("getSkeletonData", form<SpinePtr<spine::SkeletonData>()>(&StateData::getSkeletonData)),
    function("setDefaultMix", form<SetNum>(&StateData::setDefaultMix)),
    function("setMix", form<kit::Void(RequiredPtr<spine::Animation>, RequiredPtr<spine::Animation>, Num)>(
                           +[](StateData* d, spine::Animation* from, spine::Animation* to, float mix) {
                               // setMix is overloaded, so its bare member address would be
                               // ambiguous. The lambda's parameter types pick the overload, and
                               // the unary plus turns the lambda into a plain function pointer
                               // whose first parameter is the native object.
                               d->setMix(from, to, mix);
                           }),
             form<kit::Void(Text, Text, Num)>(+[](StateData* d, spine::String& from, spine::String& to, float mix) {
                 // The runtime looks both names up in the skeleton data. Text::fromScript accepts
                 // every value, animation objects included, so this form must stay behind the
                 // pointer form, which is the one that can refuse.
                 d->setMix(from, to, mix);
             })));

// Every member that takes a track index uses Track, so a negative index is refused in one place.
// The entries that come back belong to the state and not to script. getCurrent can yield null,
// since a track may have nothing playing, and for the same reason getTracks may contain null
// elements.
constexpr auto animationStateClass = kit::boundClass<State>(
    "AnimationState", "js_spine_AnimationState_",
    function("addAnimation",
             form<SpinePtr<Entry>(Track, AnimationArg, kit::Bool, Num)>(
                 +[](State* st, int32_t track, spine::Animation* animation, bool loop, float delay) {
                     // AnimationArg has already refused null, so the runtime gets a real animation
                     // here.
                     return st->addAnimation(track, animation, loop, delay);
                 }),
             form<SpinePtr<Entry>(Track, Text, kit::Bool, Num)>(
                 +[](State* st, int32_t track, spine::String& name, bool loop, float delay) {
                     // The name is a reference to the converted string, passed on without another
                     // copy here. Text never refuses a value, so in this form only the track, loop
                     // and delay arguments can fail to convert.
                     return st->addAnimation(track, name, loop, delay);
                 })),
    function("addEmptyAnimation", form<SpinePtr<Entry>(Track, Num, Num)>(&State::addEmptyAnimation)),
    function("clearTrack", form<kit::Void(Track)>(&State::clearTrack)),
    function("clearTracks", form<kit::Void()>(&State::clearTracks)),
    function("disableQueue", form<kit::Void()>(&State::disableQueue)),
    function("enableQueue", form<kit::Void()>(&State::enableQueue)),
    function("getCurrent", form<SpinePtr<Entry>(Track)>(&State::getCurrent)),
    function("getData", form<SpinePtr<StateData>()>(&State::getData)),
    function("getTimeScale", form<Num()>(&State::getTimeScale)),
    function("getTracks", form<kestrel::spinebinding::PtrArray<Entry>()>(&State::getTracks)),
    function("setAnimation",
             form<SpinePtr<Entry>(Track, AnimationArg, kit::Bool)>(
                 +[](State* st, int32_t track, spine::Animation* animation, bool loop) {
                     // As in addAnimation, the pointer form comes before the name form, because
                     // the name form would also accept an animation object as text.
                     return st->setAnimation(track, animation, loop);
                 }),
             form<SpinePtr<Entry>(Track, Text, kit::Bool)>(+[](State* st, int32_t track, spine::String& name, bool loop) {
                 return st->setAnimation(track, name, loop);
             })),
    function("setEmptyAnimation", form<SpinePtr<Entry>(Track, Num)>(&State::setEmptyAnimation)),
    function("setEmptyAnimations", form<SetNum>(&State::setEmptyAnimations)),
    function("setTimeScale", form<SetNum>(&State::setTimeScale)),
    function("update", form<SetNum>(&State::update)));

// getNext, getMixingFrom and getMixingTo link entries to one another, and each may be null at the
// end of its chain, so script has to test the result before going on. The mix blend is checked on
// the way in by Blend; the times, thresholds and alpha are plain floats handed over without a
// range check here.
constexpr auto trackEntryClass = kit::boundClass<Entry>(
    "TrackEntry", "js_spine_TrackEntry_",
    function("getAlpha", form<Num()>(&Entry::getAlpha)),
    function("getAnimation", form<SpinePtr<spine::Animation>()>(&Entry::getAnimation)),
    function("getAnimationEnd", form<Num()>(&Entry::getAnimationEnd)),
    function("getAnimationLast", form<Num()>(&Entry::getAnimationLast)),
    function("getAnimationStart", form<Num()>(&Entry::getAnimationStart)),
    function("getAnimationTime", form<Num()>(&Entry::getAnimationTime)),
    function("getAttachmentThreshold", form<Num()>(&Entry::getAttachmentThreshold)),
    function("getDelay", form<Num()>(&Entry::getDelay)),
    function("getDrawOrderThreshold", form<Num()>(&Entry::getDrawOrderThreshold)),
    function("getEventThreshold", form<Num()>(&Entry::getEventThreshold)),
    function("getHoldPrevious", form<kit::Bool()>(&Entry::getHoldPrevious)),
    function("getLoop", form<kit::Bool()>(&Entry::getLoop)),
    function("getMixBlend", form<Blend()>(&Entry::getMixBlend)),
    function("getMixDuration", form<Num()>(&Entry::getMixDuration)),
    function("getMixTime", form<Num()>(&Entry::getMixTime)),
    function("getMixingFrom", form<SpinePtr<Entry>()>(&Entry::getMixingFrom)),
    function("getMixingTo", form<SpinePtr<Entry>()>(&Entry::getMixingTo)),
    function("getNext", form<SpinePtr<Entry>()>(&Entry::getNext)),
    function("getTimeScale", form<Num()>(&Entry::getTimeScale)),
    function("getTrackEnd", form<Num()>(&Entry::getTrackEnd)),
    function("getTrackIndex", form<kit::Int()>(&Entry::getTrackIndex)),
    function("getTrackTime", form<Num()>(&Entry::getTrackTime)),
    function("isComplete", form<kit::Bool()>(&Entry::isComplete)),
    function("resetRotationDirections", form<kit::Void()>(&Entry::resetRotationDirections)),
    function("setAlpha", form<SetNum>(&Entry::setAlpha)),
    function("setAnimationEnd", form<SetNum>(&Entry::setAnimationEnd)),
    function("setAnimationLast", form<SetNum>(&Entry::setAnimationLast)),
    function("setAnimationStart", form<SetNum>(&Entry::setAnimationStart)),
    function("setAttachmentThreshold", form<SetNum>(&Entry::setAttachmentThreshold)),
    function("setDelay", form<SetNum>(&Entry::setDelay)),
    function("setDrawOrderThreshold", form<SetNum>(&Entry::setDrawOrderThreshold)),
    function("setEventThreshold", form<SetNum>(&Entry::setEventThreshold)),
    function("setHoldPrevious", form<kit::Void(kit::Bool)>(&Entry::setHoldPrevious)),
    function("setLoop", form<kit::Void(kit::Bool)>(&Entry::setLoop)),
    function("setMixBlend", form<kit::Void(Blend)>(&Entry::setMixBlend)),
    function("setMixDuration", form<SetNum>(&Entry::setMixDuration)),
    function("setMixTime", form<SetNum>(&Entry::setMixTime)),
    function("setTimeScale", form<SetNum>(&Entry::setTimeScale)),
    function("setTrackEnd", form<SetNum>(&Entry::setTrackEnd)),
    function("setTrackTime", form<SetNum>(&Entry::setTrackTime)));

// Holds the setup values that events of the same kind refer to. The name has a getter only, so
// script cannot rename an event. The text getters give Null for a string without text, which
// script must tell apart from an ordinary string.
constexpr auto eventDataClass = kit::boundClass<spine::EventData>(
    "EventData", "js_spine_EventData_",
    function("getAudioPath", form<Text()>(&spine::EventData::getAudioPath)),
    function("getBalance", form<Num()>(&spine::EventData::getBalance)),
    function("getFloatValue", form<Num()>(&spine::EventData::getFloatValue)),
    function("getIntValue", form<kit::Int()>(&spine::EventData::getIntValue)),
    function("getName", form<Text()>(&spine::EventData::getName)),
    function("getStringValue", form<Text()>(&spine::EventData::getStringValue)),
    function("getVolume", form<Num()>(&spine::EventData::getVolume)),
    function("setAudioPath", form<kit::Void(Text)>(&spine::EventData::setAudioPath)),
    function("setBalance", form<SetNum>(&spine::EventData::setBalance)),
    function("setFloatValue", form<SetNum>(&spine::EventData::setFloatValue)),
    function("setIntValue", form<kit::Void(kit::Int)>(&spine::EventData::setIntValue)),
    function("setStringValue", form<kit::Void(Text)>(&spine::EventData::setStringValue)),
    function("setVolume", form<SetNum>(&spine::EventData::setVolume)));

// An event has its own number, text, volume and balance values, separate from those in its
// EventData: setVolume here changes this event alone. The time can only be read.
constexpr auto eventClass = kit::boundClass<spine::Event>(
    "Event", "js_spine_Event_",
    function("getBalance", form<Num()>(&spine::Event::getBalance)),
    function("getData", form<SpinePtr<spine::EventData>()>(+[](spine::Event* e) {
                 // getData returns a const reference, while SpinePtr works with a mutable pointer,
                 // hence the cast. The address is that of the shared data and not of a copy, so a
                 // setter called on the result changes what every event with the same data sees
                 // through getData. It is never null.
                 return const_cast<spine::EventData*>(&e->getData());
             })),
    function("getFloatValue", form<Num()>(&spine::Event::getFloatValue)),
    function("getIntValue", form<kit::Int()>(&spine::Event::getIntValue)),
    function("getStringValue", form<Text()>(&spine::Event::getStringValue)),
    function("getTime", form<Num()>(&spine::Event::getTime)),
    function("getVolume", form<Num()>(&spine::Event::getVolume)),
    function("setBalance", form<SetNum>(&spine::Event::setBalance)),
    function("setFloatValue", form<SetNum>(&spine::Event::setFloatValue)),
    function("setIntValue", form<kit::Void(kit::Int)>(&spine::Event::setIntValue)),
    function("setStringValue", form<kit::Void(Text)>(&spine::Event::setStringValue)),
    function("setVolume", form<SetNum>(&spine::Event::setVolume)));

} // namespace

// None of the six descriptions in this group names a parent through kit::inherits, so no order
// among them is forced by inheritance.
bool registerSpineAnimationClass(se::Object* ns) { return kit::registerClass<animationClass>(ns); }
bool registerSpineAnimationStateDataClass(se::Object* ns) { return kit::registerClass<animationStateDataClass>(ns); }
bool registerSpineAnimationStateClass(se::Object* ns) { return kit::registerClass<animationStateClass>(ns); }
bool registerSpineTrackEntryClass(se::Object* ns) { return kit::registerClass<trackEntryClass>(ns); }
bool registerSpineEventDataClass(se::Object* ns) { return kit::registerClass<eventDataClass>(ns); }
bool registerSpineEventClass(se::Object* ns) { return kit::registerClass<eventClass>(ns); }
