/*
 * Drives a TextInputBuffer without any window: text is put in by reset, typing or pasting, the
 * caret is moved, and the text, caret and selection are read back. Positions count characters
 * (code points), text() gives UTF-8, and the length limit counts UTF-16 units, so the cases mix
 * characters whose three sizes differ. The second argument of the move methods says whether the
 * selection is extended or dropped, and edits then act on that selection first. Editing calls
 * return whether they changed anything.
 */
#include <gtest/gtest.h>

#include "app/TextInputBuffer.h"

using namespace kestrel;

TEST(TextInputBuffer, TypesUtf8AndErasesWholeCharacters) {
    TextInputBuffer buffer;
    buffer.reset("", 0, false, false);
    for (char32_t c : {U'a', U'é', U'中', U'😀'}) EXPECT_TRUE(buffer.insertCharacter(c));
    // The four characters take one, two, three and four bytes in UTF-8, so an erase that cut
    // single bytes would leave a broken sequence below.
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
    // The box is multi-line here, yet a carriage return is still refused as a typed character.
    // 0xD800 is a surrogate, and 0x110000 is one past the last code point, 0x10FFFF.
    for (char32_t c : {U'\t', U'\r', char32_t(0x7F), char32_t(0xD800), char32_t(0x110000)})
        EXPECT_FALSE(buffer.insertCharacter(c)) << static_cast<uint32_t>(c);
    EXPECT_EQ(buffer.text(), "x");
}

TEST(TextInputBuffer, MaxLengthCountsUtf16Units) {
    struct Case { int32_t limit; std::u32string typed; std::string kept; };
    // A character goes in whole or not at all, and a refusal does not end the typing: with limit 1
    // the emoji needs two units and is dropped, then "a" still fits. Zero and negative limits both
    // mean no limit.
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
        // The result is ignored because a refusal is expected once the limit is reached; the text
        // kept at the end decides.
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
    // Three characters in six bytes give three masks, so masks are counted neither by byte nor
    // only for typed text. text() still returns the real characters.
    buffer.reset("p\xC3\xA9", 0, false, true);
    buffer.insertCharacter(U'中');
    EXPECT_EQ(buffer.displayedText(), "***");
    EXPECT_EQ(buffer.text(), "p\xC3\xA9\xE4\xB8\xAD");
    TextInputBuffer plain;
    plain.reset("ab", 0, false, false);
    EXPECT_EQ(plain.displayedText(), "ab");
}

namespace {

std::u32string characters(const TextInputBuffer& buffer) { return buffer.characters(); }

// The buffer comes back as reset leaves it, with the caret after the last character; tests that
// need another place move it first.
TextInputBuffer bufferOf(const std::string& text, int32_t limit = 0, bool multiLine = false, bool password = false) {
    TextInputBuffer buffer;
    buffer.reset(text, limit, multiLine, password);
    return buffer;
}

} // namespace

TEST(TextInputBuffer, TextGoesInAtTheCaretInPlaceOfTheSelection) {
    TextInputBuffer buffer = bufferOf("abcd");
    EXPECT_EQ(buffer.caret(), 4u);
    buffer.moveTo(1, false);
    EXPECT_TRUE(buffer.insertText(U"xy"));
    EXPECT_EQ(buffer.text(), "axybcd");
    EXPECT_EQ(buffer.caret(), 3u);
    // The selection from 4 back to 1 is replaced, the caret after what came in.
    buffer.moveTo(4, false);
    // Extending keeps the anchor at 4 and moves the caret to 1, so the selection runs backwards
    // and still covers characters 1 to 3.
    buffer.moveTo(1, true);
    EXPECT_EQ(buffer.selectedCharacters(), U"xyb");
    EXPECT_TRUE(buffer.insertText(U"Z"));
    EXPECT_EQ(buffer.text(), "aZcd");
    EXPECT_EQ(buffer.caret(), 2u);
    EXPECT_FALSE(buffer.hasSelection());
    // Control characters are not typed; a line break only in a multi-line box.
    EXPECT_FALSE(buffer.insertText(U"\t\u0001"));
    EXPECT_FALSE(buffer.insertLineBreak());
    EXPECT_EQ(buffer.text(), "aZcd");
}

