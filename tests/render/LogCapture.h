#pragma once
// Captures the engine log while it lives, so tests can look for the lines a
// refusal or warning must write.
#include "core/Log.h"

#include <string>
#include <string_view>

class LogCapture {
public:
    LogCapture() {
        kestrel::setLogSink([this](std::string_view piece) { text_.append(piece); });
    }
    ~LogCapture() { kestrel::setLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& text() const { return text_; }
    bool contains(std::string_view line) const { return text_.find(line) != std::string::npos; }
    int count(std::string_view line) const {
        int n = 0;
        for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + line.size())) ++n;
        return n;
    }
    void clear() { text_.clear(); }

private:
    std::string text_;
};
