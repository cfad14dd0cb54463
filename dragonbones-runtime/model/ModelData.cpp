// Ownership and lookups of the data classes.
#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/BoundingBoxData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace dragonBones {

// Slots may share this one object, so a write through one slot's colour would show in every slot
// that points to it.
ColorTransform SlotData::DEFAULT_COLOR;

void VerticesData::clear() {
    // The flag must be read before it is reset below: a borrowed weight belongs to another record
    // and must not go back to the pool from here.
    if (!isShared && weight) weight->returnToPool();
    isShared = false;
    inheritDeform = false;
    offset = 0;
    data = nullptr;
    weight = nullptr;
}

// Borrows the geometry of another record. Its weight stays with the owner, which has to keep it
// for as long as this record is in use. Clearing first returns a weight owned until now and leaves
// inheritDeform false, so that flag must be set after this call. The source must be a different
// record, or the clearing would wipe what is to be copied.
void VerticesData::shareFrom(const VerticesData& value) {
    clear();
    isShared = true;
    offset = value.offset;
    weight = value.weight;
    data = value.data;
}

void ArmatureDisplayData::_onClear() {
    DisplayData::_onClear();
    // Only the actions are owned; the armature pointer is merely dropped further down.
    for (ActionData* action : actions) action->returnToPool();
    actions.clear();
    type = DisplayType::Armature;
    inheritAnimation = true;
    armature = nullptr;
}

void BoundingBoxDisplayData::_onClear() {
    DisplayData::_onClear();
    // The box goes back before its pointer is nulled, so a later clear, such as the destructor's,
    // does not return it twice.
    if (boundingBox) boundingBox->returnToPool();
    type = DisplayType::BoundingBox;
    boundingBox = nullptr;
}

namespace {

// The axes a bone that does not inherit everything takes from its parent:
// rotation and skew, scale and reflection as its flags say.
Matrix inheritedAxes(const BoneData& bone, const Matrix& parentGlobal) {
    Transform parentPose;
    parentPose.fromMatrix(parentGlobal);
    Transform inherited;
    if (bone.inheritRotation) {
        inherited.rotation = parentPose.rotation;
        inherited.skew = parentPose.skew;
    }
    // A negative scaleY is read as mirroring, which lets size and reflection be inherited
    // separately. For a parent scaleY of -2, inheriting both gives -2, scale alone 2, reflection
    // alone -1 and neither 1.
    const bool mirrored = parentPose.scaleY < 0.0f;
    inherited.scaleX = bone.inheritScale ? parentPose.scaleX : 1.0f;
    inherited.scaleY = bone.inheritScale ? std::fabs(parentPose.scaleY) : 1.0f;
    if (mirrored && bone.inheritReflection) inherited.scaleY = -inherited.scaleY;
    Matrix axes;
    inherited.toMatrix(axes);
    return axes;
}

} // namespace

// Builds the bone's own matrix first and then applies the parent's. A root bone, or one that
// inherits everything, needs no more than that; otherwise the axes and the position are worked out
// separately and joined at the end.
void BoneData::globalFromLocal(const Transform& local, const Matrix* parentGlobal, Matrix& global) const {
    local.toMatrix(global);
    if (!parentGlobal) return;
    if (inheritsAll()) {
        global.concat(*parentGlobal);
        return;
    }
    Point position;
    if (inheritTranslation) {
        // The position goes through the whole parent matrix even if rotation or scale is not
        // inherited, so the bone stays attached to its place on the parent.
        parentGlobal->transformPoint(local.x, local.y, position);
    } else {
        position.x = local.x;
        position.y = local.y;
    }
    // The translation is taken out so that the inherited axes act on rotation and scale only; the
    // position found above is put in afterwards.
    global.tx = 0.0f;
    global.ty = 0.0f;
    global.concat(inheritedAxes(*this, *parentGlobal));
    global.tx = position.x;
    global.ty = position.y;
}

