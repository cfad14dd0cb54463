/*
 * Runs markCaretPositions over short UTF-32 texts and compares two of its results with tables:
 * where a caret may stand, and whether BackSpace at the end of the text takes a single character.
 * Each case starts from a fresh CaretPositions, and a mismatch prints the case's name while the
 * loop goes on. Places count char32_t units, so they run from 0 to the text's length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/CaretPositions.h"

using namespace kestrel;

namespace {

// Turns flags into indices, so that a failure prints places: true, false, false, true, true gives
// 0, 3, 4.
std::vector<size_t> allowedPlaces(const CaretPositions& positions) {
    std::vector<size_t> places;
    for (size_t i = 0; i < positions.allowed.size(); ++i)
        if (positions.allowed[i]) places.push_back(i);
    return places;
}

} // namespace

TEST(CaretPositions, StandBetweenGraphemeClusters) {
    struct Case { const char* name; std::u32string text; std::vector<size_t> places; };
    // Five regional indicators pair from the left, 0 to 2 and 2 to 4, and the fifth stands alone.
    // An accent after a control character has nothing to join, so place 2 is allowed there.
    const Case cases[] = {
        {"Latin", U"abc", {0, 1, 2, 3}},
        {"a letter keeps its accents", U"e\u0301\u0323a", {0, 3, 4}},
        {"carriage return and line feed", U"a\r\nb", {0, 1, 3, 4}},
        {"conjoining jamo make one syllable", U"\u1100\u1161\u11A8\uAC00\u11A8", {0, 3, 5}},
        {"an emoji keeps its skin tone", U"\U0001F44D\U0001F3FDx", {0, 2, 3}},
        {"emoji joined by a zero-width joiner", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", {0, 5}},
        {"a joiner joins no letters", U"a\u200Db", {0, 2, 3}},
        {"flags are pairs of regional indicators", U"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE", {0, 2, 4, 5}},
        {"Devanagari vowel signs and viramas stay", U"\u0939\u093F\u0928\u094D\u0926\u0940", {0, 2, 4, 6}},
        {"a joiner after a virama joins the conjunct", U"\u0915\u094D\u200D\u0937", {0, 4}},
        {"a prepended sign stays with what follows", U"\u0600" U"12", {0, 2, 3}},
        {"Hebrew points stay with their letter", U"\u05E9\u05C1\u05BC\u05DC", {0, 3, 4}},
        {"control characters stand alone", U"a\u0001\u0301", {0, 1, 2, 3}},
        {"empty", U"", {0}},
    };
    for (const Case& c : cases) {
        CaretPositions positions;
        markCaretPositions(c.text.data(), c.text.size(), positions);
        EXPECT_EQ(allowedPlaces(positions), c.places) << c.name;
    }
}

TEST(CaretPositions, BackSpaceTakesWholeClustersOfSomeScriptsOnly) {
    // For the end of each text: whether BackSpace there takes only the last
    // character of the cluster before it.
    struct Case { const char* name; std::u32string text; bool lastCharacterOnly; };
    // Alef with madda gives false composed or apart, but qa differs: ka and nukta apart give true,
    // so just the nukta goes.
    const Case cases[] = {
        {"Latin with an accent", U"e\u0301", false},
        {"Greek", U"\u03B1\u0301", false},
        {"Cyrillic", U"\u0439", false},
        {"Hangul syllable", U"\uD55C", false},
        {"kana", U"\u304B\u3099", false},
        {"emoji with skin tone", U"\U0001F44D\U0001F3FD", false},
        {"Devanagari vowel sign", U"\u0926\u0940", true},
        {"Hebrew points", U"\u05E9\u05C1\u05BC", true},
        {"Han", U"\u4E2D", true},
        {"Arabic letter", U"\u0628", true},
        {"Arabic alef with madda, composed", U"\u0622", false},
        {"Arabic alef and madda apart", U"\u0627\u0653", false},
        {"Devanagari qa, composed", U"\u0958", false},
        {"Devanagari ka and nukta apart", U"\u0915\u093C", true},
    };
    for (const Case& c : cases) {
        CaretPositions positions;
        markCaretPositions(c.text.data(), c.text.size(), positions);
        // The last entry belongs to the caret after the whole text.
        EXPECT_EQ(positions.backSpaceTakesCharacter.back(), c.lastCharacterOnly) << c.name;
    }
}
