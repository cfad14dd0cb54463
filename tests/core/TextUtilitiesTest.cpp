// Character utilities: CJK and white-space tests, trimming, searching, the
// loose copy, the per-character view and formatString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FormatString.h"
#include "core/TextUtilities.h"
#include "core/Utf8CharVector.h"

namespace {

using namespace kestrel;

// Most cases sit on the edge of a range, so a bound that is off by one fails here: 0x9FBF is the
// last unit accepted in its block and 0x9FC0 the first refused. 0x2FE0 to 0x2FEF is a gap between
// two accepted ranges.
TEST(CharacterClasses, CjkRangesAndGaps) {
    const struct {
        char16_t ch;
        bool cjk;
    } cases[] = {
        {0x4E00, true},  {0x9FBF, true},  {0x9FC0, false}, {0x2E80, true},  {0x2FDF, true},
        {0x2FE0, false}, {0x2FEF, false}, {0x2FF0, true},  {0x30FF, true},  {0x3100, true},
        {0x31C0, true},  {0x4DFF, true},  {0xAC00, true},  {0xD7AF, true},  {0xD7B0, false},
        {0xF900, true},  {0xFAFF, true},  {0xFE30, true},  {0xFE4F, true},  {0xFE50, false},
        {u'A', false},   {0x00E9, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isCjkCharacter(c.ch), c.cjk) << std::hex << int(c.ch);
}

TEST(CharacterClasses, UnicodeWhitespace) {
    const char16_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char16_t ch : spaces) EXPECT_TRUE(isUnicodeWhitespace(ch)) << std::hex << int(ch);
    // Near misses: 0x200B follows the accepted 0x200A, 0x2027 comes just before 0x2028, and 0x3001
    // just after 0x3000.
    const char16_t others[] = {0x08, 0x0E, u'A', 0x200B, 0x2027, 0x3001, 0xFEFF};
    for (const char16_t ch : others) EXPECT_FALSE(isUnicodeWhitespace(ch)) << std::hex << int(ch);
}

TEST(Utf16Vectors, TrimSearchAndCopy) {
    const struct {
        std::vector<char16_t> input;
        std::vector<char16_t> trimmed;
    } trims[] = {
        {{u'A', u' ', 0x3000}, {u'A'}},
        {{u' ', u'\t', 0x3000}, {}},
        {{u' ', u'A'}, {u' ', u'A'}},
        {{}, {}},
    };
    for (const auto& t : trims) {
        // The trim works in place, so it gets a copy of the const table row. Only the end is cut:
        // a leading space stays, and a text of nothing but spaces becomes empty.
        std::vector<char16_t> text = t.input;
        trimTrailingSpaces16(text);
        EXPECT_EQ(text, t.trimmed);
    }
    // The result is the index of the last unit that differs from the given one, here the b at 1.
    // With no such unit, as in an empty vector, it is -1.
    EXPECT_EQ(lastIndexNotOf16({u'a', u'b', u'x', u'x'}, u'x'), 1);
    EXPECT_EQ(lastIndexNotOf16({u'x', u'x'}, u'x'), -1);
    EXPECT_EQ(lastIndexNotOf16({}, u'x'), -1);
    EXPECT_EQ(lastIndexNotOf16({u'a'}, u'x'), 0);
    // A surrogate pair stays two separate units.
    EXPECT_EQ(utf16ToChar16Vector(u"a\xD83D\xDE00"), (std::vector<char16_t>{u'a', 0xD83D, 0xDE00}));
}

TEST(Utf8LooseCopy, KeepsLegalCharactersAndSkipsBadBytes) {
    // A cut sequence loses just its own bytes: E2 82 at the end goes whole, while E2 before "ab"
    // goes alone and both letters stay. Literals are split after some hex escapes because a
    // following b would be read as another hex digit.
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"all legal", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
        {"truncated end", "ab\xE2\x82", "ab"},
        {"bad byte in the middle", "a\xFF" "b", "ab"},
        {"overlong", "a\xC0\x80z", "az"},
        {"cut lead followed by ascii", "\xE2" "ab", "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker already in the output shows that the copy appends and does not overwrite.
        std::string out = ">";
        utf8LooseCopy(c.input, out);
        EXPECT_EQ(out, ">" + c.expected);
    }
}

TEST(Utf8CharVectorOps, SplitsJoinsErasesAndInserts) {
    // Six bytes make three characters, of one, two and three bytes; indexes count characters.
    Utf8CharVector chars("a\xC3\xA9\xE2\x82\xAC");
    ASSERT_EQ(chars.count(), 3u);
    EXPECT_EQ(chars.characters()[1], "\xC3\xA9");
    EXPECT_EQ(chars.joined(), "a\xC3\xA9\xE2\x82\xAC");

    // Erasing needs an index below the count, whereas inserting also accepts the count itself.
    EXPECT_FALSE(chars.eraseAt(3));
    EXPECT_TRUE(chars.eraseAt(0));
    EXPECT_EQ(chars.joined(), "\xC3\xA9\xE2\x82\xAC");

    EXPECT_TRUE(chars.insertTextAt(chars.count(), "z"));  // index count appends
    EXPECT_EQ(chars.joined(), "\xC3\xA9\xE2\x82\xAC" "z");
    EXPECT_FALSE(chars.insertTextAt(chars.count() + 1, "q"));
    EXPECT_EQ(chars.count(), 3u);
    EXPECT_TRUE(chars.insertAt(1, Utf8CharVector("xy")));
    EXPECT_EQ(chars.joined(), "\xC3\xA9xy\xE2\x82\xAC" "z");

    chars.replaceAll("a\xFF");  // not legal UTF-8: stays empty
    EXPECT_EQ(chars.count(), 0u);
    // The explicit length keeps the NUL and "cd" in the argument.
    chars.replaceAll(std::string("ab\0cd", 5));  // ends at the NUL
    EXPECT_EQ(chars.joined(), "ab");
    chars.replaceAll("");
    EXPECT_EQ(chars.count(), 0u);
    EXPECT_EQ(Utf8CharVector().count(), 0u);
}

TEST(FormatStringOps, FormatsAndCutsAtTheLimit) {
    EXPECT_EQ(formatString("%s-%d-%.2f", "x", 42, 1.5), "x-42-1.50");
    EXPECT_EQ(formatString("plain"), "plain");
    // The padding puts the 7 last, far beyond the limit, so only spaces survive the cut.
    const std::string big = formatString("%200000d", 7);
    EXPECT_EQ(big.size(), formatStringLimit - 1);
    EXPECT_EQ(big, std::string(formatStringLimit - 1, ' '));
    // The longest text that comes back whole; one character more loses its last.
    const std::string exact(formatStringLimit - 1, 'a');
    EXPECT_EQ(formatString("%s", exact.c_str()), exact);
    const std::string over(formatStringLimit, 'b');
    EXPECT_EQ(formatString("%s", over.c_str()), over.substr(0, formatStringLimit - 1));
    EXPECT_EQ(formatString("a%cb", '\0'), "a");  // the result ends at the first NUL
}

} // namespace
