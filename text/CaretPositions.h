#pragma once
// Where a caret may stand in a line of text, and what BackSpace takes there,
// as the platform's text layout tells its text fields. A caret stands between
// grapheme clusters (Unicode's extended ones): a letter keeps its marks, a
// Hangul syllable its jamo, an emoji its modifiers and the emoji joined to
// it, a flag its two regional indicators, an Indic consonant its vowel signs
// and virama, while the consonant after a virama starts a cluster of its own
// (but not after a joiner). BackSpace takes a whole cluster of Latin, Greek,
// Cyrillic, kana, Hangul syllables and emoji, and of the composed letters of
// Arabic and the Indic scripts; of any other it takes the last character.
#include <cstddef>
#include <vector>

namespace kestrel {

struct CaretPositions {
    // For each place 0 to the text's length: a caret may stand there (the
    // start and the end always are such places).
    std::vector<bool> allowed;
    // For each place a caret may stand: BackSpace there takes only the last
    // character of the cluster before it (in its decomposed form), not the
    // whole cluster.
    std::vector<bool> backSpaceTakesCharacter;
};

void markCaretPositions(const char32_t* text, size_t length, CaretPositions& positions);

} // namespace kestrel
