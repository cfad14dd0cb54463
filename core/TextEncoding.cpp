/*
 * Converts text between UTF-8, UTF-16 and UTF-32, and checks and counts UTF-8 sequences. Two
 * decoding templates, fromUtf8 and fromUtf16, read one code point at a time and pass it to a
 * writer for the target form; the UTF-32 sources have loops of their own. The units functions work
 * on caller-supplied buffers and move the caller's source and target pointers to show how far they
 * got, and convertUtfString wraps them for whole strings, all or nothing. A separate lenient path,
 * appendUtf8CodePoints, never fails but puts FFFD in place of what it cannot decode; the
 * wide-string helpers build on it.
 */
#include "core/TextEncoding.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace kestrel {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t maxCodePoint = 0x10FFFF;
constexpr char32_t highSurrogateFirst = 0xD800;
constexpr char32_t highSurrogateLast = 0xDBFF;
constexpr char32_t lowSurrogateFirst = 0xDC00;
constexpr char32_t lowSurrogateLast = 0xDFFF;

bool isHighSurrogate(char32_t c) { return c >= highSurrogateFirst && c <= highSurrogateLast; }
bool isLowSurrogate(char32_t c) { return c >= lowSurrogateFirst && c <= lowSurrogateLast; }
// One range is enough, because the low surrogates start right after the high ones end.
bool isSurrogate(char32_t c) { return c >= highSurrogateFirst && c <= lowSurrogateLast; }

// Encodes one code point of at most 10FFFF; false when it does not fit.
bool writeUtf8(char32_t ch, uint8_t*& target, uint8_t* targetEnd) {
    // The length follows from the value, and the bytes are then filled from last to first, six
    // bits each: 20AC takes three bytes, giving AC, then 82, and the remaining 2 goes into the
    // lead byte, E2.
    const int length = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    // Checked before anything is written, so a full buffer never ends in half a sequence.
    if (targetEnd - target < length) return false;
    for (int i = length - 1; i > 0; --i) {
        target[i] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
        ch >>= 6;
    }
    target[0] = static_cast<uint8_t>(utf8FirstByteMarks[length] | ch);
    target += length;
    return true;
}

// Writes one unit, or a surrogate pair above FFFF; false when it does not fit.
bool writeUtf16(char32_t ch, char16_t*& target, char16_t* targetEnd) {
    if (ch <= 0xFFFF) {
        if (target >= targetEnd) return false;
        *target++ = static_cast<char16_t>(ch);
        return true;
    }
    // Both halves must fit, or neither is written.
    if (targetEnd - target < 2) return false;
    // Leaves 20 bits, ten for each half: 1F600 becomes F600, whose upper bits 3D give D83D and
    // whose lower bits 200 give DE00.
    ch -= 0x10000;
    *target++ = static_cast<char16_t>((ch >> 10) + highSurrogateFirst);
    *target++ = static_cast<char16_t>((ch & 0x3FF) + lowSurrogateFirst);
    return true;
}

bool writeUtf32(char32_t ch, char32_t*& target, char32_t* targetEnd) {
    if (target >= targetEnd) return false;
    *target++ = ch;
    return true;
}

// Decodes UTF-8 and hands each code point to write. Legal sequences never
// decode to surrogates or values above 10FFFF, so no range check follows.
template <typename Unit, typename Write>
UnitConversionResult fromUtf8(const uint8_t*& source, const uint8_t* sourceEnd, Unit*& target, Unit* targetEnd,
                              Write write) {
    while (source < sourceEnd) {
        const int trailing = utf8TrailingBytes[*source];
        // trailing + 1 bytes are needed. This comes before the legality check, which would
        // otherwise read past the end of the input.
        if (trailing >= sourceEnd - source) return UNITS_SOURCE_EXHAUSTED;
        if (!isLegalUtf8(source, trailing + 1)) return UNITS_SOURCE_ILLEGAL;
        char32_t ch = 0;
        // The marker bits of every byte are summed in as well and taken off in one step below: C3
        // A9 adds up to 3169, of which 3080 is markers, leaving E9.
        for (int i = 0; i <= trailing; ++i) ch = (ch << 6) + source[i];
        ch -= utf8Offsets[trailing];
        if (!write(ch, target, targetEnd)) return UNITS_TARGET_EXHAUSTED;
        // Moves on only after a successful write, so on any failure source still points at the
        // start of the sequence that was not converted.
        source += trailing + 1;
    }
    return UNITS_OK;
}

