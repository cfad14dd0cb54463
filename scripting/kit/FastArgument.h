#pragma once
// The arguments of a fast entry (Entry.h), the path optimised code calls
// straight, as the member that serves it reads them.
#include <v8.h>

#include <cstdint>

namespace kit {

// How a fast entry takes one argument. As a number type, optimised code checks
// and unboxes the number itself, so none is boxed for the call; a value that
// is no number leaves the optimised code, and the callback converts it.
enum class FastArgumentType { Value, Int32, Uint32, Float64 };

// One argument of a fast entry as the member reads it: the field of its type.
struct FastArgument {
    FastArgument() = default;
    explicit FastArgument(v8::Local<v8::Value> script) : value(script) {}
    explicit FastArgument(int32_t integer) : bits(static_cast<uint32_t>(integer)) {}
    explicit FastArgument(uint32_t integer) : bits(integer) {}
    explicit FastArgument(double real) : number(real) {}

    v8::Local<v8::Value> value;  // Value
    double number = 0;           // Float64
    uint32_t bits = 0;           // Int32 (its bits) and Uint32
};

} // namespace kit
