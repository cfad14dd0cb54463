/*
 * Keeps what a slot shows in step with its data. Setters mostly store a value and raise a dirty
 * flag, and update() consumes the flags in a fixed order, calling the display layer's hooks as it
 * goes. One display index selects both the object to show and the data that describes it (texture,
 * mesh vertices or bounding box). Bones have to be posed before the slot updates, because it reads
 * their global matrices and their _childrenTransformDirty flags. The slot also owns the child
 * armatures of its display list: one that leaves the list, or is still there when the slot is
 * cleared, is disposed of.
 */
#include "dragonbones-runtime/armature/Slot.h"

#include <algorithm>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/BoundingBoxData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace dragonBones {

// Starts over for another mesh, or for none when weightData is null. Old offsets are dropped
// because they are matched to vertices by position, and verticesDirty makes the next update
// rebuild the mesh if it is shown.
void DeformVertices::init(const VerticesData* weightData, Armature* armature) {
    verticesData = weightData;
    vertices.clear();
    bones.clear();
    verticesDirty = true;
    if (verticesData && verticesData->weight && armature) {
        for (const BoneData* boneData : verticesData->weight->bones) {
            // A missing bone keeps its place as null, because weight records refer to bones by
            // position: root, an unknown name and hand give {root, null, hand}, so index 2 still
            // means hand.
            bones.push_back(boneData ? armature->getBone(boneData->name) : nullptr);
        }
    }
}

// An unweighted mesh has no bones here, so this is false for it and only verticesDirty causes a
// rebuild.
bool DeformVertices::isBonesUpdate() const {
    for (const Bone* bone : bones) {
        if (bone && bone->_childrenTransformDirty) return true;
    }
    return false;
}

void DeformVertices::_onClear() {
    verticesDirty = false;
    vertices.clear();
    bones.clear();
    verticesData = nullptr;
}

void Slot::_onClear() {
    TransformObject::_onClear();
    // The child armatures go with the slot; each leaves this slot first, so
    // disposing of it does not come back to the list being walked.
    const std::vector<std::pair<void*, DisplayType>> list = std::exchange(_displayList, {});
    _childArmature = nullptr;
    std::vector<Armature*> children;
    for (const auto& entry : list) {
        auto* child = static_cast<Armature*>(entry.first);
        if (entry.second != DisplayType::Armature || !child) continue;
        // The same child may be listed under several indices; collecting it once keeps it from
        // being disposed of twice.
        if (std::find(children.begin(), children.end(), child) != children.end()) continue;
        children.push_back(child);
        child->_removeHolder(this);
        // A child that is listed but not shown may not have this slot as its parent, so the link
        // is cut only when it points here.
        if (child->getParent() == this) child->_parent = nullptr;
    }
    for (Armature* child : children) child->dispose();
    if (_rawDisplay) _disposeDisplay(_rawDisplay, false);
    // Both pointers may name one object that draws images as well as meshes; it is then disposed
    // of once.
    if (_meshDisplay && _meshDisplay != _rawDisplay) _disposeDisplay(_meshDisplay, false);
    if (_deformVertices) _deformVertices->returnToPool();
    displayController.clear();
    _zOrder = 0;
    _visible = true;
    _displayDirty = _zOrderDirty = _visibleDirty = _blendModeDirty = _colorDirty = _transformDirty = false;
    _displayIndex = -1;
    _zIndex = 0;
    _alpha = 1.0f;
    _blendMode = BlendMode::Normal;
    _pivotX = _pivotY = 0.0f;
    _colorTransform.identity();
    _slotData = nullptr;
    _rawDisplayDatas = nullptr;
    _displayDatas.clear();
    _displayList.clear();
    _displayData = nullptr;
    _textureData = nullptr;
    _boundingBoxData = nullptr;
    _deformVertices = nullptr;
    _rawDisplay = nullptr;
    _meshDisplay = nullptr;
    _display = nullptr;
    _childArmature = nullptr;
    _parent = nullptr;
    _localMatrix.identity();
}

