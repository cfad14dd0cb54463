#pragma once
// The base of every pooled DragonBones object. Objects are borrowed from a pool
// per class (keyed by the class's type index), reset and returned to it, and
// deleted when the pool is full or cleared. Every live object is in one
// registry, and one callback hears of every object recycled or destroyed, so a
// script layer can let go of the script objects that wrap them.
#include <cstddef>
#include <functional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dragonBones {

// Declares the type index of a pooled class: a hash of the class's type
// identity, computed once for the process.
#define DRAGONBONES_TYPE_INDEX(CLASS)                                     \
public:                                                                   \
    static std::size_t getTypeIndex() {                                   \
        static const std::size_t typeIndex = typeid(CLASS).hash_code();   \
        return typeIndex;                                                 \
    }                                                                     \
    std::size_t getClassTypeIndex() const override { return CLASS::getTypeIndex(); }

class BaseObject {
public:
    enum class RecycleKind { Recycled = 0, Destroyed = 1 };
    using RecycleCallback = std::function<void(BaseObject* object, RecycleKind kind)>;

    // Pools keep at most this many objects per class unless setMaxCount says otherwise.
    static constexpr unsigned DefaultMaxCount = 3000;

    const std::size_t hashCode;

    virtual ~BaseObject();

    virtual std::size_t getClassTypeIndex() const = 0;

    // Resets the object and puts it in its class's pool, or deletes it when the
    // pool is full (and the limit is on). Returning a pooled object does nothing.
    void returnToPool();
    bool isInPool() const { return _isInPool; }

    // classTypeIndex 0 means every class.
    static void setMaxCount(std::size_t classTypeIndex, unsigned maxCount);
    static void clearPool(std::size_t classTypeIndex = 0);
    // While off, every returned object goes into its pool and none is deleted.
    static void setPoolLimitEnabled(bool enabled);
    static bool isPoolLimitEnabled();
    static void setObjectRecycleOrDestroyCallback(RecycleCallback callback);

    // Every object constructed and not yet deleted, pooled ones included.
    static std::vector<BaseObject*> getAllObjects();
    static std::size_t getLiveObjectCount();
    // Empties the registry: objects still alive (leaked) are no longer listed.
    static void forgetLiveObjects();
    // Whether the address is an object constructed and not yet deleted (pooled
    // ones included); never dereferences it (the upcast of a single-inheritance class is plain arithmetic).
    static bool isLiveObject(const BaseObject* object);
    static std::size_t getPooledObjectCount(std::size_t classTypeIndex);

    template <class T>
    static T* borrowObject() {
        const std::size_t typeIndex = T::getTypeIndex();
        auto found = pools().find(typeIndex);
        if (found != pools().end() && !found->second.empty()) {
            BaseObject* object = found->second.back();
            found->second.pop_back();
            object->_isInPool = false;
            return static_cast<T*>(object);
        }
        return new T();
    }

protected:
    BaseObject();
    // Brings the object back to its freshly constructed state; also run before deletion.
    virtual void _onClear() = 0;

private:
    bool _isInPool = false;

    static std::unordered_map<std::size_t, std::vector<BaseObject*>>& pools();
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;
};

} // namespace dragonBones
