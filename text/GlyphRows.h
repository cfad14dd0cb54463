#pragma once
// Copies a rasterised bitmap into packed rows, top row first, honouring its
// pitch (the signed step from one row to the next, padding included).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

// A negative pitch means the rows are stored bottom first. A pitch shorter
// than a row gives zero rows of the right size rather than reading past them.
std::vector<uint8_t> copyGlyphRows(const uint8_t* buffer, size_t rowBytes, size_t rows, int pitch);

} // namespace kestrel
