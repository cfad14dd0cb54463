#pragma once
// Growable arrays of pointers. A RefArray holds one reference on every non-null
// entry; a PointerArray owns nothing but its memory. Indexes are trusted: callers
// pass indexes below count (at most count for insertion).
#include <cstdint>

namespace kestrel {

class Ref;

struct RefArray {
    int32_t count;
    int32_t capacity;
    Ref** items;
};

RefArray* refArrayNew(int32_t capacity);
void refArrayFree(RefArray*& array);
void refArrayDoubleCapacity(RefArray* array);
void refArrayEnsureExtraCapacity(RefArray* array, int32_t extra);
void refArrayShrink(RefArray* array);
int32_t refArrayIndexOf(const RefArray* array, const Ref* object);
bool refArrayContains(const RefArray* array, const Ref* object);
// Takes a reference; the caller provides the room.
void refArrayAppend(RefArray* array, Ref* object);
void refArrayAppendWithResize(RefArray* array, Ref* object);
void refArrayAppendArray(RefArray* array, const RefArray* other);
void refArrayAppendArrayWithResize(RefArray* array, const RefArray* other);
void refArrayInsertAt(RefArray* array, Ref* object, int32_t index);
void refArraySwap(RefArray* array, int32_t i, int32_t j);
// Drops every entry, from the last to the first.
void refArrayRemoveAll(RefArray* array);
// With drop clear, the entry's reference passes to the caller.
void refArrayRemoveAt(RefArray* array, int32_t index, bool drop);
void refArrayFastRemoveAt(RefArray* array, int32_t index);
void refArrayFastRemove(RefArray* array, Ref* object);
void refArrayRemove(RefArray* array, Ref* object, bool drop);
void refArrayRemoveArray(RefArray* array, const RefArray* other);
void refArrayRemoveAllOf(RefArray* array, const RefArray* other);

struct PointerArray {
    int32_t count;
    int32_t capacity;
    void** items;
};

PointerArray* pointerArrayNew(int32_t capacity);
void pointerArrayFree(PointerArray* array);
void pointerArrayDoubleCapacity(PointerArray* array);
void pointerArrayEnsureExtraCapacity(PointerArray* array, int32_t extra);
int32_t pointerArrayIndexOf(const PointerArray* array, const void* value);
bool pointerArrayContains(const PointerArray* array, const void* value);
// Stores, then grows when full, so one free slot always remains.
void pointerArrayAppend(PointerArray* array, void* value);
void pointerArrayAppendWithResize(PointerArray* array, void* value);
void pointerArrayAppendArray(PointerArray* array, const PointerArray* other);
void pointerArrayAppendArrayWithResize(PointerArray* array, const PointerArray* other);
void pointerArrayInsertAt(PointerArray* array, void* value, int32_t index);
void pointerArrayClear(PointerArray* array);
void pointerArrayRemoveAt(PointerArray* array, int32_t index);
void pointerArrayFastRemoveAt(PointerArray* array, int32_t index);
void pointerArrayRemove(PointerArray* array, const void* value);
void pointerArrayRemoveArray(PointerArray* array, const PointerArray* other);
void pointerArrayRemoveAllOf(PointerArray* array, const PointerArray* other);

} // namespace kestrel
