/*
 * Plays an armature's animations and blends them into its bones, slots, draw order and IK
 * constraints. The play calls fill one reusable config and pass it to playConfig, which fades out
 * older states and inserts a new one into a list kept by layer, highest first, and newest first
 * within a layer. advanceTime moves the states on, looks for a usable cache frame, lets _blend
 * write the result and then drops states whose fade-out has ended. The list order decides who wins
 * wherever values cannot be mixed. init must come first: without an armature neither playing nor
 * advancing does anything.
 */
#include "dragonbones-runtime/animation/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dragonbones-runtime/animation/TimelineSampler.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Constraint.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/model/AnimationConfig.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

namespace dragonBones {

namespace {

// Weight claimed per property group, layer by layer (higher layers first).
struct Claim {
    // Stands for no layer yet. The first add may go through fold, which returns at once while the
    // layer's weight is zero.
    int layer = std::numeric_limits<int>::min();
    // The share of the full weight 1 that higher layers have left for the layers below.
    float remaining = 1.0f;
    float layerWeight = 0.0f;
    float layerValues[8] = {};
    float values[8] = {};
    bool touched = false;

    // Contributions must arrive with equal layers next to each other and higher layers first, as
    // the state list gives them. A change of layer closes the previous one. Additive states bypass
    // the sharing: they add their weighted deltas directly and use up none of the remaining
    // weight.
    void add(int stateLayer, float weight, const float* deltas, int count, bool additive) {
        touched = true;
        if (additive) {
            for (int i = 0; i < count; ++i) values[i] += deltas[i] * weight;
            return;
        }
        if (stateLayer != layer) {
            fold(count);
            layer = stateLayer;
        }
        layerWeight += weight;
        for (int i = 0; i < count; ++i) layerValues[i] += deltas[i] * weight;
    }
    // Closes the current layer, scaling it down if it asks for more than is left. A layer of
    // weight 0.6 over one of weight 1 gives factors 1 and 0.4; two states of weight 1 in the same
    // layer count half each. It must be called once more after the last add, or the lowest layer
    // is missing from values.
    void fold(int count) {
        if (layerWeight <= 0.0f) return;
        const float factor = layerWeight > remaining ? remaining / layerWeight : 1.0f;
        for (int i = 0; i < count; ++i) {
            values[i] += layerValues[i] * factor;
            layerValues[i] = 0.0f;
        }
        remaining = std::max(0.0f, remaining - layerWeight * factor);
        layerWeight = 0.0f;
    }
};

// The animation's parent is its armature data, and that one's parent the skeleton data with the
// arrays. Null at either link makes _blend skip the state.
const DragonBonesData* dataOf(const AnimationData* animation) {
    return animation && animation->parent ? animation->parent->parent : nullptr;
}

// Values of a bone timeline (x, y, rotation, skew, scaleX - 1, scaleY - 1 as applicable).
void sampleFloats(const DragonBonesData& data, const AnimationData& animation, const TimelineData& timeline,
                  float position, float* out, unsigned count) {
    // Each key holds valueCount() floats in a row, so the key index is multiplied by that stride;
    // count must not exceed it. Going from 10 to 20 at progress 0.25 gives 12.5.
    const TimelineSampler sampler(data, animation, timeline);
    const TimelineSample at = sampler.sample(position);
    const unsigned base = animation.frameFloatOffset + sampler.valueOffset();
    const unsigned stride = sampler.valueCount();
    const float* from = data.frameFloatArray.data() + base + at.keyIndex * stride;
    const float* to = data.frameFloatArray.data() + base + at.nextKeyIndex * stride;
    for (unsigned i = 0; i < count; ++i) out[i] = from[i] + (to[i] - from[i]) * at.progress;
}

// Multipliers are stored in hundredths, so 50 means 0.5, while offsets are taken as they are. The
// order alpha, red, green, blue, for multipliers and then offsets, must match setupValues and the
// final write in _blend.
void colorOf(const DragonBonesData& data, unsigned intIndex, float* out) {
    const int16_t* record = data.intArray.data() + intIndex;
    out[0] = record[0] / 100.0f;
    out[1] = record[1] / 100.0f;
    out[2] = record[2] / 100.0f;
    out[3] = record[3] / 100.0f;
    out[4] = record[4];
    out[5] = record[5];
    out[6] = record[6];
    out[7] = record[7];
}

} // namespace

// The states and the config are given back before the members that point to them are emptied.
void Animation::_onClear() {
    for (AnimationState* state : _animationStates) state->_retire();
    if (_animationConfig) _animationConfig->returnToPool();
    timeScale = 1.0f;
    _zOrderApplied = false;
    _cacheFrameIndex = -1;
    _cachedAnimation = nullptr;
    _armature = nullptr;
    _animations.clear();
    _animationNames.clear();
    _animationConfig = nullptr;
    _lastAnimationState = nullptr;
    _animationStates.clear();
}

void Animation::init(Armature* armature) {
    // A second call changes nothing while an armature is set.
    if (_armature) return;
    _armature = armature;
    _animationConfig = BaseObject::borrowObject<AnimationConfig>();
    if (const ArmatureData* data = armature ? armature->getArmatureData() : nullptr) {
        // The map and the names are copied, so a later setAnimations changes this object and not
        // the armature data.
        _animations = data->animations;
        _animationNames = data->animationNames;
    }
}

// Names keep their given order, but unknown and repeated ones are dropped: a, b, a, x with just a
// and b in the map leaves a, b. The first name matters, as play falls back to it. States already
// running are not touched.
void Animation::setAnimations(const std::map<std::string, AnimationData*>& animations,
                              const std::vector<std::string>& names) {
    _animations = animations;
    _animationNames.clear();
    for (const std::string& name : names) {
        if (_animations.count(name) &&
            std::find(_animationNames.begin(), _animationNames.end(), name) == _animationNames.end()) {
            _animationNames.push_back(name);
        }
    }
}

AnimationData* Animation::getAnimationData(const std::string& animationName) const {
    const auto found = _animations.find(animationName);
    return found != _animations.end() ? found->second : nullptr;
}

// The animation cache is used when the armature data is cached at a frame
// rate and one animation plays alone at full weight: the bones' pose of each
// cache frame is worked out once, at the frame's time, and read back from
// then on (offsets set on bones do not change a cached pose).
void Animation::_chooseCacheFrame() {
    // Cleared first, so each early return below leaves the cache unused for this step.
    _cacheFrameIndex = -1;
    _cachedAnimation = nullptr;
    const ArmatureData* data = _armature->getArmatureData();
    if (!data || data->cacheFrameRate == 0 || _animationStates.size() != 1) return;
    AnimationState* state = _animationStates.front();
    AnimationData* animation = state->getAnimationData();
    // Cached poses are the data's own armature's, unflipped.
    if (!animation || animation->parent != data || _armature->getFlipX() || _armature->getFlipY() ||
        animation->cachedFrames.empty() || animation->cacheFrameRate <= 0.0f || !state->isFadeComplete() ||
        state->additiveBlending || state->getWeightResult() != 1.0f || animation->duration <= 0.0f) {
        return;
    }
    const auto last = static_cast<int>(animation->cachedFrames.size()) - 1;
    // Rounds down to the cache frame already reached: at a rate of 24, time 0.5 gives frame 12.
    // The clamp covers the end of the animation: with 30 frames, time 1.3 gives 31 and is held at
    // 29.
    _cacheFrameIndex = std::clamp(static_cast<int>(std::floor(state->getCurrentTime() * animation->cacheFrameRate)), 0, last);
    _cachedAnimation = animation;
}

// The order matters: states advance, the cache frame is chosen from their new times, the blend is
// written, and finished states leave last.
void Animation::advanceTime(float passedTime) {
    if (!_armature) return;
    // A negative or non-finite step counts as no time passed; the pose is still blended.
    if (!std::isfinite(passedTime) || passedTime < 0.0f) passedTime = 0.0f;
    passedTime *= timeScale;
    for (size_t i = 0; i < _animationStates.size(); ++i) {
        AnimationState* state = _animationStates[i];
        state->advanceTime(passedTime, 0.0f);
        // A completed state starts its automatic fade-out once; a negative autoFadeOutTime leaves
        // it in place.
        if (state->isCompleted() && state->autoFadeOutTime >= 0.0f && !state->isFadeOut()) {
            state->fadeOut(state->autoFadeOutTime);
        }
    }
    _chooseCacheFrame();
    if (_cachedAnimation) {
        // Samples at the cache frame's own time instead of the state's, so each visit to that
        // frame gives the same pose. Frame 6 at a rate of 12 is 0.5 seconds; with a duration of 1
        // and 24 frames the position is 12.
        const float time = static_cast<float>(_cacheFrameIndex) / _cachedAnimation->cacheFrameRate;
        const float position = std::clamp(time / _cachedAnimation->duration, 0.0f, 1.0f) *
                               static_cast<float>(_cachedAnimation->frameCount);
        // A set flag means the pose of this cache frame exists already, so bones and constraints
        // are skipped while slots and draw order are still blended.
        _blend(position, _cachedAnimation->cachedFrames[static_cast<size_t>(_cacheFrameIndex)]);
    } else {
        // A negative position tells _blend to use each state's own.
        _blend(-1.0f, false);
    }
    // States whose fade-out ended leave after their last contribution.
    for (auto it = _animationStates.begin(); it != _animationStates.end();) {
        AnimationState* state = *it;
        if (state->_fadeState > 0 && state->_subFadeState > 0) {
            // play and getLastAnimationName read this pointer, so it must not be left on a retired
            // state.
            if (_lastAnimationState == state) _lastAnimationState = nullptr;
            state->_retire();
            it = _animationStates.erase(it);
        } else {
            ++it;
        }
    }
}

// Works in two passes. The first walks the states in list order and gathers weighted values per
// bone and slot; display, z-index, draw order and constraints cannot be shared out and go to the
// first state that qualifies. The second pass writes the sums and returns most of what no state
// keyed to its setup value. With skipBones set, bone poses and constraints stay as they are.
void Animation::_blend(float cachedPosition, bool skipBones) {
    const auto& bones = _armature->getBones();
    // Translation, rotation and scale are claimed separately, so a high layer that keys just
    // rotation leaves the full translation weight to the layers below.
    std::vector<Claim> translate(bones.size()), rotate(bones.size()), scale(bones.size());
    auto boneIndex = [&](const Bone* bone) {
        // A bone that is not in the armature gives the list's size, which the caller tests before
        // using the index.
        return static_cast<size_t>(std::find(bones.begin(), bones.end(), bone) - bones.begin());
    };
    const auto& slots = _armature->getSlots();
    std::vector<Claim> colors(slots.size());
    std::vector<Claim> alphas(slots.size());
    std::vector<bool> zIndexSet(slots.size(), false);
    std::vector<std::vector<float>> deforms(slots.size());
    std::vector<float> deformWeights(slots.size(), 0.0f);
    std::vector<bool> displaySet(slots.size(), false);
    auto slotIndex = [&](const Slot* slot) {
        return static_cast<size_t>(std::find(slots.begin(), slots.end(), slot) - slots.begin());
    };
    bool zOrderSet = false;
    std::vector<bool> constraintSet(_armature->getConstraints().size(), false);

    for (AnimationState* state : _animationStates) {
        const float weight = state->getWeightResult();
        AnimationData* animation = state->getAnimationData();
        const DragonBonesData* data = dataOf(animation);
        if (!data) continue;
        const float position = cachedPosition >= 0.0f ? cachedPosition : state->getFramePosition();
        const bool additive = state->additiveBlending;

        if (weight > 0.0f && !skipBones) {
            for (const auto& entry : state->boneTimelines()) {
                const size_t index = boneIndex(entry.bone);
                if (index >= bones.size()) continue;
                float values[6];
                if (entry.all) {
                    sampleFloats(*data, *animation, *entry.all, position, values, 6);
                    const float t[2] = {values[0], values[1]};
                    const float r[2] = {values[2], values[3]};
                    // Scale is blended as its distance from 1, so that no contribution means
                    // unscaled: a key of 1.5 at weight 0.5 adds 0.25 and ends as 1.25.
                    const float s[2] = {values[4] - 1.0f, values[5] - 1.0f};
                    translate[index].add(state->layer, weight, t, 2, additive);
                    rotate[index].add(state->layer, weight, r, 2, additive);
                    scale[index].add(state->layer, weight, s, 2, additive);
                }
                if (entry.translate) {
                    sampleFloats(*data, *animation, *entry.translate, position, values, 2);
                    translate[index].add(state->layer, weight, values, 2, additive);
                }
                if (entry.rotate) {
                    sampleFloats(*data, *animation, *entry.rotate, position, values, 2);
                    rotate[index].add(state->layer, weight, values, 2, additive);
                }
                if (entry.scale) {
                    sampleFloats(*data, *animation, *entry.scale, position, values, 2);
                    values[0] -= 1.0f;
                    values[1] -= 1.0f;
                    scale[index].add(state->layer, weight, values, 2, additive);
                }
            }
        }

        for (const auto& entry : state->slotTimelines()) {
            const size_t index = slotIndex(entry.slot);
            if (index >= slots.size()) continue;
            Slot* slot = entry.slot;
            // Stands before the weight test on purpose of order: a state still at weight 0 in its
            // fade-in already switches the display. States that are fading out or lack
            // displayControl leave the choice to later ones in the list.
            if (entry.display && !displaySet[index] && state->displayControl && !state->isFadeOut()) {
                displaySet[index] = true;
                const TimelineSampler sampler(*data, *animation, *entry.display);
                const TimelineSample at = sampler.sample(position);
                slot->_setDisplayIndex(data->frameArray[at.frameRecord + 1], true);
            }
            if (weight <= 0.0f) continue;
            if (entry.color) {
                const TimelineSampler sampler(*data, *animation, *entry.color);
                const TimelineSample at = sampler.sample(position);
                const unsigned base = animation->frameIntOffset + sampler.valueOffset();
                float from[8], to[8], mixed[8];
                // A colour key is an index into intArray, where the eight-number record lies, so
                // two lookups are needed before mixing.
                colorOf(*data, static_cast<unsigned>(data->frameIntArray[base + at.keyIndex]), from);
                colorOf(*data, static_cast<unsigned>(data->frameIntArray[base + at.nextKeyIndex]), to);
                for (int i = 0; i < 8; ++i) mixed[i] = from[i] + (to[i] - from[i]) * at.progress;
                // Colour is absolute: blend it as a delta from the setup colour.
                const ColorTransform* setup = slot->getSlotData()->color;
                const ColorTransform base0 = setup ? *setup : ColorTransform();
                const float setupValues[8] = {base0.alphaMultiplier, base0.redMultiplier, base0.greenMultiplier,
                                              base0.blueMultiplier, static_cast<float>(base0.alphaOffset),
                                              static_cast<float>(base0.redOffset), static_cast<float>(base0.greenOffset),
                                              static_cast<float>(base0.blueOffset)};
                float deltas[8];
                for (int i = 0; i < 8; ++i) deltas[i] = mixed[i] - setupValues[i];
                colors[index].add(state->layer, weight, deltas, 8, additive);
            }
            if (entry.alpha) {
                const TimelineSampler sampler(*data, *animation, *entry.alpha);
                const TimelineSample at = sampler.sample(position);
                const unsigned base = animation->frameIntOffset + sampler.valueOffset();
                const float from = data->frameIntArray[base + at.keyIndex] / 100.0f;
                const float to = data->frameIntArray[base + at.nextKeyIndex] / 100.0f;
                // Alpha is kept in hundredths and, like colour, blended as a difference from the
                // slot's setup value.
                const float delta = from + (to - from) * at.progress - slot->getSlotData()->alpha;
                alphas[index].add(state->layer, weight, &delta, 1, additive);
            }
            // Weights do not mix z-indices: the first state with a positive weight decides. Its
            // value is interpolated and rounded, so halfway from 2 to 5 gives 4.
            if (entry.zIndex && !zIndexSet[index]) {
                zIndexSet[index] = true;
                const TimelineSampler sampler(*data, *animation, *entry.zIndex);
                const TimelineSample at = sampler.sample(position);
                const unsigned base = animation->frameIntOffset + sampler.valueOffset();
                const float from = data->frameIntArray[base + at.keyIndex];
                const float to = data->frameIntArray[base + at.nextKeyIndex];
                // The draw order is marked stale just when the slot reports a change.
                if (slot->_setZIndex(static_cast<int>(std::lround(from + (to - from) * at.progress)))) {
                    _armature->_invalidateDrawOrder();
                }
            }
            const DeformVertices* deform = slot->getDeformVertices();
            if (deform && deform->verticesData && (!entry.deforms.empty() || !state->allDeformTimelines().empty())) {
                const VerticesData* shown = deform->verticesData;
                auto meshOf = [&](const TimelineData* timeline) {
                    const TimelineSampler sampler(*data, *animation, *timeline);
                    // For a deform timeline valueCount() is used as the offset of an information
                    // record. Its first entry is the offset of the mesh it deforms, which is
                    // compared with the mesh on show.
                    return static_cast<unsigned>(data->frameIntArray[animation->frameIntOffset + sampler.valueCount()]);
                };
                // The slot's own deform of the mesh shown, else for a linked mesh
                // that inherits its source's deform the source's (any slot's).
                const TimelineData* chosen = nullptr;
                for (const TimelineData* timeline : entry.deforms) {
                    if (meshOf(timeline) == shown->offset) {
                        chosen = timeline;
                        break;
                    }
                }
                if (!chosen && shown->isShared && shown->inheritDeform) {
                    for (const TimelineData* timeline : state->allDeformTimelines()) {
                        if (meshOf(timeline) == shown->offset) {
                            chosen = timeline;
                            break;
                        }
                    }
                }
                if (chosen) {
                    const TimelineSampler sampler(*data, *animation, *chosen);
                    const unsigned meta = animation->frameIntOffset + sampler.valueCount();
                    const int16_t* info = data->frameIntArray.data() + meta;
                    // The record goes on with the number of floats of the whole mesh, the number
                    // stored per key and the position of the first stored one. With 8, 4 and 2,
                    // each key changes floats 2 to 5, and the others get nothing from it.
                    const auto vertexFloats = static_cast<unsigned>(info[1]);
                    const auto stored = static_cast<unsigned>(info[2]);
                    const auto storedStart = static_cast<unsigned>(info[3]);
                    const TimelineSample at = sampler.sample(position);
                    const unsigned base = animation->frameFloatOffset + sampler.valueOffset();
                    const float* from = data->frameFloatArray.data() + base + at.keyIndex * stored;
                    const float* to = data->frameFloatArray.data() + base + at.nextKeyIndex * stored;
                    auto& values = deforms[index];
                    // The first contribution fills the array with zeros; later states of the same
                    // length add to what is there.
                    values.resize(vertexFloats, 0.0f);
                    const float factor = weight;
                    for (unsigned i = 0; i < stored; ++i) {
                        values[storedStart + i] += (from[i] + (to[i] - from[i]) * at.progress) * factor;
                    }
                    // A sum above zero tells the second pass that a deform was applied.
                    deformWeights[index] += weight;
                }
            }
        }

        // The draw order comes whole from the first weighted state that has a z-order timeline.
        if (!zOrderSet && weight > 0.0f && animation->zOrderTimeline) {
            zOrderSet = true;
            const TimelineSampler sampler(*data, *animation, *animation->zOrderTimeline);
            const TimelineSample at = sampler.sample(position);
            const int16_t* frame = data->frameArray.data() + at.frameRecord;
            const auto count = static_cast<unsigned>(frame[1]);
            // A key with a count of 0 asks for the setup order, in the same way as the reset
            // further down.
            _armature->_sortZOrder(count > 0 ? frame + 2 : nullptr, count);
            // Remembered across steps, so that the order can be put back once no state keys it.
            _zOrderApplied = true;
        }

        if (weight > 0.0f && !skipBones) {
            const auto& constraints = _armature->getConstraints();
            for (const auto& entry : state->constraintTimelines()) {
                const size_t index = static_cast<size_t>(
                    std::find(constraints.begin(), constraints.end(), entry.constraint) - constraints.begin());
                if (index >= constraints.size() || constraintSet[index]) continue;
                constraintSet[index] = true;
                const TimelineSampler sampler(*data, *animation, *entry.ik);
                const TimelineSample at = sampler.sample(position);
                const unsigned base = animation->frameIntOffset + sampler.valueOffset();
                // Each key is a pair: a bend flag, taken from the current key without mixing, and
                // a weight in hundredths. From 100 to 50 at progress 0.5 the weight is 0.75.
                const int16_t* from = data->frameIntArray.data() + base + at.keyIndex * 2;
                const int16_t* to = data->frameIntArray.data() + base + at.nextKeyIndex * 2;
                auto* ik = static_cast<IKConstraint*>(entry.constraint);
                ik->_bendPositive = from[0] != 0;
                ik->_weight = (from[1] + (to[1] - from[1]) * at.progress) / 100.0f;
            }
        }
    }

    for (size_t i = 0; i < bones.size() && !skipBones; ++i) {
        // No state keyed this bone, so the pose left by an earlier animation is undone. Bones
        // already at identity are not marked dirty.
        if (!translate[i].touched && !rotate[i].touched && !scale[i].touched) {
            Transform& pose = bones[i]->animationPose;
            if (pose.x != 0.0f || pose.y != 0.0f || pose.rotation != 0.0f || pose.skew != 0.0f ||
                pose.scaleX != 1.0f || pose.scaleY != 1.0f) {
                pose.identity();
                bones[i]->_transformDirty = true;
            }
            continue;
        }
        // Closes the last layer of each group; the sums are not complete before this.
        translate[i].fold(2);
        rotate[i].fold(2);
        scale[i].fold(2);
        Transform pose;
        pose.x = translate[i].values[0];
        pose.y = translate[i].values[1];
        pose.rotation = rotate[i].values[0];
        pose.skew = rotate[i].values[1];
        pose.scaleX = 1.0f + scale[i].values[0];
        pose.scaleY = 1.0f + scale[i].values[1];
        Transform& current = bones[i]->animationPose;
        // The bone is marked for recalculation just when its pose differs, so a held pose causes
        // no further work.
        if (pose.x != current.x || pose.y != current.y || pose.rotation != current.rotation ||
            pose.skew != current.skew || pose.scaleX != current.scaleX || pose.scaleY != current.scaleY) {
            current = pose;
            bones[i]->_transformDirty = true;
        }
    }

    for (size_t i = 0; i < slots.size(); ++i) {
        Slot* slot = slots[i];
        if (colors[i].touched) {
            // The blended differences go back on top of the setup colour: setup alpha 1 with a key
            // of 0.4 at weight 0.5 gives 1 - 0.3 = 0.7. A slot that no state coloured keeps the
            // colour it has.
            colors[i].fold(8);
            const ColorTransform* setup = slot->getSlotData()->color;
            const ColorTransform base = setup ? *setup : ColorTransform();
            ColorTransform color = base;
            color.alphaMultiplier = base.alphaMultiplier + colors[i].values[0];
            color.redMultiplier = base.redMultiplier + colors[i].values[1];
            color.greenMultiplier = base.greenMultiplier + colors[i].values[2];
            color.blueMultiplier = base.blueMultiplier + colors[i].values[3];
            // Offsets are whole numbers, so their blended difference is rounded to the nearest
            // one.
            color.alphaOffset = base.alphaOffset + static_cast<int>(std::lround(colors[i].values[4]));
            color.redOffset = base.redOffset + static_cast<int>(std::lround(colors[i].values[5]));
            color.greenOffset = base.greenOffset + static_cast<int>(std::lround(colors[i].values[6]));
            color.blueOffset = base.blueOffset + static_cast<int>(std::lround(colors[i].values[7]));
            slot->_setColor(color);
        }
        if (alphas[i].touched) {
            alphas[i].fold(1);
            // Additive states can push the sum past either end, so it is held between 0 and 1.
            slot->_setAlpha(std::clamp(slot->getSlotData()->alpha + alphas[i].values[0], 0.0f, 1.0f));
        }
        // Without a z-index key the slot returns to its setup value.
        if (!zIndexSet[i] && slot->_setZIndex(slot->getSlotData()->zIndex)) _armature->_invalidateDrawOrder();
        DeformVertices* deform = slot->getDeformVertices();
        if (!deform) continue;
        if (deformWeights[i] > 0.0f) {
            // Comparing first avoids posing the mesh again for an unchanged deform. The swap is
            // cheap, and the local array is not needed afterwards.
            if (deform->vertices != deforms[i]) {
                deform->vertices.swap(deforms[i]);
                deform->verticesDirty = true;
            }
        } else if (!deform->vertices.empty()) {
            // An empty array means undeformed; clearing it once removes the last deform after its
            // animation has gone.
            deform->vertices.clear();
            deform->verticesDirty = true;
        }
    }

    // Restores the setup order a single time, when the last state that keyed it is gone.
    if (!zOrderSet && _zOrderApplied) {
        _zOrderApplied = false;
        _armature->_sortZOrder(nullptr, 0);
    }
    const auto& constraints = _armature->getConstraints();
    // Constraints without a key in this step return to the bend and weight of their data. On a
    // ready cache frame they are left alone with the bones.
    for (size_t i = 0; i < constraints.size() && !skipBones; ++i) {
        if (constraintSet[i]) continue;
        auto* ik = static_cast<IKConstraint*>(constraints[i]);
        const auto* data = static_cast<const IKConstraintData*>(ik->getConstraintData());
        ik->_bendPositive = data->bendPositive;
        ik->_weight = data->weight;
    }
}

// Drops the states at once, without a fade. The armature keeps its look until the next
// advanceTime, whose empty blend puts the bones back to identity.
void Animation::reset() {
    for (AnimationState* state : _animationStates) state->_retire();
    _animationStates.clear();
    _lastAnimationState = nullptr;
}

// An empty name stops all states. They stay in the list, so this does not remove them from the
// blend.
void Animation::stop(const std::string& animationName) {
    if (!animationName.empty()) {
        if (AnimationState* state = getState(animationName)) state->stop();
        return;
    }
    for (AnimationState* state : _animationStates) state->stop();
}

// Runs before the new state exists, so it cannot select that one.
void Animation::_fadeOut(AnimationConfig* config) {
    for (AnimationState* state : _animationStates) {
        bool selected = false;
        switch (config->fadeOutMode) {
        case AnimationFadeOutMode::None: break;
        case AnimationFadeOutMode::SameLayer: selected = state->layer == config->layer; break;
        case AnimationFadeOutMode::SameGroup: selected = state->group == config->group; break;
        case AnimationFadeOutMode::SameLayerAndGroup:
            selected = state->layer == config->layer && state->group == config->group;
            break;
        case AnimationFadeOutMode::All: selected = true; break;
        case AnimationFadeOutMode::Single:
            // Matches by state name; when the config has none, the animation's name stands in for
            // it.
            selected = state->name == (config->name.empty() ? config->animation : config->name);
            break;
        }
        // A state already fading out keeps the fade it has.
        if (selected && !state->isFadeOut()) state->fadeOut(config->fadeOutTime, config->pauseFadeOut);
    }
}

// The common end of the play and fade-in calls. It gives null without an armature or config, and
// for an unknown animation, before any running state is touched. The config is changed in place as
// defaults are filled in.
AnimationState* Animation::playConfig(AnimationConfig* config) {
    if (!_armature || !config) return nullptr;
    AnimationData* animationData = getAnimationData(config->animation);
    if (!animationData) {
        logMessage("Non-existent animation. \"%s\" in armature \"%s\"", config->animation.c_str(),
                   _armature->getName().c_str());
        return nullptr;
    }
    // A negative or non-finite fade-in takes the animation's own time. This must come first,
    // because a negative fade-out copies the result: with both at -1 and an animation time of 0.3,
    // both become 0.3.
    if (config->fadeInTime < 0.0f || !std::isfinite(config->fadeInTime)) config->fadeInTime = animationData->fadeInTime;
    if (config->fadeOutTime < 0.0f) config->fadeOutTime = config->fadeInTime;
    _fadeOut(config);

    auto* state = BaseObject::borrowObject<AnimationState>();
    state->init(_armature, animationData, config);
    // Higher layers first; among equals the newest first, so it takes the displays.
    auto position = std::find_if(_animationStates.begin(), _animationStates.end(),
                                 [&](const AnimationState* other) { return other->layer <= state->layer; });
    _animationStates.insert(position, state);
    _lastAnimationState = state;

    if (state->resetToPose) {
        // Slots the new animation does not key go back to their setup display.
        for (Slot* slot : _armature->getSlots()) {
            // A slot without timelines gives null here and is treated as not keyed.
            const auto* timelines = animationData->getSlotTimelines(slot->getName());
            const bool keysDisplay = timelines && std::any_of(timelines->begin(), timelines->end(), [](const TimelineData* t) {
                                         return t->type == TimelineType::SlotDisplay;
                                     });
            if (!keysDisplay && slot->getSlotData()) slot->_setDisplayIndex(slot->getSlotData()->displayIndex, true);
        }
    }
    for (Slot* slot : _armature->getSlots()) {
        Armature* child = slot->getChildArmature();
        // Child armatures that inherit and know the animation follow with the same settings, and
        // in turn start it in their own children. Each child fills its own config, so this one is
        // not overwritten.
        if (child && child->inheritAnimation && child->getAnimation() && child->getAnimation()->hasAnimation(config->animation)) {
            child->getAnimation()->fadeIn(config->animation, config->fadeInTime, config->playTimes, config->layer,
                                          config->group, config->fadeOutMode);
        }
    }
    return state;
}

// Replaces all running states without a fade-in. With an empty name it resumes the last state if
// that has not completed, and playTimes is then not used. Otherwise it takes the default
// animation, then the first name, and gives null if there is neither.
AnimationState* Animation::play(const std::string& animationName, int playTimes) {
    AnimationConfig* config = getAnimationConfig();
    config->fadeInTime = 0.0f;
    config->fadeOutMode = AnimationFadeOutMode::All;
    config->playTimes = playTimes;
    if (animationName.empty()) {
        if (_lastAnimationState && !_lastAnimationState->isCompleted()) {
            _lastAnimationState->play();
            return _lastAnimationState;
        }
        const ArmatureData* data = _armature ? _armature->getArmatureData() : nullptr;
        if (data && data->defaultAnimation && getAnimationData(data->defaultAnimation->name)) {
            config->animation = data->defaultAnimation->name;
        } else if (!_animationNames.empty()) {
            config->animation = _animationNames.front();
        } else {
            return nullptr;
        }
    } else {
        config->animation = animationName;
    }
    return playConfig(config);
}

// A negative fadeInTime is replaced in playConfig by the animation's own.
AnimationState* Animation::fadeIn(const std::string& animationName, float fadeInTime, int playTimes, int layer,
                                  const std::string& group, AnimationFadeOutMode fadeOutMode) {
    AnimationConfig* config = getAnimationConfig();
    config->fadeOutMode = fadeOutMode;
    config->playTimes = playTimes;
    config->layer = layer;
    config->fadeInTime = fadeInTime;
    config->animation = animationName;
    config->group = group;
    return playConfig(config);
}


AnimationState* Animation::gotoAndPlayByTime(const std::string& animationName, float time, int playTimes) {
    AnimationConfig* config = getAnimationConfig();
    config->playTimes = playTimes;
    // A non-finite time starts at 0; a finite one is passed on unchanged.
    config->position = std::isfinite(time) ? time : 0.0f;
    config->fadeInTime = 0.0f;
    config->fadeOutMode = AnimationFadeOutMode::All;
    config->animation = animationName;
    return playConfig(config);
}

AnimationState* Animation::gotoAndPlayByFrame(const std::string& animationName, unsigned frame, int playTimes) {
    const AnimationData* animation = getAnimationData(animationName);
    const unsigned frames = animation ? animation->frameCount : 0;
    // Frames past the end count as the last: with a duration of 2 and 48 frames, frame 12 gives
    // 0.5 and frame 60 gives 2. An unknown animation gives 0 here and is reported by playConfig.
    const float time = frames > 0 ? animation->duration * std::min(frame, frames) / frames : 0.0f;
    return gotoAndPlayByTime(animationName, time, playTimes);
}

AnimationState* Animation::gotoAndPlayByProgress(const std::string& animationName, float progress, int playTimes) {
    // Progress is a fraction of the duration held between 0 and 1; a non-finite value means the
    // start.
    const float clamped = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    const AnimationData* animation = getAnimationData(animationName);
    return gotoAndPlayByTime(animationName, animation ? animation->duration * clamped : 0.0f, playTimes);
}

// Starts the animation and stops it at once. The state stays in the list, so the next advance can
// show the pose at that time. The result is null if nothing could be played.
AnimationState* Animation::gotoAndStopByTime(const std::string& animationName, float time) {
    AnimationState* state = gotoAndPlayByTime(animationName, time, 1);
    if (state) state->stop();
    return state;
}

AnimationState* Animation::gotoAndStopByFrame(const std::string& animationName, unsigned frame) {
    AnimationState* state = gotoAndPlayByFrame(animationName, frame, 1);
    if (state) state->stop();
    return state;
}

AnimationState* Animation::gotoAndStopByProgress(const std::string& animationName, float progress) {
    AnimationState* state = gotoAndPlayByProgress(animationName, progress, 1);
    if (state) state->stop();
    return state;
}

AnimationState* Animation::getState(const std::string& animationName) const {
    // When several states share a name, the list order makes this the newest one in the highest
    // layer.
    for (AnimationState* state : _animationStates) {
        if (state->name == animationName) return state;
    }
    return nullptr;
}

bool Animation::hasAnimation(const std::string& animationName) const { return getAnimationData(animationName) != nullptr; }

bool Animation::isPlaying() const {
    return std::any_of(_animationStates.begin(), _animationStates.end(),
                       [](const AnimationState* state) { return state->isPlaying(); });
}

// With no states this is false, so nothing played does not count as completed. A state that is
// fading out counts as done, even if it was cut short.
bool Animation::isCompleted() const {
    if (_animationStates.empty()) return false;
    return std::all_of(_animationStates.begin(), _animationStates.end(),
                       [](const AnimationState* state) { return state->isCompleted() || state->isFadeOut(); });
}

const std::string& Animation::getLastAnimationName() const {
    // The result is a reference, so the fallback must outlive the call.
    static const std::string empty;
    return _lastAnimationState ? _lastAnimationState->name : empty;
}

// Gives the same object each time, cleared. Fill it and play it before the next call, since any
// play or goto call on this animation may wipe what was set.
AnimationConfig* Animation::getAnimationConfig() {
    if (!_animationConfig) _animationConfig = BaseObject::borrowObject<AnimationConfig>();
    _animationConfig->clear();
    return _animationConfig;
}

} // namespace dragonBones
