// Wrapper objects, their id maps, create/delete/is and getError against a
// real Mesa context.
#include "core/Log.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLStateCalls.h"

#include "HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kestrel::renderer;
using Type = WebGLObject::Type;

// Shader is left out because shaders are made by createShader, which needs a GL shader type, while
// the loops below use createObject.
const Type kTypes[] = {Type::Texture, Type::Buffer, Type::Renderbuffer, Type::Framebuffer, Type::Program};

// Gives each test the hidden window's context with framebuffer 0 bound, an empty error queue and
// the log captured in log_.
class WebGLObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string* error = hiddenGLWindowError();
        // The message dereferences error only when the assertion fails, that is when it is not
        // null. A failure here also skips the test body.
        ASSERT_EQ(error, nullptr) << *error;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Follows the bind so that the default framebuffer the bindings know is 0 again, whatever
        // an earlier test had bound.
        webglReadDefaultFramebuffer();
        // Errors left over from earlier work are drained, so that the check in TearDown speaks for
        // this test alone.
        while (webgl::getError() != GL_NO_ERROR) {
        }
        kestrel::setLogSink([this](std::string_view piece) { log_.append(piece); });
    }

    void TearDown() override {
        // The sink captured this, so it must be gone before the fixture is destroyed.
        kestrel::setLogSink(nullptr);
        // A test that provokes an error has to read it itself, or it fails here.
        EXPECT_EQ(webgl::getError(), GLenum(GL_NO_ERROR));
    }

    std::string log_;
};

// What GL says about a name of a class; a bound name counts as made.
bool glKnows(Type type, GLuint name) {
    // GL denies knowing a generated texture, buffer, renderbuffer or framebuffer name until its
    // first bind, so a false answer proves deletion only after bindOnce has run.
    switch (type) {
    case Type::Texture:
        return glIsTexture(name);
    case Type::Buffer:
        return glIsBuffer(name);
    case Type::Renderbuffer:
        return glIsRenderbuffer(name);
    case Type::Framebuffer:
        return glIsFramebuffer(name);
    case Type::Program:
        return glIsProgram(name);
    case Type::Shader:
        return glIsShader(name);
    }
    return false;
}

void bindOnce(Type type, WebGLObject* object) {
    // Generated names become objects at their first bind.
    switch (type) {
    // Each case unbinds again, so a later delete acts on an object that is not bound.
    case Type::Texture:
        webgl::bindTexture(GL_TEXTURE_2D, object);
        webgl::bindTexture(GL_TEXTURE_2D, nullptr);
        break;
    case Type::Buffer:
        webgl::bindBuffer(GL_ARRAY_BUFFER, object);
        webgl::bindBuffer(GL_ARRAY_BUFFER, nullptr);
        break;
    case Type::Renderbuffer:
        webgl::bindRenderbuffer(GL_RENDERBUFFER, object);
        webgl::bindRenderbuffer(GL_RENDERBUFFER, nullptr);
        break;
    case Type::Framebuffer:
        // Framebuffers are bound with plain GL calls and the wrapper's id, and binding 0
        // afterwards returns to the window's framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, object->id);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        break;
    // Programs and shaders are objects as soon as they are created and need no bind.
    default:
        break;
    }
}

// Follows one wrapper of each class through its life: made and listed in the id map, known to GL
// after a bind, then deleted while the wrapper itself lives on.
TEST_F(WebGLObjectsTest, CreateDeleteAndIsFollowTheGLObject) {
    for (Type type : kTypes) {
        SCOPED_TRACE(webglClassName(type));
        WebGLObject* object = webgl::createObject(type);
        ASSERT_NE(object, nullptr);
        // Kept aside because deleteObject overwrites the wrapper's id, and the old name is still
        // needed to ask GL and the map about it.
        const GLuint name = object->id;
        EXPECT_NE(name, 0u);
        EXPECT_EQ(object->type, type);
        EXPECT_EQ(webglIds(type).find(name), object);
        bindOnce(type, object);
        EXPECT_TRUE(webgl::isObject(type, object));

        // Deleting frees the GL object and the map entry but not the wrapper, which stays readable
        // until its reference is dropped.
        EXPECT_EQ(webgl::deleteObject(type, object), WebGLCall::Done);
        EXPECT_FALSE(glKnows(type, name));
        // The id becomes the empty value of its class, so code that still holds the wrapper no
        // longer reaches the old name.
        EXPECT_EQ(object->id, webglEmptyId(type));
        EXPECT_EQ(webglIds(type).find(name), nullptr);
        EXPECT_FALSE(webgl::isObject(type, object));

        // Its destructor has nothing left to delete and says nothing.
        log_.clear();
        object->dropReference();
        // "Destroy" is how the line begins that the next test expects for a wrapper dropped
        // without a delete.
        EXPECT_EQ(log_.find("Destroy"), std::string::npos);
    }
}

