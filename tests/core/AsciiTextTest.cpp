#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/AsciiText.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/TestNeeds.h"

using namespace kestrel;
using kestrel::test::ScopedLocale;

namespace {

// The classes of the C locale, written out: what every byte must be, whatever the locale.
bool letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(int c) { return c >= '0' && c <= '9'; }

} // namespace

// Under each locale that changes the C library's answers (the control shows
// that it does), every byte of the 256 is classed and lowered as in the C
// locale, and names with an I lower and compare as ASCII.
TEST(AsciiText, ClassesAndCaseAreTheSameUnderEveryLocale) {
    for (const char* name : {"C", kestrel::test::turkishLocales[0], kestrel::test::turkishLocales[1],
                             kestrel::test::turkishLocales[2]}) {
        SCOPED_TRACE(name);
        ScopedLocale locale(name);
        TEST_NEEDS(locale.taken, std::string("the locale ") + name + " (Debian's locales-all)");
        if (std::string(name) == "tr_TR.ISO-8859-9") {
            // The control: the C library's answers follow this locale.
            EXPECT_NE(std::tolower('I'), 'i');
            EXPECT_TRUE(std::isalpha(0xDD));
        }
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            EXPECT_EQ(isAsciiLetter(c), letter(byte)) << byte;
            EXPECT_EQ(isAsciiUpper(c), byte >= 'A' && byte <= 'Z') << byte;
            EXPECT_EQ(isAsciiDigit(c), digit(byte)) << byte;
            EXPECT_EQ(isAsciiLetterOrDigit(c), letter(byte) || digit(byte)) << byte;
            EXPECT_EQ(isAsciiHexDigit(c), digit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'))
                << byte;
            EXPECT_EQ(isAsciiSpace(c), byte == ' ' || (byte >= '\t' && byte <= '\r')) << byte;
            EXPECT_EQ(asciiLower(c), byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : c) << byte;
        }
        EXPECT_EQ(asciiLowered("Config.PLIST"), "config.plist");
        EXPECT_EQ(asciiLowered("X-Request-ID \xC4\xB0"), "x-request-id \xC4\xB0");  // U+0130 stays as it is
        EXPECT_TRUE(equalsIgnoringAsciiCase("X-Request-ID", "x-request-id"));
        EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
        EXPECT_FALSE(equalsIgnoringAsciiCase("I", "\xC4\xB1"));  // no dotless i
        EXPECT_FALSE(equalsIgnoringAsciiCase("ID", "I"));
    }
}
