/*
 * Packs a list of named vertex elements into one tightly laid out vertex and builds three
 * ready-made formats. The constructor turns each component count and GL type into a byte size,
 * places the elements one after another in list order and keys them by name hash, which getElement
 * then looks up. The built-in formats go through the same constructor during static
 * initialisation.
 */
#include "render/gfx/VertexFormat.h"

#include "render/gfx/NameHash.h"
#include "render/gfx/RendererLog.h"

namespace kestrel::renderer {
namespace {

uint32_t componentBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    default:
        // An unknown type adds no bytes, so the element after it gets the same offset.
        kestrel::writeLog("W/renderer (47): Unknown ATTR_TYPE: %u", static_cast<unsigned>(type));
        return 0;
    }
}

VertexFormat* makeBuiltIn(std::vector<VertexFormat::Info> infos) {
    return new VertexFormat(infos);
}

} // namespace

VertexFormat::VertexFormat(const std::vector<Info>& infos) {
    uint32_t offset = 0;
    for (const Info& info : infos) {
        Element element;
        element.name = info.name;
        element.offset = offset;
        element.num = info.num;
        element.type = info.type;
        element.normalize = info.normalize;
        element.bytes = componentBytes(info.type) * info.num;
        names.push_back(info.name);
        elements[hashName(info.name)] = element;
        offset += element.bytes;
    }
    bytes = offset;
    // The stride is the size of the whole vertex, known only after the last element, hence a
    // second pass.
    for (auto& entry : elements) {
        entry.second.stride = bytes;
    }
}

// Ref() starts the copy with a reference count of its own instead of taking over the source's.
VertexFormat::VertexFormat(const VertexFormat& other)
    : Ref(), names(other.names), elements(other.elements), bytes(other.bytes) {}

VertexFormat::VertexFormat(VertexFormat&& other) noexcept
    : Ref(), names(std::move(other.names)), elements(std::move(other.elements)), bytes(other.bytes) {}

const VertexFormat::Element* VertexFormat::getElement(uint32_t nameHash) const {
    auto found = elements.find(nameHash);
    return found == elements.end() ? nullptr : &found->second;
}

// Offsets are 0, 8 and 16: two floats take 8 bytes and four unsigned bytes take 4, so the stride
// is 20.
VertexFormat* const VertexFormat::PosUvColor = makeBuiltIn({
    {"a_position", 2, GL_FLOAT, false},
    {"a_uv0", 2, GL_FLOAT, false},
    {"a_color", 4, GL_UNSIGNED_BYTE, true},
});

VertexFormat* const VertexFormat::PosUvTwoColor = makeBuiltIn({
    {"a_position", 2, GL_FLOAT, false},
    {"a_uv0", 2, GL_FLOAT, false},
    {"a_color", 4, GL_UNSIGNED_BYTE, true},
    {"a_color0", 4, GL_UNSIGNED_BYTE, true},
});

VertexFormat* const VertexFormat::PosColor = makeBuiltIn({
    {"a_position", 2, GL_FLOAT, false},
    {"a_color", 4, GL_UNSIGNED_BYTE, true},
});

} // namespace kestrel::renderer
