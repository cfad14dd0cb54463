#pragma once
// Puts the C library's locale (every category) at a named locale for the
// lifetime of the object, as the window system does for LC_CTYPE from the
// environment, then back at "C". The locales are Debian's locales-all.
#include <clocale>
#include <string>

namespace kestrel::test {

// Locales whose case mappings and character classes differ from the C
// locale's for ASCII letters or single bytes: Turkish and Azerbaijani map
// 'I' to a dotless i (or leave it), and the ISO-8859-9 one also counts bytes
// above 127 as letters.
inline const char* const turkishLocales[] = {"tr_TR.UTF-8", "tr_TR.ISO-8859-9", "az_AZ.UTF-8"};

class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name) : taken(std::setlocale(LC_ALL, name.c_str()) != nullptr) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    // Whether the locale is installed and now in effect.
    bool taken;
};

} // namespace kestrel::test
