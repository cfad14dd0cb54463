#pragma once
// Character utilities for text layout over UTF-16 units and UTF-8 bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

bool isCjkCharacter(char16_t ch);
bool isUnicodeWhitespace(char16_t ch);
// Removes the run of white space at the end, if there is one.
void trimTrailingSpaces16(std::vector<char16_t>& text);
// Index of the last element that differs from ch; -1 when there is none.
std::ptrdiff_t lastIndexNotOf16(const std::vector<char16_t>& text, char16_t ch);
std::vector<char16_t> utf16ToChar16Vector(const std::u16string& text);
// Appends the legal UTF-8 characters of input to output, skipping bad bytes.
void utf8LooseCopy(const std::string& input, std::string& output);
// Length of the longest prefix of text, at most limit bytes, that does not cut a
// UTF-8 character (a run of continuation bytes longer than a character is cut anywhere).
size_t utf8PrefixLength(std::string_view text, size_t limit);

} // namespace kestrel
