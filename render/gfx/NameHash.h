#pragma once
// The 32-bit FNV-1a hash by which the renderer names every attribute, uniform,
// property, template and defines text, and the hashes of the standard
// attribute names, computed at compile time.
#include <cstdint>
#include <string_view>

namespace kestrel::renderer {

constexpr uint32_t hashName(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

namespace AttributeHash {
constexpr uint32_t position = hashName("a_position");
constexpr uint32_t normal = hashName("a_normal");
constexpr uint32_t tangent = hashName("a_tangent");
constexpr uint32_t bitangent = hashName("a_bitangent");
constexpr uint32_t weights = hashName("a_weights");
constexpr uint32_t joints = hashName("a_joints");
constexpr uint32_t color = hashName("a_color");
constexpr uint32_t color0 = hashName("a_color0");
constexpr uint32_t color1 = hashName("a_color1");
constexpr uint32_t uv = hashName("a_uv");
constexpr uint32_t uv0 = hashName("a_uv0");
constexpr uint32_t uv1 = hashName("a_uv1");
constexpr uint32_t uv2 = hashName("a_uv2");
constexpr uint32_t uv3 = hashName("a_uv3");
constexpr uint32_t uv4 = hashName("a_uv4");
constexpr uint32_t uv5 = hashName("a_uv5");
constexpr uint32_t uv6 = hashName("a_uv6");
constexpr uint32_t uv7 = hashName("a_uv7");
} // namespace AttributeHash

} // namespace kestrel::renderer
