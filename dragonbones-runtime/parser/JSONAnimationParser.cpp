// Animations of skeleton JSON into the packed timeline, frame and value arrays.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/UserData.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"
#include "dragonbones-runtime/parser/JSONHelpers.h"

namespace dragonBones {
using namespace jsonhelpers;

namespace {

// Counts the inner samples only. They divide the curve into 25 equal steps, and the end points 0
// and 1 are not stored.
constexpr unsigned CurveSamples = 24;
// Positions are stored as signed 16-bit values, and this is the largest of them.
constexpr unsigned MaxFramePosition = 32767;

// Keyframe starts of a frame list: sums of the preceding durations (negatives count as 0).
std::vector<unsigned> framePositions(const rapidjson::Value& frames, unsigned& total) {
    // Durations 5, 0 and 3 give the positions 0, 5 and 5 and a total of 8, so neighbouring keys
    // can share a position. The positions never decrease.
    std::vector<unsigned> positions;
    total = 0;
    for (const auto& frame : frames.GetArray()) {
        positions.push_back(total);
        const int duration = frame.IsObject() ? integer(frame, "duration", 1) : 1;
        // Limiting both the single duration and the running total keeps the sum from overflowing.
        // Keys beyond the limit all land on position 32767.
        total += static_cast<unsigned>(std::clamp(duration, 0, static_cast<int>(MaxFramePosition)));
        total = std::min(total, MaxFramePosition);
    }
    return positions;
}

} // namespace

// Appends a timeline record of five header words and one empty slot per key, which setFrameOffset
// fills later. A null result means that nothing was appended. The caller must hand the returned
// timeline to the animation at once, since nobody owns it yet.
TimelineData* JSONDataParser::beginTimeline(TimelineType type, const Value* owner, unsigned keyCount,
                                            unsigned valueCount, unsigned valueOffset) {
    auto& timelines = _data->timelineArray;
    const float scale = owner ? number(*owner, "scale", 1.0f) : 1.0f;
    const float offset = owner ? number(*owner, "offset", 0.0f) : 0.0f;
    // Tested before anything is written, so a refused timeline leaves no partial record in the
    // array. A timeline without keys is refused as well, which is why callers skip empty frame
    // lists first.
    if (keyCount == 0 || keyCount > 65535u || valueOffset > 65535u || valueCount > 65535u) {
        fail("a timeline exceeds the 16-bit fields of the packed format");
        return nullptr;
    }
    auto* timeline = BaseObject::borrowObject<TimelineData>();
    timeline->type = type;
    // Taken before the pushes below, so it is the index of the record's first word.
    timeline->offset = static_cast<unsigned>(timelines.size());
    // Scale and offset are stored in hundredths: a scale of 1.5 becomes 150. The field is
    // unsigned, so negative values end up as 0.
    timelines.push_back(static_cast<uint16_t>(std::clamp(std::lround(scale * 100.0f), 0L, 65535L)));
    timelines.push_back(static_cast<uint16_t>(std::clamp(std::lround(offset * 100.0f), 0L, 65535L)));
    timelines.push_back(static_cast<uint16_t>(keyCount));
    timelines.push_back(static_cast<uint16_t>(valueCount));
    timelines.push_back(static_cast<uint16_t>(valueOffset));
    // Reserving the slots now keeps the record in one piece, even if other timelines are appended
    // before the last key is written.
    timelines.insert(timelines.end(), keyCount, 0);
    return timeline;
}

// Links a key to its keyframe. Callers pass the current size of the frame array and push the frame
// right afterwards, so the call has to come before the frame is written.
bool JSONDataParser::setFrameOffset(TimelineData* timeline, unsigned key, std::size_t frameIndex) {
    // Stored relative to the animation's own base, so the 16-bit limit applies per animation and
    // not per file: with a base of 1000, a frame at 1040 is stored as 40.
    const std::size_t relative = frameIndex - _animation->frameOffset;
    if (relative > 65535u) return fail("an animation's keyframes exceed the 16-bit offsets of the packed format");
    _data->timelineArray[timeline->offset + static_cast<int>(BinaryOffset::TimelineFrameOffset) + key] =
        static_cast<uint16_t>(relative);
    return true;
}

// Writes the tween type and then its parameters: a curve is followed by the sample count and the
// samples, a quadratic ease by its strength in hundredths, and the other two types by nothing.
// Readers have to look at the type to know the length.
void JSONDataParser::appendTween(const Value& frame, unsigned duration, bool last, std::vector<int16_t>& out) {
    const Value* curve = array(frame, "curve");
    const Value* easing = member(frame, "tweenEasing");
    // The last key, or one of no length, has no span to ease over, so its easing fields are
    // ignored. A usable curve takes precedence over tweenEasing.
    if (last || duration == 0) {
        out.push_back(static_cast<int16_t>(TweenType::None));
    } else if (curve && curve->Size() >= 4 && (*curve)[0].IsNumber() && (*curve)[1].IsNumber() &&
               (*curve)[2].IsNumber() && (*curve)[3].IsNumber()) {
        // With both x values inside 0 to 1 the curve never runs backwards in time and has one y
        // for each x. The y values stay free, so that a curve can overshoot.
        const float x1 = std::clamp(static_cast<float>((*curve)[0].GetDouble()), 0.0f, 1.0f);
        const float y1 = static_cast<float>((*curve)[1].GetDouble());
        const float x2 = std::clamp(static_cast<float>((*curve)[2].GetDouble()), 0.0f, 1.0f);
        const float y2 = static_cast<float>((*curve)[3].GetDouble());
        out.push_back(static_cast<int16_t>(TweenType::Curve));
        out.push_back(static_cast<int16_t>(CurveSamples));
        for (unsigned i = 1; i <= CurveSamples; ++i) {
            // Samples lie at 1/25, 2/25 and so on up to 24/25; i = 5 gives x = 0.2.
            const float x = static_cast<float>(i) / static_cast<float>(CurveSamples + 1);
            // Stored in ten-thousandths, so a curve value of 0.5 becomes 5000. This is the scale
            // to which BinaryDataParser brings the percent samples of older files.
            out.push_back(clampInt16(bezierAt(x1, y1, x2, y2, x) * 10000.0f));
        }
    } else if (easing && easing->IsNumber()) {
        const float value = static_cast<float>(easing->GetDouble());
        // Zero means linear. Values that are not finite are caught here too, before the
        // comparisons below.
        if (value == 0.0f || !std::isfinite(value)) {
            out.push_back(static_cast<int16_t>(TweenType::Line));
        } else if (value < 0.0f) {
            // The sign and size of the number choose the kind of ease: -0.5 becomes QuadIn with
            // strength 50.
            out.push_back(static_cast<int16_t>(TweenType::QuadIn));
            out.push_back(clampInt16(std::min(-value, 1.0f) * 100.0f));
        } else if (value <= 1.0f) {
            out.push_back(static_cast<int16_t>(TweenType::QuadOut));
            out.push_back(clampInt16(value * 100.0f));
        } else {
            // Above 1 only the excess counts as strength, and it is capped at 1: 1.25 gives 25,
            // while 5 gives 100.
            out.push_back(static_cast<int16_t>(TweenType::QuadInOut));
            out.push_back(clampInt16(std::min(value - 1.0f, 1.0f) * 100.0f));
        }
    } else {
        // Reached when there is no usable curve and tweenEasing is absent or null, which marks the
        // key as not tweened.
        out.push_back(static_cast<int16_t>(TweenType::None));
    }
}

// Writes the start shared by all tweened keyframes: the position, then the tween. The position
// comes from framePositions and so fits the cast.
bool JSONDataParser::writeTweenFrame(const Value& frame, unsigned position, unsigned duration, bool last) {
    _data->frameArray.push_back(static_cast<int16_t>(position));
    appendTween(frame, duration, last, _data->frameArray);
    return true;
}

// Appends a colour record of eight ints and returns its index in the shared int array. The four
// multipliers come first, in hundredths, then the four offsets unscaled, both in the order alpha,
// red, green, blue. Every call adds a record, even for a colour already stored.
unsigned JSONDataParser::writeColor(const Value* color) {
    ColorTransform value;
    parseColorTransform(color, value);
    auto& ints = _data->intArray;
    const auto offset = static_cast<unsigned>(ints.size());
    ints.push_back(clampInt16(value.alphaMultiplier * 100.0f));
    ints.push_back(clampInt16(value.redMultiplier * 100.0f));
    ints.push_back(clampInt16(value.greenMultiplier * 100.0f));
    ints.push_back(clampInt16(value.blueMultiplier * 100.0f));
    ints.push_back(clampInt16(static_cast<float>(value.alphaOffset)));
    ints.push_back(clampInt16(static_cast<float>(value.redOffset)));
    ints.push_back(clampInt16(static_cast<float>(value.greenOffset)));
    ints.push_back(clampInt16(static_cast<float>(value.blueOffset)));
    return offset;
}

// Appends one animation to the packed arrays, timeline by timeline. The animation reaches the
// armature before its timelines are parsed, so the helpers can simply return false and leave what
// they have attached.
bool JSONDataParser::parseAnimation(const Value& object) {
    if (!object.IsObject()) return fail("an animation is not an object");
    const std::string name = string(object, "name", "default");
    if (_armature->getAnimation(name)) return fail("two animations named " + name);
    _animation = BaseObject::borrowObject<AnimationData>();
    _animation->name = name;
    _animation->frameCount = static_cast<unsigned>(std::clamp(integer(object, "duration", 1), 0, static_cast<int>(MaxFramePosition)));
    _animation->playTimes = static_cast<unsigned>(std::max(integer(object, "playTimes", 1), 0));
    _animation->scale = std::max(number(object, "scale", 1.0f), 0.0f);
    _animation->fadeInTime = std::max(number(object, "fadeInTime", 0.0f), 0.0f);
    _animation->duration = static_cast<float>(_animation->frameCount) * _animation->scale /
                           static_cast<float>(_armature->frameRate);
    // The current array sizes become the animation's bases. They must be taken before the first
    // timeline is written, because the value and frame offsets below are computed relative to
    // them.
    _animation->frameIntOffset = static_cast<unsigned>(_data->frameIntArray.size());
    _animation->frameFloatOffset = static_cast<unsigned>(_data->frameFloatArray.size());
    _animation->frameOffset = static_cast<unsigned>(_data->frameArray.size());
    _armature->addAnimation(_animation);  // owned by the armature from here on

    // The slot list is passed as well, because actions on display frames are merged into the main
    // timeline.
    if (!parseMainTimeline(array(object, "frame"), array(object, "slot"))) return false;
    if (const Value* zOrder = member(object, "zOrder")) {
        if (const Value* frames = array(*zOrder, "frame")) {
            if (!parseZOrderTimeline(*frames)) return false;
        }
    }
    // The global keys of all bones are read before the first bone timeline is written. They belong
    // to this animation only, so _animationGlobals is emptied both on failure and after the last
    // bone.
    if (_globalTransforms) readGlobalKeys(array(object, "bone"));
    if (const Value* bones = array(object, "bone")) {
        for (const Value& item : bones->GetArray()) {
            if (!parseBoneTimelines(item)) {
                _animationGlobals.clear();
                return false;
            }
        }
    }
    _animationGlobals.clear();
    if (const Value* slots = array(object, "slot")) {
        for (const Value& item : slots->GetArray()) {
            if (!parseSlotTimelines(item)) return false;
        }
    }
    // Deform lists appear under either name, and both are read if both are present.
    for (const char* key : {"ffd", "deform"}) {
        if (const Value* deforms = array(object, key)) {
            for (const Value& item : deforms->GetArray()) {
                if (!parseDeformTimeline(item)) return false;
            }
        }
    }
    if (const Value* iks = array(object, "ik")) {
        for (const Value& item : iks->GetArray()) {
            if (!parseIKTimeline(item)) return false;
        }
    }
    if (const Value* timelines = array(object, "timeline")) {
        for (const Value& item : timelines->GetArray()) {
            if (!parseGenericTimeline(item)) return false;
        }
    }
    // Also turns the result false when a step has left a message without its return value being
    // tested, as with parseActions in parseFrameActions.
    return _error.empty();
}

// Collects the actions and events of one frame from all the notations the format has used. The
// caller owns the returned records and must store them or return them to the pool.
std::vector<ActionData*> JSONDataParser::parseFrameActions(const Value& frame) {
    std::vector<ActionData*> found;
    if (!frame.IsObject()) return found;
    if (const Value* list = array(frame, "actions")) parseActions(*list, found);  // 5.5 typed, 4.5 pairs
    if (const Value* events = array(frame, "events")) {  // 5.0
        for (const Value& item : events->GetArray()) {
            if (item.IsObject()) found.push_back(parseAction(item, ActionType::Frame));
        }
    }
    // 4.5 "event" and any version's "sound": a name, on the frame's bone.
    for (const auto& [key, type] : {std::pair{"event", ActionType::Frame}, std::pair{"sound", ActionType::Sound}}) {
        const std::string eventName = string(frame, key);
        if (eventName.empty()) continue;
        auto* action = BaseObject::borrowObject<ActionData>();
        action->type = type;
        action->name = eventName;
        action->bone = _armature->getBone(string(frame, "bone"));
        found.push_back(action);
    }
    const std::string play = string(frame, "action");
    if (!play.empty()) {
        // The type needs no assignment, since clearing an ActionData resets it to Play.
        auto* action = BaseObject::borrowObject<ActionData>();
        action->name = play;
        found.push_back(action);
    }
    return found;
}

// The action timeline holds the main frames' actions and events and the actions of
// slot display frames (which play animations of the child armature a slot shows),
// merged by frame position.
bool JSONDataParser::parseMainTimeline(const Value* frames, const Value* slots) {
    // The ordered map yields the keys by ascending position and joins everything at one position
    // into a single keyframe. It owns the actions until they move to the armature, so each exit
    // before that has to return them.
    std::map<unsigned, std::vector<ActionData*>> byPosition;
    auto dropAll = [&byPosition]() {
        for (auto& entry : byPosition) {
            for (ActionData* action : entry.second) action->returnToPool();
        }
    };
    if (frames && frames->Size() > 0) {
        unsigned total = 0;
        const std::vector<unsigned> positions = framePositions(*frames, total);
        for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
            std::vector<ActionData*> found = parseFrameActions((*frames)[key]);
            // The lookup creates the entry even when the frame has no actions, so such a frame
            // still becomes a key with a count of 0.
            auto& list = byPosition[positions[key]];
            list.insert(list.end(), found.begin(), found.end());
        }
    }
    if (slots) {
        for (const Value& item : slots->GetArray()) {
            SlotData* slot = _armature->getSlot(string(item, "name"));
            const Value* displayFrames = array(item, "displayFrame");
            if (!slot || !displayFrames || displayFrames->Size() == 0) continue;
            unsigned total = 0;
            const std::vector<unsigned> positions = framePositions(*displayFrames, total);
            for (rapidjson::SizeType key = 0; key < displayFrames->Size(); ++key) {
                const Value& frame = (*displayFrames)[key];
                const Value* list = frame.IsObject() ? array(frame, "actions") : nullptr;
                if (!list) continue;
                std::vector<ActionData*> found;
                // The actions parsed before the failure are not in the map yet and have to be
                // returned separately from the rest.
                if (!parseActions(*list, found)) {
                    for (ActionData* action : found) action->returnToPool();
                    dropAll();
                    return false;
                }
                for (ActionData* action : found) {
                    // Only play actions get the slot, as they are aimed at the armature shown
                    // there; frame events and sounds stay as parsed.
                    if (action->type == ActionType::Play) action->slot = slot;
                }
                // Appended behind what is already listed at this position, so main frame actions
                // come before those of the slots.
                auto& target = byPosition[positions[key]];
                target.insert(target.end(), found.begin(), found.end());
            }
        }
    }
    if (byPosition.empty()) return true;
    // One key per distinct position: main frames at 0 and 10 with a display frame action at 10
    // make two keys, not three.
    TimelineData* timeline = beginTimeline(TimelineType::Action, nullptr, static_cast<unsigned>(byPosition.size()), 0, 0);
    if (!timeline) {
        dropAll();
        return false;
    }
    _animation->actionTimeline = timeline;
    auto& actions = _armature->actions;
    unsigned key = 0;
    for (auto it = byPosition.begin(); it != byPosition.end(); ++it, ++key) {
        if (!setFrameOffset(timeline, key, _data->frameArray.size())) {
            // Lists before this key already belong to the armature, so only this one and the
            // following ones are returned.
            for (; it != byPosition.end(); ++it) {
                for (ActionData* action : it->second) action->returnToPool();
            }
            return false;
        }
        // A keyframe here is its position, the number of actions and then one index per action
        // into the armature's list. It carries no tween.
        _data->frameArray.push_back(static_cast<int16_t>(it->first));
        _data->frameArray.push_back(static_cast<int16_t>(std::min<size_t>(it->second.size(), 32767)));
        for (ActionData* action : it->second) {
            // The list is shared by all animations of the armature, so the index continues from
            // those parsed earlier. The cap only keeps the cast in range, as the size test below
            // fails the parse in that case.
            _data->frameArray.push_back(static_cast<int16_t>(std::min<size_t>(actions.size(), 32767)));
            actions.push_back(action);
        }
        // The armature holds these actions now, so the map must not keep pointers to them.
        it->second.clear();
        if (actions.size() > 32767) {
            // Moves on first, because the actions of the current key are already in the armature's
            // list.
            for (++it; it != byPosition.end(); ++it) {
                for (ActionData* action : it->second) action->returnToPool();
            }
            return fail("too many actions for the packed format");
        }
    }
    return true;
}

