#pragma once
// Process-wide tables of one script world: native pointer to the se::Object
// that wraps it, and the natives that script constructors own. They exist from
// engine init to the end of engine clean-up. Engine thread only.
#include <unordered_map>

namespace se {

class Object;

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
    static iterator erase(iterator position) { return map->erase(position); }
    static void erase(void* nativePointer) { map->erase(nativePointer); }
    static Map& get() { return *map; }
    static size_t size() { return map->size(); }
    static void clear() { map->clear(); }

protected:
    static inline Map* map = nullptr;
};

class NativePtrToSeObjectMap : public NativePtrTable<Object*> {
public:
    // Keeps an existing entry for the pointer.
    static void emplace(void* nativePointer, Object* object) { map->emplace(nativePointer, object); }
};

class ScriptOwnedNativePtrMap : public NativePtrTable<bool> {
public:
    static void emplace(void* nativePointer) { map->emplace(nativePointer, true); }
};

} // namespace se
