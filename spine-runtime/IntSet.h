#pragma once
// A set of ints in one flat array (open addressing), cleared without freeing:
// the animation state rebuilds its sets of property ids whenever tracks change,
// which a node-based set would pay for with an allocation per id.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spine {

class IntSet {
public:
    void clear() {
        if (count == 0) return;
        std::fill(used.begin(), used.end(), static_cast<uint8_t>(0));
        count = 0;
    }
    // True when the value was not in the set yet.
    bool insert(int value) {
        if ((count + 1) * 2 > slots.size()) grow();
        size_t i = slotOf(value);
        while (used[i]) {
            if (slots[i] == value) return false;
            i = (i + 1) & (slots.size() - 1);
        }
        used[i] = 1;
        slots[i] = value;
        ++count;
        return true;
    }
    bool contains(int value) const {
        if (count == 0) return false;
        for (size_t i = slotOf(value); used[i]; i = (i + 1) & (slots.size() - 1))
            if (slots[i] == value) return true;
        return false;
    }

private:
    size_t slotOf(int value) const {
        return (static_cast<uint32_t>(value) * 2654435761u) & (slots.size() - 1);
    }
    void grow() {
        std::vector<int> oldSlots;
        std::vector<uint8_t> oldUsed;
        oldSlots.swap(slots);
        oldUsed.swap(used);
        const size_t size = oldSlots.empty() ? 64 : oldSlots.size() * 2;
        slots.assign(size, 0);
        used.assign(size, 0);
        count = 0;
        for (size_t i = 0; i < oldSlots.size(); ++i)
            if (oldUsed[i]) insert(oldSlots[i]);
    }

    std::vector<int> slots;
    std::vector<uint8_t> used;
    size_t count = 0;
};

} // namespace spine
