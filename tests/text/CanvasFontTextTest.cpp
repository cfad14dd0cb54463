// Reading canvas font texts and choosing the face a family names.
#include <gtest/gtest.h>

#include <ostream>

#include "text/CanvasFontText.h"

namespace {

// One font text with the bold flag, size and family expected from it. The rows below fill the
// members by position, so their order matters.
struct FontTextCase {
    const char* text;
    bool bold;
    float size;
    const char* family;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its font
// text instead of dumping the struct's bytes.
void PrintTo(const FontTextCase& c, std::ostream* out) { *out << c.text; }

class CanvasFontTextCases : public ::testing::TestWithParam<FontTextCase> {};

TEST_P(CanvasFontTextCases, ReadsBoldSizeAndFamily) {
    const FontTextCase& c = GetParam();
    const kestrel::CanvasFontText parsed = kestrel::parseCanvasFontText(c.text);
    EXPECT_EQ(parsed.bold, c.bold) << c.text;
    EXPECT_FLOAT_EQ(parsed.size, c.size) << c.text;
    EXPECT_EQ(parsed.family, c.family) << c.text;
}

// A text that does not fit as a whole is expected to give 30 and Arial, keeping none of its parts:
// the 12px before "trailing" is dropped too. Quotes stay in the family.
INSTANTIATE_TEST_SUITE_P(Texts, CanvasFontTextCases, ::testing::Values(
    FontTextCase{"bold 24px Verdana", true, 24.0f, "Verdana"},
    FontTextCase{"italic 12.5px \"My Font\"", false, 12.5f, "\"My Font\""},
    FontTextCase{"serif", false, 30.0f, "Arial"},
    FontTextCase{"10px sans-serif", false, 10.0f, "sans-serif"},
    FontTextCase{"normal 16px Title", false, 16.0f, "Title"},
    FontTextCase{"12px \"My Font\" trailing", false, 30.0f, "Arial"},
    FontTextCase{"px Arial", false, 30.0f, "Arial"}));

// The lower-case "title" can only come from the file's name, without folder and extension, since
// the family is "Title".
TEST(CanvasFaceChoice, RegisteredFamilyUsesItsFileName) {
    const kestrel::FontFamilyTable table{{"Title", "/games/fonts/title.ttf"}};
    const kestrel::CanvasFaceChoice choice = kestrel::chooseCanvasFace("Title", table);
    EXPECT_EQ(choice.faceName, "title");
    EXPECT_EQ(choice.registeredFile, "/games/fonts/title.ttf");
}

// The table's key has no quotes, so the quoted name must miss it and stay the face name unchanged.
TEST(CanvasFaceChoice, QuotedFamilyIsLookedUpWithItsQuotes) {
    const kestrel::FontFamilyTable table{{"My Font", "/f/my.ttf"}};
    const kestrel::CanvasFaceChoice choice = kestrel::chooseCanvasFace("\"My Font\"", table);
    EXPECT_EQ(choice.faceName, "\"My Font\"");
    EXPECT_TRUE(choice.registeredFile.empty());
}

TEST(CanvasFaceChoice, UnregisteredFamilyIsTheFaceNameAfterItsLastSlash) {
    const kestrel::FontFamilyTable none;
    EXPECT_EQ(kestrel::chooseCanvasFace("Verdana", none).faceName, "Verdana");
    EXPECT_EQ(kestrel::chooseCanvasFace("fonts/Title", none).faceName, "Title");
    EXPECT_EQ(kestrel::chooseCanvasFace("fonts/", none).faceName, "");
}

TEST(CanvasFaceChoice, LongFaceNamesAreCutOnACharacterBoundary) {
    const std::string thirty(30, 'a');
    // The two-byte character takes bytes 31 and 32: cutting at 31 would split it.
    const kestrel::FontFamilyTable table{{"Long", "/f/" + thirty + "\xC3\xA9" + "xyz.ttf"}};
    // The limit is 31 bytes: 30 letters plus half of the two-byte character would fill it, so the
    // whole character goes.
    EXPECT_EQ(kestrel::chooseCanvasFace("Long", table).faceName, thirty);
    const std::string forty(40, 'b');
    // With one-byte characters the cut falls at exactly 31.
    EXPECT_EQ(kestrel::chooseCanvasFace(forty, {}).faceName, std::string(31, 'b'));
}

} // namespace
