/*
 * Turns a CSS colour string into bytes plus a float alpha. The text is first stripped of spaces
 * and lower-cased, then tried as a named colour, as hex digits after '#', and last as a function
 * call whose parameters are split at commas. Channel values are clamped rather than rejected,
 * while an unknown name or a wrong parameter count gives the default colour.
 */
#include "core/CssColor.h"

#include "core/AsciiText.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kestrel {

namespace {

constexpr float oneThird = 0.33333334f;

CssColor defaultColour() { return CssColor{}; }

bool endsWithPercent(const std::string& piece) { return !piece.empty() && piece.back() == '%'; }

// Spaces (only code 32) removed, letters lower-cased.
std::string normalised(const std::string& text) {
    std::string copy;
    copy.reserve(text.size());
    for (const char c : text) {
        // Dropping inner spaces joins what they separated: "rgb(1 2 3)" becomes "rgb(123)", one
        // parameter, and gives the default colour.
        if (c == ' ') continue;
        copy.push_back(asciiLower(c));
    }
    return copy;
}

CssColor parseHexColour(const std::string& text) {
    // The caller has checked for the leading '#'. A minus sign can make the value negative, hence
    // the lower bounds below.
    const int64_t v = textToInt64(text.substr(1), 16);
    if (text.size() == 4 && v >= 0 && v <= 0xFFF) {
        // Multiplying by 17 doubles a hex digit: a is 10, and 170 is 0xaa. "#1a0" gives 17, 170,
        // 0.
        return {static_cast<uint8_t>(((v >> 8) & 15) * 17), static_cast<uint8_t>(((v >> 4) & 15) * 17),
                static_cast<uint8_t>((v & 15) * 17), 1.0f};
    }
    if (text.size() == 7 && v >= 0 && v <= 0xFFFFFF) {
        return {static_cast<uint8_t>((v >> 16) & 255), static_cast<uint8_t>((v >> 8) & 255),
                static_cast<uint8_t>(v & 255), 1.0f};
    }
    return defaultColour();
}

// Brings the hue into [0, 1] as repeated steps of 1 would, without looping,
// so a huge or infinite hue cannot hang the parser.
float wrapHue(float hue) {
    // The hue is in turns: -0.25 becomes 0.75 and 2.25 becomes 0.25, while whole turns above 1 end
    // at 1. Infinity minus infinity is NaN, which the last line turns into 0.
    if (hue < 0.0f) {
        hue -= std::floor(hue);
    } else if (hue > 1.0f) {
        hue -= std::ceil(hue) - 1.0f;
    }
    return std::isfinite(hue) ? hue : 0.0f;
}

CssColor parseRgb(const std::vector<std::string>& parameters, bool withAlpha) {
    CssColor colour;
    if (withAlpha) colour.a = parseCssFloat(parameters[3]);
    colour.r = parseCssInt(parameters[0]);
    colour.g = parseCssInt(parameters[1]);
    colour.b = parseCssInt(parameters[2]);
    colour.a = clampCssFloat(colour.a);
    return colour;
}

CssColor parseHsl(const std::vector<std::string>& parameters, bool withAlpha) {
    CssColor colour;
    if (withAlpha) colour.a = parseCssFloat(parameters[3]);
    const float h = wrapHue(textToFloat(parameters[0]) / 360.0f);
    // Without a percent sign, 50 clamps to 1; only "50%" means half.
    const float s = parseCssFloat(parameters[1]);
    const float l = parseCssFloat(parameters[2]);
    // m2 is the highest channel value and m1 the lowest. For hsl(120, 100%, 50%) they are 1 and 0,
    // and reading the curve a third of a turn apart gives 0, 255, 0.
    const float m2 = l <= 0.5f ? l * (s + 1.0f) : l + s - l * s;
    const float m1 = l * 2.0f - m2;
    colour.r = clampCssByte(cssHueToRgb(m1, m2, h + oneThird) * 255.0f);
    colour.g = clampCssByte(cssHueToRgb(m1, m2, h) * 255.0f);
    colour.b = clampCssByte(cssHueToRgb(m1, m2, h - oneThird) * 255.0f);
    colour.a = clampCssFloat(colour.a);
    return colour;
}

CssColor parseFunctionColour(const std::string& text) {
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    // The first ')' must be the last character. This also puts '(' before it, so the length passed
    // to substr cannot underflow. Empty text stops at the first test.
    if (open == std::string::npos || close != text.size() - 1) return defaultColour();
    const std::string name = text.substr(0, open);
    const std::vector<std::string> parameters = splitText(text.substr(open + 1, close - open - 1), ',');
    // "1,2,3," counts as three, since a final separator adds no piece; the empty middle piece of
    // "1,,3" counts and reads as 0.
    const size_t count = parameters.size();
    if (name == "rgba") return count == 4 ? parseRgb(parameters, true) : defaultColour();
    if (name == "rgb") return count == 3 ? parseRgb(parameters, false) : defaultColour();
    if (name == "hsla") return count == 4 ? parseHsl(parameters, true) : defaultColour();
    if (name == "hsl") return count == 3 ? parseHsl(parameters, false) : defaultColour();
    return defaultColour();
}

} // namespace

CssColor parseCssColor(const std::string& text) {
    const std::string copy = normalised(text);
    for (const auto& [name, colour] : cssNamedColours) {
        if (copy == name) return colour;
    }
    if (!copy.empty() && copy[0] == '#') return parseHexColour(copy);
    return parseFunctionColour(copy);
}

uint8_t clampCssByte(float value) {
    // Rounds halves away from zero, so "50%" (127.5) gives 128. The range is checked before the
    // cast, which is undefined for values that do not fit.
    const float rounded = std::round(value);
    if (!(rounded > 0.0f)) return 0;  // also NaN
    if (rounded > 255.0f) return 255;
    return static_cast<uint8_t>(rounded);
}

uint8_t clampCssByteInt(int64_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

float clampCssFloat(float value) {
    if (!(value > 0.0f)) return 0.0f;  // also NaN
    return value > 1.0f ? 1.0f : value;
}

uint8_t parseCssInt(const std::string& piece) {
    if (endsWithPercent(piece)) return clampCssByte(textToFloat(piece) / 100.0f * 255.0f);
    return clampCssByteInt(textToInt64(piece, 10));
}

float parseCssFloat(const std::string& piece) {
    if (endsWithPercent(piece)) return clampCssFloat(textToFloat(piece) / 100.0f);
    return clampCssFloat(textToFloat(piece));
}

float cssHueToRgb(float m1, float m2, float hue) {
    // One step suffices because parseHsl passes at most a third of a turn beyond [0, 1].
    if (hue < 0.0f) {
        hue += 1.0f;
    } else if (hue > 1.0f) {
        hue -= 1.0f;
    }
    // The curve climbs from m1 to m2 up to 1/6, stays at m2 until 1/2, falls back by 2/3 and then
    // rests at m1. With m1 0 and m2 1, hue 0.6 gives about 0.4.
    if (hue * 6.0f < 1.0f) return m1 + (m2 - m1) * hue * 6.0f;
    if (hue * 2.0f < 1.0f) return m2;
    if (hue * 3.0f < 2.0f) return m1 + (m2 - m1) * (0.6666667f - hue) * 6.0f;
    return m1;
}

std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, separator)) pieces.push_back(piece);
    return pieces;
}

// Reads the leading number and ignores the rest, which lets "50%" give 50; text without a number
// gives 0.
float textToFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

int64_t textToInt64(const std::string& text, int base) { return std::strtoll(text.c_str(), nullptr, base); }

} // namespace kestrel
