/*
 * Formats a log line of whatever length and passes it, one caller at a time, to the installed sink
 * or to standard error.
 */
#include "audio/AudioLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace kestrel {
namespace {

std::mutex sinkMutex;
AudioLogSink& sinkSlot() {
    static AudioLogSink sink;
    return sink;
}

} // namespace

void setAudioLogSink(AudioLogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkSlot() = std::move(sink);
}

void audioLog(const char* format, ...) {
    if (format == nullptr) return;
    std::string line(16384, '\0');
    // The buffer doubles until the text and its terminator fit: 20000 characters fail at 16384 and
    // fit at 32768.
    for (;;) {
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(line.data(), line.size(), format, args);
        va_end(args);
        if (length < 0) return;
        if (static_cast<size_t>(length) < line.size()) {
            line.resize(static_cast<size_t>(length));
            break;
        }
        line.resize(line.size() * 2);
    }
    line += '\n';
    // Held while the sink runs, so a sink must not call audioLog or setAudioLogSink itself.
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sinkSlot()) {
        sinkSlot()(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

} // namespace kestrel
