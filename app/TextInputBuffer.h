#pragma once
// The text of the input box while it is edited: UTF-8, with a length limit
// counted in UTF-16 units as script strings count them.
#include <cstdint>
#include <string>

namespace kestrel {

class TextInputBuffer {
public:
    // Starts over with `text`; a limit of 0 or less means no limit.
    void reset(const std::string& text, int32_t maxLength, bool multiLine, bool password);
    // Each returns true when the text changed.
    bool insertCharacter(char32_t character);
    bool insertLineBreak();
    bool eraseLastCharacter();

    const std::string& text() const { return content; }
    // What the box shows: the text, or one '*' per character for a password.
    std::string displayedText() const;
    bool isMultiLine() const { return multiLine; }
    bool isPassword() const { return password; }

private:
    bool fits(char32_t character) const;

    std::string content;
    int32_t maxLength = 0;
    bool multiLine = false;
    bool password = false;
};

// The UTF-8 bytes of one code point; empty for surrogates and values above U+10FFFF.
std::string utf8OfCodePoint(char32_t character);

} // namespace kestrel
