#include "platform/UserLocale.h"

#include <cstdlib>
#include <string_view>

#include "core/AsciiText.h"

namespace kestrel::platform {
namespace {

// The length of the run at the start of `text` whose characters `kept` takes.
template <typename Kept>
size_t runLength(std::string_view text, Kept kept) {
    size_t length = 0;
    while (length < text.size() && kept(text[length])) ++length;
    return length;
}

bool isCodesetOrModifierCharacter(char c) { return isAsciiLetterOrDigit(c) || c == '-' || c == '_'; }

// Takes the part that `separator` starts from the front of `rest`: the
// separator and a run of 1 to `longest` characters that `kept` takes. True
// when there is no such part or it is well formed.
template <typename Kept>
bool takeOptionalPart(std::string_view& rest, char separator, size_t longest, Kept kept) {
    if (rest.empty() || rest.front() != separator) return true;
    const size_t length = runLength(rest.substr(1), kept);
    if (length == 0 || length > longest) return false;
    rest.remove_prefix(1 + length);
    return true;
}

// A territory of two letters ("DE") or three digits ("419", a UN region).
bool takeOptionalTerritory(std::string_view& rest) {
    if (rest.empty() || rest.front() != '_') return true;
    const std::string_view territory = rest.substr(1);
    const size_t letters = runLength(territory, isAsciiLetter);
    const size_t digits = runLength(territory, isAsciiDigit);
    if (letters != 2 && digits != 3) return false;
    rest.remove_prefix(1 + (letters == 2 ? letters : digits));
    return true;
}

// Longer than any codeset or modifier the C library knows ("ISO-8859-15", "valencia").
constexpr size_t longestCodesetOrModifier = 32;

} // namespace

std::string userLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

std::string languageCodeOfLocale(const std::string& localeName) {
    std::string_view rest = localeName;
    const size_t languageLength = runLength(rest, isAsciiLetter);
    if (languageLength < 2 || languageLength > 3) return "en";
    const std::string language = asciiLowered(rest.substr(0, languageLength));
    rest.remove_prefix(languageLength);
    const bool wellFormed = takeOptionalTerritory(rest) &&
                            takeOptionalPart(rest, '.', longestCodesetOrModifier, isCodesetOrModifierCharacter) &&
                            takeOptionalPart(rest, '@', longestCodesetOrModifier, isCodesetOrModifierCharacter) &&
                            rest.empty();
    return wellFormed ? language : "en";
}

std::string userLanguageCode() { return languageCodeOfLocale(userLocaleName()); }

} // namespace kestrel::platform
