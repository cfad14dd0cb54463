#pragma once
// The user's language, from the locale environment.
#include <string>

namespace kestrel::platform {

// The locale name in effect for messages: LC_ALL, then LC_MESSAGES, then LANG
// (the first that is set and not empty); empty when none is.
std::string userLocaleName();
// The ISO 639 language code of a locale name such as "de_DE.UTF-8" ("de");
// "en" for "C", "POSIX" or an empty name.
std::string languageCodeOfLocale(const std::string& localeName);
// languageCodeOfLocale(userLocaleName()).
std::string userLanguageCode();

} // namespace kestrel::platform