TEST_F(WebGLObjectsTest, DroppingAnUndeletedWrapperDeletesItsNameAndSaysSo) {
    for (Type type : kTypes) {
        SCOPED_TRACE(webglClassName(type));
        WebGLObject* object = webgl::createObject(type);
        // Copied first, since the wrapper is gone after dropReference and must not be read again.
        const GLuint name = object->id;
        bindOnce(type, object);
        log_.clear();
        object->dropReference();
        EXPECT_FALSE(glKnows(type, name));
        EXPECT_EQ(webglIds(type).find(name), nullptr);
        // For a texture named 5 the line would be "Destroy ", the class name, then " (5) by GC".
        const std::string line = std::string("Destroy ") + webglClassName(type) + " (" + std::to_string(name) + ") by GC";
        EXPECT_NE(log_.find(line), std::string::npos) << log_;
    }
}

// GL numbers each class separately, so a texture and a buffer can both be name 1. Deleting by
// number alone would then hit the wrong object, so the call has to compare the wrapper's class.
TEST_F(WebGLObjectsTest, DeleteAndIsRefuseAWrapperOfAnotherClass) {
    WebGLObject* texture = webgl::createObject(Type::Texture);
    WebGLObject* buffer = webgl::createObject(Type::Buffer);
    webgl::bindTexture(GL_TEXTURE_2D, texture);
    EXPECT_FALSE(webgl::isObject(Type::Buffer, texture));
    EXPECT_EQ(webgl::deleteObject(Type::Buffer, texture), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_OPERATION));
    // Nothing was deleted: not the texture, not a buffer of the same name.
    EXPECT_NE(texture->id, 0u);
    // The bind above made the name a real texture, so this answer is true only if the refused call
    // left it alone.
    EXPECT_TRUE(glIsTexture(texture->id));
    EXPECT_EQ(webglTextureIds().find(texture->id), texture);
    texture->dropReference();
    buffer->dropReference();
}

// Null counts as Done, not Refused, for all six classes, and the check in TearDown confirms that
// no error was raised on the way.
TEST_F(WebGLObjectsTest, DeletingNullDoesNothing) {
    for (Type type : {Type::Texture, Type::Buffer, Type::Renderbuffer, Type::Framebuffer, Type::Program,
                      Type::Shader}) {
        SCOPED_TRACE(webglClassName(type));
        EXPECT_EQ(webgl::deleteObject(type, nullptr), WebGLCall::Done);
    }
    EXPECT_FALSE(webgl::isObject(Type::Texture, nullptr));
}

TEST_F(WebGLObjectsTest, DeleteFramebufferOfNullKeepsTheWindowFramebuffer) {
    // The window's framebuffer stands in an FBO here, as it does while the game downsamples.
    WebGLObject* window = webgl::createObject(Type::Framebuffer);
    // The bind and the read together make this FBO the default framebuffer in the bindings' eyes.
    // If null were turned into that framebuffer's name, the delete below would destroy it.
    glBindFramebuffer(GL_FRAMEBUFFER, window->id);
    webglReadDefaultFramebuffer();
    EXPECT_EQ(webgl::deleteObject(Type::Framebuffer, nullptr), WebGLCall::Done);
    EXPECT_TRUE(glIsFramebuffer(window->id));
    // Undone before the wrapper goes, or the bindings would keep the name of a deleted framebuffer
    // as their default.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    webglReadDefaultFramebuffer();
    window->dropReference();
}

TEST_F(WebGLObjectsTest, CreateShaderAcceptsOnlyVertexAndFragmentShaders) {
    for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
        WebGLObject* shader = webgl::createShader(type);
        ASSERT_NE(shader, nullptr);
        // Zero is no shader type, so a query that writes nothing fails the comparison instead of
        // passing by chance.
        GLint actual = 0;
        glGetShaderiv(shader->id, GL_SHADER_TYPE, &actual);
        EXPECT_EQ(GLenum(actual), type);
        EXPECT_TRUE(webgl::isObject(Type::Shader, shader));
        shader->dropReference();
    }
    // Desktop GL knows geometry shaders, but the bindings refuse the type with a null result and
    // GL_INVALID_ENUM.
    EXPECT_EQ(webgl::createShader(GL_GEOMETRY_SHADER), nullptr);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(WebGLObjectsTest, TheIdMapKeepsItsFirstEntryForAName) {
    WebGLObject* first = webgl::createObject(Type::Texture);
    // A second wrapper on the stack for a name that is already mapped; registering it must not
    // replace the first entry.
    WebGLTexture second(first->id);
    EXPECT_EQ(webglTextureIds().find(first->id), first);
    // Needed before second leaves scope, as a wrapper that still has its id deletes that name in
    // its destructor.
    second.clearId();  // the test owns no GL object through it
    first->dropReference();
}

TEST_F(WebGLObjectsTest, GetErrorReportsThePendingWebGLErrorBeforeGLsOwn) {
    // The bindings refuse this target themselves, which leaves GL_INVALID_ENUM pending on their
    // side.
    EXPECT_EQ(webgl::bindTexture(GL_TEXTURE_3D, nullptr), WebGLCall::Refused);
    glLineWidth(-1.0f);  // GL's own GL_INVALID_VALUE
    // Each call hands out one error and clears it, so two errors from two sources take two calls,
    // and the third finds nothing.
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(webgl::getError(), GLenum(GL_NO_ERROR));
}

} // namespace
