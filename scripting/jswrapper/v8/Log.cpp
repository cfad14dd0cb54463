/*
 * Formats printf-style messages and hands them in pieces to the installed sink or, without one, to
 * the stream. logDebug and logError pass stdout and stderr to logToStream, which builds the full
 * text before writePiece sees any of it. A message that cannot be formatted or buffered is
 * dropped.
 */
#include "scripting/jswrapper/v8/Log.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace se {
namespace {

ScriptLogSink& installedSink() {
    static ScriptLogSink sink;
    return sink;
}

void writePiece(FILE* stream, std::string_view piece) {
    if (const ScriptLogSink& sink = installedSink()) {
        sink(stream, piece);
        return;
    }
    fwrite(piece.data(), 1, piece.size(), stream);
    fflush(stream);
}

} // namespace

void setScriptLogSink(ScriptLogSink sink) { installedSink() = std::move(sink); }

void logToStream(FILE* stream, const char* format, va_list args) {
    size_t capacity = scriptLogPieceSize;
    std::string text;
    for (;;) {
        char* buffer = new (std::nothrow) char[capacity];
        if (!buffer) return;
        va_list attempt;
        // vsnprintf uses up its argument list, so each retry needs a fresh copy.
        va_copy(attempt, args);
        const int written = vsnprintf(buffer, capacity - 3, format, attempt);
        va_end(attempt);
        if (written < 0) {
            delete[] buffer;
            return;
        }
        // The return value is the full length even when the text was cut: 20000 bytes miss the
        // first limit of 16381, fit after one doubling, and leave as pieces of 16384 and 3616.
        if (static_cast<size_t>(written) < capacity - 3) {
            text.assign(buffer, static_cast<size_t>(written));
            delete[] buffer;
            break;
        }
        delete[] buffer;
        capacity *= 2;
    }
    for (size_t offset = 0; offset < text.size(); offset += scriptLogPieceSize) {
        writePiece(stream, std::string_view(text).substr(offset, scriptLogPieceSize));
    }
    fflush(stdout);
}

void logDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logToStream(stdout, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logToStream(stderr, format, args);
    va_end(args);
}

} // namespace se
