/*
 * Turns binary skeleton data into the same data object the JSON parser builds. The tag and the
 * header length are checked first, then the header is parsed as JSON and six packed arrays are
 * copied from the block behind it into member buffers. The inherited parseRoot walks the header,
 * while the overrides here take indices into those arrays where the JSON parser would write the
 * arrays itself. The buffers must therefore be filled before parseRoot starts. normalise runs last
 * and edits the accepted arrays in place.
 */
#include "dragonbones-runtime/parser/BinaryDataParser.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/parser/JSONHelpers.h"

namespace dragonBones {
using namespace jsonhelpers;

namespace {

// Builds the value byte by byte, lowest byte first, so neither the alignment of the address nor
// the byte order of the host matters: 01 02 00 00 gives 513. The caller guarantees four readable
// bytes.
uint32_t readUint32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

// Copies one array out of the block. Offset and length are byte counts and stay doubles until they
// are known to fit, because casting an out-of-range double to an integer is undefined.
template <class T>
bool copyArray(const uint8_t* block, std::size_t blockSize, double offset, double length, std::vector<T>& out) {
    // The negated comparisons also refuse NaN. The length is compared with what remains after the
    // offset: in a block of 100 bytes, offset 96 with length 8 fails because only 4 bytes remain.
    if (!(offset >= 0.0) || !(length >= 0.0) || offset > static_cast<double>(blockSize) ||
        length > static_cast<double>(blockSize) - offset) {
        return false;
    }
    const auto start = static_cast<std::size_t>(offset);
    const auto bytes = static_cast<std::size_t>(length);
    // The length must be a whole number of elements. The start needs no alignment, since memcpy
    // reads from any address.
    if (bytes % sizeof(T) != 0) return false;
    out.resize(bytes / sizeof(T));
    if (bytes) std::memcpy(out.data(), block + start, bytes);  // little-endian host, like the format
    return true;
}

} // namespace

// Looks at the four tag bytes only, so a true result says nothing about the rest of the data. The
// null and size tests must come before the comparison.
bool BinaryDataParser::isBinary(const char* rawData, std::size_t size) {
    return rawData && size >= 4 && std::memcmp(rawData, "DBDT", 4) == 0;
}

// Each step runs only while _error is empty, so the first failure skips the remaining steps yet
// still reaches the clean-up at the end. The result is null on failure.
DragonBonesData* BinaryDataParser::parseDragonBonesData(const char* rawData, std::size_t size, float scale) {
    _error.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(rawData);
    // Twelve bytes hold the tag, the version word and the header length. Refusing shorter input
    // here is what lets the length be read at byte 8 and keeps size - 12 from wrapping below.
    if (!isBinary(rawData, size) || size < 12) {
        fail("not binary skeleton data (no DBDT tag)");
    } else if (size > MaxInputSize) {
        fail("skeleton data larger than 64 MiB");
    }
    const uint32_t headerLength = _error.empty() ? readUint32(bytes + 8) : 0;
    if (_error.empty() && headerLength > size - 12) fail("the JSON header runs past the end of the data");
    rapidjson::Document header;
    if (_error.empty()) {
        // The iterative flag makes RapidJSON parse without recursion, so a deeply nested header
        // cannot exhaust the call stack. The explicit length is needed because packed arrays, not
        // a terminating zero, follow the header.
        header.Parse<rapidjson::kParseIterativeFlag>(rawData + 12, headerLength);
        if (header.HasParseError() || !header.IsObject()) {
            fail(std::string("JSON header error: ") +
                 (header.HasParseError() ? rapidjson::GetParseError_En(header.GetParseError()) : "not an object"));
        }
    }
    if (_error.empty()) {
        const Value* offsets = array(header, "offset");
        if (!offsets) {
            fail("the header has no array offsets");
        } else {
            // The listed offsets count from the first byte after the header, not from the start of
            // the input.
            readArrays(*offsets, bytes + 12 + headerLength, size - 12 - headerLength);
        }
    }
    if (_error.empty()) {
        // The small tolerance keeps 5.5 itself on the new side of the comparison. A version text
        // that is not a number reads as 0 and so counts as an old file.
        const double version = std::atof(string(header, "version").c_str());
        _curveSamplesInPercent = version < 5.5 - 1e-6;
    }
    DragonBonesData* data = _error.empty() ? parseRoot(header, scale) : nullptr;
    // normalise indexes the arrays without checks, so it may run only on data that parseRoot has
    // accepted.
    if (data) normalise(*data);
    // prepareData copies the buffers instead of moving them, so they are emptied here after
    // success and failure alike.
    _ints.clear();
    _floats.clear();
    _frameInts.clear();
    _frameFloats.clear();
    _frames.clear();
    _timelines.clear();
    if (!data) logMessage("Cannot parse binary skeleton data: %s", _error.c_str());
    return data;
}

// The list holds pairs of byte offset and byte length, so 12 numbers describe six arrays. With 14
// numbers the seventh pair must still be numeric but is not copied.
bool BinaryDataParser::readArrays(const Value& offsets, const uint8_t* block, std::size_t blockSize) {
    if (offsets.Size() != 12 && offsets.Size() != 14) return fail("the header lists neither 6 nor 7 arrays");
    double values[14] = {};
    for (rapidjson::SizeType i = 0; i < offsets.Size(); ++i) {
        if (!offsets[i].IsNumber()) return fail("an array offset is not a number");
        values[i] = offsets[i].GetDouble();
    }
    // The order of the pairs is fixed by the format. The chain stops at the first bad pair and
    // leaves the earlier buffers filled until the caller clears them.
    const bool ok = copyArray(block, blockSize, values[0], values[1], _ints) &&
                    copyArray(block, blockSize, values[2], values[3], _floats) &&
                    copyArray(block, blockSize, values[4], values[5], _frameInts) &&
                    copyArray(block, blockSize, values[6], values[7], _frameFloats) &&
                    copyArray(block, blockSize, values[8], values[9], _frames) &&
                    copyArray(block, blockSize, values[10], values[11], _timelines);
    return ok || fail("an array lies outside the data or is misaligned");
}

// Has to run before any animation is read, because parseAnimation and addTimelines test their
// indices against the array sizes in _data.
void BinaryDataParser::prepareData() {
    _data->intArray = _ints;
    _data->floatArray = _floats;
    _data->frameIntArray = _frameInts;
    _data->frameFloatArray = _frameFloats;
    _data->frameArray = _frames;
    _data->timelineArray = _timelines;
}

// The header keeps only the index of the mesh record within the int array. A missing index reads
// as -1 and fails the parse.
bool BinaryDataParser::parseMesh(const Value& object, MeshDisplayData& mesh) {
    const int offset = integer(object, "offset", -1);
    if (offset < 0) return fail("mesh " + mesh.name + " has no record offset");
    mesh.vertices.offset = static_cast<unsigned>(offset);
    mesh.vertices.data = _data;
    return true;  // the record and its weights are checked with the other arrays
}

// Each member of the group maps a name to a flat list of pairs: [11, 40, 12, 52] gives a type 11
// timeline with its record at 40 and a type 12 timeline at 52. An absent group counts as success.
bool BinaryDataParser::addTimelines(const Value* group, TimelineOwner owner) {
    if (!group || !group->IsObject()) return true;
    for (auto it = group->MemberBegin(); it != group->MemberEnd(); ++it) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        if (!it->value.IsArray()) return fail("timeline list of " + name + " is not an array");
        const auto& list = it->value;
        // Stepping by two with i + 1 in the test ignores an unpaired number at the end.
        for (rapidjson::SizeType i = 0; i + 1 < list.Size(); i += 2) {
            if (!list[i].IsNumber() || !list[i + 1].IsNumber()) return fail("timeline entry of " + name + " is not a number");
            // Clamped before it becomes an int: a kind far outside one is no kind played here.
            const int type = static_cast<int>(std::clamp(list[i].GetDouble(), -2e9, 2e9));
            const double offset = list[i + 1].GetDouble();
            // Only the start of the record is tested here, not its extent. The test precedes the
            // filter on kinds, so a bad offset fails the parse even for a kind that would be
            // skipped.
            if (!(offset >= 0.0) || offset >= static_cast<double>(_data->timelineArray.size())) {
                return fail("timeline of " + name + " outside the timeline array");
            }
            const bool played = owner == TimelineOwner::Bone   ? type >= 10 && type <= 13
                                : owner == TimelineOwner::Slot ? type >= 20 && type <= 24
                                                               : type == static_cast<int>(TimelineType::IKConstraint);
            if (!played) continue;  // kinds this runtime does not play
            ConstraintData* constraint = nullptr;
            if (owner == TimelineOwner::Constraint) {
                constraint = _armature->getConstraint(name);
                if (!constraint) continue;
            }
            // Borrowed only after every test has passed, so no early exit above has a timeline to
            // give back.
            auto* timeline = BaseObject::borrowObject<TimelineData>();
            timeline->type = static_cast<TimelineType>(type);
            timeline->offset = static_cast<unsigned>(offset);
            switch (owner) {
            case TimelineOwner::Bone: _animation->addBoneTimeline(name, timeline); break;
            case TimelineOwner::Slot: _animation->addSlotTimeline(name, timeline); break;
            case TimelineOwner::Constraint: _animation->addConstraintTimeline(constraint, timeline); break;
            }
        }
    }
    return true;
}

