#pragma once
// Maps a face name to installed font files through fontconfig: the face that
// best matches it, and the faces that draw the characters that face lacks.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The file of the installed face that best matches the name and weight; empty
// when fontconfig finds none.
std::string findInstalledFontFile(const std::string& faceName, bool bold);

// An installed face: its file and, in a collection file, its index.
struct InstalledFace {
    std::string file;
    int32_t index = 0;
};

// The installed scalable faces that have the character, best first as
// fontconfig sorts the installed faces for the name and weight with that
// character (fc-match -s); at most a few, empty when no installed face has
// it. Each answer is kept, so asking again costs a lookup.
std::vector<InstalledFace> installedFacesWithCharacter(const std::string& faceName, bool bold, char32_t character);

} // namespace kestrel
