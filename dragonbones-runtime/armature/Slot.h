#pragma once
// One slot of an armature: the place in the draw order where one display of its
// list is shown (an image, a mesh, a child armature or nothing), with its blend
// mode and colour. The slot is display-agnostic: the display layer subclasses it
// and is told through the virtual hooks below what changed in each update.
#include <string>
#include <utility>
#include <vector>

#include "dragonbones-runtime/armature/TransformObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class Bone;
class BoundingBoxData;
class DisplayData;
class SlotData;
class TextureData;
class VerticesData;

// The deform (free-form) offsets of the slot's mesh and the bones that weight it.
class DeformVertices : public BaseObject {
    DRAGONBONES_TYPE_INDEX(DeformVertices)
public:
    bool verticesDirty = false;
    // One (dx, dy) per mesh vertex, or for a weighted mesh per bone influence
    // (in the order of the weight record) in that bone's bind space; empty without deform.
    std::vector<float> vertices;
    std::vector<Bone*> bones;     // per bone of the weight record; null for a missing bone
    const VerticesData* verticesData = nullptr;

    DeformVertices() { _onClear(); }
    ~DeformVertices() override { _onClear(); }

    void init(const VerticesData* weightData, Armature* armature);
    // True when a weighting bone moved in this update.
    bool isBonesUpdate() const;

protected:
    void _onClear() override;
};

class Slot : public TransformObject {
public:
    std::string displayController;
    int _zOrder = 0;

    void init(const SlotData* slotData, Armature* armature, void* rawDisplay, void* meshDisplay);
    // Applies what changed: display, visibility, blend mode, colour, mesh and transform.
    void update(int cacheFrameIndex);
    void updateTransformAndMatrix();
    // Puts display data at the index of the slot's display-data list (growing it).
    void replaceDisplayData(DisplayData* displayData, int index = -1);
    // Point in armature space inside the slot's bounding box.
    bool containsPoint(float x, float y);
    // Segment in armature space against the slot's bounding box; points and normals come back in armature space.
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);
    void invalidUpdate();

    bool getVisible() const { return _visible; }
    void setVisible(bool value);
    int getDisplayIndex() const { return _displayIndex; }
    void setDisplayIndex(int value);
    std::vector<std::pair<void*, DisplayType>> getDisplayList() const { return _displayList; }
    void setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value);
    // Takes the list as it stands (the factory's first list): the child
    // armatures in it learn that this slot holds them, those leaving it that it
    // no longer does. Disposes of nothing and updates nothing.
    void _assignDisplayList(const std::vector<std::pair<void*, DisplayType>>& value);
    // A child armature of the list is going: every entry of it becomes empty,
    // whatever type it is listed under.
    void _forgetChildArmature(Armature* child);
    void* getDisplay() const { return _display; }
    // Puts a display at the current index; a child armature display must pass the Armature*.
    void setDisplay(void* value, DisplayType displayType);
    Armature* getChildArmature() const { return _childArmature; }
    void setChildArmature(Armature* value);
    BoundingBoxData* getBoundingBoxData() const { return _boundingBoxData; }
    void* getRawDisplay() const { return _rawDisplay; }
    void* getMeshDisplay() const { return _meshDisplay; }
    const std::string& getName() const;
    const SlotData* getSlotData() const { return _slotData; }
    Bone* getParent() const { return _parent; }
    void setRawDisplayDatas(const std::vector<DisplayData*>* value);
    const std::vector<DisplayData*>* getRawDisplayDatas() const { return _rawDisplayDatas; }
    const DisplayData* getDisplayData() const { return _displayData; }
    TextureData* getTextureData() const { return _textureData; }
    DeformVertices* getDeformVertices() const { return _deformVertices; }
    BlendMode getBlendMode() const { return _blendMode; }
    const ColorTransform& getColorTransform() const { return _colorTransform; }
    float getPivotX() const { return _pivotX; }
    float getPivotY() const { return _pivotY; }

    int getZIndex() const { return _zIndex; }
    float getAlpha() const { return _alpha; }

    // Sets the z-order the armature applies at its next update; true when it changed.
    bool _setZorder(int value);
    // The sort key before the z-order (the armature re-sorts when told); true when it changed.
    bool _setZIndex(int value);
    // Opacity on top of the colour transform; true when it changed.
    bool _setAlpha(float value);
    bool _setColor(const ColorTransform& value);
    bool _setDisplayIndex(int value, bool isAnimation = false);

    // The display layer's hooks, in the order the update calls them.
    virtual void _initDisplay(void* value, bool isRetain) = 0;
    virtual void _disposeDisplay(void* value, bool isRelease) = 0;
    virtual void _onUpdateDisplay() = 0;
    virtual void _addDisplay() = 0;
    virtual void _replaceDisplay(void* value, bool isArmatureDisplay) = 0;
    virtual void _removeDisplay() = 0;
    virtual void _updateZOrder() = 0;
    virtual void _updateFrame() = 0;
    virtual void _updateMesh() = 0;
    virtual void _updateTransform() = 0;
    virtual void _identityTransform() = 0;
    virtual void _updateVisible() = 0;
    virtual void _updateBlendMode() = 0;
    virtual void _updateColor() = 0;

    bool _visible = true;
    bool _displayDirty = false;
    bool _zOrderDirty = false;
    bool _visibleDirty = false;
    bool _blendModeDirty = false;
    bool _colorDirty = false;
    bool _transformDirty = false;
    int _displayIndex = -1;
    int _zIndex = 0;
    float _alpha = 1.0f;
    BlendMode _blendMode = BlendMode::Normal;
    float _pivotX = 0.0f;
    float _pivotY = 0.0f;
    ColorTransform _colorTransform;
    const SlotData* _slotData = nullptr;
    const std::vector<DisplayData*>* _rawDisplayDatas = nullptr;
    std::vector<DisplayData*> _displayDatas;  // replacements by index; null: the raw one
    std::vector<std::pair<void*, DisplayType>> _displayList;
    const DisplayData* _displayData = nullptr;
    TextureData* _textureData = nullptr;
    BoundingBoxData* _boundingBoxData = nullptr;
    DeformVertices* _deformVertices = nullptr;
    void* _rawDisplay = nullptr;
    void* _meshDisplay = nullptr;
    void* _display = nullptr;
    Armature* _childArmature = nullptr;
    Bone* _parent = nullptr;
    Matrix _localMatrix;  // display transform plus offset

protected:
    void _onClear() override;
    // The display data shown at an index: the replacement, else the raw one.
    const DisplayData* _displayDataAt(int index) const;
    void _updateDisplayData();
    void _updateDisplay();
    void _updateGlobalTransformMatrix();
};

} // namespace dragonBones
