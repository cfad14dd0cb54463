#pragma once
// The font families that script registered: family name (exactly as given) to
// the full path of its font file. Lives for the whole process; engine restarts
// keep it. Main thread only.
#include <string>
#include <unordered_map>

namespace kestrel {

using FontFamilyTable = std::unordered_map<std::string, std::string>;

FontFamilyTable& getRegisteredFontFamilies();

// Records the family unless it is registered already; the first path stays.
void registerFontFamily(const std::string& familyName, const std::string& fontFilePath);

} // namespace kestrel