// Writes each key as its position, a count and that many numbers. The count covers single numbers,
// not pairs, and is 0 for a key without a list.
bool JSONDataParser::parseZOrderTimeline(const Value& frames) {
    if (frames.Size() == 0) return true;
    unsigned total = 0;
    const std::vector<unsigned> positions = framePositions(frames, total);
    TimelineData* timeline = beginTimeline(TimelineType::ZOrder, nullptr, frames.Size(), 0, 0);
    if (!timeline) return false;
    _animation->zOrderTimeline = timeline;
    for (rapidjson::SizeType key = 0; key < frames.Size(); ++key) {
        if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
        _data->frameArray.push_back(static_cast<int16_t>(positions[key]));
        const Value* zOrder = array(frames[key], "zOrder");
        // The numbers come in pairs, so an odd one at the end is dropped: 5 entries count as 4.
        const rapidjson::SizeType count = zOrder ? (zOrder->Size() / 2) * 2 : 0;
        // 32766 is the largest even number that fits the field, so the cap never splits a pair.
        _data->frameArray.push_back(static_cast<int16_t>(std::min<rapidjson::SizeType>(count, 32766)));
        for (rapidjson::SizeType i = 0; i < count && i < 32766; ++i) {
            const Value& item = (*zOrder)[i];
            _data->frameArray.push_back(clampInt16(item.IsNumber() ? static_cast<float>(item.GetDouble()) : 0.0f));
        }
    }
    return true;
}

