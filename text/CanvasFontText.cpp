/*
 * Reads the bold mark, pixel size and family out of a font text with one pattern, then turns the
 * family into a face name, plus a file path when the family is registered.
 */
#include "text/CanvasFontText.h"

#include <cstdlib>
#include <regex>

#include "core/TextUtilities.h"

namespace kestrel {

CanvasFontText parseCanvasFontText(const std::string& text) {
    static const std::regex fontPattern(R"((bold)?\s*((\d+)(\.\d+)?)px\s+([\w-]+|"[\w -]+"$))");
    CanvasFontText parsed;
    std::smatch match;
    if (std::regex_search(text, match, fontPattern)) {
        // Group 1 is matched only when "bold" was found, and group 2 includes the fraction: "bold
        // 24.5px Verdana" gives true, 24.5 and Verdana.
        parsed.bold = match[1].matched;
        parsed.size = std::strtof(match[2].str().c_str(), nullptr);
        parsed.family = match[5].str();
    }
    return parsed;
}

CanvasFaceChoice chooseCanvasFace(const std::string& family, const FontFamilyTable& registered) {
    CanvasFaceChoice choice;
    const auto entry = registered.find(family);
    if (entry != registered.end()) {
        const std::string& path = entry->second;
        const size_t slash = path.find_last_of('/');
        std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = fileName.find_last_of('.');
        if (dot != std::string::npos) fileName.erase(dot);
        choice.faceName = std::move(fileName);
        choice.registeredFile = path;
    } else {
        const size_t slash = family.find_last_of('/');
        choice.faceName = slash == std::string::npos ? family : family.substr(slash + 1);
    }
    // The limit counts bytes and holds for both kinds of name; registeredFile keeps its full path.
    choice.faceName.resize(utf8PrefixLength(choice.faceName, maxFaceNameBytes));
    return choice;
}

} // namespace kestrel
