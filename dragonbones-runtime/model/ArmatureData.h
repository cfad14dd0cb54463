#pragma once
// The parsed description of one armature and its parts: bones (setup pose
// relative to the parent, inheritance flags), slots (draw order, blend mode,
// setup colour), skins (display lists per slot), constraints, animations and the
// action lists. Everything here is owned by the armature data and returned to
// the pools with it.
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class ActionData;
class ArmatureData;
class AnimationData;
class ConstraintData;
class DisplayData;
class DragonBonesData;
class MeshDisplayData;
class UserData;

class CanvasData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(CanvasData)
public:
    bool hasBackground = false;
    int color = 0;
    int x = 0, y = 0, width = 0, height = 0;

    CanvasData() { _onClear(); }
    ~CanvasData() override = default;

protected:
    void _onClear() override {
        hasBackground = false;
        color = x = y = width = height = 0;
    }
};

class BoneData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(BoneData)
public:
    bool inheritTranslation = true;
    bool inheritRotation = true;
    bool inheritScale = true;
    bool inheritReflection = true;
    BoneType type = BoneType::Bone;
    float length = 0.0f;
    std::string name;
    Transform transform;
    UserData* userData = nullptr;  // owned
    BoneData* parent = nullptr;

    BoneData() { _onClear(); }
    ~BoneData() override { _onClear(); }

    Transform* getTransfrom() { return &transform; }
    bool inheritsAll() const { return inheritTranslation && inheritRotation && inheritScale && inheritReflection; }
    // The global matrix of a pose of this bone (local to its parent) under the
    // parent's global matrix (null for a root bone), following the inherit flags.
    void globalFromLocal(const Transform& local, const Matrix* parentGlobal, Matrix& global) const;
    // The inverse: the local pose that gives the global matrix under the parent's.
    void localFromGlobal(const Matrix& global, const Matrix* parentGlobal, Transform& local) const;
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    BoneData* getParent() const { return parent; }
    void setParent(BoneData* value) { parent = value; }

protected:
    void _onClear() override;
};

class SlotData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(SlotData)
public:
    static ColorTransform DEFAULT_COLOR;
    static ColorTransform* createColor() { return new ColorTransform(); }
    static ColorTransform* getDefaultColor() { return &DEFAULT_COLOR; }

    BlendMode blendMode = BlendMode::Normal;
    int displayIndex = 0;
    int zOrder = 0;  // setup draw order: the slot's index in the armature
    int zIndex = 0;  // sort key before the draw order (5.6 data)
    float alpha = 1.0f;  // opacity on top of the colour (5.6 data)
    std::string name;
    ColorTransform* color = nullptr;  // owned unless it is &DEFAULT_COLOR
    UserData* userData = nullptr;     // owned
    BoneData* parent = nullptr;

    SlotData() { _onClear(); }
    ~SlotData() override { _onClear(); }

    int getBlendMode() const { return static_cast<int>(blendMode); }
    void setBlendMode(int value) { blendMode = static_cast<BlendMode>(value); }
    ColorTransform* getColor() const { return color; }
    void setColor(ColorTransform* value) { color = value; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    BoneData* getParent() const { return parent; }
    void setParent(BoneData* value) { parent = value; }

protected:
    void _onClear() override;
};

class SkinData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(SkinData)
public:
    std::string name;
    std::map<std::string, std::vector<DisplayData*>> displays;  // displays are owned
    ArmatureData* parent = nullptr;

    SkinData() { _onClear(); }
    ~SkinData() override { _onClear(); }

    void addDisplay(const std::string& slotName, DisplayData* value);
    DisplayData* getDisplay(const std::string& slotName, const std::string& displayName);
    std::vector<DisplayData*>* getDisplays(const std::string& slotName);

protected:
    void _onClear() override;
};

class ArmatureData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(ArmatureData)
public:
    ArmatureType type = ArmatureType::Armature;
    unsigned frameRate = 0;
    unsigned cacheFrameRate = 0;
    float scale = 1.0f;
    std::string name;
    Rectangle aabb;
    std::vector<std::string> animationNames;
    std::vector<BoneData*> sortedBones;  // parents first
    std::vector<BoneData*> bonesInFileOrder;  // the order weight records index
    std::vector<SlotData*> sortedSlots;  // setup draw order
    std::vector<ActionData*> defaultActions;  // owned
    std::vector<ActionData*> actions;         // owned; the main timelines' events and plays
    std::map<std::string, BoneData*> bones;
    std::map<std::string, SlotData*> slots;
    std::map<std::string, ConstraintData*> constraints;
    std::map<std::string, SkinData*> skins;
    std::map<std::string, AnimationData*> animations;
    std::vector<ConstraintData*> sortedConstraints;  // in the file's order
    SkinData* defaultSkin = nullptr;
    AnimationData* defaultAnimation = nullptr;
    CanvasData* canvas = nullptr;
    UserData* userData = nullptr;
    DragonBonesData* parent = nullptr;

    ArmatureData() { _onClear(); }
    ~ArmatureData() override { _onClear(); }

    // Orders sortedBones so that every parent precedes its children (bones of
    // 4.5 data may come in any order); a bone whose parent chain loops keeps no parent.
    void sortBones();
    void cacheFrames(unsigned frameRate);
    void addBone(BoneData* value);
    void addSlot(SlotData* value);
    void addConstraint(ConstraintData* value);
    void addSkin(SkinData* value);
    void addAnimation(AnimationData* value);
    void addAction(ActionData* value, bool isDefault);

    BoneData* getBone(const std::string& boneName) const;
    SlotData* getSlot(const std::string& slotName) const;
    ConstraintData* getConstraint(const std::string& constraintName) const;
    SkinData* getSkin(const std::string& skinName) const;
    MeshDisplayData* getMesh(const std::string& skinName, const std::string& slotName,
                             const std::string& meshName) const;
    AnimationData* getAnimation(const std::string& animationName) const;

    int getType() const { return static_cast<int>(type); }
    void setType(int value) { type = static_cast<ArmatureType>(value); }
    Rectangle* getAABB() { return &aabb; }
    const std::vector<std::string>& getAnimationNames() const { return animationNames; }
    SkinData* getDefaultSkin() const { return defaultSkin; }
    void setDefaultSkin(SkinData* value) { defaultSkin = value; }
    AnimationData* getDefaultAnimation() const { return defaultAnimation; }
    void setDefaultAnimation(AnimationData* value) { defaultAnimation = value; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    DragonBonesData* getParent() const { return parent; }
    void setParent(DragonBonesData* value) { parent = value; }

protected:
    void _onClear() override;
};

} // namespace dragonBones
