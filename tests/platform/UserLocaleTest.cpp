/*
 * Checks how a two or three letter language code is taken from locale names and from the
 * environment. languageCodeOfLocale is tried on well-formed names, on text that must fall back to
 * English, and on the names the system lists. userLanguageCode is then run under replaced
 * variables to show which of them decides.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/UserLocale.h"
#include "tests/support/TestNeeds.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;

TEST(UserLocale, LanguageCodeOfLocaleName) {
    // The code is the part before the first underscore, dot or at sign, in lower case, so JA_JP
    // gives ja. C, POSIX and the empty name stand for no language and give en.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"zh_CN", "zh"}, {"fr", "fr"}, {"pt_BR.UTF-8@euro", "pt"},
        {"sr@latin", "sr"},    {"C", "en"},      {"POSIX", "en"}, {"", "en"}, {"C.UTF-8", "en"},
        {"JA_JP", "ja"},       {"ast_ES.UTF-8", "ast"}, {"es_419.UTF-8", "es"}, {"ca_ES.UTF-8@valencia", "ca"},
        {"eo", "eo"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(languageCodeOfLocale(name), code) << name;
}

// Text that is no locale name gives English, never the text itself.
TEST(UserLocale, AnythingButALocaleNameGivesEnglish) {
    // A valid start is not enough: one bad part rejects the whole name. The cases include a four
    // letter language, a territory of one letter or two digits, empty parts after a dot or at
    // sign, and parts of 33 characters. The string with an inner zero is built with its length, or
    // it would end at "de".
    const std::string cases[] = {
        "/etc/passwd", "\"><img src=x>", "de_DE.UTF-8\"><script>", "de\xC3\xA4", "\xFF\xFE", "d", "deut_DE",
        std::string(100000, 'a'), "de_" + std::string(100000, 'D'), "de_DE." + std::string(33, 'u'),
        "de_DE@" + std::string(33, 'm'), "de_D", "de_DEU", "de_41", "de_DE.", "de_DE@", "de DE", "de_DE.UTF-8 ",
        "de-DE", "../de", std::string("de\0DE", 5), "C", "POSIX", "C.UTF-8",
    };
    for (const std::string& name : cases) EXPECT_EQ(languageCodeOfLocale(name), "en") << name.substr(0, 40);
}

// Every locale Debian's locales-all installs gives its language, as "locale -a" names it.
TEST(UserLocale, EveryInstalledLocaleGivesItsLanguage) {
    FILE* list = popen("locale -a", "r");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    char line[256];
    while (fgets(line, sizeof(line), list) != nullptr) names.push_back(std::string(line, strcspn(line, "\n")));
    pclose(list);
    TEST_NEEDS(names.size() > 400, "the locales of Debian's locales-all (" + std::to_string(names.size()) + " found)");
    for (const std::string& name : names) {
        // The expected code is cut out here independently of the tested function:
        // ca_ES.UTF-8@valencia gives ca, and C.UTF-8 gives C, which has to turn into en.
        const std::string language = name.substr(0, name.find_first_of("_.@"));
        const bool isC = language == "C" || language == "POSIX";
        EXPECT_EQ(languageCodeOfLocale(name), isC ? "en" : language) << name;
    }
}

TEST(UserLocale, EnvironmentOrder) {
    struct Case { const char* all; const char* messages; const char* lang; const char* code; };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty variable is passed over like
    // an unset one, so the third case reaches French.
    const Case cases[] = {
        {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru"},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de"},
        {"", "", "fr_FR.UTF-8", "fr"},
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "C", "en"},
    };
    for (const Case& c : cases) {
        // All three are set or unset for each case, so the locale of whoever runs the tests has no
        // influence.
        ScopedEnvironment all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(userLanguageCode(), c.code) << (c.lang ? c.lang : "(unset)");
    }
}