// Reads up to four lists for one bone, each becoming a timeline of its own. Per key it writes a
// tween frame to the frame array and the values to the float array, where they are found by key
// number times value count.
bool JSONDataParser::parseBoneTimelines(const Value& object) {
    const std::string name = string(object, "name");
    BoneData* bone = _armature->getBone(name);
    if (!bone) return true;  // a timeline of a bone the armature lacks is ignored
    struct Kind {
        const char* key;
        TimelineType type;
    };
    // 5.5: one list per property; values are deltas in radians and pixels, scale factors.
    for (const Kind& kind : {Kind{"translateFrame", TimelineType::BoneTranslate}, Kind{"rotateFrame", TimelineType::BoneRotate},
                             Kind{"scaleFrame", TimelineType::BoneScale}, Kind{"frame", TimelineType::BoneAll}}) {
        const Value* frames = array(object, kind.key);
        if (!frames || frames->Size() == 0) continue;
        const unsigned valueCount = kind.type == TimelineType::BoneAll ? 6 : 2;
        // Taken before this timeline's values are pushed, so it points to the first of them,
        // relative to the animation's float base.
        const size_t valueOffset = _data->frameFloatArray.size() - _animation->frameFloatOffset;
        TimelineData* timeline = beginTimeline(kind.type, &object, frames->Size(), valueCount, static_cast<unsigned>(valueOffset));
        if (!timeline) return false;
        // Attached before any key is written, so that a failure inside the loop does not leave the
        // timeline without an owner.
        _animation->addBoneTimeline(name, timeline);
        unsigned total = 0;
        const std::vector<unsigned> positions = framePositions(*frames, total);
        float previousRotation = 0.0f;
        for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
            const Value& frame = (*frames)[key];
            const bool last = key + 1 == frames->Size();
            // The last key gets 0, which together with the last flag makes appendTween write no
            // tween.
            const unsigned duration = last ? 0 : positions[key + 1] - positions[key];
            if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
            writeTweenFrame(frame, positions[key], duration, last);
            auto& values = _data->frameFloatArray;
            // Rotation is unwrapped so that linear interpolation follows the keyed direction.
            auto unwrap = [&](float rotation, int clockwise) {
                // The first key has no predecessor and keeps its rotation as the starting point
                // for the others.
                if (key == 0) return rotation;
                float delta = rotation - previousRotation;
                if (clockwise == 0) {
                    // Without a given direction the shorter way is taken: from 170 to -170 degrees
                    // the difference of -340 becomes 20, and the key is stored as 190.
                    delta = Transform::normalizeRadian(delta);
                    if (delta == Pi) delta = -Pi;
                } else if (clockwise > 0) {
                    // Brings the difference into the range from 0 to just under one turn, then
                    // adds the extra turns: from 0 to 90 degrees with a value of 2 gives 450.
                    delta = std::fmod(delta, TwoPi);
                    if (delta < 0.0f) delta += TwoPi;
                    delta += static_cast<float>(clockwise - 1) * TwoPi;
                } else {
                    // The mirror case, with a difference between minus one turn and 0: from 0 to
                    // 90 degrees with a value of -1 gives -270.
                    delta = std::fmod(delta, TwoPi);
                    if (delta > 0.0f) delta -= TwoPi;
                    delta -= static_cast<float>(-clockwise - 1) * TwoPi;
                }
                // Built on the unwrapped previous value, so the stored rotation may grow past a
                // full turn. Normalising it here would undo the direction.
                return previousRotation + delta;
            };
            int clockwiseOfPrevious = 0;
            if (key > 0) {
                const Value& previous = (*frames)[key - 1];
                // The turn setting belongs to the span that leaves a key, so it is read from the
                // preceding frame. The limit of 100 bounds the turns a file can add in one step.
                clockwiseOfPrevious = std::clamp(integer(previous, kind.type == TimelineType::BoneAll ? "tweenRotate" : "clockwise", 0), -100, 100);
            }
            switch (kind.type) {
            case TimelineType::BoneTranslate:
                // Positions are multiplied by the parser's scale; the scale factors further down
                // are ratios and are not.
                values.push_back(number(frame, "x", 0.0f) * _scale);
                values.push_back(number(frame, "y", 0.0f) * _scale);
                break;
            case TimelineType::BoneRotate: {
                const float rotation = unwrap(number(frame, "rotate", 0.0f) * DegToRad, clockwiseOfPrevious);
                // Has to be the unwrapped value, or the next key would be measured from the wrong
                // turn.
                previousRotation = rotation;
                values.push_back(rotation);
                // Skew is only brought into the normal range and is not unwrapped from key to key.
                values.push_back(Transform::normalizeRadian(number(frame, "skew", 0.0f) * DegToRad));
                break;
            }
            case TimelineType::BoneScale:
                values.push_back(number(frame, "x", 1.0f));
                values.push_back(number(frame, "y", 1.0f));
                break;
            default: {
                Transform transform;
                parseTransform(member(frame, "transform"), transform, _scale);
                // Converted to the bone's local delta before unwrapping, since rotations are
                // compared from key to key in the form in which they are stored.
                if (_globalTransforms) transform = localDeltaAt(*bone, transform, positions[key]);
                const float rotation = unwrap(transform.rotation, clockwiseOfPrevious);
                previousRotation = rotation;
                // The order is part of the format: normalise in BinaryDataParser expects the
                // rotation at index 2 of the six values.
                values.insert(values.end(), {transform.x, transform.y, rotation, transform.skew, transform.scaleX, transform.scaleY});
                break;
            }
            }
        }
    }
    return true;
}