// Decodes UTF-16 (pairs joined, lone surrogates stopped or passed through by
// mode) and hands each value to write.
template <typename Unit, typename Write>
UnitConversionResult fromUtf16(const char16_t*& source, const char16_t* sourceEnd, Unit*& target,
                               Unit* targetEnd, UnitConversionMode mode, Write write) {
    while (source < sourceEnd) {
        // Kept so that each failure can put source back on the first unit of the character, even
        // after a whole pair has been read.
        const char16_t* start = source;
        char32_t ch = *source++;
        if (isHighSurrogate(ch)) {
            // A high surrogate at the very end counts as incomplete rather than illegal, in either
            // mode, since its partner may come with the next buffer.
            if (source >= sourceEnd) {
                source = start;
                return UNITS_SOURCE_EXHAUSTED;
            }
            if (isLowSurrogate(*source)) {
                // Each half carries ten bits: D83D DE00 gives 3D shifted to F400, plus 200, plus
                // 10000, which is 1F600.
                ch = ((ch - highSurrogateFirst) << 10) + (*source - lowSurrogateFirst) + 0x10000;
                ++source;
            } else if (mode == UNITS_STRICT) {
                source = start;
                return UNITS_SOURCE_ILLEGAL;
            }
        } else if (isLowSurrogate(ch) && mode == UNITS_STRICT) {
            source = start;
            return UNITS_SOURCE_ILLEGAL;
        }
        // Outside strict mode ch can be a lone surrogate here, and it is passed to the writer
        // unchanged.
        if (!write(ch, target, targetEnd)) {
            source = start;
            return UNITS_TARGET_EXHAUSTED;
        }
    }
    return UNITS_OK;
}

// One body for every whole-string conversion: an output area of four bytes per
// input unit, the strict converter over all of it, and the output replaced only
// on success.
template <typename From, typename To, typename Converter>
bool convertUtfString(const std::basic_string<From>& input, std::basic_string<To>& output, Converter convert) {
    if (input.empty()) {
        output.clear();
        return true;
    }
    // Large enough for each pairing: a UTF-8 byte yields at most one unit of the other forms, a
    // UTF-16 unit at most three bytes, and a UTF-32 unit at most four bytes or two UTF-16 units.
    // The area therefore cannot run out.
    std::basic_string<To> working(input.size() * 4 / sizeof(To), To(0));
    using SourceUnit = std::conditional_t<std::is_same_v<From, char>, uint8_t, From>;
    using TargetUnit = std::conditional_t<std::is_same_v<To, char>, uint8_t, To>;
    const auto* source = reinterpret_cast<const SourceUnit*>(input.data());
    auto* targetStart = reinterpret_cast<TargetUnit*>(&working[0]);
    TargetUnit* target = targetStart;
    // Any result but UNITS_OK counts as failure, and output then keeps its old content.
    if (convert(source, source + input.size(), target, targetStart + working.size(), UNITS_STRICT) != UNITS_OK) {
        return false;
    }
    // Cuts the area down to what was written, since convert has moved target to the end of the
    // result.
    working.resize(static_cast<size_t>(target - targetStart));
    output = std::move(working);
    return true;
}

} // namespace

// The mode parameter is unnamed because it has no effect: illegal UTF-8 stops the conversion in
// both modes.
UnitConversionResult unitsUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd, UnitConversionMode) {
    return fromUtf8(source, sourceEnd, target, targetEnd, writeUtf16);
}

UnitConversionResult unitsUtf8ToUtf32(const uint8_t*& source, const uint8_t* sourceEnd, char32_t*& target,
                                      char32_t* targetEnd, UnitConversionMode) {
    return fromUtf8(source, sourceEnd, target, targetEnd, writeUtf32);
}

// Outside strict mode a lone surrogate is encoded like any other value: D800 becomes ED A0 80,
// which isLegalUtf8 rejects.
UnitConversionResult unitsUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& target,
                                      uint8_t* targetEnd, UnitConversionMode mode) {
    return fromUtf16(source, sourceEnd, target, targetEnd, mode, writeUtf8);
}

UnitConversionResult unitsUtf16ToUtf32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                                       char32_t* targetEnd, UnitConversionMode mode) {
    return fromUtf16(source, sourceEnd, target, targetEnd, mode, writeUtf32);
}

