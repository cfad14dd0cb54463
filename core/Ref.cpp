/*
 * Implements the counting and the deferred release. dropLater leaves the count unchanged and only
 * records the object in the topmost pool, whose drain makes the actual drop.
 */
#include "core/Ref.h"

#include <algorithm>

namespace kestrel {

void Ref::dropReference() {
    if (--count == 0) {
        delete this;
    }
}

Ref* Ref::dropLater() {
    ReleasePoolStack::getInstance()->currentPool()->append(this);
    return this;
}

ReleasePool::ReleasePool(std::string name) : poolName(std::move(name)) {
    heldObjects.reserve(150);
    ReleasePoolStack::getInstance()->push(this);
}

ReleasePool::~ReleasePool() {
    drain();
    // Removes the top entry, whichever pool it is, so pools must be destroyed in reverse order of
    // creation.
    ReleasePoolStack::getInstance()->pop();
}

void ReleasePool::drain() {
    std::vector<Ref*> draining;
    // Destructors may park more objects; swapping first keeps the loop's vector unchanged.
    draining.swap(heldObjects);
    for (Ref* object : draining) {
        object->dropReference();
    }
}

bool ReleasePool::holds(const Ref* object) const {
    return std::find(heldObjects.begin(), heldObjects.end(), object) != heldObjects.end();
}

ReleasePoolStack::ReleasePoolStack() { pools.reserve(10); }

ReleasePoolStack* ReleasePoolStack::getInstance() {
    static ReleasePoolStack* stack = nullptr;
    if (stack == nullptr) {
        // Set before the pool is built, because its constructor calls getInstance again.
        stack = new ReleasePoolStack();
        // The first pool pushes itself onto the stack and lives until the process ends.
        new ReleasePool("autorelease pool");
    }
    return stack;
}

void drainCurrentReleasePool() { ReleasePoolStack::getInstance()->currentPool()->drain(); }

} // namespace kestrel