TEST(TextInputBuffer, TheLimitCountsWhatReplacesTheSelection) {
    TextInputBuffer buffer = bufferOf("abcd", 5);
    // Four of five units are used, leaving one. Selecting "bc" below gives its two units back,
    // since typing would replace them, and room becomes three.
    EXPECT_EQ(buffer.room(), 1u);
    buffer.moveTo(1, false);
    buffer.moveTo(3, true);
    EXPECT_EQ(buffer.room(), 3u);
    EXPECT_TRUE(buffer.insertText(U"\U0001F600xyz"));  // two units, then one; the rest does not fit
    EXPECT_EQ(buffer.text(), "a\xF0\x9F\x98\x80xd");
    EXPECT_EQ(buffer.room(), 0u);
    EXPECT_FALSE(buffer.insertText(U"q"));
    // A text longer than the limit is kept whole, and erasing makes room.
    TextInputBuffer longer = bufferOf("abcdef", 3);
    EXPECT_EQ(longer.text(), "abcdef");
    // Six units against a limit of three must give zero; an unsigned subtraction left unclamped
    // would wrap to a huge room.
    EXPECT_EQ(longer.room(), 0u);
    EXPECT_EQ(bufferOf("ab").room(), SIZE_MAX);
}

TEST(TextInputBuffer, PasteTakesLinesAsTheBoxHoldsThem) {
    struct Case { bool multiLine; std::u32string pasted; std::string kept; };
    // A single-line box keeps what precedes the first break, while a multi-line box turns "\r\n"
    // and a lone "\r" into one "\n". The last text passes its length, 8, because it holds a null
    // character that would otherwise end it. U+2028 is not treated as a control character and
    // stays.
    const Case cases[] = {
        {false, U"one\r\ntwo", "one"},
        {false, U"\ntwo", ""},
        {true, U"one\r\ntwo\rthree\n", "one\ntwo\nthree\n"},
        {true, std::u32string(U"a\0b\tc\u007F\u2028d", 8), "abc\xE2\x80\xA8" "d"},
    };
    for (const Case& c : cases) {
        TextInputBuffer buffer = bufferOf("", 0, c.multiLine);
        buffer.paste(c.pasted);
        EXPECT_EQ(buffer.text(), c.kept);
        EXPECT_EQ(buffer.caret(), buffer.characters().size());
    }
    // Cut to the limit; pasting nothing over a selection erases it.
    TextInputBuffer limited = bufferOf("", 4);
    EXPECT_TRUE(limited.paste(U"abcdef"));
    EXPECT_EQ(limited.text(), "abcd");
    limited.selectAll();
    // Nothing precedes the break, so nothing is inserted, but the selection is still removed and
    // the call reports a change. The empty paste below has no selection to remove and reports
    // none.
    EXPECT_TRUE(limited.paste(U"\r\n"));
    EXPECT_EQ(limited.text(), "");
    EXPECT_FALSE(limited.paste(U""));
}

