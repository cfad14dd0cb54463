/*
 * Lays out a text, changes it in the same TextInputLayout, and compares the result with a new
 * layout given only the final text. Line widths, glyph counts and caret places are gathered into
 * one value for each layout, so a line carried over wrongly shows up as a difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TextInputLayout.h"

namespace {

using kestrel::TextInputLayout;

// Every line's width, glyph count and caret places.
struct Placed {
    std::vector<int32_t> widths;
    std::vector<size_t> glyphs;
    std::vector<int32_t> carets;
    bool operator==(const Placed& other) const {
        return widths == other.widths && glyphs == other.glyphs && carets == other.carets;
    }
};

Placed placesOf(const TextInputLayout& layout, const std::u32string& text) {
    Placed placed;
    for (const TextInputLayout::Line& line : layout.lines()) {
        placed.widths.push_back(line.width);
        placed.glyphs.push_back(line.glyphs.glyphs.size());
    }
    // The place after the last character counts too, so there is one more caret place than there
    // are characters.
    for (size_t position = 0; position <= text.size(); ++position) placed.carets.push_back(layout.caretLeft(position));
    return placed;
}

// A line the edit left as it was is taken over from the layout before, the
// same text twice included; each must stand as a layout made afresh does.
TEST(TextInputLayout, AnEditLeavesTheOtherLinesAsTheyWouldBeLaidOutAfresh) {
    struct Case {
        const char* name;
        std::u32string before, after;
        bool multiLine;
    };
    const Case cases[] = {
        {"a line typed into", U"first line", U"first lines", false},
        {"one of three lines edited", U"same\nsame\nother", U"same\nsame\nothers", true},
        {"a line doubled", U"same\nother", U"same\nsame\nother", true},
        {"the doubled line edited", U"same\nsame", U"same\nsamer", true},
        {"lines swapped", U"first\n\u05e9\u05dc\u05d5\u05dd", U"\u05e9\u05dc\u05d5\u05dd\nfirst", true},
        {"a line removed", U"one\ntwo\ntwo\nthree", U"one\ntwo\nthree", true},
    };
    for (const Case& c : cases) {
        TextInputLayout edited;
        edited.setArea(400, 200);
        edited.setText(c.before, c.multiLine);
        // This second call on the same object is what is being tested; the area stays equal to the
        // fresh layout's, so only reuse could make the two differ.
        edited.setText(c.after, c.multiLine);
        TextInputLayout fresh;
        fresh.setArea(400, 200);
        fresh.setText(c.after, c.multiLine);
        ASSERT_NE(fresh.font(), nullptr) << "no font for the box: run tools/setup.sh";
        const Placed expected = placesOf(fresh, c.after);
        EXPECT_TRUE(placesOf(edited, c.after) == expected) << c.name;
        // No line in the cases is empty, so each must have glyphs; otherwise two layouts that both
        // placed nothing would compare as equal.
        for (size_t line = 0; line < expected.glyphs.size(); ++line)
            EXPECT_GT(expected.glyphs[line], 0u) << c.name << ", line " << line;
    }
}

} // namespace