// Undoes globalFromLocal step by step, so a change to how either one treats the flags must be made
// in both. It works on a copy of the global matrix and needs a parent matrix that can be inverted.
// Without a parent, the global matrix is decomposed as it stands.
void BoneData::localFromGlobal(const Matrix& global, const Matrix* parentGlobal, Transform& local) const {
    Matrix matrix = global;
    if (parentGlobal && inheritsAll()) {
        Matrix inverse = *parentGlobal;
        inverse.invert();
        matrix.concat(inverse);
    } else if (parentGlobal) {
        // Without inherited translation the global position is also the local one. Under a parent
        // moved by (100,0) and otherwise neutral, a global (130,0) gives 30 when translation is
        // inherited and 130 when it is not.
        Point position{global.tx, global.ty};
        if (inheritTranslation) {
            Matrix inverse = *parentGlobal;
            inverse.invert();
            inverse.transformPoint(global.tx, global.ty, position);
        }
        // These are the same axes that globalFromLocal applied, so their inverse removes exactly
        // what was inherited.
        Matrix axes = inheritedAxes(*this, *parentGlobal);
        axes.invert();
        matrix.tx = 0.0f;
        matrix.ty = 0.0f;
        matrix.concat(axes);
        matrix.tx = position.x;
        matrix.ty = position.y;
    }
    local.fromMatrix(matrix);
}

// Runs from the constructor and the destructor as well as on reuse, so it must work on a fresh
// object and leave userData null. The parent is not owned and is only forgotten.
void BoneData::_onClear() {
    if (userData) userData->returnToPool();
    inheritTranslation = inheritRotation = inheritScale = inheritReflection = true;
    type = BoneType::Bone;
    length = 0.0f;
    name.clear();
    transform.identity();
    userData = nullptr;
    parent = nullptr;
}

void SlotData::_onClear() {
    if (userData) userData->returnToPool();
    // Any colour other than the shared default is deleted here, so one passed to setColor must
    // have been made with new, as createColor does, and must belong to this slot alone.
    if (color && color != &DEFAULT_COLOR) delete color;
    blendMode = BlendMode::Normal;
    displayIndex = 0;
    zOrder = 0;
    zIndex = 0;
    alpha = 1.0f;
    name.clear();
    color = nullptr;
    userData = nullptr;
    parent = nullptr;
}

// A null value is stored too, so the displays after it keep their index in the slot's list. The
// skin takes ownership of the rest.
void SkinData::addDisplay(const std::string& slotName, DisplayData* value) {
    if (value) value->parent = this;
    displays[slotName].push_back(value);
}

// Returns the first display with that name, passing over null entries. An unknown slot gives null
// and adds no empty list to the map.
DisplayData* SkinData::getDisplay(const std::string& slotName, const std::string& displayName) {
    const auto found = displays.find(slotName);
    if (found == displays.end()) return nullptr;
    for (DisplayData* display : found->second) {
        if (display && display->name == displayName) return display;
    }
    return nullptr;
}

// The pointer leads into the map itself: it stays valid while other slots are added, but not after
// the skin is cleared.
std::vector<DisplayData*>* SkinData::getDisplays(const std::string& slotName) {
    const auto found = displays.find(slotName);
    return found != displays.end() ? &found->second : nullptr;
}

void SkinData::_onClear() {
    for (auto& entry : displays) {
        for (DisplayData* display : entry.second) {
            if (display) display->returnToPool();
        }
    }
    displays.clear();
    name.clear();
    parent = nullptr;
}

void ArmatureData::sortBones() {
    const size_t total = sortedBones.size();
    if (total == 0) return;
    // Break parent loops first, so the walk below always ends.
    for (BoneData* bone : sortedBones) {
        size_t steps = 0;
        for (BoneData* up = bone->parent; up; up = up->parent) {
            // The step limit catches a bone that leads into a loop without being on it. With A
            // under B, B under C and C under B, A needs a fourth step against a total of three and
            // loses its parent; then B meets itself and loses its own, and C stays under B.
            if (up == bone || ++steps > total) {
                bone->parent = nullptr;
                break;
            }
        }
    }
    std::vector<BoneData*> ordered;
    ordered.reserve(total);
    std::vector<BoneData*> pending = sortedBones;
    // Each pass moves over the bones whose parent is already placed, keeping their relative order.
    // A list with parents first is done in one pass and comes out unchanged. For C under B, B
    // under A, then A, the passes place A, then B, then C.
    while (!pending.empty()) {
        bool progressed = false;
        for (auto it = pending.begin(); it != pending.end();) {
            BoneData* bone = *it;
            const bool ready = !bone->parent ||
                               std::find(ordered.begin(), ordered.end(), bone->parent) != ordered.end();
            if (ready) {
                ordered.push_back(bone);
                it = pending.erase(it);
                progressed = true;
            } else {
                ++it;
            }
        }
        if (!progressed) {  // a parent that is not one of this armature's bones
            // All the bones still waiting become roots, including one whose parent is itself
            // waiting here. This also guarantees that the outer loop ends.
            for (BoneData* bone : pending) {
                bone->parent = nullptr;
                ordered.push_back(bone);
            }
            pending.clear();
        }
    }
    // Only sortedBones is reordered; bonesInFileOrder must keep its order because weight records
    // index it.
    sortedBones.swap(ordered);
}

