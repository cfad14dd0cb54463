// UTF-8 legality, the unit converters in both modes, the whole-string
// conversions and the platform text forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextEncoding.h"

namespace {

using namespace kestrel;

// Takes int values so that bytes above 0x7F can be listed without a narrowing error. Zero bytes
// are kept, since the string grows byte by byte.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int v : values) text.push_back(static_cast<char>(v));
    return text;
}

// The pointer refers to the string's own storage, so the string must stay alive and unchanged
// while it is used.
const uint8_t* data(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Utf8Tables, TablesFollowTheEncoding) {
    // The ranges cover all 256 byte values. Continuation bytes, 0x80 to 0xBF, share the count 0
    // with ASCII, so the table alone does not tell whether a byte may lead a sequence.
    const struct {
        int first, last, trailing;
    } ranges[] = {{0x00, 0xBF, 0}, {0xC0, 0xDF, 1}, {0xE0, 0xEF, 2}, {0xF0, 0xF7, 3}, {0xF8, 0xFB, 4}, {0xFC, 0xFF, 5}};
    for (const auto& r : ranges) {
        for (int lead = r.first; lead <= r.last; ++lead) {
            EXPECT_EQ(utf8TrailingBytes[lead], r.trailing) << lead;
            EXPECT_EQ(utf8SequenceLength(static_cast<uint8_t>(lead)), r.trailing + 1);
        }
    }
    // Each offset is the sum of the prefix bits of a sequence with t trailing bytes.
    for (uint32_t t = 0; t < 6; ++t) {
        // For t = 1 a lead mark of 0xC0 gives 0xC0 << 6 = 0x3000, and one continuation mark adds
        // 0x80, making 0x3080. For t = 5 the shift exceeds 32 bits; unsigned arithmetic drops the
        // excess in a defined way.
        uint32_t expected = static_cast<uint32_t>(utf8FirstByteMarks[t + 1]) << (6 * t);
        for (uint32_t i = 0; i < t; ++i) expected += 0x80u << (6 * i);
        EXPECT_EQ(utf8Offsets[t], expected) << t;
    }
}

