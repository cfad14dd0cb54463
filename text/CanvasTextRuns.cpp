#include "text/CanvasTextRuns.h"

#include <algorithm>

#include <fribidi.h>
#include <hb.h>

#include "text/CodePointRanges.h"

namespace kestrel {
namespace {

// Blocks whose characters are each one glyph, left to right, with nothing to
// join, reorder or place over a neighbour: Latin (but the soft hyphen, which
// shaping hides), Greek, Cyrillic without its combining marks, punctuation
// and symbols without the invisible and direction controls, CJK ideographs,
// kana, compatibility jamo and Hangul syllables, full-width forms. Sorted.
constexpr CodePointRange unshapedRanges[] = {
    {0x20, 0xAC},       {0xAE, 0x2FF},      {0x370, 0x482},     {0x48A, 0x52F},     {0x1E00, 0x1FFF},
    {0x2000, 0x200B},   {0x2010, 0x2027},   {0x202F, 0x205F},   {0x2070, 0x20CF},   {0x2100, 0x2BFF},
    {0x3000, 0x3029},   {0x3030, 0x303F},   {0x3041, 0x3096},   {0x309B, 0x30FF},   {0x3105, 0x312F},
    {0x3131, 0x318E},   {0x31F0, 0x31FF},   {0x3200, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFF01, 0xFFEF},   {0xFFFD, 0xFFFD},   {0x20000, 0x3134F},
};

bool isResolvedScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

} // namespace

bool drawsWithoutShaping(char32_t character) {
    if (character < 0x7F) return character >= 0x20;
    return inCodePointRanges(character, unshapedRanges);
}

bool startsRightToLeft(const char32_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(text[i]));
        if (FRIBIDI_IS_LETTER(type) && FRIBIDI_IS_STRONG(type)) return FRIBIDI_IS_RTL(type);
    }
    return false;
}

void TextRunSplitter::split(const char32_t* text, size_t length, const uint16_t* faces, std::vector<TextRun>& runs,
                            bool rightToLeft) {
    runs.clear();
    if (length == 0) return;
    const auto count = FriBidiStrIndex(std::min<size_t>(length, size_t(INT32_MAX)));
    length = size_t(count);

    // Embedding levels, only where something is right to left or explicit.
    types.resize(length);
    levels.assign(length, 0);
    fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(text), count, types.data());
    const uint8_t paragraphLevel = rightToLeft ? 1 : 0;
    const bool bidirectional = rightToLeft || std::any_of(types.begin(), types.end(), [](FriBidiCharType type) {
        return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type);
    });
    if (bidirectional) {
        brackets.resize(length);
        fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(text), count, types.data(), brackets.data());
        FriBidiParType direction = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        static_assert(sizeof(FriBidiLevel) == sizeof(uint8_t), "levels are kept as bytes");
        auto* bidiLevels = reinterpret_cast<FriBidiLevel*>(levels.data());
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, bidiLevels) == 0) {
            levels.assign(length, paragraphLevel);
        }
        // Trailing white space takes the paragraph's level (rule L1).
        for (size_t i = length; i > 0; --i) {
            const FriBidiCharType type = types[i - 1];
            if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
            levels[i - 1] = paragraphLevel;
        }
    }

    // Scripts: a character common to scripts, or a mark, takes its neighbour's.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    scripts.resize(length);
    hb_script_t current = HB_SCRIPT_COMMON;
    for (size_t i = 0; i < length; ++i) {
        const hb_script_t script = hb_unicode_script(unicode, text[i]);
        if (isResolvedScript(script)) current = script;
        scripts[i] = current;
    }
    // What came before the first resolved script takes that script.
    const auto firstResolved = std::find_if(scripts.begin(), scripts.end(),
                                            [](uint32_t script) { return isResolvedScript(hb_script_t(script)); });
    if (firstResolved != scripts.end()) std::fill(scripts.begin(), firstResolved, *firstResolved);

    for (size_t i = 0; i < length;) {
        TextRun run;
        run.start = uint32_t(i);
        run.script = scripts[i];
        run.level = levels[i];
        run.face = faces[i];
        size_t end = i + 1;
        while (end < length && scripts[end] == run.script && levels[end] == run.level && faces[end] == run.face) ++end;
        run.length = uint32_t(end - i);
        runs.push_back(run);
        i = end;
    }

    // Visual order (rule L2): from the highest level down to the lowest odd
    // one, every sequence of runs at that level or above is reversed.
    if (!bidirectional) return;
    uint8_t highest = 0, lowestOdd = 255;
    for (const TextRun& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int level = highest; level >= int(lowestOdd) && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < runs.size() && runs[end].level >= level) ++end;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
}

} // namespace kestrel
