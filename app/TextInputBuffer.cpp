#include "app/TextInputBuffer.h"

namespace kestrel {
namespace {

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// UTF-16 units of the UTF-8 text: four-byte sequences count two.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char byte : text) {
        if (isContinuationByte(byte)) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

std::string utf8OfCodePoint(char32_t c) {
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return {};
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

void TextInputBuffer::reset(const std::string& text, int32_t limit, bool multiple, bool masked) {
    content = text;
    maxLength = limit;
    multiLine = multiple;
    password = masked;
}

bool TextInputBuffer::fits(char32_t character) const {
    if (maxLength <= 0) return true;
    return utf16Length(content) + (character >= 0x10000 ? 2 : 1) <= static_cast<size_t>(maxLength);
}

bool TextInputBuffer::insertCharacter(char32_t character) {
    if (character < 0x20 || character == 0x7F) return false;
    const std::string bytes = utf8OfCodePoint(character);
    if (bytes.empty() || !fits(character)) return false;
    content += bytes;
    return true;
}

bool TextInputBuffer::insertLineBreak() {
    if (!multiLine || !fits(U'\n')) return false;
    content += '\n';
    return true;
}

bool TextInputBuffer::eraseLastCharacter() {
    if (content.empty()) return false;
    size_t end = content.size() - 1;
    while (end > 0 && isContinuationByte(static_cast<unsigned char>(content[end]))) --end;
    content.erase(end);
    return true;
}

std::string TextInputBuffer::displayedText() const {
    if (!password) return content;
    std::string masked;
    for (unsigned char byte : content)
        if (!isContinuationByte(byte)) masked += byte == '\n' ? '\n' : '*';
    return masked;
}

} // namespace kestrel
