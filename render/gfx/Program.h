#pragma once
// One GL shader program: a vertex and a fragment shader compiled from source
// and linked, with its active attributes and uniforms recorded by name hash.
// Each uniform carries the setter its GL type calls for, chosen once at link
// time, so a draw uploads a value with one indirect call and no type checks.
#include "render/gfx/GraphicsHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;

class Program : public GraphicsHandle {
public:
    // (location, count, value, value holds 32-bit integers rather than floats)
    using UniformSetter = void (*)(GLint location, GLsizei count, const void* value, bool isInteger);

    struct Attribute {
        std::string name;
        uint32_t hash = 0;
        GLint size = 0;
        GLint location = -1;
        GLenum type = 0;
    };

    struct Uniform {
        std::string name;  // without an array suffix
        uint32_t hash = 0;
        GLint size = -1;  // -1 for a uniform that is not an array
        GLint location = -1;
        GLenum type = 0;
        UniformSetter setter = nullptr;  // null for a type without a setter

        // Uploads count elements of value (size-bounded for arrays), but never
        // more than the elements that valueBytes hold. False when nothing
        // could be uploaded: no setter, or too few bytes for one element.
        bool applyUniform(const void* value, size_t valueBytes, bool isInteger, GLsizei count) const;
    };

    Program() = default;
    ~Program() override;

    bool init(DeviceGraphics* device, std::string vertexSource, std::string fragmentSource);
    // Compiles and links; does nothing once linked. A failure is logged and
    // leaves the program unlinked, so a later call tries again.
    void link();

    uint32_t getID() const { return id; }
    bool isLinked() const { return linked; }
    const std::vector<Attribute>& getAttributes() const { return attributes; }
    const std::vector<Uniform>& getUniforms() const { return uniforms; }
    const std::string& getVertexSource() const { return vertexSource; }
    const std::string& getFragmentSource() const { return fragmentSource; }
    DeviceGraphics* getDevice() const { return device; }
    // Under what key the program library keeps the program; the program never reads it.
    const std::string& getLibraryKey() const { return libraryKey; }
    void setLibraryKey(const std::string& key) { libraryKey = key; }

    // Bytes of one element of a uniform of a GL type; 0 for a type without a setter.
    static size_t uniformElementBytes(GLenum type);

private:
    void recordAttributes();
    void recordUniforms();

    DeviceGraphics* device = nullptr;
    std::vector<Attribute> attributes;
    std::vector<Uniform> uniforms;
    std::string vertexSource;
    std::string fragmentSource;
    uint32_t id = 0;
    bool linked = false;
    std::string libraryKey;
};

} // namespace kestrel::renderer
