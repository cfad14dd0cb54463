/*
 * Registration writes into one table, which callers get by reference.
 */
#include "text/RegisteredFontFamilies.h"

namespace kestrel {

FontFamilyTable& getRegisteredFontFamilies() {
    // Built on the first call, so even static initialisers can register.
    static FontFamilyTable registeredFontFamilies;
    return registeredFontFamilies;
}

void registerFontFamily(const std::string& familyName, const std::string& fontFilePath) {
    getRegisteredFontFamilies().emplace(familyName, fontFilePath);
}

} // namespace kestrel
