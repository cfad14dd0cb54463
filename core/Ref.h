#pragma once
// Reference-counted engine objects and the release pool that defers a reference
// to the end of the frame. Main thread only: counts are plain integers.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref() = default;

    void addReference() { ++count; }
    // Drops one reference; the object deletes itself when none is left.
    void dropReference();
    // Parks one reference in the current release pool, dropped at its next drain.
    Ref* dropLater();
    int32_t referenceCount() const { return count; }

private:
    int32_t count = 1;
};

// Holds one reference for as long as the scope lasts. A native that calls
// script (or anything that may let objects go) from inside its own work holds
// itself, and what it goes on using, with one: whatever the call releases,
// the objects live until the call has returned, and the last reference then
// goes with the hold.
class RefHold {
public:
    explicit RefHold(Ref* object) : held(object) {
        if (held != nullptr) held->addReference();
    }
    ~RefHold() {
        if (held != nullptr) held->dropReference();
    }
    RefHold(const RefHold&) = delete;
    RefHold& operator=(const RefHold&) = delete;

private:
    Ref* held;
};

class ReleasePool {
public:
    explicit ReleasePool(std::string name);
    ReleasePool(const ReleasePool&) = delete;
    ReleasePool& operator=(const ReleasePool&) = delete;
    ~ReleasePool();

    void append(Ref* object) { heldObjects.push_back(object); }
    // Drops one reference per parked entry, in parking order. Objects parked
    // while the drain runs wait for the next drain.
    void drain();
    bool holds(const Ref* object) const;
    const std::string& name() const { return poolName; }

private:
    std::vector<Ref*> heldObjects;
    std::string poolName;
};

class ReleasePoolStack {
public:
    // The one stack, created with its "autorelease pool" on first use and never destroyed.
    static ReleasePoolStack* getInstance();
    ReleasePool* currentPool() const { return pools.back(); }

private:
    friend class ReleasePool;
    ReleasePoolStack();
    void push(ReleasePool* pool) { pools.push_back(pool); }
    void pop() { pools.pop_back(); }
    std::vector<ReleasePool*> pools;
};

// Drains the stack's current pool: the end-of-frame drain, also run around
// script-engine clean-up.
void drainCurrentReleasePool();

} // namespace kestrel
