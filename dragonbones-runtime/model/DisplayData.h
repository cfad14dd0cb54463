#pragma once
// What a skin shows in a slot: an image, a mesh (its geometry lives in the
// packed arrays of the DragonBones data, found through VerticesData), a child
// armature or a bounding box. Each display has a name, a texture path and a
// transform relative to the slot's bone.
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class ActionData;
class ArmatureData;
class BoneData;
class BoundingBoxData;
class DragonBonesData;
class SkinData;
class TextureData;

// The bones that weight a mesh: offset is the index of the weight record in the
// int array, count the number of (bone, weight) influences over all vertices.
class WeightData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(WeightData)
public:
    unsigned count = 0;
    unsigned offset = 0;
    std::vector<BoneData*> bones;

    WeightData() { _onClear(); }
    ~WeightData() override { _onClear(); }
    void addBone(BoneData* value) { bones.push_back(value); }

protected:
    void _onClear() override {
        count = 0;
        offset = 0;
        bones.clear();
    }
};

// A mesh record of the int array: offset is its index there.
class VerticesData {
public:
    bool isShared = false;
    bool inheritDeform = false;
    unsigned offset = 0;
    DragonBonesData* data = nullptr;
    WeightData* weight = nullptr;  // owned unless shared

    VerticesData() = default;
    ~VerticesData() { clear(); }
    VerticesData(const VerticesData&) = delete;
    VerticesData& operator=(const VerticesData&) = delete;

    void clear();
    void shareFrom(const VerticesData& value);
};

class DisplayData : public BaseObject {
public:
    DisplayType type = DisplayType::Image;
    std::string name;
    std::string path;
    Transform transform;
    SkinData* parent = nullptr;

    DisplayType getType() const { return type; }
    void setType(DisplayType value) { type = value; }
    SkinData* getParent() const { return parent; }
    void setParent(SkinData* value) { parent = value; }

protected:
    void _onClear() override {
        name.clear();
        path.clear();
        transform.identity();
        parent = nullptr;
    }
};

class ImageDisplayData : public DisplayData {
    DRAGONBONES_TYPE_INDEX(ImageDisplayData)
public:
    Point pivot;
    TextureData* texture = nullptr;

    ImageDisplayData() { _onClear(); }
    ~ImageDisplayData() override { _onClear(); }

protected:
    void _onClear() override {
        DisplayData::_onClear();
        type = DisplayType::Image;
        pivot.x = pivot.y = 0.5f;
        texture = nullptr;
    }
};

class ArmatureDisplayData : public DisplayData {
    DRAGONBONES_TYPE_INDEX(ArmatureDisplayData)
public:
    bool inheritAnimation = true;
    std::vector<ActionData*> actions;  // owned
    ArmatureData* armature = nullptr;

    ArmatureDisplayData() { _onClear(); }
    ~ArmatureDisplayData() override { _onClear(); }
    void addAction(ActionData* value) { actions.push_back(value); }

protected:
    void _onClear() override;
};

class MeshDisplayData : public DisplayData {
    DRAGONBONES_TYPE_INDEX(MeshDisplayData)
public:
    VerticesData vertices;
    TextureData* texture = nullptr;

    MeshDisplayData() { _onClear(); }
    ~MeshDisplayData() override { _onClear(); }

protected:
    void _onClear() override {
        DisplayData::_onClear();
        type = DisplayType::Mesh;
        vertices.clear();
        texture = nullptr;
    }
};

class BoundingBoxDisplayData : public DisplayData {
    DRAGONBONES_TYPE_INDEX(BoundingBoxDisplayData)
public:
    BoundingBoxData* boundingBox = nullptr;  // owned

    BoundingBoxDisplayData() { _onClear(); }
    ~BoundingBoxDisplayData() override { _onClear(); }

protected:
    void _onClear() override;
};

} // namespace dragonBones
