#pragma once
// The user's language, from the locale environment.
#include <string>

namespace kestrel::platform {

// The locale name in effect for messages: LC_ALL, then LC_MESSAGES, then LANG
// (the first that is set and not empty); empty when none is.
std::string userLocaleName();
// The ISO 639 language code of a locale name, language[_territory][.codeset]
// [@modifier] with a language of two or three ASCII letters, lower-cased:
// "de_DE.UTF-8" gives "de", "ast_ES" "ast". "en" for "C", "POSIX", an empty
// name and any text that is not such a name (a path, markup, bytes that are
// not ASCII, a run of letters too long to be a language).
std::string languageCodeOfLocale(const std::string& localeName);
// languageCodeOfLocale(userLocaleName()).
std::string userLanguageCode();

} // namespace kestrel::platform
