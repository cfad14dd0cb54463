/*
 * Creates, deletes and tests the wrappers that stand for GL objects in script, and answers
 * getError. Creation generates the GL name first and passes it to the wrapper's constructor, which
 * enters it in the id map. Shaders have their own path because GL needs the stage to create one.
 * Deletion empties the wrapper's id, so its destructor leaves GL alone.
 */
#include "render/webgl/WebGLObjectCalls.h"

#include "render/webgl/WebGLContextState.h"

namespace kestrel::renderer::webgl {
namespace {

GLuint generateName(WebGLObject::Type type) {
    GLuint name = 0;
    switch (type) {
    case WebGLObject::Type::Texture:
        glGenTextures(1, &name);
        break;
    case WebGLObject::Type::Buffer:
        glGenBuffers(1, &name);
        break;
    case WebGLObject::Type::Renderbuffer:
        glGenRenderbuffers(1, &name);
        break;
    case WebGLObject::Type::Framebuffer:
        glGenFramebuffers(1, &name);
        break;
    case WebGLObject::Type::Program:
        name = glCreateProgram();
        break;
    // No name is generated here, so createObject can return null for a shader without leaking one.
    case WebGLObject::Type::Shader:
        break;
    }
    return name;
}

// GL reports a generated texture, buffer, renderbuffer or framebuffer name as an object only once
// it has been bound, so isObject is false for a fresh, unbound wrapper.
GLboolean glIsName(WebGLObject::Type type, GLuint name) {
    switch (type) {
    case WebGLObject::Type::Texture:
        return glIsTexture(name);
    case WebGLObject::Type::Buffer:
        return glIsBuffer(name);
    case WebGLObject::Type::Renderbuffer:
        return glIsRenderbuffer(name);
    case WebGLObject::Type::Framebuffer:
        return glIsFramebuffer(name);
    case WebGLObject::Type::Program:
        return glIsProgram(name);
    case WebGLObject::Type::Shader:
        return glIsShader(name);
    }
    return GL_FALSE;
}

} // namespace

WebGLObject* createObject(WebGLObject::Type type) {
    const GLuint name = generateName(type);
    switch (type) {
    case WebGLObject::Type::Texture:
        return new WebGLTexture(name);
    case WebGLObject::Type::Buffer:
        return new WebGLBuffer(name);
    case WebGLObject::Type::Renderbuffer:
        return new WebGLRenderbuffer(name);
    case WebGLObject::Type::Framebuffer:
        return new WebGLFramebuffer(name);
    case WebGLObject::Type::Program:
        return new WebGLProgram(name);
    case WebGLObject::Type::Shader:
        break;
    }
    return nullptr;
}

WebGLObject* createShader(GLenum shaderType) {
    if (shaderType != GL_VERTEX_SHADER && shaderType != GL_FRAGMENT_SHADER) {
        webglRefuse(GL_INVALID_ENUM);
        return nullptr;
    }
    return new WebGLShader(glCreateShader(shaderType));
}

WebGLCall deleteObject(WebGLObject::Type expected, WebGLObject* object) {
    if (!object) {
        return WebGLCall::Done;
    }
    if (object->type != expected) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    webglDeleteName(expected, object->id);
    // webglDeleteName empties the id of the wrapper the map holds, which need not be this one. A
    // second delete finds the empty id and does nothing.
    object->clearId();
    return WebGLCall::Done;
}

bool isObject(WebGLObject::Type type, const WebGLObject* object) {
    return object && object->type == type && glIsName(type, object->id) == GL_TRUE;
}

GLenum getError() {
    const GLenum pending = webglPendingError();
    // A recorded error goes first and is cleared; GL's own error stays queued for the next call.
    if (pending != GL_NO_ERROR) {
        webglRecordError(GL_NO_ERROR);
        return pending;
    }
    return glGetError();
}

} // namespace kestrel::renderer::webgl
