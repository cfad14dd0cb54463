/*
 * Turns loosely formed JSON into typed values: a member that is absent, or of a type its reader
 * does not accept, yields the caller's fallback instead of an error. The typed readers go through
 * member(), which answers nullptr for a value that is not an object, so they can be called on
 * unchecked input. The transform and colour parsers build on them and reset their target first.
 * Value pointers handed out point into the parsed document and are good only while it lives
 * unchanged.
 */
#pragma once
// Small readers of JSON members with defaults, shared by the skeleton parsers.
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/AsciiText.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {
namespace jsonhelpers {

using Value = rapidjson::Value;
constexpr unsigned CurveSampleCount = 24;
constexpr int Int16Max = 32767;

inline const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto found = object.FindMember(key);
    return found != object.MemberEnd() ? &found->value : nullptr;
}

inline float number(const Value& object, const char* key, float fallback) {
    const Value* value = member(object, key);
    if (!value || !value->IsNumber()) return fallback;
    const double result = value->GetDouble();
    return std::isfinite(result) ? static_cast<float>(result) : fallback;
}

inline int integer(const Value& object, const char* key, int fallback) {
    const float value = number(object, key, static_cast<float>(fallback));
    if (value > 2.0e9f || value < -2.0e9f) return fallback;
    return static_cast<int>(value);
}

inline bool boolean(const Value& object, const char* key, bool fallback) {
    const Value* value = member(object, key);
    if (!value) return fallback;
    if (value->IsBool()) return value->GetBool();
    if (value->IsNumber()) return value->GetDouble() != 0.0;
    // Text is compared case-sensitively, so "false", "0" and empty text are false while "False" or
    // "no" count as true.
    if (value->IsString()) {
        const char* text = value->GetString();
        return !(std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0 || text[0] == '\0');
    }
    return fallback;
}

// The stored length is used, so embedded NUL characters survive. A member that is present but
// empty returns the empty string, not the fallback.
inline std::string string(const Value& object, const char* key, const std::string& fallback = "") {
    const Value* value = member(object, key);
    return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : fallback;
}

inline const Value* array(const Value& object, const char* key) {
    const Value* value = member(object, key);
    return value && value->IsArray() ? value : nullptr;
}

inline BlendMode blendModeOf(const std::string& name) {
    static const std::pair<const char*, BlendMode> names[] = {
        {"normal", BlendMode::Normal},   {"add", BlendMode::Add},         {"alpha", BlendMode::Alpha},
        {"darken", BlendMode::Darken},   {"difference", BlendMode::Difference}, {"erase", BlendMode::Erase},
        {"hardlight", BlendMode::HardLight}, {"invert", BlendMode::Invert}, {"layer", BlendMode::Layer},
        {"lighten", BlendMode::Lighten}, {"multiply", BlendMode::Multiply}, {"overlay", BlendMode::Overlay},
        {"screen", BlendMode::Screen},   {"subtract", BlendMode::Subtract}};
    for (const auto& entry : names) {
        if (kestrel::equalsIgnoringAsciiCase(name, entry.first)) return entry.second;
    }
    // An unknown name draws as Normal rather than failing the load.
    return BlendMode::Normal;
}

inline void parseTransform(const Value* object, Transform& transform, float scale) {
    transform.identity();
    if (!object || !object->IsObject()) return;
    transform.x = number(*object, "x", 0.0f) * scale;
    transform.y = number(*object, "y", 0.0f) * scale;
    const float skX = number(*object, "skX", 0.0f) * DegToRad;
    const float skY = number(*object, "skY", 0.0f) * DegToRad;
    // skY becomes the rotation and skew holds only what skX adds to it: skX 30 and skY 10 give
    // rotation 10 and skew 20 degrees, in radians. The scale argument touches x and y alone.
    transform.rotation = Transform::normalizeRadian(skY);
    transform.skew = Transform::normalizeRadian(skX - skY);
    transform.scaleX = number(*object, "scX", 1.0f);
    transform.scaleY = number(*object, "scY", 1.0f);
}

// A bind pose of a mesh at list[at]: a matrix (a, b, c, d, tx, ty), or in 4.5
// data a transform (x, y, skX, skY, scX, scY; degrees). Missing numbers keep
// the identity's.
inline Matrix poseAt(const Value& list, rapidjson::SizeType at, bool decomposed) {
    double v[6] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    // In transform order the identity is four zeros followed by two scales of one, so the matrix
    // defaults above have to be replaced before the list is read.
    if (decomposed) {
        v[0] = v[1] = v[2] = v[3] = 0.0;
        v[4] = v[5] = 1.0;
    }
    for (rapidjson::SizeType k = 0; k < 6; ++k) {
        if (list.IsArray() && at + k < list.Size() && list[at + k].IsNumber() && std::isfinite(list[at + k].GetDouble())) {
            v[k] = list[at + k].GetDouble();
        }
    }
    Matrix matrix;
    if (decomposed) {
        Transform transform;
        transform.x = static_cast<float>(v[0]);
        transform.y = static_cast<float>(v[1]);
        // The list holds skX at 2 and skY at 3, so the split into rotation and skew matches
        // parseTransform.
        transform.rotation = static_cast<float>(v[3]) * DegToRad;
        transform.skew = static_cast<float>(v[2] - v[3]) * DegToRad;
        transform.scaleX = static_cast<float>(v[4]);
        transform.scaleY = static_cast<float>(v[5]);
        transform.toMatrix(matrix);
    } else {
        matrix.a = static_cast<float>(v[0]);
        matrix.b = static_cast<float>(v[1]);
        matrix.c = static_cast<float>(v[2]);
        matrix.d = static_cast<float>(v[3]);
        matrix.tx = static_cast<float>(v[4]);
        matrix.ty = static_cast<float>(v[5]);
    }
    return matrix;
}

inline void parseColorTransform(const Value* object, ColorTransform& color) {
    color.identity();
    if (!object || !object->IsObject()) return;
    // Multipliers are stored as percentages, 100 meaning unchanged, while the offsets below are
    // taken as they are.
    color.alphaMultiplier = number(*object, "aM", 100.0f) * 0.01f;
    color.redMultiplier = number(*object, "rM", 100.0f) * 0.01f;
    color.greenMultiplier = number(*object, "gM", 100.0f) * 0.01f;
    color.blueMultiplier = number(*object, "bM", 100.0f) * 0.01f;
    color.alphaOffset = integer(*object, "aO", 0);
    color.redOffset = integer(*object, "rO", 0);
    color.greenOffset = integer(*object, "gO", 0);
    color.blueOffset = integer(*object, "bO", 0);
}

// Solves the cubic Bezier x(u) = x for u, then returns y(u).
inline float bezierAt(float x1, float y1, float x2, float y2, float x) {
    // The end points are fixed at 0 and 1, so the term of the first drops out and that of the last
    // is just u cubed.
    auto component = [](float p1, float p2, float u) {
        const float v = 1.0f - u;
        return 3.0f * v * v * u * p1 + 3.0f * v * u * u * p2 + u * u * u;
    };
    float low = 0.0f, high = 1.0f, u = x;
    // Bisection needs x(u) to rise steadily, which holds when x1 and x2 lie in 0 to 1. Forty
    // halvings go beyond float precision, so no tolerance test is needed.
    for (int i = 0; i < 40; ++i) {
        u = (low + high) * 0.5f;
        if (component(x1, x2, u) < x) {
            low = u;
        } else {
            high = u;
        }
    }
    return component(y1, y2, u);
}

// Rounds before clamping, halves away from zero: -2.5 becomes -3, and 40000 becomes 32767 instead
// of wrapping. The bounds are long because std::clamp needs one type and lround returns long.
inline int16_t clampInt16(float value) {
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace jsonhelpers
} // namespace dragonBones
