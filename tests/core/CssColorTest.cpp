// CSS colour parsing: names, hex forms, rgb(a), hsl(a), malformed and
// out-of-range input, and the helper functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/CssColor.h"

namespace {

using kestrel::CssColor;
using kestrel::parseCssColor;

// One input text with the result it must parse to: colour channels in 0..255 and alpha in 0..1.
// Rejected input is listed as 0, 0, 0, 1, because the parser reports failure as opaque black and
// gives no separate error.
struct CssCase {
    const char* text;
    int r, g, b;
    float a;
};

// Checks all four channels of one case. The trace puts the input text into each failure message,
// which matters because the callers run many cases through this one function.
void expectColour(const CssCase& c) {
    SCOPED_TRACE(c.text);
    const CssColor colour = parseCssColor(c.text);
    EXPECT_EQ(colour.r, c.r);
    EXPECT_EQ(colour.g, c.g);
    EXPECT_EQ(colour.b, c.b);
    EXPECT_FLOAT_EQ(colour.a, c.a);
}

// The table starts with "transparent", which stands outside the alphabetical order, followed by
// 147 opaque names in strictly rising order. A new keyword has to go in at its sorted place, and
// the size expected here must change with it.
TEST(CssColorNames, TableHasEveryKeywordOnce) {
    EXPECT_EQ(kestrel::cssNamedColours.size(), 148u);
    EXPECT_EQ(kestrel::cssNamedColours.front().first, "transparent");
    EXPECT_EQ(kestrel::cssNamedColours[1].first, "aliceblue");
    EXPECT_EQ(kestrel::cssNamedColours.back().first, "yellowgreen");
    std::set<std::string> names;
    // Starts at 1 because entry 0 has alpha 0 and would fail the opacity check.
    for (size_t i = 1; i < kestrel::cssNamedColours.size(); ++i) {
        const auto& [name, colour] = kestrel::cssNamedColours[i];
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(colour.a, 1.0f) << name;
        // The first sorted name has no sorted predecessor: comparing "transparent" with
        // "aliceblue" would fail.
        if (i > 1) {
            EXPECT_LT(kestrel::cssNamedColours[i - 1].first, name);
        }
    }
    EXPECT_EQ(names.count("rebeccapurple"), 0u);
    EXPECT_EQ(names.count("grey"), 1u);
}

// Spaces are removed and case is folded before the lookup, so "Dark Blue" is found as "darkblue".
// A name that is not in the table, such as "rebeccapurple", falls back to opaque black.
TEST(CssColorNames, NamesMatchAfterSpacesAndCase) {
    const CssCase cases[] = {
        {"Dark Blue", 0, 0, 139, 1},   {"transparent", 0, 0, 0, 0},  {"RED", 255, 0, 0, 1},
        {"gray", 128, 128, 128, 1},    {"grey", 128, 128, 128, 1},   {"rebeccapurple", 0, 0, 0, 1},
        {"light goldenrod yellow", 250, 250, 210, 1}, {"yellowgreen", 154, 205, 50, 1},
        {"dark\tblue", 0, 0, 0, 1},  // only spaces are removed
    };
    for (const auto& c : cases) expectColour(c);
}

// Three digits are doubled, so "#abc" reads as aa, bb, cc, which is 170, 187, 204; six digits are
// taken in pairs. Other lengths give black. Number reading stops at the first character that is
// not a hex digit: "#1zz" yields the value 1, which lands in the last digit, blue, and doubles to
// 0x11 = 17.
TEST(CssColorHex, ShortAndLongForms) {
    const CssCase cases[] = {
        {"#fff", 255, 255, 255, 1}, {"#abc", 170, 187, 204, 1}, {"#ABC", 170, 187, 204, 1},
        {"#102030", 16, 32, 48, 1}, {"#12", 0, 0, 0, 1},        {"#12345", 0, 0, 0, 1},
        {"#1234567", 0, 0, 0, 1},   {"#-12", 0, 0, 0, 1},       {"#", 0, 0, 0, 1},
        {"#zzz", 0, 0, 0, 1},       {"#1zz", 0, 0, 17, 1},     {"# f f f", 255, 255, 255, 1},
    };
    for (const auto& c : cases) expectColour(c);
}

TEST(CssColorFunctions, RgbAndRgba) {
    const CssCase cases[] = {
        {"rgb(255, 0, 0)", 255, 0, 0, 1},
        {"rgb(300,-5,127.6)", 255, 0, 127, 1},
        {"rgb(100%,50%,0%)", 255, 128, 0, 1},
        {"rgba(0,0,0,0.5)", 0, 0, 0, 0.5f},
        {"rgba(0,0,0,50%)", 0, 0, 0, 0.5f},
        {"rgba(0,0,0,2)", 0, 0, 0, 1},
        {"rgba(0,0,0,-1)", 0, 0, 0, 0},
        {"RGBA(1, 2, 3, 0.25)", 1, 2, 3, 0.25f},
        {"rgb(1,2)", 0, 0, 0, 1},
        {"rgba(1,2,3)", 0, 0, 0, 1},
        {"rgb(1,2,3)x", 0, 0, 0, 1},
        {"rgb(1,2,3,)", 1, 2, 3, 1},  // no piece after a final comma
        {"rgb(,,)", 0, 0, 0, 1},
        {"rgb()", 0, 0, 0, 1},
        {"rgb(a,b,c)", 0, 0, 0, 1},
        {"rgb(99999999999999999999,1,1)", 255, 1, 1, 1},
        {"rgb(1e40%,0,0)", 255, 0, 0, 1},
        {"rgba(1,2,3,nan)", 1, 2, 3, 0},
        {"cmyk(1,2,3)", 0, 0, 0, 1},
        {"rgb 1,2,3)", 0, 0, 0, 1},
        {"", 0, 0, 0, 1},
        {")", 0, 0, 0, 1},
    };
    for (const auto& c : cases) expectColour(c);
}

// Hue is in degrees and wraps around the circle, so -120 is the same blue as 240, and 360 and 720
// are the same red as 0. For "hsla(120,100%,25%,0.5)" the green fraction is 0.5, and 0.5 * 255 =
// 127.5 rounds up to 128.
TEST(CssColorFunctions, HslAndHsla) {
    const CssCase cases[] = {
        {"hsl(0,100%,50%)", 255, 0, 0, 1},
        {"hsl(120,100%,50%)", 0, 255, 0, 1},
        {"hsl(240,100%,50%)", 0, 0, 255, 1},
        {"hsl(360,100%,50%)", 255, 0, 0, 1},
        {"hsl(-120,100%,50%)", 0, 0, 255, 1},
        {"hsl(720,100%,50%)", 255, 0, 0, 1},
        {"hsl(0,0%,100%)", 255, 255, 255, 1},
        {"hsl(0,0%,0%)", 0, 0, 0, 1},
        {"hsla(120,100%,25%,0.5)", 0, 128, 0, 0.5f},
        {"hsl(1,2)", 0, 0, 0, 1},
        {"hsla(1,2,3)", 0, 0, 0, 1},
        // Huge and infinite hues end instead of stepping by 1 forever.
        {"hsl(1e30,100%,50%)", 255, 0, 0, 1},
        {"hsl(-1e30,100%,50%)", 255, 0, 0, 1},
        {"hsl(inf,100%,50%)", 255, 0, 0, 1},
        {"hsl(nan,nan,nan)", 0, 0, 0, 1},
    };
    for (const auto& c : cases) expectColour(c);
}

TEST(CssColorHelpers, ClampsSplitsAndHue) {
    // The float clamp rounds to the nearest integer before limiting to 0..255, unlike parseCssInt,
    // which cuts "12.9" down to 12.
    EXPECT_EQ(kestrel::clampCssByte(127.5f), 128);
    EXPECT_EQ(kestrel::clampCssByte(-0.4f), 0);
    EXPECT_EQ(kestrel::clampCssByte(255.4f), 255);
    EXPECT_EQ(kestrel::clampCssByte(1e38f), 255);
    EXPECT_EQ(kestrel::clampCssByteInt(-5), 0);
    EXPECT_EQ(kestrel::clampCssByteInt(256), 255);
    EXPECT_EQ(kestrel::clampCssFloat(1.5f), 1.0f);
    EXPECT_EQ(kestrel::clampCssFloat(0.25f), 0.25f);
    EXPECT_EQ(kestrel::parseCssInt("50%"), 128);
    EXPECT_EQ(kestrel::parseCssInt("12.9"), 12);
    EXPECT_EQ(kestrel::parseCssFloat("25%"), 0.25f);
    // Both text readers take the longest valid prefix and ignore what follows, which is why "2.5x"
    // still gives 2.5.
    EXPECT_EQ(kestrel::textToInt64("ff", 16), 255);
    EXPECT_EQ(kestrel::textToFloat("2.5x"), 2.5f);

    // A piece ends at a separator or at the end of non-empty remaining text. Empty pieces in the
    // middle are kept, but nothing is added after a final separator, so "a," has one piece and ","
    // has a single empty one.
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } splits[] = {
        {"", {}}, {"a", {"a"}}, {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",", {""}},
    };
    for (const auto& s : splits) EXPECT_EQ(kestrel::splitText(s.text, ','), s.pieces) << s.text;

    // With the bounds 0 and 1 and the hue in turns, the first sixth climbs linearly, so 0.1 * 6 =
    // 0.6. The curve then stays at the upper bound up to one half and is back at the lower bound
    // by 0.9. A hue outside 0..1 is moved by one turn: 1.1 becomes 0.1 and gives 0.6 again.
    EXPECT_FLOAT_EQ(kestrel::cssHueToRgb(0, 1, 0.1f), 0.6f);
    EXPECT_FLOAT_EQ(kestrel::cssHueToRgb(0, 1, 0.3f), 1);
    EXPECT_FLOAT_EQ(kestrel::cssHueToRgb(0, 1, 0.9f), 0);
    EXPECT_FLOAT_EQ(kestrel::cssHueToRgb(0, 1, -0.9f), 0.6f);  // one wrap upward
    EXPECT_FLOAT_EQ(kestrel::cssHueToRgb(0, 1, 1.1f), 0.6f);
}

} // namespace
