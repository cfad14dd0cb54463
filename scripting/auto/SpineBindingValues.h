#pragma once
// Value kinds of the timeline, attachment and constraint classes of the
// "spine" module: runtime number and name vectors as new script arrays,
// runtime enumerations that refuse values outside their range, and results
// of members that first check an index against the native's own sizes.
#include <cstdint>
#include <optional>

#include "scripting/auto/SpineBindingKinds.h"
#include "scripting/kit/Conversions.h"

namespace kestrel::spinebinding {

// A vector of numbers (floats, shorts) as a new array of Numbers.
template <typename T>
struct NumberArray {
    static bool toScript(const spine::Vector<T>& list, se::Value* out) {
        return vectorToArray(list, out, [](T number, se::Value* value) { value->setNumber(static_cast<double>(number)); });
    }
};

// A vector of runtime strings as a new array; a string without text is Null.
struct TextArray {
    static bool toScript(const spine::Vector<spine::String>& list, se::Value* out) {
        return vectorToArray(list, out, Text::toScript);
    }
};

// The result of a member that checked an index (or another argument) against
// its native before acting: false is refused as an argument error, true gives
// Undefined.
struct Accepted {
    static bool toScript(bool accepted, se::Value* out) {
        out->setUndefined();
        return accepted;
    }
};

// A checked getter's value: empty when the index was refused.
template <typename K>
struct Checked {
    static bool toScript(const std::optional<typename K::Native>& value, se::Value* out) {
        if (!value) {
            out->setUndefined();
            return false;
        }
        return K::toScript(*value, out);
    }
};

// A runtime enumeration carried as an unsigned number; a number past the
// enumeration's last value is refused, so no unknown value reaches the runtime.
template <typename E, uint32_t Last>
struct KnownEnum {
    using Native = E;
    static bool fromScript(const se::Value& value, E* out) {
        uint32_t number = 0;
        if (!seval_to_uint32(value, &number) || number > Last) return false;
        *out = static_cast<E>(number);
        return true;
    }
    static bool toScript(E value, se::Value* out) { return uint32_to_seval(static_cast<uint32_t>(value), out); }
    static E& pass(E& value) { return value; }
};

// True when frame `index` of `entries` numbers each fits into `frames`.
template <typename Frames>
bool frameFits(int64_t index, size_t entries, const Frames& frames) {
    return index >= 0 && static_cast<uint64_t>(index + 1) * entries <= frames.size();
}

} // namespace kestrel::spinebinding