// The first rate above zero wins, and later calls do nothing. Call it once the bones, slots and
// animations are in place, as an animation added later is not given a cache here.
void ArmatureData::cacheFrames(unsigned value) {
    if (cacheFrameRate > 0) return;  // already cached
    cacheFrameRate = value;
    for (auto& entry : animations) entry.second->cacheFrames(static_cast<float>(cacheFrameRate));
}

// The first bone of a name wins. A null or a duplicate is ignored and not taken over, so it stays
// with the caller. The name must be set before the call, since it becomes the key.
void ArmatureData::addBone(BoneData* value) {
    if (!value || bones.count(value->name)) return;
    bones[value->name] = value;
    sortedBones.push_back(value);
    bonesInFileOrder.push_back(value);
}

void ArmatureData::addSlot(SlotData* value) {
    if (!value || slots.count(value->name)) return;
    slots[value->name] = value;
    // Slots are appended as they come and zOrder is not consulted, so they must be added in setup
    // draw order.
    sortedSlots.push_back(value);
}

void ArmatureData::addConstraint(ConstraintData* value) {
    if (!value || constraints.count(value->name)) return;
    constraints[value->name] = value;
    // The list follows the order of the calls; the constraint's own order field plays no part
    // here.
    sortedConstraints.push_back(value);
}

void ArmatureData::addSkin(SkinData* value) {
    if (!value || skins.count(value->name)) return;
    value->parent = this;
    skins[value->name] = value;
    // The first skin serves as the default until one named "default" arrives: adding "red",
    // "default" and "blue" ends with "default".
    if (!defaultSkin) defaultSkin = value;
    if (value->name == "default") defaultSkin = value;
}

// The first animation added becomes the default. Setting the parent here matters for caching,
// because AnimationData::cacheFrames finds the bones and slots through it.
void ArmatureData::addAnimation(AnimationData* value) {
    if (!value || animations.count(value->name)) return;
    value->parent = this;
    animations[value->name] = value;
    animationNames.push_back(value->name);
    if (!defaultAnimation) defaultAnimation = value;
}

void ArmatureData::addAction(ActionData* value, bool isDefault) {
    if (!value) return;
    (isDefault ? defaultActions : actions).push_back(value);
}

BoneData* ArmatureData::getBone(const std::string& boneName) const {
    const auto found = bones.find(boneName);
    return found != bones.end() ? found->second : nullptr;
}

SlotData* ArmatureData::getSlot(const std::string& slotName) const {
    const auto found = slots.find(slotName);
    return found != slots.end() ? found->second : nullptr;
}

ConstraintData* ArmatureData::getConstraint(const std::string& constraintName) const {
    const auto found = constraints.find(constraintName);
    return found != constraints.end() ? found->second : nullptr;
}

SkinData* ArmatureData::getSkin(const std::string& skinName) const {
    const auto found = skins.find(skinName);
    return found != skins.end() ? found->second : nullptr;
}

// Looks up the skin, then the first display of that name in the slot. The type field is checked
// before the cast, so it must agree with the object's real class. If the first match is not a
// mesh, the result is null even if a mesh of the same name follows.
MeshDisplayData* ArmatureData::getMesh(const std::string& skinName, const std::string& slotName,
                                       const std::string& meshName) const {
    SkinData* skin = getSkin(skinName);
    if (!skin) return nullptr;
    DisplayData* display = skin->getDisplay(slotName, meshName);
    return display && display->type == DisplayType::Mesh ? static_cast<MeshDisplayData*>(display) : nullptr;
}

AnimationData* ArmatureData::getAnimation(const std::string& animationName) const {
    const auto found = animations.find(animationName);
    return found != animations.end() ? found->second : nullptr;
}