bool JSONDataParser::parseSlotTimelines(const Value& object) {
    const std::string name = string(object, "name");
    if (!_armature->getSlot(name)) return true;
    struct Kind {
        const char* key;
        bool display;
        bool color;
    };
    // The combined "frame" list sets both flags and so produces two timelines, one for display and
    // one for colour, from the same frames.
    for (const Kind& kind : {Kind{"displayFrame", true, false}, Kind{"colorFrame", false, true}, Kind{"frame", true, true}}) {
        const Value* frames = array(object, kind.key);
        if (!frames || frames->Size() == 0) continue;
        unsigned total = 0;
        const std::vector<unsigned> positions = framePositions(*frames, total);
        if (kind.display) {
            TimelineData* timeline = beginTimeline(TimelineType::SlotDisplay, &object, frames->Size(), 0, 0);
            if (!timeline) return false;
            _animation->addSlotTimeline(name, timeline);
            for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
                const Value& frame = (*frames)[key];
                if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
                _data->frameArray.push_back(static_cast<int16_t>(positions[key]));
                // The combined list names the field displayIndex, the separate list names it
                // value. A missing field means display 0.
                const int index = kind.color ? integer(frame, "displayIndex", 0) : integer(frame, "value", 0);
                // Anything below -1 is stored as -1. Display keys switch without easing, so only
                // the position and the index are written.
                _data->frameArray.push_back(static_cast<int16_t>(std::clamp(index, -1, 32767)));
            }
        }
        if (kind.color) {
            // A colour key stores one int in the animation's int values: the index of its colour
            // record in the shared int array.
            const size_t valueOffset = _data->frameIntArray.size() - _animation->frameIntOffset;
            TimelineData* timeline = beginTimeline(TimelineType::SlotColor, &object, frames->Size(), 1, static_cast<unsigned>(valueOffset));
            if (!timeline) return false;
            _animation->addSlotTimeline(name, timeline);
            for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
                const Value& frame = (*frames)[key];
                const bool last = key + 1 == frames->Size();
                if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
                writeTweenFrame(frame, positions[key], last ? 0 : positions[key + 1] - positions[key], last);
                // The field is "color" in the combined list and "value" in the separate one, which
                // may also use "color".
                const Value* color = member(frame, kind.display ? "color" : "value");
                if (!color && !kind.display) color = member(frame, "color");
                const unsigned offset = writeColor(color);
                // The index counts from the start of the int array, which also holds mesh data, so
                // meshes and colours share this limit.
                if (offset > 32767u) return fail("colour records exceed the 16-bit offsets of the packed format");
                _data->frameIntArray.push_back(static_cast<int16_t>(offset));
            }
        }
    }
    return true;
}

