#include <gtest/gtest.h>

#include "platform/UserLocale.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;

TEST(UserLocale, LanguageCodeOfLocaleName) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"zh_CN", "zh"}, {"fr", "fr"}, {"pt_BR.UTF-8@euro", "pt"},
        {"sr@latin", "sr"},    {"C", "en"},      {"POSIX", "en"}, {"", "en"}, {"C.UTF-8", "en"},
        {"JA_JP", "ja"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(languageCodeOfLocale(name), code) << name;
}

TEST(UserLocale, EnvironmentOrder) {
    struct Case { const char* all; const char* messages; const char* lang; const char* code; };
    const Case cases[] = {
        {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru"},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de"},
        {"", "", "fr_FR.UTF-8", "fr"},
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "C", "en"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(userLanguageCode(), c.code) << (c.lang ? c.lang : "(unset)");
    }
}
