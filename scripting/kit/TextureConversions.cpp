/*
 * Fills texture records from script values: the two option objects are read key by key, the
 * sub-image block as raw bytes. All three get their pixels through typedArrayBytes, while readKey
 * and readNarrow leave a field alone when its property is missing or does not convert. A value of
 * the wrong kind is reported and refused before the record is written. The records point into the
 * script's arrays, so that memory must stay alive while a record is in use.
 */
#include "scripting/kit/TextureConversions.h"

#include <cstdint>
#include <cstring>

#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Messages.h"

using kestrel::renderer::Texture;

namespace {

// Reads `key` through `convert` when the object has the property (and, with
// `skipUndefined`, when it is not Undefined); a failed conversion keeps the field.
template <typename T, typename Convert>
void readKey(se::Object* object, const char* key, T* field, Convert convert, bool skipUndefined = false) {
    // Conversion goes into a temporary, so a converter that fails halfway leaves no partial value
    // in the field.
    se::Value value;
    if (!object->getProperty(key, &value)) return;
    if (skipUndefined && value.isUndefined()) return;
    T converted{};
    if (convert(value, &converted)) *field = converted;
}

// Widening reads into the native fields, whose types are wider than the script kinds.
template <typename Script, typename Field>
void readNarrow(se::Object* object, const char* key, Field* field, bool (*convert)(const se::Value&, Script*),
                bool skipUndefined = false) {
    // The flag tells a converted 0 from no value at all: it stays false when the property is
    // missing, skipped as undefined or not convertible, and the field is then not overwritten with
    // 0.
    Script narrow{};
    bool present = false;
    readKey(object, key, &narrow, [&](const se::Value& v, Script* out) { return present = convert(v, out); },
            skipUndefined);
    if (present) *field = static_cast<Field>(narrow);
}

// Slots are little-endian whatever the host, and the byte copy needs no alignment. Slot 2 is bytes
// 8 to 11; 2C 01 00 00 there reads as 0x12C, or 300.
uint32_t headerSlot(const uint8_t* block, int slot) {
    uint8_t bytes[4];
    std::memcpy(bytes, block + slot * 4, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

constexpr size_t subImageHeaderBytes = 32;

} // namespace

bool typedArrayBytes(const se::Value& value, const void** data, size_t* length) {
    if (!value.isObject() || !value.toObject()->isTypedArray()) return false;
    // Locals take the result, so a failed read leaves the caller's data and length untouched.
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    if (!value.toObject()->getTypedArrayData(&bytes, &byteLength)) return false;
    *data = bytes;
    *length = byteLength;
    return true;
}

bool seval_to_TextureOptions(const se::Value& value, Texture::Options* out) {
    if (!value.isObject()) {
        kit::reportPrecondition(KIT_SITE, __func__, "Convert parameter to TextureOption failed!");
        return false;
    }
    se::Object* object = value.toObject();
    se::Value images;
    if (object->getProperty("images", &images) && images.isObject() && images.toObject()->isArray()) {
        uint32_t length = 0;
        images.toObject()->getArrayLength(&length);
        se::Value element;
        for (uint32_t i = 0; i < length; ++i) {
            if (!images.toObject()->getArrayElement(i, &element)) continue;
            Texture::Image image;
            // A null element still adds a default image, which keeps the place of the entries
            // after it.
            if (element.isNull()) {
                out->images.push_back(image);
            } else if (typedArrayBytes(element, &image.data, &image.length)) {
                out->images.push_back(image);
            } else {
                se::logError("E/jswrapper (%d): Texture image isn't a typed array object or null!\n", __LINE__);
            }
        }
    }
    readKey(object, "genMipmaps", &out->genMipmaps, seval_to_boolean);
    readNarrow<uint16_t>(object, "width", &out->width, seval_to_uint16);
    readNarrow<uint16_t>(object, "height", &out->height, seval_to_uint16);
    readNarrow<uint32_t>(object, "glInternalFormat", &out->glInternalFormat, seval_to_uint32);
    readNarrow<uint32_t>(object, "glFormat", &out->glFormat, seval_to_uint32);
    readNarrow<uint32_t>(object, "glType", &out->glType, seval_to_uint32);
    // From here on a property that is present but undefined counts as absent; for the scalar keys
    // above, undefined goes to the converter.
    readKey(object, "anisotropy", &out->anisotropy, seval_to_int32, true);
    readNarrow<int8_t>(object, "minFilter", &out->minFilter, seval_to_int8, true);
    readNarrow<int8_t>(object, "magFilter", &out->magFilter, seval_to_int8, true);
    readNarrow<int8_t>(object, "mipFilter", &out->mipFilter, seval_to_int8, true);
    readNarrow<uint16_t>(object, "wrapS", &out->wrapS, seval_to_uint16, true);
    readNarrow<uint16_t>(object, "wrapT", &out->wrapT, seval_to_uint16, true);
    readKey(object, "flipY", &out->flipY, seval_to_boolean, true);
    readKey(object, "premultiplyAlpha", &out->premultiplyAlpha, seval_to_boolean, true);
    readKey(object, "compressed", &out->compressed, seval_to_boolean, true);
    return true;
}

bool seval_to_TextureImageOption(const se::Value& value, Texture::ImageOption* out) {
    if (!value.isObject()) {
        kit::reportPrecondition(KIT_SITE, __func__, "Convert parameter to TextureImageOption failed!");
        return false;
    }
    se::Object* object = value.toObject();
    se::Value image;
    size_t length = 0;
    // Pointer and length change together or not at all. The length is clamped rather than wrapped:
    // 4294967297 bytes are recorded as 4294967295, not 1.
    if (object->getProperty("image", &image) && typedArrayBytes(image, &out->data, &length))
        out->length = static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
    readNarrow<uint16_t>(object, "width", &out->width, seval_to_uint16);
    readNarrow<int32_t>(object, "level", &out->level, seval_to_int32);
    readNarrow<uint16_t>(object, "height", &out->height, seval_to_uint16);
    readKey(object, "flipY", &out->flipY, seval_to_boolean);
    readKey(object, "premultiplyAlpha", &out->premultiplyAlpha, seval_to_boolean);
    return true;
}

bool seval_to_TextureSubImageOption(const se::Value& value, Texture::SubImageOption* out) {
    const void* data = nullptr;
    size_t byteLength = 0;
    if (!typedArrayBytes(value, &data, &byteLength)) {
        kit::reportPrecondition(KIT_SITE, __func__, "Convert parameter to TextureSubImageOption failed!");
        return false;
    }
    const auto* block = static_cast<const uint8_t*>(data);
    // The size test must come first: it makes slot 7 readable and keeps the subtraction from
    // wrapping below zero. A 96-byte block may announce up to 64 image bytes; 65 is refused.
    if (byteLength < subImageHeaderBytes || headerSlot(block, 7) > byteLength - subImageHeaderBytes) {
        kit::reportPrecondition(KIT_SITE, __func__, "Texture sub-image block is shorter than its header says!");
        return false;
    }
    // Only the low 16 bits count here, so 65537 gives 1; the level below keeps 8 bits, so 256
    // gives 0.
    out->x = headerSlot(block, 0) & 0xFFFF;
    out->y = headerSlot(block, 1) & 0xFFFF;
    out->width = headerSlot(block, 2) & 0xFFFF;
    out->height = headerSlot(block, 3) & 0xFFFF;
    out->level = static_cast<uint8_t>(headerSlot(block, 4) & 0xFF);
    out->flipY = headerSlot(block, 5) != 0;
    out->premultiplyAlpha = headerSlot(block, 6) != 0;
    // The announced length is used, not the block's, so bytes after the image are ignored.
    out->length = headerSlot(block, 7);
    out->data = block + subImageHeaderBytes;
    return true;
}