// Reads the armature's whole action table. Keyframes name actions by their index in it, so the
// file order must be kept and the count must fit a signed 16-bit value.
bool BinaryDataParser::parseArmatureActions(const Value& object) {
    const Value* list = member(object, "actions");
    if (!list) return true;
    if (!list->IsArray()) return fail("the actions of armature " + _armature->name + " are not an array");
    if (list->Size() > 32767) return fail("too many actions for the packed format");
    for (const Value& item : list->GetArray()) {
        if (!item.IsObject()) return fail("an action of armature " + _armature->name + " is not an object");
        _armature->actions.push_back(parseAction(item, ActionType::Play));
    }
    return true;
}

// An animation carries three bases, its starting points in the int, float and frame arrays. The
// offsets inside its timelines are relative to them.
bool BinaryDataParser::parseAnimation(const Value& object) {
    if (!object.IsObject()) return fail("an animation is not an object");
    const std::string name = string(object, "name", "default");
    if (_armature->getAnimation(name)) return fail("two animations named " + name);
    const Value* offsets = array(object, "offset");
    if (!offsets || offsets->Size() < 3 || !(*offsets)[0].IsNumber() || !(*offsets)[1].IsNumber() || !(*offsets)[2].IsNumber()) {
        return fail("animation " + name + " has no array bases");
    }
    double bases[3];
    const size_t sizes[3] = {_data->frameIntArray.size(), _data->frameFloatArray.size(), _data->frameArray.size()};
    for (int i = 0; i < 3; ++i) {
        bases[i] = (*offsets)[static_cast<rapidjson::SizeType>(i)].GetDouble();
        // A base equal to the array size is allowed, as an animation without values of that kind
        // may start at the end; with an empty array both are 0.
        if (!(bases[i] >= 0.0) || bases[i] > static_cast<double>(sizes[i])) return fail("animation " + name + " has bases outside the arrays");
    }
    _animation = BaseObject::borrowObject<AnimationData>();
    _animation->name = name;
    _animation->frameCount = static_cast<unsigned>(std::clamp(integer(object, "duration", 1), 0, 32767));
    _animation->playTimes = static_cast<unsigned>(std::max(integer(object, "playTimes", 1), 0));
    _animation->scale = std::max(number(object, "scale", 1.0f), 0.0f);
    _animation->fadeInTime = std::max(number(object, "fadeInTime", 0.0f), 0.0f);
    // Frames times scale over the frame rate gives seconds: 48 frames at scale 1 and 24 frames per
    // second last 2. The armature's frame rate must be known by now.
    _animation->duration = static_cast<float>(_animation->frameCount) * _animation->scale / static_cast<float>(_armature->frameRate);
    _animation->frameIntOffset = static_cast<unsigned>(bases[0]);
    _animation->frameFloatOffset = static_cast<unsigned>(bases[1]);
    _animation->frameOffset = static_cast<unsigned>(bases[2]);
    // Handed to the armature before its timelines are read, so a failure further down leaves no
    // animation without an owner.
    _armature->addAnimation(_animation);
    // These two are single record indices instead of lists of pairs, as an animation has at most
    // one timeline of each.
    for (const char* key : {"action", "zOrder"}) {
        const Value* value = member(object, key);
        if (!value) continue;
        if (!value->IsNumber() || !(value->GetDouble() >= 0.0) || value->GetDouble() >= static_cast<double>(_data->timelineArray.size())) {
            return fail("animation " + name + " has a main timeline outside the timeline array");
        }
        auto* timeline = BaseObject::borrowObject<TimelineData>();
        timeline->offset = static_cast<unsigned>(value->GetDouble());
        if (key[0] == 'a') {
            timeline->type = TimelineType::Action;
            _animation->actionTimeline = timeline;
        } else {
            timeline->type = TimelineType::ZOrder;
            _animation->zOrderTimeline = timeline;
        }
    }
    return addTimelines(member(object, "bone"), TimelineOwner::Bone) &&
           addTimelines(member(object, "slot"), TimelineOwner::Slot) &&
           addTimelines(member(object, "constraint"), TimelineOwner::Constraint);
}