TEST(TextInputBuffer, BackSpaceAndDeleteTakeWhatThePlatformsFieldTakes) {
    struct Case { const char* name; std::u32string text; std::u32string afterBackSpace; };
    // Backspace works on code points as stored, not on what is seen: U+0958 goes whole, but the
    // same letter written as U+0915 U+093C loses only its second mark. The Latin letter with its
    // accent goes as one.
    const Case cases[] = {
        {"a Latin letter with its accent", U"ae\u0301", U"a"},
        {"a Hangul syllable", U"a\uD55C", U"a"},
        {"conjoining jamo one at a time", U"\u1100\u1161\u11A8", U"\u1100\u1161"},
        {"a Devanagari vowel sign", U"\u0926\u0940", U"\u0926"},
        {"a virama", U"\u0928\u094D", U"\u0928"},
        // Hebrew points go in their canonical order: the shin dot after the dagesh.
        {"Hebrew points", U"\u05E9\u05C1\u05BC", U"\u05E9\u05BC"},
        {"a composed Arabic letter", U"\u0628\u0622", U"\u0628"},
        {"a composed Devanagari letter", U"\u0939\u0958", U"\u0939"},
        {"a letter that decomposes", U"\u0939\u0915\u093C", U"\u0939\u0915"},
    };
    for (const Case& c : cases) {
        TextInputBuffer buffer;
        buffer.reset("", 0, false, false);
        buffer.insertText(c.text);
        EXPECT_TRUE(buffer.eraseBackward()) << c.name;
        EXPECT_EQ(characters(buffer), c.afterBackSpace) << c.name;
        EXPECT_EQ(buffer.caret(), c.afterBackSpace.size()) << c.name;
    }
    // Delete takes the cluster after the caret.
    TextInputBuffer buffer;
    buffer.reset("", 0, false, false);
    buffer.insertText(U"e\u0301\u0939\u093F\u0928");
    buffer.moveToTextStart(false);
    // Delete removes "e" with its accent, then U+0939 together with its vowel sign, where
    // Backspace would take the sign alone.
    EXPECT_TRUE(buffer.eraseForward());
    EXPECT_EQ(characters(buffer), U"\u0939\u093F\u0928");
    EXPECT_TRUE(buffer.eraseForward());
    EXPECT_EQ(characters(buffer), U"\u0928");
    buffer.moveToTextEnd(false);
    EXPECT_FALSE(buffer.eraseForward());
    // Either key takes a selection whole.
    buffer.moveToTextStart(true);
    // The caret is now at the text start, where Backspace alone has nothing to take, so a true
    // result shows that the selection was erased.
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_EQ(buffer.text(), "");
    EXPECT_FALSE(buffer.eraseBackward());
}

TEST(TextInputBuffer, LinesOfAMultiLineBox) {
    // The breaks sit at positions 2, 6 and 7. A line ends before its break, so the second line is
    // 3 to 6, and the empty line starts and ends at 7.
    TextInputBuffer buffer = bufferOf("ab\ncde\n\nf", 0, true);
    EXPECT_EQ(buffer.lineStart(4), 3u);
    EXPECT_EQ(buffer.lineEnd(4), 6u);
    EXPECT_EQ(buffer.lineStart(7), 7u);
    EXPECT_EQ(buffer.lineEnd(7), 7u);
    buffer.moveTo(4, false);
    EXPECT_TRUE(buffer.moveToLineEnd(true));
    EXPECT_EQ(buffer.selectedCharacters(), U"de");
    EXPECT_TRUE(buffer.moveToLineStart(false));
    EXPECT_EQ(buffer.caret(), 3u);
    // Past a line's end to the next line's start, and back to the line's end.
    buffer.moveTo(2, false);
    buffer.moveVisually(1, false);
    EXPECT_EQ(buffer.caret(), 3u);
    buffer.moveVisually(-1, false);
    EXPECT_EQ(buffer.caret(), 2u);
    // A single-line box is one line, whatever its text holds.
    TextInputBuffer single = bufferOf("ab\ncd");
    // reset keeps the break in the text, but it does not divide a single-line box: the line runs
    // from 0 to the text's end, 5.
    EXPECT_EQ(single.lineStart(4), 0u);
    EXPECT_EQ(single.lineEnd(1), 5u);
}

TEST(TextInputBuffer, WordsForDoubleClicksAndControlArrows) {
    TextInputBuffer buffer = bufferOf("one  two, three_4");
    struct Case { size_t at; std::u32string word; };
    // A run of blanks and a punctuation mark are each selected on their own, while the underscore
    // and digit belong to the word. A position past the end, 99, picks the last word.
    const Case cases[] = {{1, U"one"}, {3, U"  "}, {6, U"two"}, {8, U","}, {12, U"three_4"}, {99, U"three_4"}};
    for (const Case& c : cases) {
        buffer.selectWordAt(c.at);
        EXPECT_EQ(buffer.selectedCharacters(), c.word) << c.at;
        EXPECT_EQ(buffer.caret(), buffer.selectionEnd()) << c.at;
    }
    buffer.moveToTextStart(false);
    // Moving forward stops at the end of a word, not at the start of the next; the second step
    // therefore crosses both blanks and "two", from 3 to 8. Moving back stops at a word's start,
    // 5.
    buffer.moveByWord(1, false);
    EXPECT_EQ(buffer.caret(), 3u);
    buffer.moveByWord(1, true);
    EXPECT_EQ(buffer.selectedCharacters(), U"  two");
    buffer.moveByWord(-1, false);
    EXPECT_EQ(buffer.caret(), 5u);
    // A word keeps its marks.
    TextInputBuffer marked = bufferOf("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 x");
    // Position 1 is a vowel sign inside the word; all six code points up to the blank must be
    // selected.
    marked.selectWordAt(1);
    EXPECT_EQ(marked.selectedCharacters(), U"\u0939\u093F\u0928\u094D\u0926\u0940");
}

