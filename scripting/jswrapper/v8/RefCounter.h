#pragma once
// Intrusive reference count under se::Object; when the last reference goes the
// object is released (deleted at once, or later where the subclass must wait).
// Engine thread only.
#include <cstdint>

namespace se {

class RefCounter {
public:
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void incRef() { ++refCount; }
    void decRef() {
        if (--refCount == 0) onLastReference();
    }
    int32_t getRefCount() const { return refCount; }

protected:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    virtual void onLastReference() { delete this; }

private:
    int32_t refCount = 1;
};

} // namespace se