UnitConversionResult unitsUtf32ToUtf8(const char32_t*& source, const char32_t* sourceEnd, uint8_t*& target,
                                      uint8_t* targetEnd, UnitConversionMode mode) {
    UnitConversionResult result = UNITS_OK;
    for (; source < sourceEnd; ++source) {
        char32_t ch = *source;
        // Returns with source on the offending unit. Outside strict mode the surrogate is encoded
        // as three bytes.
        if (isSurrogate(ch) && mode == UNITS_STRICT) return UNITS_SOURCE_ILLEGAL;
        // Such a value is written as FFFD and the loop goes on, in both modes. The result still
        // ends as UNITS_SOURCE_ILLEGAL, unless a later return replaces it.
        if (ch > maxCodePoint) {
            ch = replacementCharacter;
            result = UNITS_SOURCE_ILLEGAL;
        }
        if (!writeUtf8(ch, target, targetEnd)) return UNITS_TARGET_EXHAUSTED;
    }
    return result;
}

UnitConversionResult unitsUtf32ToUtf16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                                       char16_t* targetEnd, UnitConversionMode mode) {
    UnitConversionResult result = UNITS_OK;
    for (; source < sourceEnd; ++source) {
        char32_t ch = *source;
        if (isSurrogate(ch)) {
            if (mode == UNITS_STRICT) return UNITS_SOURCE_ILLEGAL;
            ch = replacementCharacter;
        } else if (ch > maxCodePoint) {
            // In strict mode the value is left out and the rest is still converted, with the
            // failure reported at the end. A surrogate, by contrast, stops the conversion at once.
            if (mode == UNITS_STRICT) {
                result = UNITS_SOURCE_ILLEGAL;
                continue;
            }
            ch = replacementCharacter;
        }
        if (!writeUtf16(ch, target, targetEnd)) return UNITS_TARGET_EXHAUSTED;
    }
    return result;
}

// Goes by the lead byte alone and says nothing about whether the bytes after it are legal or even
// present.
int utf8SequenceLength(uint8_t lead) { return utf8TrailingBytes[lead] + 1; }

// The caller passes the length that the lead byte announces and makes sure that many bytes can be
// read. The narrower limits on the second byte keep each code point to a single spelling: E0 80 AF
// is refused because its value, 2F, fits in one byte.
bool isLegalUtf8(const uint8_t* bytes, int length) {
    if (length < 1 || length > 4) return false;
    const auto isContinuation = [](uint8_t b) { return b >= 0x80 && b <= 0xBF; };
    if (length == 4 && !isContinuation(bytes[3])) return false;
    if (length >= 3 && !isContinuation(bytes[2])) return false;
    const uint8_t lead = bytes[0];
    if (length >= 2) {
        const uint8_t second = bytes[1];
        if (!isContinuation(second)) return false;
        if (lead == 0xE0 && second < 0xA0) return false;  // overlong
        if (lead == 0xED && second > 0x9F) return false;  // surrogate
        if (lead == 0xF0 && second < 0x90) return false;  // overlong
        if (lead == 0xF4 && second > 0x8F) return false;  // above 10FFFF
    }
    // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and leads above
    // F4 would pass 10FFFF.
    return !(lead >= 0x80 && lead <= 0xC1) && lead <= 0xF4;
}

bool isLegalUtf8Sequence(const uint8_t* start, const uint8_t* end) {
    if (start >= end) return false;
    const int length = utf8SequenceLength(*start);
    // The length is compared with the space left first, so a sequence cut off at the end is
    // refused without reading beyond it.
    return length <= end - start && isLegalUtf8(start, length);
}

// On failure cursor rests on the first illegal sequence, and on success it has reached end. Empty
// text is legal.
bool isLegalUtf8Text(const uint8_t*& cursor, const uint8_t* end) {
    while (cursor < end) {
        if (!isLegalUtf8Sequence(cursor, end)) return false;
        cursor += utf8SequenceLength(*cursor);
    }
    return true;
}

size_t utf8CharacterCount(const char* text) {
    if (text == nullptr) return 0;
    const auto* cursor = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = cursor + std::strlen(text);
    size_t count = 0;
    for (; cursor < end; cursor += utf8SequenceLength(*cursor), ++count) {
        // One illegal sequence anywhere makes the whole count 0, so 0 can mean null, empty or
        // malformed text.
        if (!isLegalUtf8Sequence(cursor, end)) return 0;
    }
    return count;
}

// Counting stops at the first NUL, even if the string holds more after it.
size_t countUtf8Characters(const std::string& text) { return utf8CharacterCount(text.c_str()); }

