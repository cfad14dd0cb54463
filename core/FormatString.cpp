/*
 * Formats into a temporary heap buffer and returns a copy; a null format, failed allocation or
 * formatting error gives an empty string.
 */
#include "core/FormatString.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace kestrel {

std::string formatString(const char* format, ...) {
    if (format == nullptr) return std::string();
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[formatStringLimit]);
    if (!buffer) return std::string();
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer.get(), formatStringLimit, format, args);
    va_end(args);
    if (written < 0) return std::string();
    // Built up to the terminator, since written may exceed the buffer.
    return std::string(buffer.get());
}

} // namespace kestrel
