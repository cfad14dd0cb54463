/*
 * Plain structs whose channels are public and start at zero, so a default colour with alpha is
 * fully transparent. Single-argument conversions are explicit, and going from three channels to
 * four requires the caller to name the alpha. Color3F stands apart, with no conversions or
 * comparisons.
 */
#pragma once
// Colour value types of bytes or floats, with or without alpha. Comparisons
// are exact. Float-to-byte conversions do not clamp: c · 255 is truncated and
// its low 8 bits kept (1.5 gives 126).
#include <cstdint>

namespace kestrel {

// Color3B refers to both before they are defined; references need only the declaration, but bodies
// that read the channels must come after the definitions.
struct Color4B;
struct Color4F;

struct Color3B {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    constexpr Color3B() = default;
    constexpr Color3B(uint8_t r, uint8_t g, uint8_t b) : r(r), g(g), b(b) {}
    // Drops alpha without blending it in.
    explicit Color3B(const Color4B& color);
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& other) const;
    bool operator==(const Color4B& other) const;
    bool operator==(const Color4F& other) const;
    bool operator!=(const Color3B& other) const;
    bool operator!=(const Color4B& other) const;
    bool operator!=(const Color4F& other) const;
};

struct Color3F {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    constexpr Color3F() = default;
    constexpr Color3F(float r, float g, float b) : r(r), g(g), b(b) {}
};

struct Color4B {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    // Zero by default, so Color4B() differs from Color3B(), whose comparison wants 255 here.
    uint8_t a = 0;

    constexpr Color4B() = default;
    constexpr Color4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : r(r), g(g), b(b), a(a) {}
    Color4B(const Color3B& color, uint8_t alpha);
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& other) const;
    bool operator==(const Color3B& other) const;
    bool operator==(const Color4F& other) const;
    bool operator!=(const Color4B& other) const;
    bool operator!=(const Color3B& other) const;
    bool operator!=(const Color4F& other) const;
};

struct Color4F {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color4F() = default;
    constexpr Color4F(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    explicit Color4F(const Color4B& color);
    // Alpha is stored as given, in float units: pass 1.0 for opaque, not 255.
    Color4F(const Color3B& color, float alpha);

    bool operator==(const Color4F& other) const;
    bool operator==(const Color3B& other) const;
    bool operator==(const Color4B& other) const;
    bool operator!=(const Color4F& other) const;
    bool operator!=(const Color3B& other) const;
    bool operator!=(const Color4B& other) const;
};

} // namespace kestrel