void ArmatureData::_onClear() {
    for (ActionData* action : defaultActions) action->returnToPool();
    for (ActionData* action : actions) action->returnToPool();
    // Owned objects are returned through the maps only. The sorted and file-order lists,
    // defaultSkin and defaultAnimation point at the same objects, so returning those as well would
    // hand them back twice.
    for (auto& entry : bones) entry.second->returnToPool();
    for (auto& entry : slots) entry.second->returnToPool();
    for (auto& entry : constraints) entry.second->returnToPool();
    for (auto& entry : skins) entry.second->returnToPool();
    for (auto& entry : animations) entry.second->returnToPool();
    if (canvas) canvas->returnToPool();
    if (userData) userData->returnToPool();
    type = ArmatureType::Armature;
    frameRate = 0;
    cacheFrameRate = 0;
    scale = 1.0f;
    name.clear();
    aabb.clear();
    animationNames.clear();
    sortedBones.clear();
    bonesInFileOrder.clear();
    sortedSlots.clear();
    defaultActions.clear();
    actions.clear();
    bones.clear();
    slots.clear();
    constraints.clear();
    skins.clear();
    animations.clear();
    sortedConstraints.clear();
    defaultSkin = nullptr;
    defaultAnimation = nullptr;
    canvas = nullptr;
    userData = nullptr;
    parent = nullptr;
}

void AnimationData::cacheFrames(float frameRate) {
    // Does nothing if a cache is already set up; the negated comparison also turns away NaN.
    if (cacheFrameRate > 0.0f || !(frameRate > 0.0f) || !std::isfinite(frameRate)) return;
    // Fractional rates are rounded up, so 23.5 becomes 24.
    cacheFrameRate = std::max(std::ceil(frameRate), 1.0f);
    // One cache frame per 1 / rate seconds of playback; the frame count is
    // bounded like the animation's own frames.
    const float frames = std::min(std::ceil(cacheFrameRate * duration), 32767.0f);
    // The extra frame covers the end of the animation: at rate 24, a duration of 1.5 gives 36 and
    // so 37 frames. With the cap there are at most 32768, and a negative duration leaves one.
    const auto cacheFrameCount = static_cast<size_t>(std::max(frames, 0.0f)) + 1;
    cachedFrames.assign(cacheFrameCount, false);
    // Every bone and slot of the armature moves with its parents, keyed or not.
    if (parent) {
        // Each list gets one entry per cache frame, starting at -1, which is no valid index.
        for (const BoneData* bone : parent->sortedBones) boneCachedFrameIndices[bone->name].assign(cacheFrameCount, -1);
        for (const SlotData* slot : parent->sortedSlots) slotCachedFrameIndices[slot->name].assign(cacheFrameCount, -1);
    }
}

// One bone may have several timelines, kept in the order they were added. The animation owns them
// and returns them when it is cleared.
void AnimationData::addBoneTimeline(const std::string& boneName, TimelineData* value) {
    if (value) boneTimelines[boneName].push_back(value);
}

void AnimationData::addSlotTimeline(const std::string& slotName, TimelineData* value) {
    if (value) slotTimelines[slotName].push_back(value);
}

void AnimationData::addConstraintTimeline(ConstraintData* constraint, TimelineData* value) {
    // The key is the constraint's name, not its address, so the lookup works by string like the
    // others.
    if (constraint && value) constraintTimelines[constraint->name].push_back(value);
}

namespace {
// Shared lookup for the timeline and cached index maps. It gives a pointer to the stored list, or
// null for an unknown key without inserting one; the pointer holds until the animation is cleared.
template <class Map>
auto* findIn(Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}
} // namespace

std::vector<TimelineData*>* AnimationData::getBoneTimelines(const std::string& boneName) {
    return findIn(boneTimelines, boneName);
}
std::vector<TimelineData*>* AnimationData::getSlotTimelines(const std::string& slotName) {
    return findIn(slotTimelines, slotName);
}
std::vector<TimelineData*>* AnimationData::getConstraintTimelines(const std::string& constraintName) {
    return findIn(constraintTimelines, constraintName);
}
std::vector<int>* AnimationData::getBoneCachedFrameIndices(const std::string& boneName) {
    return findIn(boneCachedFrameIndices, boneName);
}
std::vector<int>* AnimationData::getSlotCachedFrameIndices(const std::string& slotName) {
    return findIn(slotCachedFrameIndices, slotName);
}

