#pragma once
// Character classes and case folding of ASCII alone, the same whatever the
// process's locale. Names, file extensions, header names, keys, tokens and
// the like are tested, lowered and compared with these, never with <cctype>,
// strcasecmp or <locale>: those follow the locale the window system takes
// from the environment, under which tolower('I') may stay 'I' (tr_TR) and
// isalpha may hold for bytes above 127 (the ISO-8859 locales). Bytes above
// 127 are never letters, digits or blanks here and never change case.
// Header-only and free of the rest of the engine, so that the layers below
// core (platform/) and the skeleton runtimes use them too.
#include <string>
#include <string_view>

namespace kestrel {

constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetterOrDigit(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
constexpr bool isAsciiHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char asciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = asciiLower(c);
    return lowered;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace kestrel
