#pragma once
// printf-style formatting into a std::string of at most formatStringLimit - 1
// characters; longer output is cut there.
#include <cstddef>
#include <string>

#include "core/Log.h"

namespace kestrel {

constexpr size_t formatStringLimit = 102400;

std::string formatString(const char* format, ...) KESTREL_PRINTF(1, 2);

} // namespace kestrel
