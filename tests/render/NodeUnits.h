/*
 * Keeps each node property in its own vector, indexed by slot, and hands the pool raw pointers
 * into those vectors. The constructor fixes the sizes, bind passes the views on, and later setter
 * calls write straight into the viewed memory. The vectors must therefore not be resized while a
 * pool still uses the views.
 */
#pragma once
// Node and common units as script would keep them: typed arrays (here plain
// vectors) for a number of slots, shared with the native pools through
// views, with setters for the slot values script writes.
#include "render/tree/MemPool.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrel::renderer::treetest {

template <typename T>
SharedMemory viewOf(std::vector<T>& values) {
    // The length is in bytes: trs for 4 slots holds 40 floats, so its view spans 160 bytes.
    return SharedMemory{values.data(), values.size() * sizeof(T), values.data(), nullptr};
}

struct NodeUnit {
    // Both parent entries start at -1 until setParent fills them. The slot count is stored in 16
    // bits, so it must not exceed 65535.
    explicit NodeUnit(size_t slots)
        : dirty(slots, 0), trs(slots * 10, 0), localMat(slots * 16, 0), worldMat(slots * 16, 0),
          parent(slots * 2, -1), zOrder(slots, 0), cullingMask(slots, 1), opacity(slots, 255), is3D(slots, 0),
          node(slots, 0), skew(slots * 2, 0), data{0, uint16_t(slots)}, signData(slots * 2, 0) {
        for (size_t i = 0; i < slots; ++i) {
            trs[i * 10 + 6] = 1;  // identity rotation
            trs[i * 10 + 7] = trs[i * 10 + 8] = trs[i * 10 + 9] = 1;
            signData[i * 2 + 1] = 1;  // in use
            // Steps of 5 land on elements 0, 5, 10 and 15, the diagonal of a 4 × 4 identity
            // matrix.
            for (int d = 0; d < 4; ++d) localMat[i * 16 + size_t(d) * 5] = worldMat[i * 16 + size_t(d) * 5] = 1;
        }
    }

    NodeArrays arrays() {
        NodeArrays a;
        a.dirty = viewOf(dirty);
        a.trs = viewOf(trs);
        a.localMat = viewOf(localMat);
        a.worldMat = viewOf(worldMat);
        a.parent = viewOf(parent);
        a.zOrder = viewOf(zOrder);
        a.cullingMask = viewOf(cullingMask);
        a.opacity = viewOf(opacity);
        a.is3D = viewOf(is3D);
        a.node = viewOf(node);
        a.skew = viewOf(skew);
        return a;
    }

    // Binds the unit's arrays under an id in both tables of the pool.
    void bind(NodeMemPool& pool, uint32_t unitID) {
        pool.updateCommonData(unitID, viewOf(data), viewOf(signData));
        pool.updateNodeData(unitID, arrays());
    }

    // Writes the values only: dirty stays as it was, so a test that needs a flag sets it itself.
    void setPosition(size_t slot, float x, float y, float z) {
        trs[slot * 10] = x;
        trs[slot * 10 + 1] = y;
        trs[slot * 10 + 2] = z;
    }
    void setRotation(size_t slot, float x, float y, float z, float w) {
        trs[slot * 10 + 3] = x;
        trs[slot * 10 + 4] = y;
        trs[slot * 10 + 5] = z;
        trs[slot * 10 + 6] = w;
    }
    void setScale(size_t slot, float x, float y, float z) {
        trs[slot * 10 + 7] = x;
        trs[slot * 10 + 8] = y;
        trs[slot * 10 + 9] = z;
    }
    // Stores the parent's unit and slot but tells no proxy; NodeForest::link calls
    // notifyUpdateParent afterwards for that.
    void setParent(size_t slot, int32_t unitID, int32_t index) {
        parent[slot * 2] = unitID;
        parent[slot * 2 + 1] = index;
    }
    const float* world(size_t slot) const { return &worldMat[slot * 16]; }
    const float* local(size_t slot) const { return &localMat[slot * 16]; }

    std::vector<uint32_t> dirty;
    std::vector<float> trs;
    std::vector<float> localMat;
    std::vector<float> worldMat;
    std::vector<int32_t> parent;
    std::vector<int32_t> zOrder;
    std::vector<uint32_t> cullingMask;
    std::vector<uint8_t> opacity;
    std::vector<uint8_t> is3D;
    std::vector<uint64_t> node;
    std::vector<float> skew;
    std::vector<uint16_t> data;
    std::vector<uint16_t> signData;
};

} // namespace kestrel::renderer::treetest