// Works once per life of the slot: a set _slotData makes further calls return, until _onClear
// resets it. The armature's bones must exist already, since the parent is looked up by name. No
// display is chosen yet (index -1), and the raised flags make the first update push the remaining
// state to the display layer.
void Slot::init(const SlotData* slotData, Armature* armature, void* rawDisplay, void* meshDisplay) {
    if (_slotData) return;
    _slotData = slotData;
    _armature = armature;
    _parent = slotData->parent && armature ? armature->getBone(slotData->parent->name) : nullptr;
    userData = slotData->userData;
    _zOrder = slotData->zOrder;
    _zIndex = slotData->zIndex;
    _alpha = slotData->alpha;
    _blendMode = slotData->blendMode;
    _colorTransform = slotData->color ? *slotData->color : ColorTransform();
    _rawDisplay = rawDisplay;
    _meshDisplay = meshDisplay;
    _deformVertices = BaseObject::borrowObject<DeformVertices>();
    _displayIndex = -1;
    _displayDirty = _visibleDirty = _blendModeDirty = _colorDirty = _transformDirty = true;
    if (_rawDisplay) _initDisplay(_rawDisplay, false);
    if (_meshDisplay && _meshDisplay != _rawDisplay) _initDisplay(_meshDisplay, false);
}

const std::string& Slot::getName() const {
    static const std::string empty;
    return _slotData ? _slotData->name : empty;
}

// A null or absent replacement falls through to the raw list. With three raw entries and
// replacements {null, X}, index 0 gives raw 0, index 1 gives X and index 2 gives raw 2; index 3 or
// a negative index gives null.
const DisplayData* Slot::_displayDataAt(int index) const {
    if (index < 0) return nullptr;
    const auto position = static_cast<size_t>(index);
    if (position < _displayDatas.size() && _displayDatas[position]) return _displayDatas[position];
    if (_rawDisplayDatas && position < _rawDisplayDatas->size()) return (*_rawDisplayDatas)[position];
    return nullptr;
}

// Resolves everything that depends on the display data at the current index. The previous values
// are kept so that deform offsets, transform and frame are touched only on a real change.
void Slot::_updateDisplayData() {
    const DisplayData* previousDisplayData = _displayData;
    TextureData* previousTextureData = _textureData;
    const VerticesData* previousVertices = _deformVertices ? _deformVertices->verticesData : nullptr;

    _displayData = _displayDataAt(_displayIndex);
    _textureData = nullptr;
    _boundingBoxData = nullptr;
    const VerticesData* vertices = nullptr;
    if (_displayData) {
        switch (_displayData->type) {
        case DisplayType::Image:
            _textureData = static_cast<const ImageDisplayData*>(_displayData)->texture;
            break;
        case DisplayType::Mesh: {
            const auto* mesh = static_cast<const MeshDisplayData*>(_displayData);
            _textureData = mesh->texture;
            vertices = &mesh->vertices;
            break;
        }
        case DisplayType::BoundingBox:
            _boundingBoxData = static_cast<const BoundingBoxDisplayData*>(_displayData)->boundingBox;
            break;
        default: break;
        }
    }
    // A replaced texture of the armature stands in for textures of the same name.
    if (_textureData && _armature) {
        // This comes before the pivot is worked out, so that the pivot is measured on the region
        // and frame of the texture really shown.
        if (TextureData* replaced = _armature->_getReplacementTexture(_textureData->name)) _textureData = replaced;
    }

    _pivotX = _pivotY = 0.0f;
    if (_displayData && _displayData->type == DisplayType::Image && _textureData) {
        // Pivot in region pixels, measured from the region's bottom-left corner in
        // the y-up convention of the display layer.
        const auto* image = static_cast<const ImageDisplayData*>(_displayData);
        const Rectangle& region = _textureData->region;
        // A rotated region lies on its side in the atlas, so its width is the upright height: a
        // rotated region 50 wide and 100 high shows as 100 by 50.
        const float regionHeight = _textureData->rotated ? region.width : region.height;
        const float frameX = _textureData->frame ? _textureData->frame->x : 0.0f;
        const float frameY = _textureData->frame ? _textureData->frame->y : 0.0f;
        const float frameWidth = _textureData->frame ? _textureData->frame->width
                                                     : (_textureData->rotated ? region.height : region.width);
        const float frameHeight = _textureData->frame ? _textureData->frame->height : regionHeight;
        // The pivot is a fraction of the untrimmed frame, which the frame offset then moves into
        // the region. For a 100 by 50 region with frame (-10, -5, 120, 60) and pivot (0.5, 0.5), x
        // is 60 - 10 = 50 and y is 50 - 30 + 5 = 25, the subtraction from the height turning y
        // upwards.
        _pivotX = image->pivot.x * frameWidth + frameX;
        _pivotY = regionHeight - image->pivot.y * frameHeight - frameY;
    }

    // init() discards the deform offsets, so it runs only when the vertices are different ones;
    // swapping just the texture keeps the current deform.
    if (vertices != previousVertices && _deformVertices) {
        _deformVertices->init(vertices, _armature);
    }
    origin = _displayData ? &_displayData->transform : nullptr;
    if (_displayData != previousDisplayData || _textureData != previousTextureData) {
        _transformDirty = true;
        if (_display) _updateFrame();
    }
}