TEST(Utf8Legality, SequencesTable) {
    // The rows sit on the borders of the legal ranges: ED 9F BF is legal while ED A0 80 is the
    // first surrogate, and F4 8F BF BF is legal while F4 90 80 80 lies just above the largest code
    // point.
    const struct {
        const char* name;
        std::string sequence;
        bool legal;
    } cases[] = {
        {"ascii", bytes({0x41}), true},
        {"two bytes", bytes({0xC3, 0xA9}), true},
        {"euro sign", bytes({0xE2, 0x82, 0xAC}), true},
        {"emoji", bytes({0xF0, 0x9F, 0x98, 0x80}), true},
        {"largest code point", bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {"overlong two bytes", bytes({0xC0, 0x80}), false},
        {"overlong C1", bytes({0xC1, 0xBF}), false},
        {"overlong three bytes", bytes({0xE0, 0x80, 0x80}), false},
        {"overlong four bytes", bytes({0xF0, 0x80, 0x80, 0x80}), false},
        {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), false},
        {"last below surrogates", bytes({0xED, 0x9F, 0xBF}), true},
        {"above 10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), false},
        {"lead F5", bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {"lone continuation", bytes({0x80}), false},
        {"bad second byte", bytes({0xC3, 0x41}), false},
        {"bad last byte", bytes({0xE2, 0x82, 0x41}), false},
        {"five bytes", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLegalUtf8(data(c.sequence), static_cast<int>(c.sequence.size())), c.legal);
        // This form gets an end pointer and no length, so it has to take the length from the lead
        // byte and compare it with the bytes available.
        EXPECT_EQ(isLegalUtf8Sequence(data(c.sequence), data(c.sequence) + c.sequence.size()), c.legal);
    }
    // The lead byte E2 announces three bytes but only two lie before the end, so the third must
    // not be read.
    const std::string cut = bytes({0xE2, 0x82});
    EXPECT_FALSE(isLegalUtf8Sequence(data(cut), data(cut) + cut.size()));
    EXPECT_FALSE(isLegalUtf8Sequence(data(cut), data(cut)));  // empty range
}

TEST(Utf8Legality, TextCursorStopsAtTheFirstBadSequence) {
    const std::string text = "ab" + bytes({0xC3, 0xA9, 0xC0, 0x80}) + "z";
    const uint8_t* cursor = data(text);
    EXPECT_FALSE(isLegalUtf8Text(cursor, data(text) + text.size()));
    // The call moves the cursor. It rests on the start of the bad sequence, after a, b and the two
    // bytes of the third character.
    EXPECT_EQ(cursor - data(text), 4);
    const std::string good = "a" + bytes({0xE2, 0x82, 0xAC});
    cursor = data(good);
    EXPECT_TRUE(isLegalUtf8Text(cursor, data(good) + good.size()));
    EXPECT_EQ(cursor, data(good) + good.size());
}

TEST(Utf8Legality, CharacterCount) {
    EXPECT_EQ(utf8CharacterCount(""), 0u);
    EXPECT_EQ(utf8CharacterCount(nullptr), 0u);
    EXPECT_EQ(countUtf8Characters(bytes({0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9})), 3u);
    // An illegal sequence gives 0 for the whole text, not the 2 characters before it, so a result
    // of 0 does not by itself mean empty text.
    EXPECT_EQ(countUtf8Characters("ab" + bytes({0xE2, 0x82})), 0u);  // cut short by the end
    EXPECT_EQ(countUtf8Characters("ab" + bytes({0xFF})), 0u);
    EXPECT_EQ(countUtf8Characters("a" + bytes({0xF0, 0x9F, 0x98, 0x80})), 2u);
    // A sequence whose announced length reaches past the terminator is cut short.
    EXPECT_EQ(countUtf8Characters(bytes({0xF0, 0x9F}) + std::string(1, '\0') + bytes({0x98, 0x80})), 0u);
    // Counting ends at the NUL although the string holds five bytes.
    EXPECT_EQ(countUtf8Characters(std::string("ab\0cd", 5)), 2u);
}

TEST(UnitConverters, Utf8ToUtf16AndUtf32) {
    const std::string text = "A" + bytes({0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
    char16_t units[8] = {};
    // The converters move both source and target, so each call needs fresh cursors, and the
    // distance moved tells how much was read or written.
    const uint8_t* source = data(text);
    char16_t* target = units;
    EXPECT_EQ(unitsUtf8ToUtf16(source, data(text) + text.size(), target, units + 8, UNITS_STRICT), UNITS_OK);
    EXPECT_EQ(target - units, 4);
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], 0x20AC);
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);

    char32_t points[8] = {};
    source = data(text);
    char32_t* target32 = points;
    EXPECT_EQ(unitsUtf8ToUtf32(source, data(text) + text.size(), target32, points + 8, UNITS_LENIENT), UNITS_OK);
    EXPECT_EQ(target32 - points, 3);
    EXPECT_EQ(points[2], 0x1F600u);
}

TEST(UnitConverters, Utf8StopsAtBadInputAndFullOutput) {
    // A conversion stops in front of the sequence it cannot finish, so the caller can resume
    // there. In the last row the letter takes one of two units and the emoji needs two, so no half
    // of the pair is written and the source stays at 1.
    const struct {
        const char* name;
        std::string text;
        // Space offered to the converter, in UTF-16 units and without the guard.
        size_t room;
        UnitConversionResult result;
        // Offset in bytes where the source cursor must rest; for a bad or cut-short sequence this
        // is its lead byte.
        ptrdiff_t sourceStop;
        ptrdiff_t written;
    } cases[] = {
        {"cut short", "ab" + bytes({0xE2, 0x82}), 8, UNITS_SOURCE_EXHAUSTED, 2, 2},
        {"illegal", "ab" + bytes({0xC0, 0x80}), 8, UNITS_SOURCE_ILLEGAL, 2, 2},
        {"overlong", bytes({0xE0, 0x80, 0xAF}), 8, UNITS_SOURCE_ILLEGAL, 0, 0},
        {"no room", "abc", 2, UNITS_TARGET_EXHAUSTED, 2, 2},
        {"no room for a pair", "a" + bytes({0xF0, 0x9F, 0x98, 0x80}), 2, UNITS_TARGET_EXHAUSTED, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> units(c.room + 1, u'#');  // one guard unit past the area
        const uint8_t* source = data(c.text);
        char16_t* target = units.data();
        EXPECT_EQ(unitsUtf8ToUtf16(source, data(c.text) + c.text.size(), target, units.data() + c.room, UNITS_STRICT),
                  c.result);
        EXPECT_EQ(source - data(c.text), c.sourceStop);
        EXPECT_EQ(target - units.data(), c.written);
        // An untouched guard shows that the converter respected the end it was given.
        EXPECT_EQ(units[c.room], u'#');
    }
}

TEST(UnitConverters, Utf16SurrogatesInBothModes) {
    // A high surrogate at the very end is reported as exhausted in both modes, because its other
    // half could still follow. Only when another unit comes after it does the mode decide between
    // an error and passing it through. The literals are split before b because b is a hex digit
    // and would otherwise join the escape.
    const struct {
        const char* name;
        std::u16string text;
        UnitConversionMode mode;
        UnitConversionResult result;
        std::u32string expected;
    } cases[] = {
        {"pair", u"a\xD83D\xDE00", UNITS_STRICT, UNITS_OK, U"a\U0001F600"},
        {"high at the end", u"a\xD83D", UNITS_STRICT, UNITS_SOURCE_EXHAUSTED, U"a"},
        {"high at the end, lenient", u"a\xD83D", UNITS_LENIENT, UNITS_SOURCE_EXHAUSTED, U"a"},
        {"lone high, strict", u"a\xD83D" u"b", UNITS_STRICT, UNITS_SOURCE_ILLEGAL, U"a"},
        {"lone high, lenient", u"a\xD83D" u"b", UNITS_LENIENT, UNITS_OK, std::u32string(U"a") + char32_t(0xD83D) + U"b"},
        {"lone low, strict", u"\xDE00z", UNITS_STRICT, UNITS_SOURCE_ILLEGAL, U""},
        {"lone low, lenient", u"\xDE00z", UNITS_LENIENT, UNITS_OK, std::u32string(1, char32_t(0xDE00)) + U"z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t points[8] = {};
        const char16_t* source = c.text.data();
        char32_t* target = points;
        EXPECT_EQ(unitsUtf16ToUtf32(source, c.text.data() + c.text.size(), target, points + 8, c.mode), c.result);
        // Built from the start up to the moved target, so it holds exactly what was written.
        EXPECT_EQ(std::u32string(points, target), c.expected);
    }

    uint8_t out[8] = {};
    const std::u16string loneMiddle = u"\xD800x";
    const char16_t* source = loneMiddle.data();
    uint8_t* target = out;
    EXPECT_EQ(unitsUtf16ToUtf8(source, source + 2, target, out + 8, UNITS_LENIENT), UNITS_OK);
    // In lenient mode the lone surrogate is encoded like any three-byte value, which gives ED A0
    // 80; strict legality checks reject those bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), target - out), bytes({0xED, 0xA0, 0x80, 'x'}));

    const std::u16string euro = u"\x20AC";
    source = euro.data();
    target = out;
    // The euro sign needs three bytes and only two are offered, so neither cursor may move.
    EXPECT_EQ(unitsUtf16ToUtf8(source, source + 1, target, out + 2, UNITS_STRICT), UNITS_TARGET_EXHAUSTED);
    EXPECT_EQ(source, euro.data());
    EXPECT_EQ(target, out);
}

TEST(UnitConverters, Utf32ToUtf16AndUtf8) {
    char16_t units[4] = {};
    const std::u32string emoji = U"\U0001F600";
    const char32_t* source = emoji.data();
    char16_t* target = units;
    EXPECT_EQ(unitsUtf32ToUtf16(source, source + 1, target, units + 4, UNITS_STRICT), UNITS_OK);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);

    // The two targets differ, hence two results per row. A value above 0x10FFFF does not stop the
    // conversion: b is still written. UTF-16 drops the value in strict mode and replaces it in
    // lenient mode, while UTF-8 writes the replacement in both modes and still reports illegal
    // input.
    const struct {
        const char* name;
        std::u32string text;
        UnitConversionMode mode;
        UnitConversionResult result16;
        std::u16string expected16;
        UnitConversionResult result8;
        std::string expected8;
    } cases[] = {
        {"surrogate, strict", std::u32string{U'a', char32_t(0xD800)}, UNITS_STRICT, UNITS_SOURCE_ILLEGAL, u"a",
         UNITS_SOURCE_ILLEGAL, "a"},
        {"surrogate, lenient", std::u32string{U'a', char32_t(0xD800)}, UNITS_LENIENT, UNITS_OK, u"a\xFFFD", UNITS_OK,
         "a" + bytes({0xED, 0xA0, 0x80})},
        {"too large, strict", std::u32string{char32_t(0x110000), U'b'}, UNITS_STRICT, UNITS_SOURCE_ILLEGAL, u"b",
         UNITS_SOURCE_ILLEGAL, bytes({0xEF, 0xBF, 0xBD, 'b'})},
        {"too large, lenient", std::u32string{char32_t(0x110000), U'b'}, UNITS_LENIENT, UNITS_OK, u"\xFFFD" u"b",
         UNITS_SOURCE_ILLEGAL, bytes({0xEF, 0xBF, 0xBD, 'b'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t out16[8] = {};
        const char32_t* s16 = c.text.data();
        char16_t* t16 = out16;
        EXPECT_EQ(unitsUtf32ToUtf16(s16, c.text.data() + c.text.size(), t16, out16 + 8, c.mode), c.result16);
        EXPECT_EQ(std::u16string(out16, t16), c.expected16);
        uint8_t out8[16] = {};
        // A second cursor from the start of the text, since the UTF-16 call has already moved its
        // own.
        const char32_t* s8 = c.text.data();
        uint8_t* t8 = out8;
        EXPECT_EQ(unitsUtf32ToUtf8(s8, c.text.data() + c.text.size(), t8, out8 + 16, c.mode), c.result8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out8), t8 - out8), c.expected8);
    }

    // One byte less than the four the emoji needs.
    uint8_t small[3] = {0, 0, 0};
    source = emoji.data();
    uint8_t* target8 = small;
    EXPECT_EQ(unitsUtf32ToUtf8(source, source + 1, target8, small + 3, UNITS_STRICT), UNITS_TARGET_EXHAUSTED);
    EXPECT_EQ(source, emoji.data());
    EXPECT_EQ(small[0], 0);  // nothing written past or into a too-small area
}

TEST(StringConversions, RoundTripsAndFailures) {
    // Holds one character of each encoded length, from one byte to four.
    const std::string text = "h" + bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
    std::u16string utf16;
    ASSERT_TRUE(convertUtf8ToUtf16(text, utf16));
    EXPECT_EQ(utf16, u"h\u00E9\u20AC\U0001F600");
    std::u32string utf32;
    ASSERT_TRUE(convertUtf8ToUtf32(text, utf32));
    EXPECT_EQ(utf32, U"h\u00E9\u20AC\U0001F600");
    std::string back;
    ASSERT_TRUE(convertUtf16ToUtf8(utf16, back));
    EXPECT_EQ(back, text);
    // The string still holds the result of the previous conversion, so the comparison passes only
    // if the function replaces its output and does not append.
    ASSERT_TRUE(convertUtf32ToUtf8(utf32, back));
    EXPECT_EQ(back, text);
    std::u32string from16;
    ASSERT_TRUE(convertUtf16ToUtf32(utf16, from16));
    EXPECT_EQ(from16, utf32);
    std::u16string from32;
    ASSERT_TRUE(convertUtf32ToUtf16(utf32, from32));
    EXPECT_EQ(from32, utf16);

    std::u32string kept = U"kept";
    // The bad byte follows a good letter, so a partial result exists when the failure is found; it
    // must not reach the output.
    EXPECT_FALSE(convertUtf8ToUtf32("a" + bytes({0xFF}) + "b", kept));
    EXPECT_EQ(kept, U"kept");
    // Empty input is a success, so unlike a failure it does clear the old content.
    EXPECT_TRUE(convertUtf8ToUtf32("", kept));
    EXPECT_TRUE(kept.empty());

    std::string untouched = "x";
    EXPECT_FALSE(convertUtf16ToUtf8(u"a\xD83D", untouched));  // lone high surrogate at the end
    EXPECT_EQ(untouched, "x");
    EXPECT_FALSE(convertUtf32ToUtf8(std::u32string(1, char32_t(0x110000)), untouched));
    EXPECT_EQ(untouched, "x");

    // Worst-case expansion fills the working area exactly.
    std::string wide8;
    // An emoji takes four bytes, the most a legal code point needs, so 100 of them make 400.
    ASSERT_TRUE(convertUtf32ToUtf8(std::u32string(100, U'\U0001F600'), wide8));
    EXPECT_EQ(wide8.size(), 400u);
    std::u16string pairs;
    // Each code point becomes a surrogate pair, so 50 give 100 units.
    ASSERT_TRUE(convertUtf32ToUtf16(std::u32string(50, U'\U0001F600'), pairs));
    EXPECT_EQ(pairs.size(), 100u);
}

TEST(Utf8Decoding, EveryBrokenCharacterBecomesOneReplacementAndTheRestStays) {
    const char32_t bad = 0xFFFD;
    // What counts as one broken character differs. A cut-short sequence and a surrogate in its
    // three-byte form each become a single replacement. Overlong forms and values above 10FFFF are
    // replaced byte by byte: C0 AF gives two and E0 80 AF three, which makes the five in that row.
    const struct {
        const char* name;
        std::string input;
        std::u32string expected;
    } cases[] = {
        {"valid, one to four bytes", "a" + bytes({0xC3, 0xA9, 0xE4, 0xBD, 0xA0, 0xF0, 0x9F, 0x98, 0x80}),
         U"a\u00E9\u4F60\U0001F600"},
        {"a lone lead surrogate as the engine writes it", "Hi " + bytes({0xED, 0xA0, 0xBD}), {U'H', U'i', U' ', bad}},
        {"a lone trail surrogate between letters", "x" + bytes({0xED, 0xB8, 0x80}) + "y", {U'x', bad, U'y'}},
        {"a surrogate pair written as two three-byte forms", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), {bad, bad}},
        {"a cut-short four-byte sequence at the end", "ab" + bytes({0xF0, 0x9F, 0x98}), {U'a', U'b', bad}},
        {"a cut-short sequence before a letter", bytes({0xE4, 0xBD}) + "z", {bad, U'z'}},
        {"stray continuation bytes", bytes({0x80, 0xBF}) + "q", {bad, bad, U'q'}},
        {"overlong forms", bytes({0xC0, 0xAF, 0xE0, 0x80, 0xAF}), {bad, bad, bad, bad, bad}},
        {"above 10FFFF and lead bytes that no sequence has", bytes({0xF4, 0x90, 0x80, 0x80, 0xFF, 0xF8}),
         {bad, bad, bad, bad, bad, bad}},
        {"the highest code point", bytes({0xF4, 0x8F, 0xBF, 0xBF}), {char32_t(0x10FFFF)}},
        {"a NUL is a character", std::string("a\0b", 3), {U'a', U'\0', U'b'}},
    };
    for (const auto& c : cases) {
        // Starts with content because the function appends; the old text must still be in front
        // afterwards.
        std::u32string decoded = U"kept";
        appendUtf8CodePoints(c.input.data(), c.input.data() + c.input.size(), decoded);
        EXPECT_EQ(decoded, U"kept" + c.expected) << c.name;
    }
}

TEST(PlatformForms, WideAndAnsiUseUtf8WithReplacement) {
    const std::string text = "a" + bytes({0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
    const std::wstring wide = utf8ToWide(text);
    // The compiler encodes this literal to suit the width of wchar_t, so the check holds whether
    // the emoji takes one unit or two.
    EXPECT_EQ(wide, std::wstring(L"a\u00E9\U0001F600"));
    EXPECT_EQ(wideToUtf8(wide), text);
    EXPECT_EQ(utf8ToAnsi(text), text);
    EXPECT_TRUE(utf8ToWide("").empty());
    EXPECT_TRUE(utf8ToAnsi("").empty());
    // The platform forms stop at the first NUL, unlike appendUtf8CodePoints, which keeps it as a
    // character.
    EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(utf8ToWide("a" + bytes({0xFF}) + "b"), L"a\uFFFDb");
    EXPECT_EQ(utf8ToWide("a" + bytes({0xE2, 0x82})), L"a\uFFFD");  // one cut-short character
    // A lone surrogate becomes the replacement character here, whereas the lenient unit converter
    // would write it out as ED A0 80.
    EXPECT_EQ(wideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "a" + bytes({0xEF, 0xBF, 0xBD}));
    EXPECT_EQ(wideToUtf8(std::wstring{L'a', L'\0', L'b'}), "a");
}

} // namespace
