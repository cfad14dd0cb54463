/*
 * Converts colours between byte and float channels and compares them across types. Float to byte
 * goes through floatToByte, byte to float through byteToFloat. A mixed comparison first brings
 * both sides to one type, then applies that type's own exact comparison; a three-channel colour
 * counts as opaque, so the other side's alpha must be full.
 */
#include "core/Color.h"

#include "core/NumericCast.h"

namespace kestrel {

namespace {

// c · 255 truncated toward zero, low 8 bits kept; out-of-range products saturate first.
uint8_t floatToByte(float component) {
    // The mask wraps negatives too: -0.5 gives -127, whose low byte is 129. NaN gives 0.
    return static_cast<uint8_t>(saturatingToInt32(component * 255.0f) & 0xFF);
}

float byteToFloat(uint8_t component) { return static_cast<float>(component) / 255.0f; }

} // namespace

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

Color3B::Color3B(const Color4F& color)
    : r(floatToByte(color.r)), g(floatToByte(color.g)), b(floatToByte(color.b)) {}

bool Color3B::operator==(const Color3B& other) const { return r == other.r && g == other.g && b == other.b; }

bool Color3B::operator==(const Color4B& other) const { return other.a == 255 && *this == Color3B(other); }

// Compared as floats, so a channel matches only when it equals byte / 255 exactly; 0.5 matches no
// byte.
bool Color3B::operator==(const Color4F& other) const {
    return other.a == 1.0f && Color4F(*this, 1.0f) == other;
}

bool Color3B::operator!=(const Color3B& other) const { return !(*this == other); }
bool Color3B::operator!=(const Color4B& other) const { return !(*this == other); }
bool Color3B::operator!=(const Color4F& other) const { return !(*this == other); }

Color4B::Color4B(const Color3B& color, uint8_t alpha) : r(color.r), g(color.g), b(color.b), a(alpha) {}

Color4B::Color4B(const Color4F& color)
    : r(floatToByte(color.r)), g(floatToByte(color.g)), b(floatToByte(color.b)), a(floatToByte(color.a)) {}

bool Color4B::operator==(const Color4B& other) const {
    return r == other.r && g == other.g && b == other.b && a == other.a;
}

// Hands over to Color3B's comparison, which demands alpha 255.
bool Color4B::operator==(const Color3B& other) const { return other == *this; }

// Compared as bytes: a float channel of 0.5 becomes 127 and equals byte 127.
bool Color4B::operator==(const Color4F& other) const { return *this == Color4B(other); }

bool Color4B::operator!=(const Color4B& other) const { return !(*this == other); }
bool Color4B::operator!=(const Color3B& other) const { return !(*this == other); }
bool Color4B::operator!=(const Color4F& other) const { return !(*this == other); }

Color4F::Color4F(const Color4B& color)
    : r(byteToFloat(color.r)), g(byteToFloat(color.g)), b(byteToFloat(color.b)), a(byteToFloat(color.a)) {}

Color4F::Color4F(const Color3B& color, float alpha)
    : r(byteToFloat(color.r)), g(byteToFloat(color.g)), b(byteToFloat(color.b)), a(alpha) {}

bool Color4F::operator==(const Color4F& other) const {
    return r == other.r && g == other.g && b == other.b && a == other.a;
}

// Alpha is tested as a float and must be exactly 1; the other channels are compared after
// truncation to bytes.
bool Color4F::operator==(const Color3B& other) const { return a == 1.0f && Color3B(*this) == other; }

bool Color4F::operator==(const Color4B& other) const { return *this == Color4F(other); }

bool Color4F::operator!=(const Color4F& other) const { return !(*this == other); }
bool Color4F::operator!=(const Color3B& other) const { return !(*this == other); }
bool Color4F::operator!=(const Color4B& other) const { return !(*this == other); }

} // namespace kestrel