// Switches to the display at the current index. An index outside the list, such as -1, shows
// nothing. _display must be settled before _updateDisplayData runs, because the frame update there
// applies to the new display.
void Slot::_updateDisplay() {
    void* previousDisplay = _display;
    Armature* previousChildArmature = _childArmature;
    DisplayType type = DisplayType::Image;
    if (_displayIndex >= 0 && static_cast<size_t>(_displayIndex) < _displayList.size()) {
        _display = _displayList[static_cast<size_t>(_displayIndex)].first;
        type = _displayList[static_cast<size_t>(_displayIndex)].second;
    } else {
        _display = nullptr;
    }
    _childArmature = _display && type == DisplayType::Armature ? static_cast<Armature*>(_display) : nullptr;
    if (_childArmature == nullptr && type == DisplayType::Armature) _display = nullptr;

    if (_display != previousDisplay) {
        if (!previousDisplay) {
            _addDisplay();
        } else if (!_display) {
            _removeDisplay();
        } else {
            // The hook gets the old display and whether it was a child armature, since _display
            // and _childArmature already hold the new state.
            _replaceDisplay(previousDisplay, previousChildArmature != nullptr);
        }
        _onUpdateDisplay();
        // The new display has not been given these settings yet. update() tests the three flags
        // after the display step, so they reach it in the same pass.
        _visibleDirty = _blendModeDirty = _colorDirty = true;
    }
    const DisplayData* previousDisplayData = _displayData;
    _updateDisplayData();
    // _updateDisplayData refreshes the frame only when data or texture changed; this covers a new
    // display object that is described by the same data.
    if (_display != previousDisplay && _displayData == previousDisplayData && _display) _updateFrame();

    if (_childArmature != previousChildArmature) {
        if (previousChildArmature) {
            previousChildArmature->_parent = nullptr;
        }
        if (_childArmature) {
            _childArmature->_parent = this;  // the parent armature advances it
            // The child plays what the placement asks for, else its own default animation.
            const auto* armatureDisplay = _displayData && _displayData->type == DisplayType::Armature
                                              ? static_cast<const ArmatureDisplayData*>(_displayData)
                                              : nullptr;
            // Any action list on the placement, even one without a Play action, rules out the
            // inherited animation. Without actions, a child with inheritAnimation starts the
            // parent's last animation, provided it has one of that name.
            if (armatureDisplay && !armatureDisplay->actions.empty()) {
                for (const ActionData* action : armatureDisplay->actions) {
                    if (action->type == ActionType::Play) _childArmature->getAnimation()->fadeIn(action->name);
                }
            } else if (_armature && _childArmature->inheritAnimation && _armature->getAnimation()) {
                const std::string& playing = _armature->getAnimation()->getLastAnimationName();
                if (!playing.empty() && _childArmature->getAnimation()->hasAnimation(playing)) {
                    _childArmature->getAnimation()->fadeIn(playing);
                }
            }
        }
    }
}

// The data's transform plus the user's offset gives the local matrix, which the parent bone's
// matrix then carries into armature space. Without a parent the local matrix is used as it is.
void Slot::_updateGlobalTransformMatrix() {
    Transform local = origin ? *origin : Transform();
    local.add(offset);
    local.toMatrix(_localMatrix);
    globalTransformMatrix = _localMatrix;
    if (_parent) globalTransformMatrix.concat(_parent->globalTransformMatrix);
    _globalTransformMatrixChanged();
}

