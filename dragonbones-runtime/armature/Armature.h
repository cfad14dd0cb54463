#pragma once
// One animated instance of armature data: its bones (parents first), slots (in
// draw order), constraints, animation controller and display proxy. Advancing it
// runs the animation, poses the bones (forward kinematics, then constraints),
// updates the slots, and then runs the play actions its timelines raised.
#include <string>
#include <vector>

#include "dragonbones-runtime/animation/IAnimatable.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class Animation;
class AnimationData;
class ArmatureData;
class Bone;
class Constraint;
class DragonBones;
class EventObject;
class IArmatureProxy;
class IEventDispatcher;
class Slot;
class TextureAtlasData;
class TextureData;
class UserData;

class Armature : public virtual IAnimatable, public BaseObject {
    DRAGONBONES_TYPE_INDEX(Armature)
public:
    bool inheritAnimation = true;
    UserData* userData = nullptr;

    Armature() { _onClear(); }
    ~Armature() override { _onClear(); }

    void init(const ArmatureData* armatureData, IArmatureProxy* proxy, void* display, DragonBones* dragonBones);
    // Returns the armature (with its bones, slots and child armatures) to the
    // pools, at the next step of its DragonBones instance, or at once without one.
    void dispose();

    void advanceTime(float passedTime) override;
    void render() override;
    WorldClock* getClock() const override { return _clock; }
    void setClock(WorldClock* value) override;

    // Marks a bone (empty name: every bone) for recomputation, and with
    // updateSlot its slots too.
    void invalidUpdate(const std::string& boneName = "", bool updateSlot = false);
    // The top-most slot whose bounding box contains the point (armature space).
    Slot* containsPoint(float x, float y) const;
    // The first slot whose bounding box the segment hits, nearest the start.
    Slot* intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                            Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) const;
    Bone* getBoneByDisplay(void* display) const;
    Slot* getSlotByDisplay(void* display) const;
    Bone* getBone(const std::string& name) const;
    Slot* getSlot(const std::string& name) const;
    const std::vector<Bone*>& getBones() const { return _bones; }
    const std::vector<Slot*>& getSlots() const { return _slots; }
    const std::vector<Constraint*>& getConstraints() const { return _constraints; }

    bool getFlipX() const { return _flipX; }
    void setFlipX(bool value);
    bool getFlipY() const { return _flipY; }
    void setFlipY(bool value);
    unsigned getCacheFrameRate() const;
    void setCacheFrameRate(unsigned value);
    const std::string& getName() const;
    const ArmatureData* getArmatureData() const { return _armatureData; }
    Animation* getAnimation() const { return _animation; }
    IArmatureProxy* getProxy() const { return _proxy; }
    IEventDispatcher* getEventDispatcher() const;
    void* getDisplay() const { return _display; }
    void* getReplacedTexture() const { return _replacedTexture; }
    void setReplacedTexture(void* value);
    // An atlas whose regions replace the textures of the same names.
    void setReplacedTextureAtlas(TextureAtlasData* value);
    TextureAtlasData* getReplacedTextureAtlas() const { return _replaceTextureAtlasData; }
    Slot* getParent() const { return _parent; }
    IAnimatable* getAnimatable() { return this; }
    DragonBones* getDragonBones() const { return _dragonBones; }
    // The instance is going: the armature carries on without one.
    void _forgetDragonBones() { _dragonBones = nullptr; }

    void _addBone(Bone* value);
    void _addSlot(Slot* value);
    void _addConstraint(Constraint* value);
    // The slots whose display lists hold this armature (the one showing it is
    // the parent). A disposed or cleared armature leaves every one of them, so
    // no slot keeps an armature that went back to its pool.
    void _addHolder(Slot* slot);
    void _removeHolder(Slot* slot);
    // Queues an action (a play action or an event) to run after the update.
    void _bufferAction(EventObject* action, bool append);
    // Queues an event for dispatch at the next step of the DragonBones instance.
    void _bufferEvent(EventObject* value);
    // Applies a z-order keyframe (slot, offset pairs); null restores the setup order.
    void _sortZOrder(const int16_t* slotIndices, unsigned count);
    // Re-sorts the slots at the next update (a slot's z-index changed).
    void _invalidateDrawOrder() { _zOrderDirty = true; }
    TextureData* _getReplacementTexture(const std::string& textureName) const;

    Slot* _parent = nullptr;

protected:
    void _onClear() override;

private:
    bool _lockUpdate = false;
    bool _slotsDirty = false;
    bool _zOrderDirty = false;
    bool _flipX = false;
    bool _flipY = false;
    int _cacheFrameIndex = -1;
    std::vector<Bone*> _bones;
    std::vector<Slot*> _slots;
    std::vector<Constraint*> _constraints;
    std::vector<EventObject*> _actions;
    std::vector<Slot*> _holders;
    const ArmatureData* _armatureData = nullptr;
    Animation* _animation = nullptr;
    IArmatureProxy* _proxy = nullptr;
    void* _display = nullptr;
    void* _replacedTexture = nullptr;
    TextureAtlasData* _replaceTextureAtlasData = nullptr;
    DragonBones* _dragonBones = nullptr;
    WorldClock* _clock = nullptr;

    void _leaveHolders();
    void _sortSlots();
    void _runActions();
    // The animation cache of the current cache frame: bones posed from it
    // (false when that frame is not cached for every bone), or stored into it.
    bool _poseFromCache(AnimationData& animation);
    void _storeInCache(AnimationData& animation);
};

} // namespace dragonBones
