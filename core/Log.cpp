#include "core/Log.h"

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
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sinkSlot()) {
        sinkSlot()(piece);
    } else {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fflush(stdout);
    }
}

// Length of the longest prefix of text, at most limit bytes, that does not cut a
// UTF-8 sequence. Bytes that are not valid UTF-8 lead bytes are cut anywhere.
size_t boundaryBefore(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the character.
    size_t back = 0;
    while (cut > 0 && back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
        ++back;
    }
    return cut == 0 ? limit : cut;
}

} // namespace

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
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
        va_copy(copy, args);
        // Leave room for the line break and the terminator.
        length = std::vsnprintf(buffer.get(), capacity - 2, format, copy);
        va_end(copy);
        if (length < 0) return;
        if (static_cast<size_t>(length) < capacity - 2) break;
        capacity = std::max(capacity * 2, static_cast<size_t>(length) + 3);
    }
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    std::string_view text(buffer.get(), static_cast<size_t>(length) + 1);
    while (!text.empty()) {
        size_t take = boundaryBefore(text, logPieceSize);
        emit(text.substr(0, take));
        text.remove_prefix(take);
    }
}

} // namespace kestrel
