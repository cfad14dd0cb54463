/*
 * Formats a message into a heap buffer, adds a line break and passes it on in pieces to the sink
 * or standard output. One mutex guards both replacing the sink and calling it.
 */
#include "core/Log.h"

#include "core/TextUtilities.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

namespace kestrel {
namespace {

std::mutex sinkMutex;
LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

void emit(std::string_view piece) {
    // Locked per piece, so long messages from different threads can interleave. The sink runs
    // under this lock and must not log or call setLogSink itself.
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sinkSlot()) {
        sinkSlot()(piece);
    } else {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fflush(stdout);
    }
}

} // namespace

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    // An empty function restores standard output.
    sinkSlot() = std::move(sink);
}

void writeLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLogV(format, args);
    va_end(args);
}

void writeLogV(const char* format, va_list args) {
    if (format == nullptr) return;
    size_t capacity = logPieceSize;
    std::unique_ptr<char[]> buffer;
    int length = 0;
    for (;;) {
        buffer.reset(new (std::nothrow) char[capacity]);
        if (!buffer) return;
        va_list copy;
        // vsnprintf uses up the list it is given, and a second pass may need it.
        va_copy(copy, args);
        // Leave room for the line break and the terminator.
        length = std::vsnprintf(buffer.get(), capacity - 2, format, copy);
        va_end(copy);
        if (length < 0) return;
        if (static_cast<size_t>(length) < capacity - 2) break;
        // A length of 40000 gives capacity 40003, of which 40001 go to vsnprintf: just enough.
        capacity = std::max(capacity * 2, static_cast<size_t>(length) + 3);
    }
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    std::string_view text(buffer.get(), static_cast<size_t>(length) + 1);
    while (!text.empty()) {
        size_t take = utf8PrefixLength(text, logPieceSize);
        emit(text.substr(0, take));
        text.remove_prefix(take);
    }
}

} // namespace kestrel
