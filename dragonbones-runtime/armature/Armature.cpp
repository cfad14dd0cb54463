/*
 * Steps one armature and manages the objects it owns. advanceTime is the hub: the animation moves
 * first, the slots are re-sorted if needed, the bones are read from the cache or computed and
 * constrained, and the slots and child armatures follow. After that the queued play actions run
 * and the proxy is told. Most setters only raise dirty flags or invalidate bones and slots, so
 * their effect shows at the next step. init has to come before use, and _onClear hands the owned
 * objects back to their pools.
 */
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/event/EventObject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Constraint.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace dragonBones {

// Runs from the constructor and the destructor too, so it has to cope with an armature that was
// never initialised.
void Armature::_onClear() {
    _leaveHolders();
    if (_clock) _clock->remove(this);
    // The lists are emptied before their items go: clearing a slot clears the
    // armature it shows, which may ask who still uses a display and walk this
    // armature's slots, and must meet none of those already freed.
    const std::vector<Bone*> bones = std::exchange(_bones, {});
    const std::vector<Slot*> slots = std::exchange(_slots, {});
    const std::vector<Constraint*> constraints = std::exchange(_constraints, {});
    const std::vector<EventObject*> actions = std::exchange(_actions, {});
    for (Bone* bone : bones) bone->returnToPool();
    for (Slot* slot : slots) slot->returnToPool();
    for (Constraint* constraint : constraints) constraint->returnToPool();
    for (EventObject* action : actions) action->returnToPool();
    if (_animation) _animation->returnToPool();
    // Has to happen before _dragonBones is reset below, while the instance can still be reached.
    if (_dragonBones) _dragonBones->dropEventsOf(this);
    IArmatureProxy* proxy = _proxy;
    _proxy = nullptr;
    inheritAnimation = true;
    userData = nullptr;
    _lockUpdate = false;
    _slotsDirty = false;
    _zOrderDirty = false;
    _flipX = false;
    _flipY = false;
    _cacheFrameIndex = -1;
    _armatureData = nullptr;
    _animation = nullptr;
    _display = nullptr;
    _replacedTexture = nullptr;
    _replaceTextureAtlasData = nullptr;
    _dragonBones = nullptr;
    _clock = nullptr;
    _parent = nullptr;
    if (proxy) proxy->dbClear();  // may release the display, last
}

// A second init is ignored for as long as the armature has its data; _onClear makes it possible
// again. The proxy is told last, once data, display and animation are in place.
void Armature::init(const ArmatureData* armatureData, IArmatureProxy* proxy, void* display, DragonBones* dragonBones) {
    if (_armatureData || !armatureData) return;
    _armatureData = armatureData;
    _proxy = proxy;
    _display = display;
    _dragonBones = dragonBones;
    userData = armatureData->userData;
    _animation = BaseObject::borrowObject<Animation>();
    _animation->init(this);
    if (_proxy) _proxy->dbInit(this);
}

void Armature::dispose() {
    if (!_armatureData) return;
    // advanceTime returns at once while this is set.
    _lockUpdate = true;
    // Its parent shows it no more from now on, and never meets it again.
    _leaveHolders();
    if (_dragonBones) {
        // Disposed of, it hears no more events, not even those of its last step.
        _dragonBones->dropEventsOf(this);
        _dragonBones->bufferObject(this);
    } else {
        returnToPool();
    }
}

// Keeps the order of the calls: a parent has to be added before its children, because the update
// pass walks the list once and a bone reads its parent's fresh matrix and flag. Null and
// duplicates are ignored; a duplicate would be returned to the pool twice in _onClear.
void Armature::_addBone(Bone* value) {
    if (value && std::find(_bones.begin(), _bones.end(), value) == _bones.end()) _bones.push_back(value);
}

void Armature::_addSlot(Slot* value) {
    if (value && std::find(_slots.begin(), _slots.end(), value) == _slots.end()) {
        _slots.push_back(value);
        // The slot waits at the end of the list until the next advanceTime puts it in draw order.
        _slotsDirty = true;
    }
}

void Armature::_addHolder(Slot* slot) {
    if (slot && std::find(_holders.begin(), _holders.end(), slot) == _holders.end()) _holders.push_back(slot);
}

void Armature::_removeHolder(Slot* slot) {
    _holders.erase(std::remove(_holders.begin(), _holders.end(), slot), _holders.end());
}

void Armature::_leaveHolders() {
    // The list is swapped out first, so a call back into _removeHolder during the loop meets an
    // empty list and cannot disturb the iteration.
    const std::vector<Slot*> holders = std::exchange(_holders, {});
    for (Slot* slot : holders) slot->_forgetChildArmature(this);
    _parent = nullptr;
}

void Armature::_addConstraint(Constraint* value) {
    if (value && std::find(_constraints.begin(), _constraints.end(), value) == _constraints.end()) {
        _constraints.push_back(value);
    }
}

void Armature::_sortSlots() {
    // The z-index first (5.6 data), then the z-order.
    std::stable_sort(_slots.begin(), _slots.end(), [](const Slot* l, const Slot* r) {
        // The sort is stable, so slots that tie on both keys keep their relative order. A slot
        // with z-index 1 and z-order 0 comes after one with z-index 0 and z-order 5.
        return l->_zIndex != r->_zIndex ? l->_zIndex < r->_zIndex : l->_zOrder < r->_zOrder;
    });
}

// Turns offset pairs into a full draw order. A slot named in the key goes to its setup index plus
// the offset; the others fill the free places in setup order. With 4 slots and the single pair (0,
// 2), orders[2] becomes 0 and unchanged holds 1, 2, 3; filling from the end gives 1, 2, 0, 3, so
// slot 0 is drawn third.
void Armature::_sortZOrder(const int16_t* slotIndices, unsigned count) {
    const size_t slotCount = _armatureData->sortedSlots.size();
    std::vector<int> orders(slotCount, -1);
    bool valid = slotIndices != nullptr && count % 2 == 0;
    if (valid) {
        std::vector<int> unchanged;
        size_t originalIndex = 0;
        for (unsigned i = 0; i < count && valid; i += 2) {
            const int slotIndex = slotIndices[i];
            const int zOffset = slotIndices[i + 1];
            // Pairs must come in ascending slot order without repeats, because originalIndex only
            // moves forward. After a pair for slot 3 it stands at 4, and a further pair for slot 3
            // or lower makes the whole key invalid.
            if (slotIndex < 0 || static_cast<size_t>(slotIndex) >= slotCount || static_cast<size_t>(slotIndex) < originalIndex) {
                valid = false;
                break;
            }
            while (originalIndex != static_cast<size_t>(slotIndex)) unchanged.push_back(static_cast<int>(originalIndex++));
            const long target = static_cast<long>(originalIndex) + zOffset;
            // A moved slot may neither leave the list nor take a place that another moved slot
            // already has.
            if (target < 0 || static_cast<size_t>(target) >= slotCount || orders[static_cast<size_t>(target)] != -1) {
                valid = false;
                break;
            }
            orders[static_cast<size_t>(target)] = static_cast<int>(originalIndex++);
        }
        while (valid && originalIndex < slotCount) unchanged.push_back(static_cast<int>(originalIndex++));
        // Places are filled from the back while indices are taken from the back of unchanged,
        // which keeps the unmoved slots in their setup order.
        for (size_t i = slotCount; valid && i-- > 0;) {
            if (orders[i] != -1) continue;
            if (unchanged.empty()) {
                valid = false;
                break;
            }
            orders[i] = unchanged.back();
            unchanged.pop_back();
        }
    }
    // Setup order when there is no key or the key does not describe a permutation.
    std::vector<int> zOrderOf(slotCount);
    // Inverts the table: orders maps a place to a setup index, zOrderOf maps a setup index to its
    // place. In the example above, slot 0 gets 2 and slot 1 gets 0.
    for (size_t i = 0; i < slotCount; ++i) zOrderOf[valid ? static_cast<size_t>(orders[i]) : i] = static_cast<int>(i);
    bool changed = false;
    for (Slot* slot : _slots) {
        // _slots may already be re-sorted, so the setup index is taken from the slot's data and
        // not from its position in the list.
        const auto setupIndex = static_cast<size_t>(slot->getSlotData()->zOrder);
        if (setupIndex < slotCount && slot->_setZorder(zOrderOf[setupIndex])) changed = true;
    }
    if (changed) _zOrderDirty = true;
}

void Armature::advanceTime(float passedTime) {
    if (_lockUpdate || !_armatureData) return;
    // A negative, infinite or NaN step counts as zero: the pose is still brought up to date, but
    // time stands still.
    if (!std::isfinite(passedTime) || passedTime < 0.0f) passedTime = 0.0f;
    _lockUpdate = true;

    _animation->advanceTime(passedTime);

    // Checked after the animation has advanced, so a draw order changed during that call takes
    // effect in the same step.
    if (_slotsDirty || _zOrderDirty) {
        _slotsDirty = false;
        _zOrderDirty = false;
        _sortSlots();
    }

    _cacheFrameIndex = _animation->getCacheFrameIndex();
    AnimationData* cached = _animation->getCachedAnimation();
    if (cached && _poseFromCache(*cached)) {
        // The bones' global poses of this cache frame were read back.
    } else {
        // Constrained chains are posed from their forward pose every step.
        for (Constraint* constraint : _constraints) constraint->invalidUpdate();
        // Relies on parents standing before their children in the list.
        for (Bone* bone : _bones) bone->update(_cacheFrameIndex);
        for (Constraint* constraint : _constraints) {
            // Constraints run in list order, so a later one starts from the matrices an earlier
            // one has left.
            constraint->update();
            // Bones below the chain follow the constrained bones.
            Bone* root = constraint->getRoot() ? constraint->getRoot() : constraint->getBone();
            if (!root) continue;
            for (Bone* bone : _bones) {
                // The constrained bones are skipped because recomputing them from their local pose
                // would undo what the constraint has just written.
                if (bone == constraint->getBone() || bone == constraint->getRoot() || !root->contains(bone)) continue;
                bone->updateByConstraint();
            }
        }
        // Stored after the constraints have run, so a frame read back later needs no solving.
        if (cached) _storeInCache(*cached);
    }
    for (Slot* slot : _slots) {
        // Slots come after the bones because they hang on them. A child armature gets the same,
        // already corrected, time step.
        slot->update(_cacheFrameIndex);
        if (Armature* child = slot->getChildArmature()) child->advanceTime(passedTime);
    }

    // Released before the actions and the proxy run, so an advanceTime call made from either is
    // carried out instead of ignored.
    _lockUpdate = false;
    _runActions();
    if (_proxy) _proxy->dbUpdate();
}

bool Armature::_poseFromCache(AnimationData& animation) {
    // An index of -1 becomes a huge unsigned value here and fails the size check below, which
    // means not cached.
    const auto frame = static_cast<size_t>(_cacheFrameIndex);
    const DragonBonesData* data = _armatureData->parent;
    if (!data || frame >= animation.cachedFrames.size() || !animation.cachedFrames[frame]) return false;
    // All bones are checked before one is changed, so a frame with a gap leaves no half-applied
    // pose behind for the normal path.
    for (Bone* bone : _bones) {
        const std::vector<int>* indices = animation.getBoneCachedFrameIndices(bone->getName());
        const int at = indices && frame < indices->size() ? (*indices)[frame] : -1;
        if (at < 0 || static_cast<size_t>(at) + 6 > data->cachedFrames.size()) return false;
    }
    for (Bone* bone : _bones) {
        bone->_setCachedPose(data->cachedFrames.data() + (*animation.getBoneCachedFrameIndices(bone->getName()))[frame]);
    }
    return true;
}

void Armature::_storeInCache(AnimationData& animation) {
    const auto frame = static_cast<size_t>(_cacheFrameIndex);
    // The cache lives in the shared data, so armatures built from the same data can read the
    // frames stored here.
    auto* data = const_cast<DragonBonesData*>(_armatureData->parent);
    if (!data || frame >= animation.cachedFrames.size()) return;
    // An armature whose bones differ from the data's (one playing another's animations) stores nothing.
    for (Bone* bone : _bones) {
        const std::vector<int>* indices = animation.getBoneCachedFrameIndices(bone->getName());
        if (!indices || frame >= indices->size()) return;
    }
    for (Bone* bone : _bones) {
        int& at = (*animation.getBoneCachedFrameIndices(bone->getName()))[frame];
        // The index is the offset of the bone's six floats. Starting from an empty cache, the
        // first bone gets 0 and the second gets 6.
        at = static_cast<int>(data->cachedFrames.size());
        const Matrix& m = bone->globalTransformMatrix;
        data->cachedFrames.insert(data->cachedFrames.end(), {m.a, m.b, m.c, m.d, m.tx, m.ty});
    }
    // Set last, because _poseFromCache takes this flag as the sign that the frame may be read.
    animation.cachedFrames[frame] = true;
}

void Armature::_runActions() {
    if (_actions.empty()) return;
    std::vector<EventObject*> actions;
    // Actions queued while these run land in the emptied member list and wait for the next
    // advanceTime.
    actions.swap(_actions);
    for (EventObject* action : actions) {
        const ActionData* data = action->actionData;
        if (data && data->type == ActionType::Play) {
            Armature* target = this;
            // An action tied to a slot is meant for the armature that slot shows. If it shows
            // none, nothing is played, and the action still goes back to its pool.
            if (action->slot) target = action->slot->getChildArmature();
            if (target && target->getAnimation()) target->getAnimation()->fadeIn(data->name);
        }
        action->returnToPool();
    }
}

void Armature::render() {
    if (_proxy) _proxy->dbRender();
}

void Armature::setClock(WorldClock* value) {
    if (_clock == value) return;
    WorldClock* previous = _clock;
    // Cleared before the old clock is told, and set before the new one is, so a setClock call
    // coming back from remove or add finds the value already in place and returns.
    _clock = nullptr;
    if (previous) previous->remove(this);
    _clock = value;
    if (value) value->add(this);
}

void Armature::invalidUpdate(const std::string& boneName, bool updateSlot) {
    for (Bone* bone : _bones) {
        // The loop goes on after a match, so bones sharing the name are all marked.
        if (!boneName.empty() && bone->getName() != boneName) continue;
        bone->invalidUpdate();
        if (updateSlot) {
            for (Slot* slot : _slots) {
                if (slot->getParent() == bone) slot->invalidUpdate();
            }
        }
    }
}

Slot* Armature::containsPoint(float x, float y) const {
    // Walks the draw order backwards, since the last slot is drawn on top. The order is that of
    // the last sort.
    for (auto it = _slots.rbegin(); it != _slots.rend(); ++it) {
        if ((*it)->containsPoint(x, y)) return *it;
    }
    return nullptr;
}

Slot* Armature::intersectsSegment(float xA, float yA, float xB, float yB, Point* pointA, Point* pointB,
                                  Point* normals) const {
    Slot* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::max();
    for (Slot* slot : _slots) {
        Point a, b, n;
        if (slot->intersectsSegment(xA, yA, xB, yB, &a, &b, &n) <= 0) continue;
        // Squared distance is enough for comparing: from a start at (0, 0), a hit at (3, 4) counts
        // 25 and beats one at (6, 0) with 36. On a tie the slot earlier in draw order stays, and
        // without a hit the output points are left untouched.
        const float distance = (a.x - xA) * (a.x - xA) + (a.y - yA) * (a.y - yA);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = slot;
            if (pointA) *pointA = a;
            if (pointB) *pointB = b;
            if (normals) *normals = n;
        }
    }
    return nearest;
}

