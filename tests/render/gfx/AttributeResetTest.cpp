// The GL state cache's reset of the vertex attribute arrays, which a new
// device runs because it cannot know what an earlier owner left enabled.
#include "render/GLStateCache.h"

#include "GLCallCounter.h"
#include "HiddenGLWindow.h"

#include <gtest/gtest.h>

namespace {

GLint attribEnabled(GLuint index) {
    GLint enabled = -1;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    return enabled;
}

TEST(AttributeResetTest, DisablesEveryArrayInGLAndInTheCache) {
    const std::string* error = hiddenGLWindowError();
    ASSERT_EQ(error, nullptr) << *error;
    glCacheInvalidate();
    glCacheEnableVertexAttribArray(3);
    glEnableVertexAttribArray(5);  // behind the cache's back
    ASSERT_EQ(attribEnabled(3), GL_TRUE);
    ASSERT_EQ(attribEnabled(5), GL_TRUE);

    glCacheDisableAllVertexAttribArrays(kCachedVertexAttribs);
    EXPECT_EQ(attribEnabled(3), GL_FALSE);
    EXPECT_EQ(attribEnabled(5), GL_FALSE);
    EXPECT_EQ(glCacheVertexAttrib(3), nullptr);

    GLCallCounter<&__glewEnableVertexAttribArray> enables;
    glCacheEnableVertexAttribArray(3);
    EXPECT_EQ(enables.calls(), 1) << "the cache no longer believes attribute 3 enabled";
    glCacheDisableVertexAttribArray(3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
