#pragma once
// The layout of one vertex: named elements with their component count, type,
// normalisation and byte offset, all sharing one stride. The device points a
// program's attributes into a vertex buffer by looking its elements up by the
// hash of the attribute name. Immutable once built.
#include "core/Ref.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class VertexFormat : public Ref {
public:
    struct Info {
        std::string name;
        uint32_t num = 0;
        GLenum type = GL_FLOAT;
        bool normalize = false;
    };

    struct Element {
        std::string name;
        uint32_t offset = 0;
        uint32_t stride = 0;
        int32_t stream = -1;
        uint32_t num = 0;
        uint32_t bytes = 0;
        GLenum type = GL_FLOAT;
        bool normalize = false;
    };

    VertexFormat() = default;
    explicit VertexFormat(const std::vector<Info>& infos);
    VertexFormat(const VertexFormat& other);
    VertexFormat(VertexFormat&& other) noexcept;

    // Null when no element has that name hash.
    const Element* getElement(uint32_t nameHash) const;
    const std::vector<std::string>& getNames() const { return names; }
    uint32_t getBytes() const { return bytes; }

    // Made once during static initialisation and never released.
    static VertexFormat* const PosUvColor;
    static VertexFormat* const PosUvTwoColor;
    static VertexFormat* const PosColor;

private:
    std::vector<std::string> names;
    std::unordered_map<uint32_t, Element> elements;
    uint32_t bytes = 0;
};

} // namespace kestrel::renderer