TEST(TextInputBuffer, APasswordIsMovedOverOneMaskAtATime) {
    // Each character is one mask: no cluster, no word, no right-to-left line.
    TextInputBuffer buffer = bufferOf("e\xCC\x81\xD7\xA9\xD7\x9C", 0, false, true);
    EXPECT_FALSE(buffer.lineRunsRightToLeft(0));
    // Four characters put the caret at 4. A step left lowers it to 3 even among Hebrew letters,
    // because the masks run left to right.
    EXPECT_TRUE(buffer.moveVisually(-1, false));
    EXPECT_EQ(buffer.caret(), 3u);
    EXPECT_TRUE(buffer.eraseBackward());
    EXPECT_EQ(buffer.characters(), U"e\u0301\u05DC");
    buffer.moveTo(1, false);
    // Position 1 lies between "e" and its accent, and the caret may stay there since each has its
    // own mask.
    EXPECT_EQ(buffer.caret(), 1u);
    buffer.selectWordAt(0);
    EXPECT_EQ(buffer.selectedCharacters(), buffer.characters());
    EXPECT_EQ(bufferOf("\xD7\xA9\xD7\x9C").lineRunsRightToLeft(0), true);
}

// An input method that read the text before the point where typing goes in
// asks to delete characters counted from that point: before it, across it
// or after it, as far as the text reaches; the point stays before what
// followed it.
TEST(TextInputBuffer, AnInputMethodsDeletionIsCountedFromTheInsertionPoint) {
    // The range runs from caret plus offset for count characters, and both ends are then clamped
    // to the text. With caret 2, offset -5 and count 4 it is -3 to 1, so only "a" goes; clamping
    // the start before adding the count would erase "abcd". In the last case offset plus count is
    // 2147483648, which a signed 32-bit sum cannot hold.
    const struct {
        const char* name;
        size_t caret;
        int64_t offset;
        size_t count;
        const char* text;
        size_t caretAfter;
    } cases[] = {
        {"the character before", 4, -1, 1, "abcef", 3},
        {"two before", 4, -2, 2, "abef", 2},
        {"across the point", 4, -1, 2, "abcf", 3},
        {"after the point", 2, 1, 2, "abcf", 2},
        {"past the start", 2, -5, 4, "bcdef", 1},
        {"past the end", 4, 0, 100, "abcd", 4},
        {"nothing", 3, -1, 0, "abcdef", 3},
        {"far outside", 3, -2147483647, 4294967295u, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInputBuffer buffer;
        buffer.reset("abcdef", 0, false, false);
        buffer.moveTo(c.caret, false);
        EXPECT_EQ(buffer.eraseAroundInsertionPoint(c.offset, c.count), std::string(c.text) != "abcdef");
        EXPECT_EQ(buffer.text(), c.text);
        EXPECT_EQ(buffer.caret(), c.caretAfter);
    }
    // With a selection the point is its start, where the next text goes in.
    TextInputBuffer buffer;
    buffer.reset("abcdef", 0, false, false);
    buffer.moveTo(2, false);
    buffer.moveTo(4, true);
    // The point is 2, so "b" goes and the selected "cd" survives. Counting from the caret at 4
    // would have erased "d" instead.
    EXPECT_TRUE(buffer.eraseAroundInsertionPoint(-1, 1));
    EXPECT_EQ(buffer.text(), "acdef");
    EXPECT_EQ(buffer.caret(), 1u);
}
