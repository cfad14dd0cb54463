#pragma once
// Bytes that end right before a page the process may not touch, so that any
// read past their end crashes the test instead of passing unnoticed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page + 1;
        mappedBytes_ = (dataPages + 1) * page;
        void* mapping = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(mapping);
        uint8_t* guard = base_ + dataPages * page;
        if (mprotect(guard, page, PROT_NONE) != 0) std::abort();
        data_ = guard - size;
    }
    ~GuardedBytes() { munmap(base_, mappedBytes_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    void fill(const void* bytes) { std::memcpy(data_, bytes, size_); }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mappedBytes_ = 0;
};
