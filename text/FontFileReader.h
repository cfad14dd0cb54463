#pragma once
// Reads a whole font file through the engine's file utilities.
#include <string>

#include "core/Data.h"

namespace kestrel {

// Font files larger than this are refused rather than read into memory.
constexpr size_t maxFontFileBytes = size_t{256} << 20;

// The file's bytes; empty when it is missing, unreadable, empty or too large
// (the reason is logged for a file that exists but cannot be used).
Data readFontFile(const std::string& path);

} // namespace kestrel
