#pragma once
// Reading a canvas font text ("bold 24px Verdana") and choosing the face it names.
#include <string>

#include "text/RegisteredFontFamilies.h"

namespace kestrel {

struct CanvasFontText {
    bool bold = false;
    float size = 30.0f;
    std::string family = "Arial"; // a double-quoted family keeps its quotes
};

// The first "[bold] <size>px <family>" in the text; the defaults when none.
CanvasFontText parseCanvasFontText(const std::string& text);

// Face names hold at most this many bytes.
constexpr size_t maxFaceNameBytes = 31;

struct CanvasFaceChoice {
    std::string faceName;
    std::string registeredFile; // the script-registered file to open, or empty
};

// A registered family names its file (face name = file name without directory
// and extension); any other family is the face name itself, after its last '/'.
CanvasFaceChoice chooseCanvasFace(const std::string& family, const FontFamilyTable& registered);

} // namespace kestrel
