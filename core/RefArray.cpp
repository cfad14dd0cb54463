/*
 * Allocates, grows, searches and compacts two kinds of pointer array through shared templates,
 * with thin named functions on top. The kinds differ in ownership: the RefArray functions take a
 * reference when an entry goes in and normally drop it when the entry goes out, while the
 * PointerArray functions only move values. The header and the item block are separate allocations,
 * so growth may move the items but not the array itself. Capacity starts above zero and shrinking
 * keeps it there, which the doubling relies on. Removal either keeps the order or, faster, fills
 * the gap with the last entry.
 */
#include "core/RefArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Ref.h"

namespace kestrel {
namespace {

// Both arrays share one layout; growth and lookup are written once for both.
template <typename Array, typename Item>
void reallocateItems(Array* array, int32_t capacity) {
    // A failed realloc leaves the old block valid, and items is assigned only after the check, so
    // the array is unchanged when bad_alloc is thrown. After success, addresses taken inside the
    // old block must not be used.
    void* grown = std::realloc(array->items, sizeof(Item) * static_cast<size_t>(capacity));
    if (grown == nullptr) throw std::bad_alloc();
    array->items = static_cast<Item*>(grown);
    array->capacity = capacity;
}

template <typename Array, typename Item>
void doubleCapacity(Array* array) {
    reallocateItems<Array, Item>(array, array->capacity * 2);
}

template <typename Array, typename Item>
void ensureExtraCapacity(Array* array, int32_t extra) {
    // The doubling happens in a local first, so there is at most one reallocation: with count 6,
    // capacity 7 and extra 10, 16 slots are needed, and 7 goes to 14, then 28.
    int32_t capacity = array->capacity;
    while (capacity < array->count + extra) capacity *= 2;
    if (capacity != array->capacity) reallocateItems<Array, Item>(array, capacity);
}

// Linear search by address that gives the first match, or -1. A null value is looked up like any
// other.
template <typename Array>
int32_t indexOf(const Array* array, const void* value) {
    for (int32_t i = 0; i < array->count; ++i) {
        if (array->items[i] == value) return i;
    }
    return -1;
}

template <typename Array>
void closeUp(Array* array, int32_t index) {
    // With the count lowered first, count - index is the number of entries behind the gap: with 5
    // entries and index 1, three move down. Removing the last entry moves nothing.
    --array->count;
    std::memmove(array->items + index, array->items + index + 1,
                 sizeof(array->items[0]) * static_cast<size_t>(array->count - index));
}

template <typename Array>
void moveLastInto(Array* array, int32_t index) {
    // Takes constant time but changes the order: removing index 1 from A B C D leaves A D C. For
    // the last index the entry is copied onto itself.
    --array->count;
    array->items[index] = array->items[array->count];
}

// Appends every entry of other, one by one with `append`. Reads other's count
// first: it may be the array itself.
template <typename Array, typename Append>
void appendEach(Array* array, const Array* other, Append append) {
    const int32_t n = other->count;
    // items is read again on each pass, because append may reallocate it when other is the array
    // itself.
    for (int32_t i = 0; i < n; ++i) append(array, other->items[i]);
}

template <typename Array, typename Item, typename Append>
void appendEachWithResize(Array* array, const Array* other, Append append) {
    ensureExtraCapacity<Array, Item>(array, other->count);
    appendEach(array, other, append);
}

template <typename Array, typename Remove>
void removeEach(Array* array, const Array* other, Remove remove) {
    // Each entry of other takes out one occurrence at most: A B A without A leaves B A, where
    // removeAllHeldBy would leave B.
    for (int32_t i = 0; i < other->count; ++i) remove(array, other->items[i]);
}

// Keeps the entries that other does not hold, in order; `dropped` sees each
// entry that goes.
template <typename Array, typename Dropped>
void removeAllHeldBy(Array* array, const Array* other, Dropped dropped) {
    int32_t kept = 0;
    for (int32_t i = 0; i < array->count; ++i) {
        if (indexOf(other, array->items[i]) != -1) {
            dropped(array->items[i]);
        } else {
            // kept is never ahead of i, so an entry is read before its slot can be overwritten.
            array->items[kept++] = array->items[i];
        }
    }
    array->count = kept;
}

template <typename Array, typename Item>
Array* newArray(int32_t capacity, bool zeroed) {
    // Capacity 0 is ruled out because doubling could not grow it.
    if (capacity <= 0) capacity = 7;
    auto* array = static_cast<Array*>(std::malloc(sizeof(Array)));
    if (array == nullptr) throw std::bad_alloc();
    array->count = 0;
    array->capacity = capacity;
    size_t bytes = sizeof(Item) * static_cast<size_t>(capacity);
    array->items = static_cast<Item*>(zeroed ? std::calloc(1, bytes) : std::malloc(bytes));
    if (array->items == nullptr) {
        // The header has to go before the throw, since the caller never receives a pointer to
        // free.
        std::free(array);
        throw std::bad_alloc();
    }
    return array;
}

void dropEntry(Ref* object) {
    if (object != nullptr) object->dropReference();
}

} // namespace

RefArray* refArrayNew(int32_t capacity) { return newArray<RefArray, Ref*>(capacity, true); }

void refArrayFree(RefArray*& array) {
    if (array == nullptr) return;
    // The references are dropped while the item block still exists, because the removal reads the
    // entries from it.
    refArrayRemoveAll(array);
    std::free(array->items);
    std::free(array);
    array = nullptr;
}

void refArrayDoubleCapacity(RefArray* array) { doubleCapacity<RefArray, Ref*>(array); }

void refArrayEnsureExtraCapacity(RefArray* array, int32_t extra) {
    ensureExtraCapacity<RefArray, Ref*>(array, extra);
}

void refArrayShrink(RefArray* array) {
    if (array->capacity <= array->count) return;
    if (array->count == 0 && array->capacity == 1) return;
    // An empty array keeps one slot, so that items stays a real block and later doubling has
    // something to double.
    reallocateItems<RefArray, Ref*>(array, array->count == 0 ? 1 : array->count);
}

int32_t refArrayIndexOf(const RefArray* array, const Ref* object) { return indexOf(array, object); }

bool refArrayContains(const RefArray* array, const Ref* object) {
    return refArrayIndexOf(array, object) != -1;
}

void refArrayAppend(RefArray* array, Ref* object) {
    // Null entries are stored without a reference, and dropEntry skips them in the same way when
    // they leave.
    if (object != nullptr) object->addReference();
    array->items[array->count++] = object;
}

void refArrayAppendWithResize(RefArray* array, Ref* object) {
    refArrayEnsureExtraCapacity(array, 1);
    refArrayAppend(array, object);
}

void refArrayAppendArray(RefArray* array, const RefArray* other) { appendEach(array, other, refArrayAppend); }

void refArrayAppendArrayWithResize(RefArray* array, const RefArray* other) {
    appendEachWithResize<RefArray, Ref*>(array, other, refArrayAppend);
}

void refArrayInsertAt(RefArray* array, Ref* object, int32_t index) {
    refArrayEnsureExtraCapacity(array, 1);
    // The ranges overlap, hence memmove. At index == count it moves zero bytes and the insertion
    // acts as an append.
    std::memmove(array->items + index + 1, array->items + index,
                 sizeof(Ref*) * static_cast<size_t>(array->count - index));
    if (object != nullptr) object->addReference();
    array->items[index] = object;
    ++array->count;
}

void refArraySwap(RefArray* array, int32_t i, int32_t j) {
    // Both entries stay in the array, so no reference count changes.
    Ref* held = array->items[i];
    array->items[i] = array->items[j];
    array->items[j] = held;
}

void refArrayRemoveAll(RefArray* array) {
    while (array->count > 0) {
        // The count goes down before the drop, so code that runs when the object is destroyed no
        // longer finds the entry here.
        --array->count;
        dropEntry(array->items[array->count]);
    }
}

void refArrayRemoveAt(RefArray* array, int32_t index, bool drop) {
    // Saved first, because closing the gap overwrites the slot. The drop comes last, when the
    // array is consistent again.
    Ref* object = array->items[index];
    closeUp(array, index);
    if (drop) dropEntry(object);
}

void refArrayFastRemoveAt(RefArray* array, int32_t index) {
    Ref* object = array->items[index];
    moveLastInto(array, index);
    dropEntry(object);
}

void refArrayFastRemove(RefArray* array, Ref* object) {
    int32_t index = refArrayIndexOf(array, object);
    if (index != -1) refArrayFastRemoveAt(array, index);
}

void refArrayRemove(RefArray* array, Ref* object, bool drop) {
    int32_t index = refArrayIndexOf(array, object);
    if (index != -1) refArrayRemoveAt(array, index, drop);
}

void refArrayRemoveArray(RefArray* array, const RefArray* other) {
    removeEach(array, other, [](RefArray* target, Ref* object) { refArrayRemove(target, object, true); });
}

void refArrayRemoveAllOf(RefArray* array, const RefArray* other) { removeAllHeldBy(array, other, dropEntry); }

PointerArray* pointerArrayNew(int32_t capacity) {
    return newArray<PointerArray, void*>(capacity, false);
}

// The pointer comes by value, so the caller's copy keeps the old address and must not be used
// again. What the entries point to is left alone.
void pointerArrayFree(PointerArray* array) {
    if (array == nullptr) return;
    array->count = 0;
    std::free(array->items);
    std::free(array);
}

void pointerArrayDoubleCapacity(PointerArray* array) { doubleCapacity<PointerArray, void*>(array); }

void pointerArrayEnsureExtraCapacity(PointerArray* array, int32_t extra) {
    ensureExtraCapacity<PointerArray, void*>(array, extra);
}

int32_t pointerArrayIndexOf(const PointerArray* array, const void* value) {
    return indexOf(array, value);
}

bool pointerArrayContains(const PointerArray* array, const void* value) {
    return pointerArrayIndexOf(array, value) != -1;
}

void pointerArrayAppend(PointerArray* array, void* value) {
    array->items[array->count++] = value;
    // Filling the seventh of 7 slots grows the array to 14 at once, which gives the next call the
    // free slot its store needs.
    if (array->count >= array->capacity) pointerArrayDoubleCapacity(array);
}

void pointerArrayAppendWithResize(PointerArray* array, void* value) {
    pointerArrayEnsureExtraCapacity(array, 1);
    pointerArrayAppend(array, value);
}

void pointerArrayAppendArray(PointerArray* array, const PointerArray* other) {
    appendEach(array, other, pointerArrayAppend);
}

void pointerArrayAppendArrayWithResize(PointerArray* array, const PointerArray* other) {
    appendEachWithResize<PointerArray, void*>(array, other, pointerArrayAppend);
}

void pointerArrayInsertAt(PointerArray* array, void* value, int32_t index) {
    // Counts the new entry in advance: with 6 of 7 slots used it doubles to 14, so a slot is still
    // free afterwards, as pointerArrayAppend needs.
    if (array->count + 1 >= array->capacity) pointerArrayDoubleCapacity(array);
    std::memmove(array->items + index + 1, array->items + index,
                 sizeof(void*) * static_cast<size_t>(array->count - index));
    array->items[index] = value;
    ++array->count;
}

// Capacity and block are kept, so the array can be refilled without allocating.
void pointerArrayClear(PointerArray* array) { array->count = 0; }

void pointerArrayRemoveAt(PointerArray* array, int32_t index) { closeUp(array, index); }

void pointerArrayFastRemoveAt(PointerArray* array, int32_t index) { moveLastInto(array, index); }

void pointerArrayRemove(PointerArray* array, const void* value) {
    int32_t index = pointerArrayIndexOf(array, value);
    if (index != -1) pointerArrayRemoveAt(array, index);
}

void pointerArrayRemoveArray(PointerArray* array, const PointerArray* other) {
    removeEach(array, other, pointerArrayRemove);
}

void pointerArrayRemoveAllOf(PointerArray* array, const PointerArray* other) {
    removeAllHeldBy(array, other, [](void*) {});
}

} // namespace kestrel
