#pragma once
// Maps a face name to an installed font file through fontconfig.
#include <string>

namespace kestrel {

// The file of the installed face that best matches the name and weight; empty
// when fontconfig finds none.
std::string findInstalledFontFile(const std::string& faceName, bool bold);

} // namespace kestrel
