#pragma once
// A sorted table of code point ranges, and whether a code point is in one.
#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kestrel {

struct CodePointRange {
    char32_t first, last;  // both in the range
};

// `ranges` sorted, none overlapping.
template <size_t N>
bool inCodePointRanges(char32_t c, const CodePointRange (&ranges)[N]) {
    const CodePointRange* end = std::end(ranges);
    const CodePointRange* range = std::lower_bound(std::begin(ranges), end, c,
                                                   [](const CodePointRange& r, char32_t value) { return r.last < value; });
    return range != end && c >= range->first;
}

} // namespace kestrel