bool convertUtf8ToUtf16(const std::string& input, std::u16string& output) {
    return convertUtfString(input, output, unitsUtf8ToUtf16);
}

bool convertUtf8ToUtf32(const std::string& input, std::u32string& output) {
    return convertUtfString(input, output, unitsUtf8ToUtf32);
}

bool convertUtf16ToUtf8(const std::u16string& input, std::string& output) {
    return convertUtfString(input, output, unitsUtf16ToUtf8);
}

bool convertUtf16ToUtf32(const std::u16string& input, std::u32string& output) {
    return convertUtfString(input, output, unitsUtf16ToUtf32);
}

// A value above 10FFFF makes this return false, although the converter itself writes FFFD for it
// and carries on.
bool convertUtf32ToUtf8(const std::u32string& input, std::string& output) {
    return convertUtfString(input, output, unitsUtf32ToUtf8);
}

bool convertUtf32ToUtf16(const std::u32string& input, std::u16string& output) {
    return convertUtfString(input, output, unitsUtf32ToUtf16);
}

// Adds to output without clearing it. Each pass consumes at least one byte, so the loop ends on
// any input.
void appendUtf8CodePoints(const char* begin, const char* end, std::u32string& output) {
    const auto* cursor = reinterpret_cast<const uint8_t*>(begin);
    const auto* last = reinterpret_cast<const uint8_t*>(end);
    const auto isTrailing = [](uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; };
    while (cursor < last) {
        const uint8_t lead = *cursor;
        if (lead < 0x80) {
            output.push_back(char32_t(lead));
            ++cursor;
            continue;
        }
        // The length the lead byte announces and the range its second byte must
        // lie in, which rules out overlong forms, surrogates and values above 10FFFF.
        int length = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (length == 0) {  // a stray continuation byte or a lead no sequence has
            output.push_back(replacementCharacter);
            ++cursor;
            continue;
        }
        const ptrdiff_t available = last - cursor;
        // A surrogate encoded in three bytes, such as ED A0 80, becomes one FFFD. Without this
        // case the second byte would fail the narrowed range and each of the three bytes would
        // yield its own.
        if (lead == 0xED && available >= 3 && isTrailing(cursor[1], 0xA0, 0xBF) && isTrailing(cursor[2], 0x80, 0xBF)) {
            output.push_back(replacementCharacter);  // one surrogate
            cursor += 3;
            continue;
        }
        // The longest well-formed start of the sequence; a whole one is a character.
        int taken = 1;
        // Stops at the first byte that does not fit and leaves it for the next pass: E2 82 41
        // takes two bytes for one FFFD, and 41 is then read as a character of its own.
        while (taken < length && taken < available &&
               isTrailing(cursor[taken], taken == 1 ? low : 0x80, taken == 1 ? high : 0xBF)) {
            ++taken;
        }
        if (taken == length) {
            // The mask keeps the value bits of the lead byte: 1F for two bytes, 0F for three, 07
            // for four. E2 82 AC starts with 2, grows to 82 and ends as 20AC.
            char32_t character = lead & (0x7F >> length);
            for (int i = 1; i < length; ++i) character = (character << 6) | (cursor[i] & 0x3F);
            output.push_back(character);
        } else {
            output.push_back(replacementCharacter);
        }
        cursor += taken;
    }
}

std::wstring utf8ToWide(const std::string& text) {
    std::u32string codePoints;
    // The length comes from strlen, so text after an embedded NUL is left out, as in wideToUtf8.
    appendUtf8CodePoints(text.c_str(), text.c_str() + std::strlen(text.c_str()), codePoints);
    return std::wstring(codePoints.begin(), codePoints.end());
}

std::string wideToUtf8(const std::wstring& text) {
    std::u32string codePoints;
    codePoints.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'\0') break;
        const auto ch = static_cast<char32_t>(c);
        // The strict conversion below would fail on these values, so they are replaced beforehand.
        // A negative wchar_t turns into a huge value in the cast and is caught here too.
        codePoints.push_back(isSurrogate(ch) || ch > maxCodePoint ? replacementCharacter : ch);
    }
    std::string utf8;
    convertUtf32ToUtf8(codePoints, utf8);  // cannot fail: every value is a legal code point
    return utf8;
}

// The result is still UTF-8: the text goes to wide characters and back, which cuts it at the first
// NUL and turns malformed parts into FFFD.
std::string utf8ToAnsi(const std::string& text) { return wideToUtf8(utf8ToWide(text)); }

} // namespace kestrel
