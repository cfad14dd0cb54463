#pragma once
// se::ValueList: the argument list of a native call, a vector of se::Value that
// keeps up to eight values inline. Every call from script builds one, so calls
// of up to eight arguments convert them without a heap allocation; longer lists
// move to the heap as a std::vector would. The interface is the part of
// std::vector that the bindings use.
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>

namespace se {

template <typename T, size_t InlineCapacity>
class InlineVector {
public:
    using value_type = T;
    using size_type = size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    InlineVector() noexcept {}
    explicit InlineVector(size_t count) { resize(count); }
    InlineVector(std::initializer_list<T> values) {
        reserve(values.size());
        for (const T& value : values) new (items + used++) T(value);
    }
    InlineVector(const InlineVector& other) {
        reserve(other.used);
        for (const T& value : other) new (items + used++) T(value);
    }
    InlineVector(InlineVector&& other) noexcept { takeFrom(other); }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) {
            clear();
            reserve(other.used);
            for (const T& value : other) new (items + used++) T(value);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            clear();
            releaseHeap();
            takeFrom(other);
        }
        return *this;
    }
    ~InlineVector() {
        clear();
        releaseHeap();
    }

    size_t size() const { return used; }
    bool empty() const { return used == 0; }
    size_t capacity() const { return allocated; }
    // True while the values live inside the list itself.
    bool isInline() const { return items == inlineItems(); }

    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + used; }
    const T* begin() const { return items; }
    const T* end() const { return items + used; }
    const T* cbegin() const { return items; }
    const T* cend() const { return items + used; }
    T& operator[](size_t index) { return items[index]; }
    const T& operator[](size_t index) const { return items[index]; }
    T& front() { return items[0]; }
    const T& front() const { return items[0]; }
    T& back() { return items[used - 1]; }
    const T& back() const { return items[used - 1]; }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (used == allocated) {
            // The new value may refer to one of ours: build it before moving.
            T value(std::forward<Args>(args)...);
            grow(allocated * 2);
            return *new (items + used++) T(std::move(value));
        }
        return *new (items + used++) T(std::forward<Args>(args)...);
    }
    void pop_back() { items[--used].~T(); }
    void clear() {
        while (used > 0) items[--used].~T();
    }
    void reserve(size_t count) {
        if (count > allocated) grow(count);
    }
    void resize(size_t count) {
        reserve(count);
        while (used < count) new (items + used++) T();
        while (used > count) items[--used].~T();
    }

private:
    T* inlineItems() { return reinterpret_cast<T*>(inlineStorage); }
    const T* inlineItems() const { return reinterpret_cast<const T*>(inlineStorage); }

    void grow(size_t count) {
        T* moved = static_cast<T*>(::operator new(count * sizeof(T)));
        for (size_t index = 0; index < used; ++index) {
            new (moved + index) T(std::move(items[index]));
            items[index].~T();
        }
        releaseHeap();
        items = moved;
        allocated = count;
    }
    void releaseHeap() {
        if (!isInline()) ::operator delete(items);
        items = inlineItems();
        allocated = InlineCapacity;
    }
    // Leaves other empty and inline; this must be empty and inline.
    void takeFrom(InlineVector& other) {
        if (other.isInline()) {
            for (T& value : other) new (items + used++) T(std::move(value));
            other.clear();
            return;
        }
        items = other.items;
        used = other.used;
        allocated = other.allocated;
        other.items = other.inlineItems();
        other.used = 0;
        other.allocated = InlineCapacity;
    }

    alignas(T) unsigned char inlineStorage[InlineCapacity * sizeof(T)];
    T* items = inlineItems();
    size_t used = 0;
    size_t allocated = InlineCapacity;
};

} // namespace se
