/*
 * Gathers the pieces handed to the log sink in one string under a mutex. Readers copy that string
 * under the same mutex and search the copy, so a logging thread waits only while it is copied.
 */
#pragma once
// The native log (kestrel::writeLog) while the object lives, line by line; any
// thread may log.
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"

namespace kestrel::test {

class NativeLogRecorder {
public:
    NativeLogRecorder() {
        setLogSink([this](std::string_view piece) {
            std::lock_guard<std::mutex> lock(mutex);
            collected.append(piece);
        });
    }
    ~NativeLogRecorder() { setLogSink(nullptr); }

    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex);
        return collected;
    }
    // A line counts once its newline has come: "a\nb" gives only "a", and "b" stays out until the
    // rest arrives. Empty lines are kept as empty strings.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        const std::string all = text();
        size_t start = 0;
        for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
            result.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
    bool hasLine(const std::string& line) const {
        for (const std::string& each : lines()) {
            if (each == line) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        collected.clear();
    }

private:
    mutable std::mutex mutex;
    std::string collected;
};

} // namespace kestrel::test
