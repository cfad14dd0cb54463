#pragma once
// How deep JSON text nests, counted without parsing it. Parsers of outside
// JSON refuse text nested deeper than any real document before they parse it,
// so neither the parse nor writing the document back (which recurses once per
// level) can run out of stack.
#include <cstddef>

namespace kestrel::network {

// Deeper than any packet or manifest this program reads.
constexpr int maximumJsonDepth = 256;

// False when arrays and objects nest more than `limit` levels anywhere in the
// text (brackets inside strings do not count).
bool jsonWithinDepth(const char* text, size_t length, int limit = maximumJsonDepth);

} // namespace kestrel::network