// Runs in two passes: all keys are expanded to full size first, because the span worth storing is
// known only after the last one, and then the record and the frames are written. A deform whose
// mesh cannot be found is ignored.
bool JSONDataParser::parseDeformTimeline(const Value& object) {
    const std::string slotName = string(object, "slot");
    const std::string meshName = string(object, "name");
    const std::string skinName = string(object, "skin", "default");
    MeshDisplayData* mesh = _armature->getMesh(skinName.empty() ? "default" : skinName, slotName, meshName);
    // A mesh that the named skin lacks is looked up in the default skin.
    if (!mesh) mesh = _armature->getMesh("default", slotName, meshName);
    const Value* frames = array(object, "frame");
    if (!mesh || !frames || frames->Size() == 0) return true;
    const auto& ints = _data->intArray;
    const unsigned meshOffset = mesh->vertices.offset;
    // The first int of a mesh record is its vertex count, so parsing the mesh must have come
    // before its deforms.
    const auto vertexCount = static_cast<unsigned>(ints[meshOffset]);
    const unsigned vertexFloats = vertexCount * 2u;
    // The file gives one offset per vertex; a weighted mesh keeps one per bone
    // influence instead, turned into that bone's bind space.
    const std::vector<float>* binds = nullptr;
    if (const WeightData* weight = mesh->vertices.weight) {
        const auto found = _influenceBinds.find(meshOffset);
        // Each influence has four bind floats, a 2 by 2 matrix. Any other size would let the loop
        // below run out of step with the weight record.
        if (found == _influenceBinds.end() || found->second.size() != 4u * weight->count) {
            return fail("deform of mesh " + meshName + " without the mesh's weights");
        }
        binds = &found->second;
    }
    // Two values per influence: 3 influences have 12 bind floats and need 6 values. Without
    // weights it is two per vertex.
    const unsigned valueFloats = binds ? static_cast<unsigned>(binds->size() / 2) : vertexFloats;
    if (valueFloats > static_cast<unsigned>(Int16Max)) return fail("deform of mesh " + meshName + " exceeds the packed format");
    std::vector<std::vector<float>> keys;
    // Starts as an inverted span, which stays inverted if no key moves anything.
    unsigned start = valueFloats, end = 0;
    for (const Value& frame : frames->GetArray()) {
        std::vector<float> offsets(vertexFloats, 0.0f);
        if (const Value* vertices = array(frame, "vertices")) {
            // A frame lists only a run of values from "offset" on; the others stay 0. With 8
            // floats, an offset of 6 and 4 listed values, only the first two are used.
            const auto first = static_cast<unsigned>(std::clamp(integer(frame, "offset", 0), 0, static_cast<int>(vertexFloats)));
            for (rapidjson::SizeType i = 0; i < vertices->Size() && first + i < vertexFloats; ++i) {
                if ((*vertices)[i].IsNumber()) offsets[first + i] = static_cast<float>((*vertices)[i].GetDouble()) * _scale;
            }
        }
        std::vector<float> packed;
        if (!binds) {
            packed.swap(offsets);
        } else {
            packed.reserve(valueFloats);
            // Skips the two leading ints of the weight record and the list whose length is its
            // first int, to reach the influences of the first vertex.
            size_t cursor = mesh->vertices.weight->offset + 2u + static_cast<size_t>(ints[mesh->vertices.weight->offset]);
            const float* bind = binds->data();
            for (unsigned vertex = 0; vertex < vertexCount; ++vertex) {
                const int count = ints[cursor];
                // Each vertex has a count followed by that many ints, which are stepped over here.
                // The bind pointer advances by influence instead and must keep the same order.
                cursor += 1u + static_cast<size_t>(count);
                const float dx = offsets[2u * vertex], dy = offsets[2u * vertex + 1u];
                for (int k = 0; k < count; ++k, bind += 4) {
                    // Only the matrix part is applied, without a translation, because the value is
                    // a displacement and not a point.
                    packed.push_back(bind[0] * dx + bind[2] * dy);
                    packed.push_back(bind[1] * dx + bind[3] * dy);
                }
            }
        }
        // Only the span some keyframe moves is stored.
        for (unsigned i = 0; i < valueFloats; ++i) {
            if (packed[i] == 0.0f) continue;
            start = std::min(start, i);
            end = std::max(end, i + 1);
        }
        keys.push_back(std::move(packed));
    }
    // If no key moves a vertex, the span is empty, and the timeline keeps its keys but stores no
    // floats.
    if (end <= start) start = end = 0;
    const unsigned stored = end - start;
    const size_t meta = _data->frameIntArray.size() - _animation->frameIntOffset;
    const size_t valueOffset = _data->frameFloatArray.size() - _animation->frameFloatOffset;
    // A deform uses the value count field of the record differently: it holds the index of the
    // five ints written below, not a number of values.
    TimelineData* timeline = beginTimeline(TimelineType::SlotDeform, &object, frames->Size(), static_cast<unsigned>(meta),
                                           static_cast<unsigned>(valueOffset));
    if (!timeline) return false;
    _animation->addSlotTimeline(slotName, timeline);
    // These five ints are the mesh record, the full number of values, the number stored per key,
    // the first stored value and an adjusted value offset.
    _data->frameIntArray.push_back(static_cast<int16_t>(meshOffset));
    _data->frameIntArray.push_back(static_cast<int16_t>(valueFloats));
    _data->frameIntArray.push_back(static_cast<int16_t>(stored));
    _data->frameIntArray.push_back(static_cast<int16_t>(start));
    // The offset is lowered by the number of values not stored: with offset 100, 20 values and 6
    // of them stored, it is 86. The signed subtraction is needed because the result can fall below
    // 0.
    _data->frameIntArray.push_back(static_cast<int16_t>(static_cast<long>(valueOffset) - static_cast<long>(valueFloats - stored)));
    unsigned total = 0;
    const std::vector<unsigned> positions = framePositions(*frames, total);
    for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
        const Value& frame = (*frames)[key];
        const bool last = key + 1 == frames->Size();
        if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
        writeTweenFrame(frame, positions[key], last ? 0 : positions[key + 1] - positions[key], last);
        // Each key adds the same slice, so the values of key k start k times the stored count
        // behind the value offset.
        _data->frameFloatArray.insert(_data->frameFloatArray.end(), keys[key].begin() + start, keys[key].begin() + end);
    }
    return true;
}

