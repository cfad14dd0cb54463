/*
 * Decides where text can be split without cutting through a character as a reader sees it. Each
 * code point gets a break class from fixed ranges, sorted tables and HarfBuzz's general category,
 * and one forward pass compares each class with the one before it. Two values look further back:
 * whether an emoji run is open, and how many regional indicators stand in a row. Nothing is kept
 * between calls, so a text cut in the middle of a cluster gives other answers than the whole.
 */
#include "text/GraphemeClusters.h"

#include <algorithm>
#include <iterator>

#include <hb.h>

namespace kestrel {
namespace {

// The grapheme cluster break classes of Unicode's text segmentation.
enum class Break : unsigned char {
    // No class-specific rule: a boundary stands beside such a character unless its neighbour or an
    // emoji run removes it.
    other,
    cr,
    lf,
    control,
    extend,
    zwj,
    regionalIndicator,
    prepend,
    spacingMark,
    // L, V and T are separate jamo: leading consonant, vowel, trailing consonant. LV and LVT are
    // whole syllables without and with a trailing consonant.
    hangulL,
    hangulV,
    hangulT,
    hangulLV,
    hangulLVT,
};

struct Range {
    char32_t first, last;
};

// Finds the first range that does not end before c, so only its start is left to check. 0x0606
// skips {0x0600, 0x0605}, lands on {0x06DD, 0x06DD} and fails. The table must be sorted and free
// of overlaps.
bool inRanges(char32_t c, const Range* begin, const Range* end) {
    const Range* range = std::lower_bound(begin, end, c, [](const Range& r, char32_t value) { return r.last < value; });
    return range != end && c >= range->first;
}

// Characters that stay with the character after them. Sorted.
constexpr Range prependRanges[] = {
    {0x0600, 0x0605}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2},
    {0x0D4E, 0x0D4E}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x111C2, 0x111C3}, {0x1193F, 0x1193F},
    {0x11941, 0x11941}, {0x11A3A, 0x11A3A}, {0x11A84, 0x11A89}, {0x11D46, 0x11D46}, {0x11F02, 0x11F02},
};

// Spacing marks that extend their cluster as non-spacing ones do. Sorted.
constexpr Range extendingSpacingMarks[] = {
    {0x09BE, 0x09BE}, {0x09D7, 0x09D7}, {0x0B3E, 0x0B3E}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBE},
    {0x0BD7, 0x0BD7}, {0x0CC2, 0x0CC2}, {0x0CD5, 0x0CD6}, {0x0D3E, 0x0D3E}, {0x0D57, 0x0D57},
    {0x0DCF, 0x0DCF}, {0x0DDF, 0x0DDF}, {0x1B35, 0x1B35}, {0x302E, 0x302F}, {0x1133E, 0x1133E},
    {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD}, {0x115AF, 0x115AF}, {0x11930, 0x11930},
    {0x1D165, 0x1D165}, {0x1D16E, 0x1D172},
};