void AnimationData::_onClear() {
    for (auto* timelines : {&boneTimelines, &slotTimelines, &constraintTimelines}) {
        for (auto& entry : *timelines) {
            // No null check is needed for entries made through the add methods, which refuse null.
            for (TimelineData* timeline : entry.second) timeline->returnToPool();
        }
        timelines->clear();
    }
    if (actionTimeline) actionTimeline->returnToPool();
    if (zOrderTimeline) zOrderTimeline->returnToPool();
    frameIntOffset = frameFloatOffset = frameOffset = frameCount = 0;
    playTimes = 1;
    duration = 0.0f;
    scale = 1.0f;
    fadeInTime = 0.0f;
    cacheFrameRate = 0.0f;
    name.clear();
    cachedFrames.clear();
    boneCachedFrameIndices.clear();
    slotCachedFrameIndices.clear();
    actionTimeline = nullptr;
    zOrderTimeline = nullptr;
    parent = nullptr;
}

TextureData::~TextureData() { delete frame; }

// The frame is copied into a new object because each texture deletes its own. The old frame is
// deleted before the source's is read, so the source must be another texture. The parent is copied
// as well, and an atlas has to set it again.
void TextureData::copyFrom(const TextureData& value) {
    rotated = value.rotated;
    name = value.name;
    region = value.region;
    parent = value.parent;
    delete frame;
    frame = value.frame ? new Rectangle(*value.frame) : nullptr;
}

void TextureData::_onClear() {
    delete frame;
    rotated = false;
    name.clear();
    region.clear();
    frame = nullptr;
    parent = nullptr;
}

TextureAtlasData::~TextureAtlasData() {
    // Subclasses reset themselves (their _onClear) in their own destructors;
    // the textures left here are returned with the atlas.
    for (auto& entry : textures) entry.second->returnToPool();
}

// Unlike the add methods of the armature, the newest texture of a name wins and the old one goes
// back to the pool. Adding the same object again changes nothing; without that check it would be
// returned while still listed.
void TextureAtlasData::addTexture(TextureData* value) {
    if (!value) return;
    const auto found = textures.find(value->name);
    if (found != textures.end()) {
        if (found->second == value) return;
        found->second->returnToPool();
    }
    value->parent = this;
    textures[value->name] = value;
}

TextureData* TextureAtlasData::getTexture(const std::string& textureName) const {
    const auto found = textures.find(textureName);
    return found != textures.end() ? found->second : nullptr;
}

// Replaces the contents of this atlas with copies, so both atlases own separate textures. The
// source must be a different atlas, because the textures here are returned before the source's are
// read.
void TextureAtlasData::copyFrom(const TextureAtlasData& value) {
    autoSearch = value.autoSearch;
    width = value.width;
    height = value.height;
    scale = value.scale;
    name = value.name;
    imagePath = value.imagePath;
    for (auto& entry : textures) entry.second->returnToPool();
    textures.clear();
    for (const auto& entry : value.textures) {
        // Each copy is made by this atlas's own createTexture, not by the source's.
        TextureData* texture = createTexture();
        texture->copyFrom(*entry.second);
        // The copy has just taken over the source atlas as its parent, which is corrected here.
        texture->parent = this;
        textures[texture->name] = texture;
    }
}

void TextureAtlasData::_onClear() {
    for (auto& entry : textures) entry.second->returnToPool();
    textures.clear();
    autoSearch = false;
    width = height = 0;
    scale = 1.0f;
    name.clear();
    imagePath.clear();
}

// The first armature of a name wins, and a refused one stays with the caller. The name list keeps
// the order of adding, while the map is sorted by name.
void DragonBonesData::addArmature(ArmatureData* value) {
    if (!value || armatures.count(value->name)) return;
    value->parent = this;
    armatures[value->name] = value;
    armatureNames.push_back(value->name);
}

ArmatureData* DragonBonesData::getArmature(const std::string& armatureName) const {
    const auto found = armatures.find(armatureName);
    return found != armatures.end() ? found->second : nullptr;
}

// Returns the armatures and then empties the packed arrays with them, as the offsets stored in
// meshes and animations mean nothing without those arrays.
void DragonBonesData::_onClear() {
    for (auto& entry : armatures) entry.second->returnToPool();
    if (userData) userData->returnToPool();
    autoSearch = false;
    frameRate = 0;
    version.clear();
    name.clear();
    frameIndices.clear();
    cachedFrames.clear();
    armatureNames.clear();
    armatures.clear();
    intArray.clear();
    floatArray.clear();
    frameIntArray.clear();
    frameFloatArray.clear();
    frameArray.clear();
    timelineArray.clear();
    userData = nullptr;
}

} // namespace dragonBones
