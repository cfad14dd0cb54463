#include "platform/UserLocale.h"

#include <cctype>
#include <cstdlib>

namespace kestrel::platform {

std::string userLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

std::string languageCodeOfLocale(const std::string& localeName) {
    std::string code = localeName.substr(0, localeName.find_first_of("_.@"));
    if (code.empty() || code == "C" || code == "POSIX") return "en";
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

std::string userLanguageCode() { return languageCodeOfLocale(userLocaleName()); }

} // namespace kestrel::platform
