#pragma once
// Where text may be split between user-perceived characters: the boundaries
// of Unicode's extended grapheme clusters, as the platform's text fields put
// their caret. A letter keeps its marks, a Hangul syllable its jamo, an emoji
// its modifiers and joined emoji, a flag its two regional indicators; an
// Indic consonant keeps its vowel signs and virama, while the consonant after
// a virama starts a cluster of its own.
#include <cstddef>
#include <vector>

namespace kestrel {

// Marks in `boundaries` (resized to length + 1) where a cluster may begin:
// `boundaries[i]` tells whether a caret may stand before text[i]; the start
// and the end of the text always are boundaries.
void markGraphemeBoundaries(const char32_t* text, size_t length, std::vector<bool>& boundaries);

} // namespace kestrel
