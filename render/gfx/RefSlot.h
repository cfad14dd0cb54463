#pragma once
// Storing a reference-counted object in a field: the new object is retained
// before the old one is released, so assigning the object already held, or
// one only the old object keeps alive, is safe.
#include "core/Ref.h"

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

} // namespace kestrel::renderer
