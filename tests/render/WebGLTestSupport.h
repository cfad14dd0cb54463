#pragma once
// What the WebGL call tests share: a GL integer query, draining the WebGL
// errors, and a fixture over the hidden window's context that keeps the
// objects a test makes and drops them after it.
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLShaderCalls.h"

#include "HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::renderer::webgltest {

// GL's integer for a state name; -1 when GL writes nothing.
inline GLint glInteger(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Clears every recorded WebGL error; the first one, or GL_NO_ERROR.
inline GLenum drainWebGLErrors() {
    GLenum first = webgl::getError();
    while (webgl::getError() != GL_NO_ERROR) {
    }
    return first;
}

class WebGLContextTest : public ::testing::Test {
protected:
    // Stops the test when the hidden window has no context; otherwise
    // prepares the context for it.
    void SetUp() override {
        const std::string* error = hiddenGLWindowError();
        ASSERT_EQ(error, nullptr) << *error;
        prepareContext();
    }

    // Puts back what the test changed, drops the kept objects and expects no
    // error left behind.
    void TearDown() override {
        restoreContext();
        dropKeptObjects();
        EXPECT_EQ(webgl::getError(), GLenum(GL_NO_ERROR));
    }

    // The state a test starts from; by default, no error recorded.
    virtual void prepareContext() { drainWebGLErrors(); }

    // Undoes what the test left bound before its objects are dropped.
    virtual void restoreContext() { webgl::useProgram(nullptr); }

    WebGLObject* keep(WebGLObject* object) {
        objects_.push_back(object);
        return object;
    }

    void dropKeptObjects() {
        for (WebGLObject* object : objects_) {
            object->dropReference();
        }
        objects_.clear();
    }

private:
    std::vector<WebGLObject*> objects_;
};

} // namespace kestrel::renderer::webgltest
