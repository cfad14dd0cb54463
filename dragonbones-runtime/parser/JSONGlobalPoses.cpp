// Bone transforms of 4.5 data given in armature space (isGlobal), turned into
// the parent-relative poses the runtime plays: the setup pose of each bone,
// and each keyed pose of an animation into its delta against the setup pose,
// taking the parent's pose at the same frame from the parent's own keys (or,
// for a parent without keys, from its setup pose under its own parent).
#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/animation/TimelineSampler.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"
#include "dragonbones-runtime/parser/JSONHelpers.h"

namespace dragonBones {
using namespace jsonhelpers;

void JSONDataParser::localiseSetupPoses() {
    // Parents come first, so each parent's global matrix is known before its children.
    std::map<const BoneData*, Matrix> globals;
    for (BoneData* bone : _armature->sortedBones) {
        Matrix global;
        bone->transform.toMatrix(global);
        globals[bone] = global;
        if (bone->parent) bone->localFromGlobal(global, &globals[bone->parent], bone->transform);
    }
}

void JSONDataParser::readGlobalKeys(const Value* boneTimelines) {
    _animationGlobals.clear();
    if (!boneTimelines) return;
    for (const Value& item : boneTimelines->GetArray()) {
        const BoneData* bone = _armature->getBone(string(item, "name"));
        const Value* frames = array(item, "frame");
        if (!bone || !frames || frames->Size() == 0) continue;
        GlobalKeys& keys = _animationGlobals[bone];
        keys = GlobalKeys();
        unsigned position = 0;
        for (const Value& frame : frames->GetArray()) {
            Transform pose;
            parseTransform(member(frame, "transform"), pose, _scale);
            keys.positions.push_back(position);
            keys.poses.push_back(pose);
            keys.frames.push_back(&frame);
            const int duration = frame.IsObject() ? integer(frame, "duration", 1) : 1;
            position = std::min(position + static_cast<unsigned>(std::clamp(duration, 0, 32767)), 32767u);
        }
    }
}

Matrix JSONDataParser::globalAt(const BoneData& bone, unsigned position, unsigned depth) const {
    Matrix global;
    const auto found = _animationGlobals.find(&bone);
    if (found != _animationGlobals.end() && !found->second.positions.empty()) {
        const GlobalKeys& keys = found->second;
        size_t key = 0;
        while (key + 1 < keys.positions.size() && keys.positions[key + 1] <= position) ++key;
        Transform pose = keys.poses[key];
        const bool between = key + 1 < keys.positions.size() && position > keys.positions[key] &&
                             keys.positions[key + 1] > keys.positions[key];
        if (between) {
            const unsigned duration = keys.positions[key + 1] - keys.positions[key];
            std::vector<int16_t> record{0};
            appendTween(*keys.frames[key], duration, false, record);
            const float progress = TimelineSampler::ease(
                record.data(), static_cast<float>(position - keys.positions[key]) / static_cast<float>(duration));
            const Transform& next = keys.poses[key + 1];
            pose.x += (next.x - pose.x) * progress;
            pose.y += (next.y - pose.y) * progress;
            pose.rotation += Transform::normalizeRadian(next.rotation - pose.rotation) * progress;
            pose.skew += Transform::normalizeRadian(next.skew - pose.skew) * progress;
            pose.scaleX += (next.scaleX - pose.scaleX) * progress;
            pose.scaleY += (next.scaleY - pose.scaleY) * progress;
        }
        pose.toMatrix(global);
        return global;
    }
    // Unkeyed: the setup pose under the parent's pose at that frame. Parent
    // chains were freed of loops when the bones were sorted.
    if (!bone.parent || depth > _armature->sortedBones.size()) {
        bone.transform.toMatrix(global);
        return global;
    }
    const Matrix parentGlobal = globalAt(*bone.parent, position, depth + 1);
    bone.globalFromLocal(bone.transform, &parentGlobal, global);
    return global;
}

Transform JSONDataParser::localDeltaAt(const BoneData& bone, const Transform& global, unsigned position) const {
    Matrix matrix;
    global.toMatrix(matrix);
    Transform local;
    if (bone.parent) {
        const Matrix parentGlobal = globalAt(*bone.parent, position);
        bone.localFromGlobal(matrix, &parentGlobal, local);
    } else {
        bone.localFromGlobal(matrix, nullptr, local);
    }
    const Transform& setup = bone.transform;
    Transform delta;
    delta.x = local.x - setup.x;
    delta.y = local.y - setup.y;
    delta.rotation = Transform::normalizeRadian(local.rotation - setup.rotation);
    delta.skew = Transform::normalizeRadian(local.skew - setup.skew);
    delta.scaleX = setup.scaleX != 0.0f ? local.scaleX / setup.scaleX : 1.0f;
    delta.scaleY = setup.scaleY != 0.0f ? local.scaleY / setup.scaleY : 1.0f;
    return delta;
}

} // namespace dragonBones