void Slot::update(int cacheFrameIndex) {
    (void)cacheFrameIndex;
    // The display step comes first because it can raise the visibility, blend, colour, transform
    // and mesh flags tested below. Each flag is lowered before its work is done, so a flag raised
    // during that work survives to a later test or the next update.
    if (_displayDirty) {
        _displayDirty = false;
        _updateDisplay();
    }
    if (_zOrderDirty) {
        _zOrderDirty = false;
        _updateZOrder();
    }
    if (_visibleDirty) {
        _visibleDirty = false;
        _updateVisible();
    }
    if (_blendModeDirty) {
        _blendModeDirty = false;
        _updateBlendMode();
    }
    if (_colorDirty) {
        _colorDirty = false;
        _updateColor();
    }
    // Deform data alone is not enough: the mesh is rebuilt only while the slot's own mesh display
    // is the one shown, not a child armature or another object at that index.
    const bool showsMesh = _deformVertices && _deformVertices->verticesData && _display && _display == _meshDisplay;
    if (showsMesh && (_deformVertices->verticesDirty || _deformVertices->isBonesUpdate())) {
        _deformVertices->verticesDirty = false;
        _updateMesh();
    }
    // The vertices of a weighted mesh are already in armature space, so its display gets the
    // identity transform; applying the slot's matrix too would move it twice. The matrix is still
    // computed for the bounding box queries.
    const bool skinned = showsMesh && _deformVertices->verticesData->weight;
    if (_transformDirty || (_parent && _parent->_childrenTransformDirty)) {
        _transformDirty = false;
        _updateGlobalTransformMatrix();
        if (skinned) {
            _identityTransform();
        } else {
            _updateTransform();
        }
    }
}

// Lets queries between updates work with a current matrix; no display hook is called.
void Slot::updateTransformAndMatrix() {
    if (_transformDirty || (_parent && _parent->_childrenTransformDirty)) {
        _transformDirty = false;
        _updateGlobalTransformMatrix();
    }
}

void Slot::replaceDisplayData(DisplayData* displayData, int index) {
    // A negative index means the current one, or 0 when nothing is shown. In the latter case the
    // data is only stored, and takes effect once index 0 is selected.
    if (index < 0) index = _displayIndex < 0 ? 0 : _displayIndex;
    const auto position = static_cast<size_t>(index);
    if (_displayDatas.size() <= position) _displayDatas.resize(position + 1, nullptr);
    _displayDatas[position] = displayData;
    if (index == _displayIndex) {
        _updateDisplayData();
    }
}

bool Slot::containsPoint(float x, float y) {
    // The box is set only while the current display data is of the bounding box type, so any other
    // slot contains no point.
    if (!_boundingBoxData) return false;
    updateTransformAndMatrix();
    Matrix inverse = globalTransformMatrix;
    inverse.invert();
    Point local;
    inverse.transformPoint(x, y, local);
    return _boundingBoxData->containsPoint(local.x, local.y);
}

int Slot::intersectsSegment(float xA, float yA, float xB, float yB, Point* pointA, Point* pointB, Point* normals) {
    if (!_boundingBoxData) return 0;
    // The matrix has to be current before it is inverted. The box is defined in the slot's own
    // space, so the segment is taken there rather than the box into armature space.
    updateTransformAndMatrix();
    Matrix inverse = globalTransformMatrix;
    inverse.invert();
    Point localA, localB;
    inverse.transformPoint(xA, yA, localA);
    inverse.transformPoint(xB, yB, localB);
    const int result =
        _boundingBoxData->intersectsSegment(localA.x, localA.y, localB.x, localB.y, pointA, pointB, normals);
    if (result > 0) {
        if (pointA) globalTransformMatrix.transformPoint(pointA->x, pointA->y, *pointA);
        if (pointB) globalTransformMatrix.transformPoint(pointB->x, pointB->y, *pointB);
        if (normals) {
            // The normals are angles, one in x and one in y, so they are turned by adding the
            // slot's rotation instead of going through the matrix: 0.5 under a rotation of 0.25
            // becomes 0.75. global is brought up to date first, as its rotation is read here.
            updateGlobalTransform();
            normals->x += global.rotation;
            normals->y += global.rotation;
        }
    }
    return result;
}

// Only marks the work; the display and the transform are worked out again at the next update.
void Slot::invalidUpdate() {
    _displayDirty = true;
    _transformDirty = true;
}

// Unlike the setters that raise a flag, this calls the hook at once, so the change does not wait
// for an update.
void Slot::setVisible(bool value) {
    if (_visible == value) return;
    _visible = value;
    _updateVisible();
}

// Only records the index, leaving the switch to the next update; setDisplayIndex is the variant
// that applies it immediately.
bool Slot::_setDisplayIndex(int value, bool isAnimation) {
    (void)isAnimation;
    if (_displayIndex == value) return false;
    _displayIndex = value;
    _displayDirty = true;
    return true;
}

void Slot::setDisplayIndex(int value) {
    if (_setDisplayIndex(value)) update(-1);
}

bool Slot::_setZorder(int value) {
    if (_zOrder == value) return false;
    _zOrder = value;
    _zOrderDirty = true;
    return true;
}

