#include <gtest/gtest.h>

#include "app/TextInputBuffer.h"

using namespace kestrel;

TEST(TextInputBuffer, TypesUtf8AndErasesWholeCharacters) {
    TextInputBuffer buffer;
    buffer.reset("", 0, false, false);
    for (char32_t c : {U'a', U'é', U'中', U'😀'}) EXPECT_TRUE(buffer.insertCharacter(c));
    EXPECT_EQ(buffer.text(), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_EQ(buffer.text(), "a\xC3\xA9\xE4\xB8\xAD");
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_EQ(buffer.text(), "a");
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_FALSE(buffer.eraseBackward());
}

TEST(TextInputBuffer, RefusesControlsAndInvalidCodePoints) {
    TextInputBuffer buffer;
    buffer.reset("x", 0, true, false);
    for (char32_t c : {U'\t', U'\r', char32_t(0x7F), char32_t(0xD800), char32_t(0x110000)})
        EXPECT_FALSE(buffer.insertCharacter(c)) << static_cast<uint32_t>(c);
    EXPECT_EQ(buffer.text(), "x");
}

TEST(TextInputBuffer, MaxLengthCountsUtf16Units) {
    struct Case { int32_t limit; std::u32string typed; std::string kept; };
    const Case cases[] = {
        {3, U"abcd", "abc"},
        {2, U"中文字", "\xE4\xB8\xAD\xE6\x96\x87"},
        {3, U"a😀😀", "a\xF0\x9F\x98\x80"},   // the second emoji needs two more units
        {1, U"😀a", "a"},
        {0, U"abcdef", "abcdef"},               // no limit
        {-1, U"ab", "ab"},
    };
    for (const Case& c : cases) {
        TextInputBuffer buffer;
        buffer.reset("", c.limit, false, false);
        for (char32_t character : c.typed) buffer.insertCharacter(character);
        EXPECT_EQ(buffer.text(), c.kept) << c.limit;
    }
}

TEST(TextInputBuffer, LineBreaksOnlyWhenMultiLine) {
    TextInputBuffer single, multi;
    single.reset("a", 0, false, false);
    multi.reset("a", 0, true, false);
    EXPECT_FALSE(single.insertLineBreak());
    EXPECT_TRUE(multi.insertLineBreak());
    EXPECT_EQ(single.text(), "a");
    EXPECT_EQ(multi.text(), "a\n");
}

TEST(TextInputBuffer, PasswordShowsOneMaskPerCharacter) {
    TextInputBuffer buffer;
    buffer.reset("p\xC3\xA9", 0, false, true);
    buffer.insertCharacter(U'中');
    EXPECT_EQ(buffer.displayedText(), "***");
    EXPECT_EQ(buffer.text(), "p\xC3\xA9\xE4\xB8\xAD");
    TextInputBuffer plain;
    plain.reset("ab", 0, false, false);
    EXPECT_EQ(plain.displayedText(), "ab");
}
