#pragma once
// Intrusive reference count under se::Object; deletes itself when the last
// reference goes. Engine thread only.
#include <cstdint>

namespace se {

class RefCounter {
public:
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void incRef() { ++refCount; }
    void decRef() {
        if (--refCount == 0) delete this;
    }
    int32_t getRefCount() const { return refCount; }

protected:
    RefCounter() = default;
    virtual ~RefCounter() = default;

private:
    int32_t refCount = 1;
};

} // namespace se
