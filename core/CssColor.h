#pragma once
// Parser of the CSS colour strings that scripts give the canvas styles:
// named colours, #rgb, #rrggbb, rgb(), rgba(), hsl() and hsla(). Text it
// cannot read gives opaque black.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

struct CssColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    float a = 1.0f;
};

// "transparent" and the 147 CSS3 extended colour keywords, in alphabetical order.
extern const std::vector<std::pair<std::string, CssColor>> cssNamedColours;

CssColor parseCssColor(const std::string& text);

uint8_t clampCssByte(float value);
uint8_t clampCssByteInt(int64_t value);
float clampCssFloat(float value);
// A byte channel: "50%" is half of 255, otherwise a decimal integer.
uint8_t parseCssInt(const std::string& piece);
// A unit value: "50%" is 0.5, otherwise a decimal number; clamped to [0, 1].
float parseCssFloat(const std::string& piece);
float cssHueToRgb(float m1, float m2, float hue);
// Pieces between separators; no empty piece after a final separator.
std::vector<std::string> splitText(const std::string& text, char separator);
float textToFloat(const std::string& text);
int64_t textToInt64(const std::string& text, int base);

} // namespace kestrel