void BinaryDataParser::normalise(DragonBonesData& data) {
    // The arrays are checked: rotations are unwrapped along the shortest path, and
    // curve samples of 5.0 files (percent) are brought to the 1/10000 scale.
    std::set<size_t> scaledFrames;
    for (auto& armatureEntry : data.armatures) {
        for (auto& animationEntry : armatureEntry.second->animations) {
            AnimationData& animation = *animationEntry.second;
            for (auto& entry : animation.boneTimelines) {
                for (TimelineData* timeline : entry.second) {
                    // The words of a record are scale, offset, key count, values per key and value
                    // offset, followed by one frame offset per key from word 5 on.
                    const uint16_t* record = data.timelineArray.data() + timeline->offset;
                    const unsigned keys = record[2], stride = record[3];
                    if (_curveSamplesInPercent) {
                        for (unsigned k = 0; k < keys; ++k) {
                            const size_t r = animation.frameOffset + record[5 + k];
                            // Timelines may share a keyframe, so the set of absolute frame indices
                            // makes sure that its samples are multiplied just once.
                            if (data.frameArray[r + 1] != static_cast<int16_t>(TweenType::Curve) || !scaledFrames.insert(r).second) continue;
                            const int samples = data.frameArray[r + 2];
                            for (int i = 0; i < samples; ++i) {
                                int16_t& sample = data.frameArray[r + 3 + static_cast<size_t>(i)];
                                // A sample of 50 percent becomes 5000. Samples above 327 percent
                                // would leave the 16-bit range, hence the clamp.
                                sample = clampInt16(static_cast<float>(sample) * 100.0f);
                            }
                        }
                    }
                    if (timeline->type != TimelineType::BoneRotate && timeline->type != TimelineType::BoneAll) continue;
                    // A combined key stores x, y, rotation, skew and two scales, so its rotation
                    // is at index 2; a rotate key starts with it.
                    const unsigned component = timeline->type == TimelineType::BoneAll ? 2 : 0;
                    float* values = data.frameFloatArray.data() + animation.frameFloatOffset + record[4];
                    for (unsigned k = 1; k < keys; ++k) {
                        // The previous key has already been unwrapped, so turns add up along the
                        // timeline. With 3.0 followed by -3.0 the difference of -6.0 normalises to
                        // about 0.283, and the second key becomes about 3.283.
                        const float previous = values[(k - 1) * stride + component];
                        float& current = values[k * stride + component];
                        float delta = Transform::normalizeRadian(current - previous);
                        // An exact half turn has two equally short paths; the negative one is
                        // taken, as in the JSON parser.
                        if (delta == Pi) delta = -Pi;
                        current = previous + delta;
                    }
                }
            }
        }
    }
}

} // namespace dragonBones
