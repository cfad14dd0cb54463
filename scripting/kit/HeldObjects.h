#pragma once
// Natives that keep plain pointers to other bound natives given to them by
// script: the holder's script object holds the script objects of what its
// native keeps (one hidden property per slot), so the collector never frees
// a native that another still uses. When holder and held become garbage in
// one collection, a held native that script owns is deleted only after its
// holder, whose destructor may still reach it.
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"

namespace kit {

namespace detail {

using NativeDeleter = void (*)(void* native);

template <typename T>
void deleteNative(void* native);

// Makes the slot hold exactly the script objects of `held` (natives without
// one are skipped); `deleter` is set for natives that script owns and the
// holder pins until it lets go or is deleted.
void holdNatives(void* holder, const char* slot, const std::vector<void*>& held, NativeDeleter deleter);

} // namespace detail

// The slot of the holder's script object now holds the script objects of
// these natives, in place of what it held before. Call it after each change
// of what the native keeps, with the native's own list.
template <typename Holder, typename T>
void holdObjects(Holder* holder, const char* slot, const std::vector<T*>& held) {
    constexpr bool heldCounted = std::is_base_of_v<kestrel::Ref, T>;
    // A counted holder may outlive its script object, so it must retain
    // uncounted natives itself; nothing here can keep them for it.
    static_assert(heldCounted || !std::is_base_of_v<kestrel::Ref, Holder>,
                  "a reference-counted holder keeps reference-counted natives only");
    const std::vector<void*> natives(held.begin(), held.end());
    if constexpr (heldCounted)
        detail::holdNatives(holder, slot, natives, nullptr);
    else
        detail::holdNatives(holder, slot, natives, &detail::deleteNative<T>);
}

// One native (null: none) in the slot.
template <typename Holder, typename T>
void holdObject(Holder* holder, const char* slot, T* held) {
    holdObjects(holder, slot, held ? std::vector<T*>{held} : std::vector<T*>{});
}

// For the finalizer of a script-owned native: true when a live holder still
// pins it, which then deletes it as it lets go; false when it may go now.
bool deferDeletionWhileHeld(void* native, detail::NativeDeleter deleter);

// What a holder pins, taken from the table before the holder is deleted.
struct HeldPins {
    std::vector<void*> natives;
};
HeldPins takeHeldBy(void* holder);
// For the finalizer, once the holder's native is gone: the pins it had go,
// and natives whose script objects were finalized meanwhile are deleted.
void release(HeldPins pins);

// Deletes a script-owned native that nothing pins, then lets go of what it
// pinned (so the natives it kept outlive its destructor).
template <typename T>
void deleteAndRelease(T* native) {
    HeldPins held = takeHeldBy(native);
    delete native;
    release(std::move(held));
}

namespace detail {

template <typename T>
void deleteNative(void* native) {
    deleteAndRelease(static_cast<T*>(native));
}

} // namespace detail

} // namespace kit
