#pragma once
// Process-wide tables of one script world: native pointer to the se::Object
// that wraps it, and the natives that script constructors own. They exist from
// engine init to the end of engine clean-up. Engine thread only.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace se {

class Object;

// Counts every change of which native a script object carries: a binding
// made, dropped or detached. A binding call notes the count before it runs
// script (converting an argument may call its toString or getters) and, when
// the count moved meanwhile, resolves its natives again instead of trusting
// the pointers it read first.
class BindingChanges {
public:
    static uint64_t count() { return changes; }
    static void note() { ++changes; }

private:
    static inline uint64_t changes = 0;
};

template <typename Mapped>
class NativePtrTable {
public:
    using Map = std::unordered_map<void*, Mapped>;
    using iterator = typename Map::iterator;

    static bool init() {
        if (!map) map = new Map();
        return map != nullptr;
    }
    static void destroy() {
        delete map;
        map = nullptr;
    }
    static bool exists() { return map != nullptr; }
    static iterator find(void* nativePointer) { return map->find(nativePointer); }
    static iterator end() { return map->end(); }
    static iterator erase(iterator position) {
        BindingChanges::note();
        return map->erase(position);
    }
    static void erase(void* nativePointer) {
        BindingChanges::note();
        map->erase(nativePointer);
    }
    static Map& get() { return *map; }
    static size_t size() { return map->size(); }
    static void clear() {
        BindingChanges::note();
        map->clear();
    }

protected:
    static inline Map* map = nullptr;
};

class NativePtrToSeObjectMap : public NativePtrTable<Object*> {
public:
    // Keeps an existing entry for the pointer.
    static void emplace(void* nativePointer, Object* object) {
        BindingChanges::note();
        map->emplace(nativePointer, object);
    }
};

class ScriptOwnedNativePtrMap : public NativePtrTable<bool> {
public:
    static void emplace(void* nativePointer) { map->emplace(nativePointer, true); }
};

// Natives freed during a garbage collection whose script objects keep the
// address until their release at the end of the frame (a collection cannot
// touch a script object). The object map no longer names such a native, so a
// call through one of those objects is refused; `any` is what every call
// pays while none waits. One count per detach, as an address can be freed,
// reused and freed again within one frame.
class DetachedNativePtrs {
public:
    static void add(void* nativePointer) {
        BindingChanges::note();
        ++counts()[nativePointer];
        ++total;
    }
    static void remove(void* nativePointer) {
        auto found = counts().find(nativePointer);
        if (found == counts().end()) return;
        if (--found->second == 0) counts().erase(found);
        --total;
    }
    static bool any() { return total > 0; }
    static bool contains(void* nativePointer) { return total > 0 && counts().count(nativePointer) > 0; }

private:
    static std::unordered_map<void*, int>& counts() {
        static std::unordered_map<void*, int> detached;
        return detached;
    }
    static inline size_t total = 0;
};

} // namespace se
