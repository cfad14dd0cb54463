/*
 * Formats a message in full, however long, and hands it to the installed handler or to standard
 * error.
 */
#include "dragonbones-runtime/core/RuntimeLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dragonBones {

namespace {
LogHandler& handlerSlot() {
    static LogHandler handler;
    return handler;
}
} // namespace

void setLogHandler(LogHandler handler) { handlerSlot() = std::move(handler); }

void logMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps
    // the original. The buffer's extra byte takes the terminating zero, which append leaves out.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text = "[DragonBones] ";
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.append(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    if (handlerSlot()) {
        handlerSlot()(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

} // namespace dragonBones
