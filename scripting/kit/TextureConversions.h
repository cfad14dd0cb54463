#pragma once
// Texture records from script for the graphics-device bindings: creation and
// update options, one mip level's image, and the sub-image block (a typed
// array of eight 32-bit header slots followed by the pixels). Pixel bytes are
// referred to in place in the script's typed arrays, never copied here.
#include "render/gfx/Texture.h"
#include <cstddef>

#include "scripting/jswrapper/v8/Value.h"

// The options object; keys that are absent keep what `out` held. False (and
// logged) only for a value that is not an object.
bool seval_to_TextureOptions(const se::Value& value, kestrel::renderer::Texture::Options* out);
// One level's image; the same rule.
bool seval_to_TextureImageOption(const se::Value& value, kestrel::renderer::Texture::ImageOption* out);
// The sub-image block. Refused (logged, `out` untouched) unless it is a typed
// array holding its 32-byte header and the image bytes the header announces.
bool seval_to_TextureSubImageOption(const se::Value& value, kestrel::renderer::Texture::SubImageOption* out);

// The bytes of a typed array, referred to in place; false for any other value.
bool typedArrayBytes(const se::Value& value, const void** data, size_t* length);

namespace kit {

// The argument kinds over these conversions; a record starts from its
// native defaults before the script object fills it.
struct TextureOptions {
    using Native = kestrel::renderer::Texture::Options;
    static bool fromScript(const se::Value& value, Native* out) { return seval_to_TextureOptions(value, out); }
    static Native& pass(Native& value) { return value; }
};

struct TextureImageOption {
    using Native = kestrel::renderer::Texture::ImageOption;
    static bool fromScript(const se::Value& value, Native* out) { return seval_to_TextureImageOption(value, out); }
    static Native& pass(Native& value) { return value; }
};

struct TextureSubImageOption {
    using Native = kestrel::renderer::Texture::SubImageOption;
    static bool fromScript(const se::Value& value, Native* out) {
        return seval_to_TextureSubImageOption(value, out);
    }
    static Native& pass(Native& value) { return value; }
};

} // namespace kit
