#pragma once
// The native code's printf-style log. No level, tag or time stamp: callers put
// their own prefix into the format. Any thread may call it.
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string_view>

namespace kestrel {

#if defined(__GNUC__)
#define KESTREL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KESTREL_PRINTF(fmt, args)
#endif

void writeLog(const char* format, ...) KESTREL_PRINTF(1, 2);
void writeLogV(const char* format, va_list args);

// Where the pieces of a log line go; standard output by default. A message is
// handed over in pieces of at most logPieceSize bytes, each ending on a UTF-8
// character boundary.
using LogSink = std::function<void(std::string_view piece)>;
void setLogSink(LogSink sink);
constexpr size_t logPieceSize = 16384;

} // namespace kestrel