// No flag is raised here: the caller has to act on a true result for the new order to show.
bool Slot::_setZIndex(int value) {
    if (_zIndex == value) return false;
    _zIndex = value;
    return true;
}

bool Slot::_setAlpha(float value) {
    if (_alpha == value) return false;
    _alpha = value;
    // Opacity has no hook of its own and reaches the display through the colour update.
    _colorDirty = true;
    return true;
}

bool Slot::_setColor(const ColorTransform& value) {
    if (_colorTransform == value) return false;
    _colorTransform = value;
    _colorDirty = true;
    return true;
}

// Replaces the whole list and applies it. Children are compared by pointer alone, and each leaving
// child is collected once: {A, A, image} replaced by {image} disposes of A a single time. A caller
// who wants to keep a child alive must leave it in the list.
void Slot::setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value) {
    // Child armatures that leave the list go with it.
    std::vector<Armature*> leaving;
    for (const auto& entry : _displayList) {
        auto* child = static_cast<Armature*>(entry.first);
        if (entry.second != DisplayType::Armature || !child) continue;
        const bool kept = std::any_of(value.begin(), value.end(), [&](const auto& e) { return e.first == entry.first; });
        if (kept || std::find(leaving.begin(), leaving.end(), child) != leaving.end()) continue;
        leaving.push_back(child);
        // The shown child is about to be disposed of, so the slot lets go of it now; otherwise the
        // update below would treat it as the previous display and write to its _parent.
        if (child == _childArmature) {
            _childArmature = nullptr;
            child->_parent = nullptr;
            _display = nullptr;
        }
    }
    // The new list goes in before the disposal, so leaving children no longer count this slot as a
    // holder when they are disposed of.
    _assignDisplayList(value);
    for (Armature* child : leaving) child->dispose();
    _displayDirty = true;
    // Before init() there is no slot data to update from; the list is just stored with its flag
    // raised.
    if (_slotData) update(-1);
}

void Slot::_assignDisplayList(const std::vector<std::pair<void*, DisplayType>>& value) {
    // Kept under any type, as setDisplayList keeps it.
    auto holds = [](const std::vector<std::pair<void*, DisplayType>>& list, const void* child) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == child; });
    };
    for (const auto& entry : _displayList) {
        if (entry.second == DisplayType::Armature && entry.first && !holds(value, entry.first)) {
            static_cast<Armature*>(entry.first)->_removeHolder(this);
        }
    }
    for (const auto& entry : value) {
        // This runs for every armature entry, including children that were already held and
        // repeated entries of one child.
        if (entry.second == DisplayType::Armature && entry.first) static_cast<Armature*>(entry.first)->_addHolder(this);
    }
    _displayList = value;
}

void Slot::_forgetChildArmature(Armature* child) {
    for (auto& entry : _displayList) {
        // The entry is emptied rather than erased, so the display indices of the others do not
        // shift.
        if (entry.first == child) entry.first = nullptr;
    }
    if (_childArmature == child) {
        _childArmature = nullptr;
        _display = nullptr;
        _displayDirty = true;
    }
}

void Slot::setDisplay(void* value, DisplayType displayType) {
    // With nothing selected the display goes to index 0, which becomes current: index -1 and an
    // empty list end as index 0 and a list of one.
    if (_displayIndex < 0) _displayIndex = 0;
    const auto position = static_cast<size_t>(_displayIndex);
    if (_displayList.size() <= position) _displayList.resize(position + 1, {nullptr, DisplayType::Image});
    if (_displayList[position].first == value) return;
    // The change is made on a copy because setDisplayList compares the old list with the new one
    // to find children that leave. A replaced child armature is therefore disposed of, unless
    // another index still lists it.
    auto list = _displayList;
    list[position] = {value, displayType};
    setDisplayList(list);
}

// Null empties the current entry, which also disposes of the child shown there if no other entry
// holds it.
void Slot::setChildArmature(Armature* value) {
    if (_childArmature == value) return;
    setDisplay(value, DisplayType::Armature);
}

// Keeps the pointer, not a copy, so the vector must stay alive while the slot uses it.
// Replacements belong to the old list's indices and are dropped; the new data is read at the next
// update.
void Slot::setRawDisplayDatas(const std::vector<DisplayData*>* value) {
    if (_rawDisplayDatas == value) return;
    _rawDisplayDatas = value;
    _displayDatas.clear();
    _displayDirty = true;
}

} // namespace dragonBones
