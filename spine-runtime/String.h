#pragma once
// The runtime's text value. Unlike std::string it tells "no text at all" (a name
// that was never given, an absent event string) apart from the empty text, which
// the script bindings hand to script as null and "" respectively.
#include <cstddef>
#include <string>
#include <string_view>

namespace spine {

class String {
public:
    String() = default;
    String(const char* text) : hasText(text != nullptr), text(text != nullptr ? text : "") {}
    String(const char* bytes, size_t length) : hasText(bytes != nullptr), text(bytes != nullptr ? std::string(bytes, length) : std::string()) {}
    String(const std::string& value) : hasText(true), text(value) {}
    String(std::string&& value) : hasText(true), text(std::move(value)) {}

    // The zero-terminated text, or null when the string holds no text.
    const char* buffer() const { return hasText ? text.c_str() : nullptr; }
    size_t length() const { return text.size(); }
    bool isEmpty() const { return text.empty(); }
    bool isNull() const { return !hasText; }
    const std::string& str() const { return text; }
    std::string_view view() const { return text; }

    // Gives no text (null) for a null pointer.
    String& operator=(const char* value) {
        hasText = value != nullptr;
        text = value != nullptr ? value : "";
        return *this;
    }
    String& operator=(const std::string& value) {
        hasText = true;
        text = value;
        return *this;
    }
    void clear() {
        hasText = false;
        text.clear();
    }

    // Compares the texts; a string without text equals only another one without text.
    friend bool operator==(const String& a, const String& b) { return a.hasText == b.hasText && a.text == b.text; }
    friend bool operator!=(const String& a, const String& b) { return !(a == b); }
    friend bool operator==(const String& a, const char* b) { return b == nullptr ? !a.hasText : (a.hasText && a.text == b); }
    friend bool operator!=(const String& a, const char* b) { return !(a == b); }

private:
    bool hasText = false;
    std::string text;
};

} // namespace spine