// Pictographs that a zero-width joiner joins into one emoji. Sorted.
constexpr Range pictographRanges[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x231A, 0x231B}, {0x2328, 0x2328},
    {0x2388, 0x2388}, {0x23CF, 0x23CF}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},
    {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF},
    {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1F1E5},
    {0x1F200, 0x1F3FA}, {0x1F400, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

// Kept apart from the break classes: a pictograph is usually of class other, and only the emoji
// joining rule asks for it.
bool isPictograph(char32_t c) { return inRanges(c, std::begin(pictographRanges), std::end(pictographRanges)); }

Break hangulBreak(char32_t c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Break::hangulL;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Break::hangulV;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Break::hangulT;
    // Syllables come in blocks of 28, the first of each without a trailing consonant: 0xAC00 gives
    // remainder 0 and is LV, 0xAC01 gives 1 and is LVT.
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Break::hangulLV : Break::hangulLVT;
    return Break::other;
}

// The fixed cases must come before the category lookup: joiners, tag characters and several
// prepended signs are format characters in Unicode, and the switch would make them control, which
// forces a boundary on both sides.
Break breakOf(char32_t c) {
    if (c == U'\r') return Break::cr;
    if (c == U'\n') return Break::lf;
    if (c == 0x200D) return Break::zwj;
    if (c == 0x200C) return Break::extend;
    if (c >= 0x1F1E6 && c <= 0x1F1FF) return Break::regionalIndicator;
    if (c >= 0x1F3FB && c <= 0x1F3FF) return Break::extend;  // skin tone modifiers
    if (c >= 0xE0020 && c <= 0xE007F) return Break::extend;  // tag characters
    if (c == 0xFF9E || c == 0xFF9F) return Break::extend;    // half-width kana voicing marks
    if (inRanges(c, std::begin(prependRanges), std::end(prependRanges))) return Break::prepend;
    const Break hangul = hangulBreak(c);
    if (hangul != Break::other) return hangul;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR: return Break::control;
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return Break::extend;
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        return inRanges(c, std::begin(extendingSpacingMarks), std::end(extendingSpacingMarks)) ? Break::extend
                                                                                                : Break::spacingMark;
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
        // Thai and Lao SARA AM combine with the consonant before them.
        return c == 0x0E33 || c == 0x0EB3 ? Break::spacingMark : Break::other;
    default: return Break::other;
    }
}

bool isControlLike(Break b) { return b == Break::cr || b == Break::lf || b == Break::control; }

} // namespace

void markGraphemeBoundaries(const char32_t* text, size_t length, std::vector<bool>& boundaries) {
    // The loop writes only entries 1 to length - 1, so both ends stay boundaries; an empty text
    // leaves a single true entry.
    boundaries.assign(length + 1, true);
    if (length == 0) return;
    Break previous = breakOf(text[0]);
    // An emoji followed by extenders (GB11), and regional indicators in a row before this character (GB12, GB13).
    bool pictographThenExtends = isPictograph(text[0]);
    // An odd count means the last indicator still lacks its partner. In a row of four the counts
    // before the second, third and fourth are 1, 2 and 3, so only the third starts a new flag.
    size_t indicatorsInARow = previous == Break::regionalIndicator ? 1 : 0;
    for (size_t i = 1; i < length; ++i) {
        const Break current = breakOf(text[i]);
        // The first rule that matches decides, so their order matters: CR LF must be tested before
        // the rule that splits around controls. With no match the boundary stays.
        bool boundary = true;
        if (previous == Break::cr && current == Break::lf) boundary = false;              // GB3
        else if (isControlLike(previous) || isControlLike(current)) boundary = true;       // GB4, GB5
        else if (previous == Break::hangulL &&
                 (current == Break::hangulL || current == Break::hangulV || current == Break::hangulLV ||
                  current == Break::hangulLVT))
            boundary = false;                                                              // GB6
        else if ((previous == Break::hangulLV || previous == Break::hangulV) &&
                 (current == Break::hangulV || current == Break::hangulT))
            boundary = false;                                                              // GB7
        else if ((previous == Break::hangulLVT || previous == Break::hangulT) && current == Break::hangulT)
            boundary = false;                                                              // GB8
        else if (current == Break::extend || current == Break::zwj || current == Break::spacingMark)
            boundary = false;                                                              // GB9, GB9a
        else if (previous == Break::prepend) boundary = false;                             // GB9b
        else if (previous == Break::zwj && pictographThenExtends && isPictograph(text[i]))
            boundary = false;                                                              // GB11
        else if (previous == Break::regionalIndicator && current == Break::regionalIndicator)
            boundary = indicatorsInARow % 2 == 0;                                          // GB12, GB13
        boundaries[i] = boundary;

        // Updated after the decision, which needs the state before text[i]. A joiner keeps the run
        // open only if a pictograph began it: in U+1F468 U+200D U+1F469 the last character joins,
        // while after a letter and a joiner it starts its own cluster.
        if (isPictograph(text[i])) pictographThenExtends = true;
        else if (current != Break::extend && !(current == Break::zwj && pictographThenExtends))
            pictographThenExtends = false;
        indicatorsInARow = current == Break::regionalIndicator ? indicatorsInARow + 1 : 0;
        previous = current;
    }
}

} // namespace kestrel
