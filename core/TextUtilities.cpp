/*
 * Classifies UTF-16 units by tables of inclusive ranges, and trims, searches, copies and cuts text
 * without decoding it. The white-space trim relies on the range tables, while the loose copy takes
 * its legality check and sequence length from the text encoding functions. No state is kept
 * between calls.
 */
#include "core/TextUtilities.h"

#include "core/TextEncoding.h"

namespace kestrel {

namespace {

struct UnitRange {
    char16_t first;
    char16_t last;
};

template <size_t N>
bool inAnyRange(char16_t ch, const UnitRange (&ranges)[N]) {
    for (const UnitRange& range : ranges) {
        if (ch >= range.first && ch <= range.last) return true;
    }
    return false;
}

// Units are judged one at a time, so an ideograph stored as a surrogate pair matches no range.
// U+3000 is in this table and in the white-space one.
constexpr UnitRange cjkRanges[] = {
    {0x4E00, 0x9FBF}, {0x2E80, 0x2FDF}, {0x2FF0, 0x30FF}, {0x3100, 0x31BF},
    {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0x31C0, 0x4DFF},
};

constexpr UnitRange whitespaceRanges[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

} // namespace

bool isCjkCharacter(char16_t ch) { return inAnyRange(ch, cjkRanges); }

bool isUnicodeWhitespace(char16_t ch) { return inAnyRange(ch, whitespaceRanges); }

void trimTrailingSpaces16(std::vector<char16_t>& text) {
    while (!text.empty() && isUnicodeWhitespace(text.back())) text.pop_back();
}

std::ptrdiff_t lastIndexNotOf16(const std::vector<char16_t>& text, char16_t ch) {
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(text.size()) - 1; i >= 0; --i) {
        if (text[static_cast<size_t>(i)] != ch) return i;
    }
    return -1;
}

std::vector<char16_t> utf16ToChar16Vector(const std::u16string& text) {
    return std::vector<char16_t>(text.begin(), text.end());
}

void utf8LooseCopy(const std::string& input, std::string& output) {
    const auto* cursor = reinterpret_cast<const uint8_t*>(input.data());
    const uint8_t* end = cursor + input.size();
    while (cursor < end) {
        if (isLegalUtf8Sequence(cursor, end)) {
            const int length = utf8SequenceLength(*cursor);
            output.append(reinterpret_cast<const char*>(cursor), static_cast<size_t>(length));
            cursor += length;
        } else {
            // Skipping a single byte, not the length the lead announces, keeps a good character
            // that follows a cut-short one.
            ++cursor;
        }
    }
}

size_t utf8PrefixLength(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    // text[cut] is the first byte left out; a continuation byte there means a character would be
    // split. For 61 E2 82 AC and limit 3, cut goes from 3 to 1.
    for (size_t back = 0; cut > 0 && back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
        --cut;
    }
    return cut == 0 ? limit : cut;
}

} // namespace kestrel