Bone* Armature::getBoneByDisplay(void* display) const {
    Slot* slot = getSlotByDisplay(display);
    return slot ? slot->getParent() : nullptr;
}

Slot* Armature::getSlotByDisplay(void* display) const {
    // Without this check, a null argument could match a slot that has no display.
    if (!display) return nullptr;
    for (Slot* slot : _slots) {
        if (slot->getDisplay() == display) return slot;
    }
    return nullptr;
}

Bone* Armature::getBone(const std::string& name) const {
    for (Bone* bone : _bones) {
        if (bone->getName() == name) return bone;
    }
    return nullptr;
}

Slot* Armature::getSlot(const std::string& name) const {
    for (Slot* slot : _slots) {
        if (slot->getName() == name) return slot;
    }
    return nullptr;
}

void Armature::setFlipX(bool value) {
    if (_flipX == value) return;
    _flipX = value;
    // Only root bones read the flip, but marking every bone makes the whole skeleton follow at the
    // next update.
    invalidUpdate();
}

void Armature::setFlipY(bool value) {
    if (_flipY == value) return;
    _flipY = value;
    invalidUpdate();
}

unsigned Armature::getCacheFrameRate() const { return _armatureData ? _armatureData->cacheFrameRate : 0; }

void Armature::setCacheFrameRate(unsigned value) {
    if (!_armatureData || _armatureData->cacheFrameRate == value) return;
    // Changes the shared armature data, so other armatures using that data get the new rate as
    // well.
    const_cast<ArmatureData*>(_armatureData)->cacheFrames(value);
    for (Slot* slot : _slots) {
        if (Armature* child = slot->getChildArmature()) child->setCacheFrameRate(value);
    }
}

