// The shader-text scanner: precision stripping, integer define substitution
// by whole identifiers, and "#pragma for" unrolling.
#include "render/scene/ShaderSource.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

// A statement is removed up to and including its semicolon, but the newline after it stays, so
// later lines keep their positions. A qualifier goes together with the whitespace that follows it,
// which is why the tab disappears too, and a bare "mediump" with nothing after it is left alone.
TEST(ShaderSourceTest, PrecisionStatementsAndWholeQualifiersAreStripped) {
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"precision mediump float;\nuniform lowp vec4 c;", "\nuniform vec4 c;"},
        {"precision highp sampler2D;\nvoid f();", "\nvoid f();"},
        {"varying highp\tvec2 uv;", "varying vec2 uv;"},
        {"uniform vec4 myhighp lowpass;", "uniform vec4 myhighp lowpass;"},
        {"float highp_value = 1.0;", "float highp_value = 1.0;"},
        // No ';' on the line: not a statement, but its qualifier still goes.
        {"precision mediump float // no end\nfloat x;", "precision float // no end\nfloat x;"},
        {"mediump", "mediump"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stripPrecision(c.source), c.expected) << c.source;
    }
}

// Replacement works on text and on whole identifiers, so x_N, N2 and 2N are untouched. Expressions
// in #if get the value, but names after #ifdef, #ifndef, defined and #define must stay: "#ifdef 3"
// would no longer be valid.
TEST(ShaderSourceTest, DefinesReplaceWholeIdentifiersOnly) {
    const std::map<std::string, std::string> values = {{"N", "3"}, {"MAX", "-1"}};
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"float a[N]; int NUM = N + MAX;", "float a[3]; int NUM = 3 + -1;"},
        {"x_N N_x N", "x_N N_x 3"},
        {"0xN 2N N2", "0xN 2N N2"},
        {"#if N > 2\nN\n#endif", "#if 3 > 2\n3\n#endif"},
        {"#ifdef N\n#ifndef MAX\n#if defined(N) && defined MAX\n", "#ifdef N\n#ifndef MAX\n#if defined(N) && defined MAX\n"},
        {"  #  define N 4\nN", "  #  define N 4\n3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substituteDefines(c.source, values), c.expected) << c.source;
    }
}

TEST(ShaderSourceTest, LoopsUnrollWithTheirIndex) {
    // The whitespace around the body belongs to each copy. The body " x{i}; " repeated for 0, 1
    // and 2 therefore leaves two spaces between the copies.
    EXPECT_EQ(unrollLoops("#pragma for i in range(0, 3) x{i}; #pragma endFor"), " x0;  x1;  x2; ");
    EXPECT_EQ(unrollLoops("a\n#pragma for light in range( 1 ,3 )\nL{light} {light}\n#pragma endFor\nb"),
              "a\n\nL1 1\n\nL2 2\n\nb");
    EXPECT_EQ(unrollLoops("#pragma for i in range(3, 3) x #pragma endFor!"), "!");
    EXPECT_EQ(unrollLoops("#pragma for i in range(4, 2) x #pragma endFor"), "");
    EXPECT_EQ(unrollLoops("#pragma for i in range(0, 2) {j} #pragma endFor"), " {j}  {j} ");
    // Not the loop's form: left as it is.
    EXPECT_EQ(unrollLoops("#pragma for i in range(0, N) x #pragma endFor"), "#pragma for i in range(0, N) x #pragma endFor");
    // Without an endFor the extent of the body is unknown, so the text is returned unchanged.
    EXPECT_EQ(unrollLoops("#pragma for i in range(0, 2) no end"), "#pragma for i in range(0, 2) no end");
}

TEST(ShaderSourceTest, HugeRangesAreRefusedWithALog) {
    LogCapture logs;
    // The end does not fit in 32 bits and is clamped to 2147483647, as the logged range shows. The
    // refused loop is dropped entirely, leaving "a" and " b".
    EXPECT_EQ(unrollLoops("a#pragma for i in range(0, 99999999999999) x #pragma endFor b"), "a b");
    EXPECT_TRUE(logs.contains("Unroll For Loops Error: range(0, 2147483647) would make more than 1024 copies"))
        << logs.text();
    // The limit is inclusive: 1024 copies of two characters give 2048.
    EXPECT_EQ(unrollLoops("#pragma for i in range(0, 1024) x#pragma endFor").size(), 2048u) << "1024 copies of \" x\"";
}

} // namespace
} // namespace kestrel::renderer