// Stores two ints per key, the bend direction as 1 or 0 and the weight in hundredths, so a weight
// of 0.5 becomes 50. Timelines of constraints the armature lacks are ignored.
bool JSONDataParser::parseIKTimeline(const Value& object) {
    ConstraintData* constraint = _armature->getConstraint(string(object, "name"));
    const Value* frames = array(object, "frame");
    if (!constraint || !frames || frames->Size() == 0) return true;
    const size_t valueOffset = _data->frameIntArray.size() - _animation->frameIntOffset;
    TimelineData* timeline = beginTimeline(TimelineType::IKConstraint, &object, frames->Size(), 2, static_cast<unsigned>(valueOffset));
    if (!timeline) return false;
    _animation->addConstraintTimeline(constraint, timeline);
    unsigned total = 0;
    const std::vector<unsigned> positions = framePositions(*frames, total);
    for (rapidjson::SizeType key = 0; key < frames->Size(); ++key) {
        const Value& frame = (*frames)[key];
        const bool last = key + 1 == frames->Size();
        if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
        writeTweenFrame(frame, positions[key], last ? 0 : positions[key + 1] - positions[key], last);
        _data->frameIntArray.push_back(boolean(frame, "bendPositive", true) ? 1 : 0);
        _data->frameIntArray.push_back(clampInt16(std::clamp(number(frame, "weight", 1.0f), 0.0f, 1.0f) * 100.0f));
    }
    return true;
}

