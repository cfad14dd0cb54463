/*
 * Finds where a caret may stand in a text and, for each place, whether BackSpace there removes a
 * single character or the whole cluster before it. A first pass walks the text once, turning each
 * character into a break class, a Hangul letter kind and a pictograph flag, and decides from these
 * and a little carried state whether the place before it is a boundary. A second pass cuts the
 * text into runs of one script and lets the Arabic and Indic rules overwrite some of those
 * answers, so it has to come after the first. Both passes write into the caller's two vectors,
 * where index i means the place before character i and the last index means the end of the text.
 */
#include "text/CaretPositions.h"

#include <hb.h>

#include "text/CodePointRanges.h"

namespace kestrel {
namespace {

// The grapheme cluster break classes of Unicode's text segmentation.
enum class Break : unsigned char { other, control, extend, zwj, regionalIndicator, prepend, spacingMark, hangul };

// Pictographs: what a zero-width joiner joins into one emoji. Sorted.
constexpr CodePointRange pictographs[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

bool isPictograph(char32_t c) { return inCodePointRanges(c, pictographs); }

// Letters that stay with the letter after them.
bool isPrepended(char32_t c) {
    // breakOf asks this for other letters and for unassigned characters; the prepended format
    // characters, such as U+0600, are listed in breakOf itself.
    return c == 0x0D4E || c == 0x111C2 || c == 0x111C3 || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46 || c == 0x11F02;
}

// Spacing marks that extend their cluster as non-spacing ones do.
bool extendsAsMark(char32_t c) {
    return c == 0x09BE || c == 0x09D7 || c == 0x0B3E || c == 0x0B57 || c == 0x0BBE || c == 0x0BD7 || c == 0x0CC2 ||
           c == 0x0CD5 || c == 0x0CD6 || c == 0x0D3E || c == 0x0D57 || c == 0x0DCF || c == 0x0DDF || c == 0x1D165 ||
           (c >= 0x1D16E && c <= 0x1D172);
}

// Conjoining jamo and precomposed syllables: the letters of Hangul syllables.
enum class Jamo : unsigned char { none, leading, vowel, trailing, lv, lvt };

Jamo jamoOf(char32_t c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Jamo::leading;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Jamo::vowel;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Jamo::trailing;
    // Precomposed syllables come in groups of 28, one without a trailing consonant followed by 27
    // with one. U+AC00 has offset 0 and U+AC1C offset 28, so both are lv and can still take a
    // vowel or a trailing jamo; U+AC01 has offset 1 and is lvt, which takes only a trailing one.
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Jamo::lv : Jamo::lvt;
    return Jamo::none;
}

// Whether a jamo continues the syllable of the one before it.
bool continuesSyllable(Jamo previous, Jamo current) {
    // A leading jamo accepts another leading one, a vowel or a precomposed syllable, but not a
    // bare trailing jamo. With none before, nothing continues, so a syllable starts afresh after
    // any other character.
    switch (previous) {
    case Jamo::leading: return current != Jamo::none && current != Jamo::trailing;
    case Jamo::vowel:
    case Jamo::lv: return current == Jamo::vowel || current == Jamo::trailing;
    case Jamo::trailing:
    case Jamo::lvt: return current == Jamo::trailing;
    default: return false;
    }
}

hb_unicode_general_category_t categoryOf(char32_t c) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
}

// Decides what may become the base in markCaretPositions. It is narrower than Break::extend: skin
// tones and joiners extend a cluster but are no marks, so they do replace the base.
bool isMark(char32_t c) {
    const hb_unicode_general_category_t category = categoryOf(c);
    return category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
}

Break breakOf(char32_t c) {
    // The general category picks the class, and single code points are singled out only where
    // their category is too coarse. Hangul letters come out as other here, because jamoOf and
    // continuesSyllable decide about them.
    switch (categoryOf(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
        // Format characters are control unless listed, and a control breaks on both sides. The two
        // joiners must therefore be caught first, or they would split the very clusters they hold
        // together.
        if (c == 0x200C) return Break::extend;
        if (c == 0x200D) return Break::zwj;
        if ((c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x08E2 || c == 0x110BD ||
            c == 0x110CD)
            return Break::prepend;
        if (c >= 0xE0020 && c <= 0xE00FF) return Break::extend;  // tags
        return Break::control;
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE: return Break::control;
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
        // Unassigned characters that are ignored by default.
        if ((c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF)) return Break::control;
        // The same test as for assigned letters, so a prepended letter keeps its class even when
        // HarfBuzz's Unicode tables do not know it yet.
        return isPrepended(c) ? Break::prepend : Break::other;
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER: return isPrepended(c) ? Break::prepend : Break::other;
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
        return c == 0xFF9E || c == 0xFF9F ? Break::extend : Break::other;  // half-width kana voicing marks
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        return c >= 0x0900 && extendsAsMark(c) ? Break::extend : Break::spacingMark;
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK: return Break::extend;
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL:
        return c >= 0x1F1E6 && c <= 0x1F1FF ? Break::regionalIndicator : Break::other;
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_SYMBOL:
        return c >= 0x1F3FB && c <= 0x1F3FF ? Break::extend : Break::other;  // skin tones
    default: return Break::other;
    }
}

// Scripts whose clusters BackSpace takes whole.
bool backSpaceTakesCluster(char32_t base) {
    // Skin tones and regional indicators need their own ranges: they are not in the pictograph
    // table, yet each can be the last character of an emoji that is no mark, and so the base.
    return (base >= 0x0020 && base <= 0x02AF) || (base >= 0x1E00 && base <= 0x1EFF) ||  // Latin
           (base >= 0x0400 && base <= 0x052F) ||                                        // Cyrillic
           (base >= 0x0370 && base <= 0x03FF) || (base >= 0x1F00 && base <= 0x1FFF) ||  // Greek
           (base >= 0x3040 && base <= 0x30FF) ||                                        // kana
           (base >= 0xAC00 && base <= 0xD7A3) ||                                        // Hangul syllables
           isPictograph(base) || (base >= 0x1F1E6 && base <= 0x1F1FF) || (base >= 0x1F3FB && base <= 0x1F3FF);
}

bool isIndicScript(hb_script_t script) {
    switch (script) {
    case HB_SCRIPT_DEVANAGARI:
    case HB_SCRIPT_BENGALI:
    case HB_SCRIPT_GURMUKHI:
    case HB_SCRIPT_GUJARATI:
    case HB_SCRIPT_ORIYA:
    case HB_SCRIPT_TAMIL:
    case HB_SCRIPT_TELUGU:
    case HB_SCRIPT_KANNADA:
    case HB_SCRIPT_MALAYALAM:
    case HB_SCRIPT_SINHALA: return true;
    default: return false;
    }
}

// Indic letters composed of a letter and a nukta, and vowel signs of two
// parts: BackSpace takes them whole.
bool isComposedIndicLetter(char32_t c) {
    return (c >= 0x09DC && c <= 0x09DF) || (c >= 0x0958 && c <= 0x095F) || c == 0x0931 || c == 0x0CC7 ||
           c == 0x0CC8 || c == 0x0CCA || c == 0x0CCB || c == 0x0BCA || c == 0x0BCB || c == 0x0BCC || c == 0x0C47 ||
           c == 0x0C48 || c == 0x0B48 || c == 0x0B4B || c == 0x0B4C || (c >= 0x0A59 && c <= 0x0A5C) || c == 0x0A5E ||
           c == 0x0A33 || c == 0x0A36 || c == 0x09CB || c == 0x09CC || (c >= 0x0D4A && c <= 0x0D4C);
}

bool isVirama(char32_t c) {
    return c == 0x094D || c == 0x09CD || c == 0x0A4D || c == 0x0ACD || c == 0x0B4D || c == 0x0BCD || c == 0x0C4D ||
           c == 0x0CCD || c == 0x0D4D;
}

// Indic text: a joiner joins what is around it into one cluster, and a
// composed letter is taken whole by BackSpace. Sinhala joins conjuncts of
// al-lakuna and a zero-width joiner only.
void tailorIndic(const char32_t* text, size_t start, size_t end, bool sinhala, CaretPositions& positions) {
    // Writes reach index i + 1 or i + 2 only when the character before that place lies in the run,
    // so none goes past the end of vectors of length + 1. In `next`, `afterNext` and `previous`, 0
    // stands for no character in this run.
    std::vector<bool>& allowed = positions.allowed;
    char32_t previous = 0;
    bool conjunct = false;
    for (size_t i = start; i < end; ++i) {
        const char32_t c = text[i];
        const char32_t next = i + 1 < end ? text[i + 1] : 0;
        const char32_t afterNext = i + 2 < end ? text[i + 2] : 0;
        if (isComposedIndicLetter(c)) positions.backSpaceTakesCharacter[i + 1] = false;
        if (sinhala) {
            // Keeps a conjunct together: for U+0D9A U+0DCA U+200D U+0DBB, places 1 and 2 are
            // closed here at the al-lakuna, and place 3 by the next branch when the consonant
            // U+0DBB arrives. Without the joiner, `conjunct` stays false and the last branch
            // leaves the place after the al-lakuna open.
            if ((c == 0x0DCA && next == 0x200D) || (c == 0x200D && next == 0x0DCA)) {
                allowed[i] = allowed[i + 1] = false;
                conjunct = true;
            } else if (conjunct && (previous == 0x200D || previous == 0x0DCA) && c >= 0x0D9A && c <= 0x0DC6) {
                allowed[i] = false;
                conjunct = false;
            } else if (!conjunct && previous == 0x0DCA && c != 0x200D) {
                allowed[i] = true;
            }
        } else if (previous != 0 && (c == 0x200D || c == 0x200C)) {
            allowed[i] = false;
            // The place after the joiner is closed too, which the general rules leave open before
            // a letter: in U+0915 U+094D U+200D U+0937 this closes place 3. If a virama follows
            // the joiner, the letter after the virama joins as well, so place i + 2 is closed.
            if (next != 0) {
                allowed[i + 1] = false;
                if (afterNext != 0 && isVirama(next)) allowed[i + 2] = false;
            }
        }
        previous = c;
    }
}

// Arabic letters composed with a hamza or madda: BackSpace takes them whole.
void tailorArabic(const char32_t* text, size_t start, size_t end, CaretPositions& positions) {
    char32_t previous = 0;
    for (size_t i = start; i < end; ++i) {
        const char32_t c = text[i];
        // Covers the precomposed letters and the same letters spelled as a base and a mark. For
        // U+0627 U+0653 the first pass set the flag at place 2, since the Arabic base is not in
        // backSpaceTakesCluster; clearing it makes BackSpace remove both.
        if ((c >= 0x0622 && c <= 0x0626) || (previous == 0x0627 && c >= 0x0653 && c <= 0x0655) ||
            (c == 0x0654 && (previous == 0x0648 || previous == 0x064A)))
            positions.backSpaceTakesCharacter[i + 1] = false;
        previous = c;
    }
}

bool isResolvedScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

} // namespace

// Resizes both vectors to length + 1 and overwrites what they held. An empty text gets one allowed
// place.
void markCaretPositions(const char32_t* text, size_t length, CaretPositions& positions) {
    std::vector<bool>& allowed = positions.allowed;
    std::vector<bool>& character = positions.backSpaceTakesCharacter;
    allowed.assign(length + 1, true);
    character.assign(length + 1, false);
    if (length == 0) return;

    Break previous = Break::control;  // nothing joins the first character to what is before it
    Jamo previousJamo = Jamo::none;
    char32_t previousCharacter = 0;
    char32_t base = 0;  // the last character before the place that is no mark
    bool pictographBefore = false;
    bool oddIndicator = false;
    for (size_t i = 0; i <= length; ++i) {
        // The end counts as a paragraph separator after the text.
        const char32_t c = i < length ? text[i] : 0x2029;
        const Break current = breakOf(c);
        const Jamo jamo = jamoOf(c);
        const bool pictograph = isPictograph(c);
        // Stays true through a pictograph, any extending characters and one joiner, and through
        // the pictograph after that joiner. It must be updated before the boundary is decided: at
        // the second pictograph it then still speaks of the first. A letter and a joiner before a
        // pictograph leave it false, so they do not join.
        if (pictographBefore) {
            pictographBefore = current == Break::extend || (isPictograph(previousCharacter) && current == Break::zwj) ||
                               (previous == Break::extend && current == Break::zwj) ||
                               (previous == Break::zwj && pictograph);
        }
        bool boundary = true;
        // The first rule that matches decides. Carriage return and line feed must come first,
        // since both are control and the next rule would part them.
        if (c == U'\n' && previousCharacter == U'\r') boundary = false;
        else if (previous == Break::control || current == Break::control) boundary = true;
        else if (jamo != Jamo::none && continuesSyllable(previousJamo, jamo)) boundary = false;
        else if (current == Break::extend || current == Break::zwj || current == Break::spacingMark) boundary = false;
        else if (previous == Break::prepend) boundary = false;
        else if (pictograph) boundary = !(previous == Break::zwj && pictographBefore);
        else if (previous == Break::regionalIndicator && current == Break::regionalIndicator) boundary = !oddIndicator;
        // Place 0 and the end keep the true they were assigned.
        if (i > 0 && i < length) allowed[i] = boundary;
        // For "e" and U+0301 the base is still "e" at place 2, a Latin letter, so the flag is
        // false and BackSpace takes both. For a Hebrew letter with a point the flag is true and
        // only the point goes. Places inside a cluster keep false.
        if (boundary && i > 0) character[i] = !backSpaceTakesCluster(base);

        if (pictograph) pictographBefore = true;
        // Pairs regional indicators into flags by counting from the start of their row. With four
        // in a row the flag goes true, false, true, false, so places 1 and 3 are closed and place
        // 2 is open.
        oddIndicator = current == Break::regionalIndicator && !(previous == Break::regionalIndicator && oddIndicator);
        previous = current;
        previousJamo = jamo;
        previousCharacter = c;
        // Updated last, so that at place i the base comes from the characters before it.
        if (i < length && !isMark(c)) base = c;
    }

    // What Arabic and Indic text change, in runs of one script (a character
    // common to scripts, or a mark, belongs to the run around it).
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t runScript = HB_SCRIPT_COMMON;
    size_t runStart = 0;
    // Reads `runScript` and `runStart` as they are at the call, so it must run before either moves
    // on to the next run.
    auto tailor = [&](size_t end) {
        if (runScript == HB_SCRIPT_ARABIC) tailorArabic(text, runStart, end, positions);
        else if (isIndicScript(runScript)) tailorIndic(text, runStart, end, runScript == HB_SCRIPT_SINHALA, positions);
    };
    for (size_t i = 0; i < length; ++i) {
        const hb_script_t script = hb_unicode_script(unicode, text[i]);
        if (!isResolvedScript(script) || script == runScript) continue;
        // The first resolved script only names the run and leaves `runStart` at 0, so digits or
        // spaces before it belong to it. Later unresolved characters stay with the run before
        // them.
        if (isResolvedScript(runScript)) {
            tailor(i);
            runStart = i;
        }
        runScript = script;
    }
    // The last run has no following script to close it. With no resolved script in the text this
    // does nothing.
    tailor(length);
    // The Sinhala rule can close place 0 when the text begins with an al-lakuna and a joiner; a
    // caret must still be able to stand at both ends.
    allowed.front() = allowed.back() = true;
}

} // namespace kestrel
