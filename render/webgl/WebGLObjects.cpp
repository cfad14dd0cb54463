/*
 * Ties the lifetime of GL names to their script wrappers. A constructor enters the wrapper in its
 * class's id map, and either an explicit delete or the destructor removes the GL object and the
 * entry. The empty id marks a wrapper whose name is already gone, which keeps the two paths from
 * deleting a name twice.
 */
#include "render/webgl/WebGLObjects.h"

#include "core/Log.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLBufferSizes.h"
#include "render/webgl/WebGLContextState.h"

#include <array>

namespace kestrel::renderer {
namespace {

// Must match the number of enumerators in Type, whose values 0 to 5 index the maps and the class
// names directly.
constexpr size_t kTypeCount = 6;

size_t indexOf(WebGLObject::Type type) {
    return static_cast<size_t>(type);
}

} // namespace

WebGLObject::WebGLObject(GLuint name, Type objectType) : id(name), type(objectType) {
    webglIds(type).insertIfAbsent(name, this);
}

WebGLObject::~WebGLObject() {
    if (holdsEmptyId()) {
        return;
    }
    writeLog("D/jswrapper (%d): Destroy %s (%u) by GC", __LINE__, webglClassName(type), id);
    deleteGLName(type, id);
    webglIds(type).erase(id);
}

bool WebGLObject::holdsEmptyId() const {
    return id == webglEmptyId(type);
}

void WebGLObject::clearId() {
    id = webglEmptyId(type);
}

WebGLObject* WebGLIdMap::find(GLuint name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : found->second;
}

WebGLIdMap& webglIds(WebGLObject::Type type) {
    static std::array<WebGLIdMap, kTypeCount> maps;
    return maps[indexOf(type)];
}

GLuint webglEmptyId(WebGLObject::Type type) {
    // The window's framebuffer need not be 0, so framebuffers compare against the recorded
    // default.
    return type == WebGLObject::Type::Framebuffer ? webglDefaultFramebuffer() : 0;
}

void deleteGLName(WebGLObject::Type type, GLuint name) {
    switch (type) {
    case WebGLObject::Type::Texture:
        glDeleteTextures(1, &name);
        break;
    case WebGLObject::Type::Buffer:
        glCacheDeleteBuffers(1, &name);
        // GL may reuse the name, so the size kept under it must go too.
        webgl::forgetBufferSize(name);
        break;
    case WebGLObject::Type::Renderbuffer:
        glDeleteRenderbuffers(1, &name);
        break;
    case WebGLObject::Type::Framebuffer:
        glDeleteFramebuffers(1, &name);
        break;
    case WebGLObject::Type::Program:
        glCacheDeleteProgram(name);
        break;
    case WebGLObject::Type::Shader:
        glDeleteShader(name);
        break;
    }
}

void webglDeleteName(WebGLObject::Type type, GLuint name) {
    // Without this check, deleting an emptied framebuffer wrapper would pass the window's
    // framebuffer to GL.
    if (name == webglEmptyId(type)) {
        return;
    }
    deleteGLName(type, name);
    WebGLIdMap& ids = webglIds(type);
    // The lookup must come before the erase, which drops the only link from name to wrapper.
    if (WebGLObject* holder = ids.find(name)) {
        holder->clearId();
    }
    ids.erase(name);
}

const char* webglClassName(WebGLObject::Type type) {
    static constexpr std::array<const char*, kTypeCount> names = {
        "WebGLTexture", "WebGLBuffer", "WebGLRenderbuffer", "WebGLFramebuffer", "WebGLProgram", "WebGLShader"};
    return names[indexOf(type)];
}

} // namespace kestrel::renderer
