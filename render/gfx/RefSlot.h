#pragma once
// Storing a reference-counted object in a field: the new object is retained
// before the old one is released, so assigning the object already held, or
// one only the old object keeps alive, is safe.
#include "core/Ref.h"

#include <vector>

namespace kestrel::renderer {

template <typename T>
void assignRetained(T*& slot, T* value) {
    if (slot == value) {
        return;
    }
    if (value) {
        value->addReference();
    }
    T* old = slot;
    slot = value;
    if (old) {
        old->dropReference();
    }
}

template <typename T>
void releaseRetained(T*& slot) {
    T* old = slot;
    slot = nullptr;
    if (old) {
        old->dropReference();
    }
}

// Empties a list of retained objects, releasing each (null entries allowed).
template <typename T>
void releaseAllRetained(std::vector<T*>& list) {
    std::vector<T*> old;
    old.swap(list);
    for (T* object : old) {
        if (object) object->dropReference();
    }
}

} // namespace kestrel::renderer
