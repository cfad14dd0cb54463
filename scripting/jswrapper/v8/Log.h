#pragma once
// The printf-style log of the script layer. Each message's format carries its
// own "D/jswrapper (line): " or "E/jswrapper (line): " prefix and line end.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string_view>

#include "core/Log.h"

namespace se {

void logDebug(const char* format, ...) KESTREL_PRINTF(1, 2);
void logError(const char* format, ...) KESTREL_PRINTF(1, 2);
void logToStream(FILE* stream, const char* format, va_list args);

// Where the log's pieces go (at most logPieceSize bytes each); by default they
// are written to the stream and flushed. Tests install a sink to read them.
using ScriptLogSink = std::function<void(FILE* stream, std::string_view piece)>;
void setScriptLogSink(ScriptLogSink sink);
constexpr size_t scriptLogPieceSize = 16384;

} // namespace se
