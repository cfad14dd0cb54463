#pragma once
// A byte target that a reader can size and fill, over a string or a Data it
// borrows.
#include "core/Data.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace kestrel {

class ResizableBuffer {
public:
    virtual ~ResizableBuffer() = default;
    // Sets the byte size, keeping the bytes already held; false when the
    // storage cannot be had.
    virtual bool resizeTo(size_t size) = 0;
    virtual void* bufferData() const = 0;
};

template <typename Target>
class ResizableBufferAdapter;

template <>
class ResizableBufferAdapter<std::string> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(std::string* target) : target(target) {}
    bool resizeTo(size_t size) override {
        target->resize(size, '\0');
        return true;
    }
    void* bufferData() const override { return target->empty() ? nullptr : &(*target)[0]; }

private:
    std::string* target;
};

template <>
class ResizableBufferAdapter<Data> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(Data* target) : target(target) {}
    bool resizeTo(size_t size) override {
        if (size == size_t(target->length())) return true;
        if (size > size_t(INT32_MAX)) return false;
        int32_t oldSize = 0;
        unsigned char* bytes = target->detach(&oldSize);
        auto* grown = static_cast<unsigned char*>(realloc(bytes, size == 0 ? 1 : size));
        if (grown == nullptr) {
            target->adopt(bytes, oldSize);
            return false;
        }
        target->adopt(grown, static_cast<int32_t>(size));
        return true;
    }
    void* bufferData() const override { return target->bytes(); }

private:
    Data* target;
};

} // namespace kestrel
