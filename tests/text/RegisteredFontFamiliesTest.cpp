// The process-wide table of font families that script registered.
#include <gtest/gtest.h>

#include "text/RegisteredFontFamilies.h"

namespace {

// Names are compared with their case: the second path for RegistryFirst is dropped, while the
// lower-case name is a family of its own and gets the third path.
TEST(RegisteredFontFamilies, TheFirstPathOfAFamilyStays) {
    kestrel::registerFontFamily("RegistryFirst", "/fonts/one.ttf");
    kestrel::registerFontFamily("RegistryFirst", "/fonts/two.ttf");
    kestrel::registerFontFamily("registryfirst", "/fonts/three.ttf");
    const kestrel::FontFamilyTable& table = kestrel::getRegisteredFontFamilies();
    EXPECT_EQ(table.at("RegistryFirst"), "/fonts/one.ttf");
    EXPECT_EQ(table.at("registryfirst"), "/fonts/three.ttf");
}

} // namespace
