#pragma once
// A grow-only pool of heap objects reused frame after frame: add hands out the
// next object (doubling the pool when all are in use), reset makes them all
// available again without touching them.
#include "render/gfx/RendererLog.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kestrel::renderer {

template <typename T>
class ReusePool {
public:
    using Creator = std::function<T*()>;

    ReusePool(size_t size, Creator creator) : create(std::move(creator)) {
        grow(size);
    }
    ~ReusePool() {
        for (T* item : items) delete item;
    }
    ReusePool(const ReusePool&) = delete;
    ReusePool& operator=(const ReusePool&) = delete;

    T* add() {
        if (used == items.size()) {
            grow(items.empty() ? 1 : items.size());
        }
        return items[used++];
    }
    void reset() { used = 0; }
    // Null (logged) for an index at or past the objects in use.
    T* getData(size_t index) const {
        if (index >= used) {
            kestrel::writeLog("W/renderer (66): Failed to get data %zu, index not found.", index);
            return nullptr;
        }
        return items[index];
    }
    size_t getUsed() const { return used; }
    size_t getSize() const { return items.size(); }

private:
    void grow(size_t more) {
        items.reserve(items.size() + more);
        for (size_t i = 0; i < more; ++i) items.push_back(create());
    }

    Creator create;
    std::vector<T*> items;
    size_t used = 0;
};

} // namespace kestrel::renderer