const std::string& Armature::getName() const {
    // Gives the returned reference something that outlives the call when there is no data.
    static const std::string empty;
    return _armatureData ? _armatureData->name : empty;
}

IEventDispatcher* Armature::getEventDispatcher() const { return _proxy; }

void Armature::setReplacedTexture(void* value) {
    if (_replacedTexture == value) return;
    _replacedTexture = value;
    // Makes the slots pick up the new texture at their next update.
    for (Slot* slot : _slots) slot->invalidUpdate();
}

void Armature::setReplacedTextureAtlas(TextureAtlasData* value) {
    if (_replaceTextureAtlasData == value) return;
    _replaceTextureAtlasData = value;
    for (Slot* slot : _slots) slot->invalidUpdate();
}

TextureData* Armature::_getReplacementTexture(const std::string& textureName) const {
    return _replaceTextureAtlasData ? _replaceTextureAtlasData->getTexture(textureName) : nullptr;
}

void Armature::_bufferAction(EventObject* action, bool append) {
    if (!action) return;
    // _runActions returns every queued entry to its pool, so an action queued twice would be
    // returned twice.
    if (std::find(_actions.begin(), _actions.end(), action) != _actions.end()) return;
    if (append) {
        _actions.push_back(action);
    } else {
        // Without append the action runs ahead of those already queued.
        _actions.insert(_actions.begin(), action);
    }
}

void Armature::_bufferEvent(EventObject* value) {
    if (!value) return;
    if (_dragonBones) {
        _dragonBones->bufferEvent(value);
    } else {
        // The caller gives up the event either way; with no instance to dispatch it, it is
        // recycled unheard.
        value->returnToPool();
    }
}

} // namespace dragonBones