// Writes a slot timeline with a single int per key, used for alpha and z index. valueScale turns
// the number of the file into the stored int: alpha 0.25 times 100 gives 25.
bool JSONDataParser::parseSlotValueTimeline(const std::string& slotName, const Value& owner, const Value& frames,
                                            TimelineType type, float valueScale) {
    if (!_armature->getSlot(slotName) || frames.Size() == 0) return true;
    // A key without a value means full alpha, or z index 0.
    const float fallback = type == TimelineType::SlotAlpha ? 1.0f : 0.0f;
    const size_t valueOffset = _data->frameIntArray.size() - _animation->frameIntOffset;
    TimelineData* timeline = beginTimeline(type, &owner, frames.Size(), 1, static_cast<unsigned>(valueOffset));
    if (!timeline) return false;
    _animation->addSlotTimeline(slotName, timeline);
    unsigned total = 0;
    const std::vector<unsigned> positions = framePositions(frames, total);
    for (rapidjson::SizeType key = 0; key < frames.Size(); ++key) {
        const Value& frame = frames[key];
        const bool last = key + 1 == frames.Size();
        if (!setFrameOffset(timeline, key, _data->frameArray.size())) return false;
        writeTweenFrame(frame, positions[key], last ? 0 : positions[key + 1] - positions[key], last);
        _data->frameIntArray.push_back(clampInt16(number(frame, "value", fallback) * valueScale));
    }
    return true;
}

