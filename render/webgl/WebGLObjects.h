#pragma once
// The wrappers that stand for GL names in script, and the per-class maps from
// GL names back to wrappers. Main thread only, like every GL call.
#include "core/Ref.h"

#include <GL/glew.h>

#include <cstdint>
#include <unordered_map>

namespace kestrel::renderer {

class WebGLObject : public Ref {
public:
    enum class Type : uint32_t { Texture = 0, Buffer = 1, Renderbuffer = 2, Framebuffer = 3, Program = 4, Shader = 5 };

    // Deletes the GL object unless its id was emptied by a delete call.
    ~WebGLObject() override;

    GLuint id;
    const Type type;

    // Whether id is its class's empty id (deleted, or never a GL object).
    bool holdsEmptyId() const;
    // Sets id to the empty id, after the GL object was deleted.
    void clearId();

protected:
    WebGLObject(GLuint name, Type objectType);
};

class WebGLTexture final : public WebGLObject {
public:
    explicit WebGLTexture(GLuint name) : WebGLObject(name, Type::Texture) {}
};
class WebGLBuffer final : public WebGLObject {
public:
    explicit WebGLBuffer(GLuint name) : WebGLObject(name, Type::Buffer) {}
};
class WebGLRenderbuffer final : public WebGLObject {
public:
    explicit WebGLRenderbuffer(GLuint name) : WebGLObject(name, Type::Renderbuffer) {}
};
class WebGLFramebuffer final : public WebGLObject {
public:
    explicit WebGLFramebuffer(GLuint name) : WebGLObject(name, Type::Framebuffer) {}
};
class WebGLProgram final : public WebGLObject {
public:
    explicit WebGLProgram(GLuint name) : WebGLObject(name, Type::Program) {}
};
class WebGLShader final : public WebGLObject {
public:
    explicit WebGLShader(GLuint name) : WebGLObject(name, Type::Shader) {}
};

// GL name → wrapper; does not own the wrappers.
class WebGLIdMap {
public:
    // Keeps an existing entry for the name.
    void insertIfAbsent(GLuint name, WebGLObject* object) { entries.emplace(name, object); }
    void erase(GLuint name) { entries.erase(name); }
    WebGLObject* find(GLuint name) const;
    size_t size() const { return entries.size(); }

private:
    std::unordered_map<GLuint, WebGLObject*> entries;
};

WebGLIdMap& webglIds(WebGLObject::Type type);
inline WebGLIdMap& webglTextureIds() { return webglIds(WebGLObject::Type::Texture); }
inline WebGLIdMap& webglBufferIds() { return webglIds(WebGLObject::Type::Buffer); }
inline WebGLIdMap& webglRenderbufferIds() { return webglIds(WebGLObject::Type::Renderbuffer); }
inline WebGLIdMap& webglFramebufferIds() { return webglIds(WebGLObject::Type::Framebuffer); }
inline WebGLIdMap& webglProgramIds() { return webglIds(WebGLObject::Type::Program); }
inline WebGLIdMap& webglShaderIds() { return webglIds(WebGLObject::Type::Shader); }

// The id that stands for "no object" of a class: 0, and for framebuffers the
// window's framebuffer read at registration.
GLuint webglEmptyId(WebGLObject::Type type);

// The id of a wrapper, or the class's empty id for none.
inline GLuint webglIdOf(const WebGLObject* object, WebGLObject::Type type) {
    return object ? object->id : webglEmptyId(type);
}

// The GL delete of one name of a class (buffers through the state cache).
void deleteGLName(WebGLObject::Type type, GLuint name);

// Deletes a GL name of a class, removes it from the id map and empties the id
// of the wrapper the map held for it, so that no destructor deletes the name
// again once GL has handed it out anew. The class's empty id is left alone.
void webglDeleteName(WebGLObject::Type type, GLuint name);

// The class name as scripts see it, e.g. "WebGLTexture".
const char* webglClassName(WebGLObject::Type type);

} // namespace kestrel::renderer
