/*
 * Keeps the pools and the registry of live objects in one process-wide state. returnToPool clears
 * an object, reports it, then stores or deletes it depending on how many its class's pool already
 * holds. borrowObject later hands it out without resetting it again, so the clearing on return
 * must be complete. The constructor lists each object and the destructor removes it, so pooled
 * objects stay listed.
 */
#include "dragonbones-runtime/core/BaseObject.h"

#include <algorithm>

namespace dragonBones {

namespace {

struct PoolState {
    std::unordered_map<std::size_t, std::vector<BaseObject*>> pools;
    std::unordered_map<std::size_t, unsigned> maxCounts;
    unsigned defaultMaxCount = BaseObject::DefaultMaxCount;
    std::unordered_set<BaseObject*> live;
    BaseObject::RecycleCallback recycleCallback;
    bool limitEnabled = true;
    std::size_t nextHashCode = 0;
};

PoolState& state() {
    static PoolState* instance = new PoolState();  // outlives every static object that may hold pooled objects
    return *instance;
}

unsigned maxCountOf(std::size_t typeIndex) {
    const auto found = state().maxCounts.find(typeIndex);
    return found != state().maxCounts.end() ? found->second : state().defaultMaxCount;
}

} // namespace

// The number is given at construction, so an object keeps its hashCode through each reuse from the
// pool.
BaseObject::BaseObject() : hashCode(state().nextHashCode++) { state().live.insert(this); }

// Leaves the registry first, so isLiveObject is already false inside the callback. The derived
// parts are gone by then and getClassTypeIndex is pure virtual here, so the callback may use the
// address and hashCode but not the subclass.
BaseObject::~BaseObject() {
    state().live.erase(this);
    if (state().recycleCallback) state().recycleCallback(this, RecycleKind::Destroyed);
}

std::unordered_map<std::size_t, std::vector<BaseObject*>>& BaseObject::pools() { return state().pools; }

void BaseObject::returnToPool() {
    if (_isInPool) return;
    _onClear();
    if (state().recycleCallback) state().recycleCallback(this, RecycleKind::Recycled);
    const std::size_t typeIndex = getClassTypeIndex();
    auto& pool = state().pools[typeIndex];
    if (!state().limitEnabled || pool.size() < maxCountOf(typeIndex)) {
        _isInPool = true;
        pool.push_back(this);
    } else {
        // With a cap of 2 and two objects pooled, a third ends here, reported first as Recycled
        // and then as Destroyed. The caller's pointer is dangling afterwards.
        delete this;
    }
}

void BaseObject::setMaxCount(std::size_t classTypeIndex, unsigned maxCount) {
    auto trim = [maxCount](std::vector<BaseObject*>& pool) {
        while (pool.size() > maxCount) {
            BaseObject* object = pool.back();
            pool.pop_back();
            delete object;
        }
    };
    if (classTypeIndex == 0) {
        state().defaultMaxCount = maxCount;
        // Index 0 also overwrites the caps set earlier for single classes.
        for (auto& entry : state().maxCounts) entry.second = maxCount;
        for (auto& entry : state().pools) trim(entry.second);
    } else {
        state().maxCounts[classTypeIndex] = maxCount;
        const auto found = state().pools.find(classTypeIndex);
        if (found != state().pools.end()) trim(found->second);
    }
}

void BaseObject::clearPool(std::size_t classTypeIndex) {
    auto empty = [](std::vector<BaseObject*>& pool) {
        std::vector<BaseObject*> objects;
        // Swapped out first, as a destructor may push onto this same pool during the walk.
        objects.swap(pool);
        for (BaseObject* object : objects) delete object;
    };
    if (classTypeIndex == 0) {
        // Deleting an object may return the objects it owned to their pools.
        for (bool again = true; again;) {
            again = false;
            for (auto& entry : state().pools) {
                if (entry.second.empty()) continue;
                empty(entry.second);
                again = true;
            }
        }
    } else {
        const auto found = state().pools.find(classTypeIndex);
        if (found != state().pools.end()) empty(found->second);
    }
}

void BaseObject::setPoolLimitEnabled(bool enabled) { state().limitEnabled = enabled; }
bool BaseObject::isPoolLimitEnabled() { return state().limitEnabled; }

void BaseObject::setObjectRecycleOrDestroyCallback(RecycleCallback callback) { state().recycleCallback = std::move(callback); }

// A copy, so objects may be made or deleted while the caller walks it.
std::vector<BaseObject*> BaseObject::getAllObjects() { return {state().live.begin(), state().live.end()}; }

std::size_t BaseObject::getLiveObjectCount() { return state().live.size(); }

void BaseObject::forgetLiveObjects() { state().live.clear(); }

bool BaseObject::isLiveObject(const BaseObject* object) {
    return state().live.count(const_cast<BaseObject*>(object)) != 0;
}

// Unlike in setMaxCount and clearPool, 0 does not stand for every class here.
std::size_t BaseObject::getPooledObjectCount(std::size_t classTypeIndex) {
    const auto found = state().pools.find(classTypeIndex);
    return found != state().pools.end() ? found->second.size() : 0;
}

} // namespace dragonBones
