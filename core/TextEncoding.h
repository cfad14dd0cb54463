#pragma once
// Conversions between UTF-8, UTF-16 and UTF-32, and the UTF-8 validity rules.
// Text is UTF-8 in std::string; UTF-16 is std::u16string, UTF-32 std::u32string.
// Every converter stops at the end of its output area: nothing is written past it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

enum UnitConversionResult {
    UNITS_OK = 0,
    UNITS_SOURCE_EXHAUSTED = 1,  // the input ends inside a character
    UNITS_TARGET_EXHAUSTED = 2,  // the output area is full
    UNITS_SOURCE_ILLEGAL = 3,    // an illegal sequence or code point
};

enum UnitConversionMode {
    UNITS_STRICT = 0,   // stop at surrogates that do not form a pair
    UNITS_LENIENT = 1,  // pass or replace them and go on
};

namespace detail {
constexpr std::array<uint8_t, 256> makeUtf8TrailingBytes() {
    std::array<uint8_t, 256> table{};
    for (int lead = 0; lead < 256; ++lead) {
        table[lead] = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    }
    return table;
}
} // namespace detail

// Bytes that follow a lead byte.
inline constexpr std::array<uint8_t, 256> utf8TrailingBytes = detail::makeUtf8TrailingBytes();
// Subtracted from an accumulated sequence, indexed by its trailing-byte count.
inline constexpr uint32_t utf8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                            0x03C82080, 0xFA082080, 0x82082080};
// Lead-byte marks indexed by the sequence length.
inline constexpr uint8_t utf8FirstByteMarks[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Unit converters: both cursors advance past each converted character and stop
// at the start of the character that ended the conversion.
UnitConversionResult unitsUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd, UnitConversionMode mode);
UnitConversionResult unitsUtf8ToUtf32(const uint8_t*& source, const uint8_t* sourceEnd, char32_t*& target,
                                      char32_t* targetEnd, UnitConversionMode mode);
UnitConversionResult unitsUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& target,
                                      uint8_t* targetEnd, UnitConversionMode mode);
UnitConversionResult unitsUtf16ToUtf32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                                       char32_t* targetEnd, UnitConversionMode mode);
UnitConversionResult unitsUtf32ToUtf8(const char32_t*& source, const char32_t* sourceEnd, uint8_t*& target,
                                      uint8_t* targetEnd, UnitConversionMode mode);
UnitConversionResult unitsUtf32ToUtf16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                                       char16_t* targetEnd, UnitConversionMode mode);

// 1 to 6: the length a lead byte announces.
int utf8SequenceLength(uint8_t lead);
// One sequence of 1 to 4 bytes: no overlong forms, surrogates or values above 10FFFF.
bool isLegalUtf8(const uint8_t* bytes, int length);
// The sequence at start, which must lie wholly before end.
bool isLegalUtf8Sequence(const uint8_t* start, const uint8_t* end);
// Whether the whole range is legal; cursor stops at the first bad sequence.
bool isLegalUtf8Text(const uint8_t*& cursor, const uint8_t* end);
// Characters before the NUL, or 0 for a text with a bad or cut-short sequence.
size_t utf8CharacterCount(const char* text);
size_t countUtf8Characters(const std::string& text);

// Whole-string conversions in strict mode: false, output untouched, on any
// illegal or cut-short input.
bool convertUtf8ToUtf16(const std::string& input, std::u16string& output);
bool convertUtf8ToUtf32(const std::string& input, std::u32string& output);
bool convertUtf16ToUtf8(const std::u16string& input, std::string& output);
bool convertUtf16ToUtf32(const std::u16string& input, std::u32string& output);
bool convertUtf32ToUtf8(const std::u32string& input, std::string& output);
bool convertUtf32ToUtf16(const std::u32string& input, std::u16string& output);

// Appends the code points of the UTF-8 bytes, never giving up: each broken
// sequence (a stray or cut-short one, an overlong form, a value above 10FFFF)
// becomes one U+FFFD and decoding goes on after it. A surrogate's three-byte
// form, which is how the script engine writes a lone surrogate, is one broken
// character. The one decoder of text that is drawn or measured.
void appendUtf8CodePoints(const char* begin, const char* end, std::u32string& output);

// Platform text forms: wide strings hold UTF-32 and the ANSI code page is
// UTF-8. Text ends at its first NUL; bad input becomes U+FFFD.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
std::string utf8ToAnsi(const std::string& text);

} // namespace kestrel
