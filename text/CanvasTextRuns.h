#pragma once
// Splits a line of canvas text into the runs a shaper takes, as the platform's
// text drawing does: each run is one face, one script and one direction, and
// the runs come in the visual order of the Unicode bidirectional algorithm
// (FriBidi), the paragraph left to right unless asked otherwise. Text that needs none of this (most
// Latin, CJK and Hangul syllables) is told apart cheaply, so it can skip it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

struct TextRun {
    uint32_t start = 0;   // first code point of the run in the line
    uint32_t length = 0;  // code points
    uint32_t script = 0;  // ISO 15924 tag, as HarfBuzz names scripts
    uint8_t level = 0;    // bidirectional embedding level: odd is right to left
    uint16_t face = 0;    // the face that draws it
};

// Whether a character needs of shaping no more than kerning and ligatures
// with its neighbours: no joining, reordering, marks or right-to-left direction.
bool drawsWithoutShaping(char32_t character);

// Whether the first character of the text with a strong direction runs right
// to left: how a text field that follows its text picks its paragraph's direction.
bool startsRightToLeft(const char32_t* text, size_t length);

// The runs of the line in visual order, left to right. `faces` gives the face
// of every code point. `runs` is the caller's; the splitter's own vectors are
// reused between calls. The paragraph runs left to right, or with
// `rightToLeft` right to left.
class TextRunSplitter {
public:
    void split(const char32_t* text, size_t length, const uint16_t* faces, std::vector<TextRun>& runs,
               bool rightToLeft = false);

private:
    std::vector<uint32_t> types;
    std::vector<uint32_t> brackets;
    std::vector<uint8_t> levels;
    std::vector<uint32_t> scripts;
};

} // namespace kestrel