bool JSONDataParser::parseGenericTimeline(const Value& object) {
    // 5.6 generic timelines of bones and slots; blend-tree and surface timelines are not read.
    const int type = integer(object, "type", -1);
    const std::string name = string(object, "name");
    const Value* frames = array(object, "frame");
    if (!frames || frames->Size() == 0) return true;
    if (type == static_cast<int>(TimelineType::SlotZIndex)) {
        return parseSlotValueTimeline(name, object, *frames, TimelineType::SlotZIndex, 1.0f);
    }
    if (type == static_cast<int>(TimelineType::SlotAlpha)) {
        return parseSlotValueTimeline(name, object, *frames, TimelineType::SlotAlpha, 100.0f);
    }
    // The other kinds are rewritten into the older list form and given to the parsers above. The
    // temporary document holds deep copies, so the input stays unchanged, and it lives until the
    // call returns.
    rapidjson::Document converted;
    auto& allocator = converted.GetAllocator();
    converted.SetObject();
    converted.AddMember("name", rapidjson::Value(name.c_str(), allocator), allocator);
    // Scale and offset must come along, because beginTimeline reads them from the object that
    // holds the frames.
    if (const Value* scale = member(object, "scale")) converted.AddMember("scale", rapidjson::Value(*scale, allocator), allocator);
    if (const Value* offset = member(object, "offset")) converted.AddMember("offset", rapidjson::Value(*offset, allocator), allocator);
    if (type == static_cast<int>(TimelineType::SlotDeform)) {
        // The deform of the slot's mesh: the first mesh its default skin shows there.
        SkinData* skin = _armature->defaultSkin;
        const std::vector<DisplayData*>* displays = skin ? skin->getDisplays(name) : nullptr;
        const DisplayData* mesh = nullptr;
        for (size_t i = 0; displays && !mesh && i < displays->size(); ++i) {
            if ((*displays)[i] && (*displays)[i]->type == DisplayType::Mesh) mesh = (*displays)[i];
        }
        if (!mesh) return true;
        // For a deform the generic name is the slot, while parseDeformTimeline expects the mesh
        // under "name", so the name is replaced and the slot is added separately.
        converted["name"].SetString(mesh->name.c_str(), allocator);
        converted.AddMember("slot", rapidjson::Value(name.c_str(), allocator), allocator);
        converted.AddMember("skin", rapidjson::Value(skin->name.c_str(), allocator), allocator);
    }
    rapidjson::Value list(rapidjson::kArrayType);
    for (const Value& frame : frames->GetArray()) {
        rapidjson::Value copy(frame, allocator);
        // Generic rotation keys keep the rotation in x and the skew in y; the bone parser looks
        // for "rotate" and "skew". Other fields, such as the easing, are copied with the frame.
        if (copy.IsObject() && type == 12) {
            if (copy.HasMember("x")) copy.AddMember("rotate", rapidjson::Value(copy["x"], allocator), allocator);
            if (copy.HasMember("y")) copy.AddMember("skew", rapidjson::Value(copy["y"], allocator), allocator);
        }
        // Generic deform keys hold their offsets under "value", which the deform parser reads as
        // "vertices".
        if (copy.IsObject() && type == static_cast<int>(TimelineType::SlotDeform) && copy.HasMember("value")) {
            copy.AddMember("vertices", rapidjson::Value(copy["value"], allocator), allocator);
        }
        // PushBack moves the copy into the list, so it must not be used after this line. AddMember
        // does the same with the list below.
        list.PushBack(copy, allocator);
    }
    // The list name chosen here decides which branch of the target parser reads it. Other types
    // are accepted and ignored, so they do not fail the file.
    switch (type) {
    case 11: converted.AddMember("translateFrame", list, allocator); return parseBoneTimelines(converted);
    case 12: converted.AddMember("rotateFrame", list, allocator); return parseBoneTimelines(converted);
    case 13: converted.AddMember("scaleFrame", list, allocator); return parseBoneTimelines(converted);
    case 21: converted.AddMember("colorFrame", list, allocator); return parseSlotTimelines(converted);
    case 22: converted.AddMember("frame", list, allocator); return parseDeformTimeline(converted);
    default: return true;
    }
}

} // namespace dragonBones
