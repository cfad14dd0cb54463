/*
 * Lets a test build and step armatures with nothing to draw on. The factory points itself at its
 * own DragonBones instance, borrows armatures, slots and atlases from the object pools, and gives
 * each armature a new proxy. Stepping an armature updates its slots, which copy mesh data into
 * plain vectors and count the updates; stepping the instance hands queued events to the proxies,
 * which keep them as strings. A slot's frame update has to size its vertex vector before a mesh
 * update can write posed positions into it.
 */
#pragma once
// A factory with display-less slots (that keep their meshes), atlases and an
// event-recording proxy, for driving the runtime without the engine.
#include <string>
#include <vector>

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/MeshVertices.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/factory/BaseFactory.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"

namespace dbtest {

using namespace dragonBones;

class HeadlessTextureData : public TextureData {
    DRAGONBONES_TYPE_INDEX(HeadlessTextureData)
public:
    // Clearing here gives a new object the same starting state as one reset for reuse. In a
    // constructor or destructor the virtual call reaches this class's version and no
    // further-derived one, so each concrete class makes the call itself.
    HeadlessTextureData() { _onClear(); }
    ~HeadlessTextureData() override { _onClear(); }
};

class HeadlessAtlas : public TextureAtlasData {
    DRAGONBONES_TYPE_INDEX(HeadlessAtlas)
public:
    HeadlessAtlas() { _onClear(); }
    ~HeadlessAtlas() override { _onClear(); }
    TextureData* createTexture() override { return BaseObject::borrowObject<HeadlessTextureData>(); }
};

// Keeps the mesh it shows as a display layer would: the record's texture
// coordinates and triangles at each frame update, and the vertex positions of
// the pose at each mesh update.
class HeadlessSlot : public Slot {
    DRAGONBONES_TYPE_INDEX(HeadlessSlot)
public:
    int frameUpdates = 0;
    int meshUpdates = 0;
    int colorUpdates = 0;
    std::vector<Point> meshVertices;
    std::vector<Point> meshUVs;
    std::vector<uint16_t> meshIndices;
    HeadlessSlot() { _onClear(); }
    ~HeadlessSlot() override { _onClear(); }
    void _initDisplay(void*, bool) override {}
    void _disposeDisplay(void*, bool) override {}
    void _onUpdateDisplay() override {}
    void _addDisplay() override {}
    void _replaceDisplay(void*, bool) override {}
    void _removeDisplay() override {}
    void _updateZOrder() override {}
    void _updateFrame() override {
        // Counted before the checks below, so the number tells how often the runtime asked, not
        // how many meshes were copied.
        ++frameUpdates;
        const DeformVertices* deform = getDeformVertices();
        MeshRecord record;
        // makeSlot passes one object as both raw and mesh display, so this comparison rejects
        // other displays, such as a child armature, but not an image. An early return leaves the
        // vectors of the last mesh as they were.
        if (!deform || !deform->verticesData || getDisplay() != getMeshDisplay() ||
            !readMeshRecord(*deform->verticesData, record)) {
            return;
        }
        const std::vector<float>& floats = deform->verticesData->data->floatArray;
        const std::vector<int16_t>& ints = deform->verticesData->data->intArray;
        const auto n = size_t(record.vertexCount);
        meshVertices.resize(n);
        meshUVs.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // The floats hold n position pairs followed by n texture coordinate pairs. With n = 4,
            // positions take floats 0 to 7 from vertexOffset and coordinates take 8 to 15, hence
            // the extra 2 * n in the next line.
            meshVertices[i] = {floats[record.vertexOffset + 2 * i], floats[record.vertexOffset + 2 * i + 1]};
            meshUVs[i] = {floats[record.vertexOffset + 2 * n + 2 * i], floats[record.vertexOffset + 2 * n + 2 * i + 1]};
        }
        meshIndices.clear();
        for (size_t j = 0; j < 3 * size_t(record.triangleCount); ++j) {
            // Indices are stored as signed 16-bit integers; the cast brings those above 32767
            // back, so a stored -1 reads as 65535.
            meshIndices.push_back(uint16_t(ints[record.indexOffset + j]));
        }
    }
    void _updateMesh() override {
        ++meshUpdates;
        const DeformVertices* deform = getDeformVertices();
        if (!deform || !deform->verticesData || !_armature) return;
        const float scale = _armature->getArmatureData() ? _armature->getArmatureData()->scale : 1.0f;
        // The vertex count passed is the size the last frame update gave the vector, which is 0
        // before the first one. The callback writes by index without growing anything.
        poseMeshVertices(*deform->verticesData, *deform, scale, int32_t(meshVertices.size()),
                         [this](int32_t i, float x, float y) { meshVertices[size_t(i)] = {x, y}; });
    }
    void _updateTransform() override {}
    void _identityTransform() override {}
    void _updateVisible() override {}
    void _updateBlendMode() override {}
    void _updateColor() override { ++colorUpdates; }

protected:
    void _onClear() override {
        Slot::_onClear();
        frameUpdates = meshUpdates = colorUpdates = 0;
        meshVertices.clear();
        meshUVs.clear();
        meshIndices.clear();
    }
};

// Records every event it is handed, as "type" or "type:name".
class RecordingProxy : public IArmatureProxy {
public:
    std::vector<std::string> events;
    Armature* armature = nullptr;
    // Claiming a listener for every type keeps code that asks first from skipping an event.
    bool hasDBEventListener(const std::string&) const override { return true; }
    void dispatchDBEvent(const std::string& type, EventObject* value) override {
        // The text is copied, so the record stays readable after the event object has gone back to
        // its pool.
        events.push_back(value && !value->name.empty() ? type + ":" + value->name : type);
    }
    void addDBEventListener(const std::string&, const Listener&) override {}
    void removeDBEventListener(const std::string&, const Listener&) override {}
    void dbInit(Armature* value) override { armature = value; }
    // A proxy owns itself and ends here, so it has to come from new, as in makeArmature. The
    // soundManager member of the factory must not get this call.
    void dbClear() override { delete this; }
    void dbUpdate() override {}
    void dbRender() override {}
    void dispose(bool) override {}
    Armature* getArmature() const override { return armature; }
    Animation* getAnimation() const override { return armature ? armature->getAnimation() : nullptr; }
};

class HeadlessFactory : public BaseFactory {
public:
    RecordingProxy soundManager;
    // Declared after soundManager, whose address it takes, so it is also destroyed first.
    DragonBones instance{&soundManager};
    HeadlessFactory() { _dragonBones = &instance; }
    // Clearing happens here because the base destructor runs only after instance and soundManager
    // are gone.
    ~HeadlessFactory() override { clear(true); }

protected:
    TextureAtlasData* makeTextureAtlasData(TextureAtlasData* data, void*) const override {
        return data ? data : BaseObject::borrowObject<HeadlessAtlas>();
    }
    Armature* makeArmature(const BuildArmaturePackage& package) const override {
        auto* armature = BaseObject::borrowObject<Armature>();
        armature->init(package.armature, new RecordingProxy(), nullptr, _dragonBones);
        return armature;
    }
    Slot* makeSlot(const BuildArmaturePackage&, const SlotData* slotData, Armature* armature) const override {
        auto* slot = BaseObject::borrowObject<HeadlessSlot>();
        // The slot stands in for its own raw and mesh display, which gives it non-null displays
        // without any display object to own.
        slot->init(slotData, armature, slot, slot);
        return slot;
    }
};

} // namespace dbtest
