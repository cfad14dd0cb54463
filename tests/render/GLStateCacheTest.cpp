// The GL state cache against a real Mesa context: GL state read back with
// glGet*, and GL calls counted at the GLEW entry points.
#include "render/GLStateCache.h"

#include "GLCallCounter.h"
#include "HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The odd start value shows up in the failure message if GL refuses the query, because a refused
// glGetIntegerv leaves the variable as it was.
GLint glInteger(GLenum name) {
    GLint value = -12345;
    glGetIntegerv(name, &value);
    return value;
}

// Reads the attribute from the vertex array bound at the time of the call.
GLint attribInteger(GLuint index, GLenum name) {
    GLint value = -12345;
    glGetVertexAttribiv(index, name, &value);
    return value;
}

// The cache is reached through free functions, so what it remembers carries over from one test to
// the next, as the GL context's state does. SetUp therefore resets both sides: GL with raw calls
// the cache does not see, then the cache itself.
class GLStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string* error = hiddenGLWindowError();
        // The message is dereferenced only when the check fails, that is, when the pointer is not
        // null. The fatal failure then keeps the test body from running.
        ASSERT_EQ(error, nullptr) << *error;
        resetGL();
        glCacheInvalidate();
        glCacheSetDownsampling(false);
        glCacheSetWindowFramebuffer(0);
        glCacheSetOffscreenFramebuffer(0);
    }

    void TearDown() override {
        // A test that provokes a GL error on purpose has to read it before it ends, or it fails
        // here.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (!buffers_.empty()) {
            // A test may already have deleted some of these names; GL silently ignores names that
            // are no longer in use.
            glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
        }
        resetGL();
    }

    // The name belongs to the fixture, which deletes it in TearDown. GL creates the buffer object
    // itself at the name's first bind.
    GLuint newBuffer() {
        GLuint name = 0;
        glGenBuffers(1, &name);
        buffers_.push_back(name);
        return name;
    }

private:
    // Every test starts from GL's defaults, whatever the last one left.
    static void resetGL() {
        // Vertex array 0 comes first: the element buffer binding and the attribute enables below
        // belong to whichever vertex array is bound, so another order would reset the wrong one.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (GLuint i = 0; i < kCachedVertexAttribs; ++i) {
            glDisableVertexAttribArray(i);
        }
        glActiveTexture(GL_TEXTURE0);
        // 4 is GL's initial unpack alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    std::vector<GLuint> buffers_;
};

// Ties a buffer target to the two places its binding can be read from, GL and the cache, so that
// one test body can serve several targets.
struct BufferTarget {
    GLenum target;
    GLenum bindingQuery;
    // Gives -1 when the cache does not know the binding.
    CachedBindingName (*cached)();
};

const BufferTarget kCachedTargets[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, glCacheBoundArrayBuffer},
    {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, glCacheBoundElementBuffer},
};

TEST_F(GLStateCacheTest, BindingACachedBufferTwiceIssuesOneCall) {
    for (const BufferTarget& t : kCachedTargets) {
        SCOPED_TRACE(t.target);
        const GLuint buffer = newBuffer();
        // The counter lives for one pass of the loop, so each target starts from zero calls and
        // the GLEW pointer is back in place before the next counter saves it.
        GLCallCounter<&__glewBindBuffer> binds;
        glCacheBindBuffer(t.target, buffer);
        glCacheBindBuffer(t.target, buffer);
        // SetUp made the cache forget its bindings, so the first bind has to reach GL; the second
        // repeats it and is skipped.
        EXPECT_EQ(binds.calls(), 1);
        EXPECT_EQ(glInteger(t.bindingQuery), GLint(buffer));
        EXPECT_EQ(t.cached(), CachedBindingName(buffer));

        glCacheBindBuffer(t.target, 0);
        // Going from the buffer to 0 is a change, so it costs a second call.
        EXPECT_EQ(binds.calls(), 2);
        EXPECT_EQ(glInteger(t.bindingQuery), 0);
    }
}

TEST_F(GLStateCacheTest, OtherBufferTargetsAlwaysReachGL) {
    const GLuint buffer = newBuffer();
    GLCallCounter<&__glewBindBuffer> binds;
    glCacheBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glCacheBindBuffer(GL_COPY_READ_BUFFER, buffer);
    EXPECT_EQ(binds.calls(), 2);
    EXPECT_EQ(glInteger(GL_COPY_READ_BUFFER_BINDING), GLint(buffer));
    // Still unknown since SetUp: a bind on another target must not be written into the array
    // buffer's record.
    EXPECT_EQ(glCacheBoundArrayBuffer(), -1);
    // resetGL() does not cover this target, so the test unbinds it itself.
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

TEST_F(GLStateCacheTest, DeletingABoundBufferForgetsItOnEveryTarget) {
    const GLuint buffer = newBuffer();
    const GLuint other = newBuffer();
    // The element target goes from buffer to other and back, so the deletion has to be matched
    // against the latest bind, not an earlier one.
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, other);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);

    GLCallCounter<&__glewDeleteBuffers> deletes;
    glCacheDeleteBuffers(1, &buffer);
    EXPECT_EQ(deletes.calls(), 1);
    // The record becomes -1, unknown, and not 0, although GL itself drops the binding of a deleted
    // buffer to 0.
    EXPECT_EQ(glCacheBoundArrayBuffer(), -1);
    EXPECT_EQ(glCacheBoundElementBuffer(), -1);
    EXPECT_EQ(glInteger(GL_ARRAY_BUFFER_BINDING), 0);

    // The next bind of any name reaches GL again, even a re-created name.
    GLCallCounter<&__glewBindBuffer> binds;
    // The same number as before the deletion. Had the cache kept the old record, it would take
    // this for a repeat and leave GL with nothing bound.
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, other);
    EXPECT_EQ(binds.calls(), 2);
    EXPECT_EQ(glInteger(GL_ARRAY_BUFFER_BINDING), GLint(buffer));
    EXPECT_EQ(glInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING), GLint(other));
}

TEST_F(GLStateCacheTest, DeletingAnUnboundBufferKeepsTheBindings) {
    const GLuint bound = newBuffer();
    GLuint unbound = 0;
    // Generated without newBuffer(), since the test deletes the name itself two lines on.
    glGenBuffers(1, &unbound);
    glCacheBindBuffer(GL_ARRAY_BUFFER, bound);
    glCacheDeleteBuffers(1, &unbound);
    EXPECT_EQ(glCacheBoundArrayBuffer(), CachedBindingName(bound));

    GLCallCounter<&__glewDeleteBuffers> deletes;
    glCacheDeleteBuffers(2, nullptr);  // refused: nothing to read the names from
    EXPECT_EQ(deletes.calls(), 0);
}

TEST_F(GLStateCacheTest, InvalidateMakesTheNextBindsReachGL) {
    const GLuint buffer = newBuffer();
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glCacheEnableVertexAttribArray(0);
    // Two floats make the 8 bytes checked below; without a nonzero size first, the later check for
    // 0 would prove nothing.
    glCacheVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // These two names set the flip-Y and premultiply-alpha flags, so the checks after the
    // invalidation see them change back to false.
    glCachePixelStorei(0x9240, 1);
    glCachePixelStorei(0x9241, 1);
    ASSERT_EQ(glCacheBoundVertexSize(), 8);

    glCacheInvalidate();
    EXPECT_EQ(glCacheBoundArrayBuffer(), -1);
    EXPECT_EQ(glCacheBoundElementBuffer(), -1);
    EXPECT_EQ(glCacheBoundVertexArray(), -1);
    EXPECT_EQ(glCacheBoundVertexSize(), 0);
    EXPECT_EQ(glCacheVertexAttrib(0), nullptr);
    EXPECT_FALSE(glCacheIsFlipY());
    EXPECT_FALSE(glCacheIsPremultiplyAlpha());

    // GL still has both buffers bound and attribute 0 enabled at this point. The calls have to go
    // out all the same, because the cache can no longer vouch for that.
    GLCallCounter<&__glewBindBuffer> binds;
    GLCallCounter<&__glewEnableVertexAttribArray> enables;
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glCacheEnableVertexAttribArray(0);
    EXPECT_EQ(binds.calls(), 2);
    EXPECT_EQ(enables.calls(), 1);
}

TEST_F(GLStateCacheTest, VertexArrayBindsAreCachedAndForgetTheirOwnState) {
    GLuint arrays[2] = {};
    glGenVertexArrays(2, arrays);
    const GLuint elements = newBuffer();
    {
        // Scoped to this block, so the binds further down are not counted.
        GLCallCounter<&__glewBindVertexArray> binds;
        glCacheBindVertexArray(arrays[0]);
        glCacheBindVertexArray(arrays[0]);
        EXPECT_EQ(binds.calls(), 1);
        EXPECT_EQ(glInteger(GL_VERTEX_ARRAY_BINDING), GLint(arrays[0]));
        EXPECT_EQ(glCacheBoundVertexArray(), CachedBindingName(arrays[0]));
    }
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    glCacheEnableVertexAttribArray(1);

    // The second array has its own element buffer and attribute arrays.
    glCacheBindVertexArray(arrays[1]);
    // The same buffer as for the first array. If the cache carried its record across the switch,
    // it would skip this bind and the query below would read 0.
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    glCacheEnableVertexAttribArray(1);
    EXPECT_EQ(glInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING), GLint(elements));
    EXPECT_EQ(attribInteger(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);

    // Unbound through the cache before the raw deletion, which the cache does not see, so it is
    // not left recording a deleted array as bound.
    glCacheBindVertexArray(0);
    glDeleteVertexArrays(2, arrays);
}

TEST_F(GLStateCacheTest, AttributeEnablesAreCachedBelowSixteen) {
    GLCallCounter<&__glewEnableVertexAttribArray> enables;
    GLCallCounter<&__glewDisableVertexAttribArray> disables;

    glCacheDisableVertexAttribArray(2);  // not enabled through the cache
    // resetGL() disabled the attribute in GL as well, so leaving the call out loses nothing.
    EXPECT_EQ(disables.calls(), 0);

    glCacheEnableVertexAttribArray(2);
    glCacheEnableVertexAttribArray(2);
    EXPECT_EQ(enables.calls(), 1);
    EXPECT_EQ(attribInteger(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);

    glCacheDisableVertexAttribArray(2);
    glCacheDisableVertexAttribArray(2);
    EXPECT_EQ(disables.calls(), 1);
    EXPECT_EQ(attribInteger(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);

    // The first index past the cached range is dropped, not passed on: both counts stay at 1.
    glCacheEnableVertexAttribArray(kCachedVertexAttribs);
    glCacheDisableVertexAttribArray(kCachedVertexAttribs);
    EXPECT_EQ(enables.calls(), 1);
    EXPECT_EQ(disables.calls(), 1);
}

TEST_F(GLStateCacheTest, AttributePointersAreRecordedAndPassedOn) {
    const GLuint buffer = newBuffer();
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    // With an array buffer bound, GL reads the pointer argument as a byte offset into that buffer,
    // here 12.
    const void* offset = reinterpret_cast<const void*>(12);
    // Size, type, normalisation, stride and offset all differ from GL's defaults, so a field that
    // was not recorded shows up below.
    glCacheVertexAttribPointer(3, 3, GL_SHORT, GL_TRUE, 20, offset);
    EXPECT_EQ(glCacheVertexAttrib(3), nullptr) << "attribute 3 is not enabled yet";

    // Enabling comes after the pointer call on purpose: the record has to keep the values given
    // while the attribute was still disabled.
    glCacheEnableVertexAttribArray(3);
    const CachedVertexAttrib* record = glCacheVertexAttrib(3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->index, 3u);
    // The buffer is not an argument of the pointer call; it is the array buffer that was bound
    // when the call was made.
    EXPECT_EQ(record->buffer, CachedBindingName(buffer));
    EXPECT_EQ(record->size, 3);
    EXPECT_EQ(record->type, GLenum(GL_SHORT));
    EXPECT_TRUE(record->normalized);
    EXPECT_EQ(record->stride, 20);
    EXPECT_EQ(record->offset, offset);

    EXPECT_EQ(attribInteger(3, GL_VERTEX_ATTRIB_ARRAY_SIZE), 3);
    EXPECT_EQ(attribInteger(3, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_SHORT);
    EXPECT_EQ(attribInteger(3, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 20);
    EXPECT_EQ(attribInteger(3, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(buffer));
}

TEST_F(GLStateCacheTest, PointersOutsideTheCacheOrRefusedByGLLeaveTheRecord) {
    const GLuint buffer = newBuffer();
    glCacheBindBuffer(GL_ARRAY_BUFFER, buffer);
    glCacheEnableVertexAttribArray(1);
    // The known good state, 2 floats or 8 bytes, that each refused call below has to leave alone.
    glCacheVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    {
        GLCallCounter<&__glewVertexAttribPointer> pointers;
        glCacheVertexAttribPointer(kCachedVertexAttribs, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        // Unlike binds on uncached buffer targets, a pointer for an index outside the cache does
        // not reach GL.
        EXPECT_EQ(pointers.calls(), 0);
    }
    struct Refused {
        GLint size;
        GLsizei stride;
    };
    // GL takes sizes from 1 to 4 and no negative stride. 0 and 5 lie just outside the size range,
    // -3 is negative, and the last case pairs a valid size with a bad stride.
    for (const Refused& refused : {Refused{0, 0}, Refused{5, 0}, Refused{-3, 0}, Refused{2, -4}}) {
        SCOPED_TRACE(::testing::Message() << "size " << refused.size << " stride " << refused.stride);
        glCacheVertexAttribPointer(1, refused.size, GL_FLOAT, GL_FALSE, refused.stride, nullptr);
        // The call has to reach GL for this error to exist. Reading it also clears it for the next
        // case and for TearDown.
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(attribInteger(1, GL_VERTEX_ATTRIB_ARRAY_SIZE), 2);
        ASSERT_NE(glCacheVertexAttrib(1), nullptr);
        EXPECT_EQ(glCacheVertexAttrib(1)->size, 2);
        // Still 2 floats of 4 bytes. A record that took the refused size 5 would give 20.
        EXPECT_EQ(glCacheBoundVertexSize(), 8);
    }
}

TEST_F(GLStateCacheTest, BoundVertexSizeCountsEnabledAttributesOfTheBoundBuffer) {
    const GLuint vertices = newBuffer();
    const GLuint other = newBuffer();
    glCacheBindBuffer(GL_ARRAY_BUFFER, other);
    glCacheEnableVertexAttribArray(5);
    // 16 bytes that must stay out of the first sum, because this attribute reads from a buffer
    // that is not bound then.
    glCacheVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, 0, nullptr);  // another buffer

    glCacheBindBuffer(GL_ARRAY_BUFFER, vertices);
    struct Attribute {
        GLuint index;
        GLint size;
        GLenum type;
        bool enabled;
    };
    // Indices skip 5, which belongs to the other buffer. The number after each entry is what it
    // adds in bytes: component count times component size, except for the packed type.
    const Attribute attributes[] = {
        {0, 2, GL_FLOAT, true},           // 8
        {1, 4, GL_UNSIGNED_BYTE, true},   // 4
        {2, 3, GL_SHORT, true},           // 6
        {3, 1, GL_BYTE, true},            // 1
        {4, 2, GL_UNSIGNED_SHORT, true},  // 4
        {6, 4, GL_FLOAT, false},          // disabled
        {7, 4, GL_INT, true},             // 16
        {8, 4, GL_INT_2_10_10_10_REV, true},  // 4: packed
        {9, 4, 0x1234, true},             // no vertex type: 0
    };
    for (const Attribute& a : attributes) {
        if (a.enabled) {
            glCacheEnableVertexAttribArray(a.index);
        }
        // Pointers are set for the disabled attribute too, so it has a record and is left out of
        // the sum purely for being disabled.
        glCacheVertexAttribPointer(a.index, a.size, a.type, GL_FALSE, 0, nullptr);
    }
    // Read here so that TearDown finds no error left; attribute 9 is the one entry that GL
    // refuses.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "GL refuses the made-up type";
    // 43 bytes in all. Attributes 5, 6 and 9 add nothing.
    EXPECT_EQ(glCacheBoundVertexSize(), 8 + 4 + 6 + 1 + 4 + 16 + 4);

    glCacheBindBuffer(GL_ARRAY_BUFFER, other);
    // The size follows the bound buffer without a new pointer call: now only attribute 5 counts, 4
    // floats of 4 bytes.
    EXPECT_EQ(glCacheBoundVertexSize(), 16);
}

TEST_F(GLStateCacheTest, TextureBindsAreRecordedPerUnit) {
    GLuint textures[2] = {};
    glGenTextures(2, textures);

    glCacheActiveTexture(GL_TEXTURE0 + 5);
    EXPECT_EQ(glInteger(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + 5));
    glCacheBindTexture(GL_TEXTURE_CUBE_MAP, textures[0]);
    EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_CUBE_MAP), GLint(textures[0]));
    // The last recorded unit, to test the upper edge of the range.
    glCacheActiveTexture(GL_TEXTURE0 + 31);
    glCacheBindTexture(GL_TEXTURE_2D, textures[1]);
    EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_2D), GLint(textures[1]));

    ASSERT_NE(glCacheTextureUnit(5), nullptr);
    EXPECT_EQ(glCacheTextureUnit(5)->target, GLenum(GL_TEXTURE_CUBE_MAP));
    // Binding on unit 31 in between must not have changed what is recorded for unit 5.
    EXPECT_EQ(glCacheTextureUnit(5)->texture, textures[0]);
    EXPECT_EQ(glCacheTextureUnit(31)->texture, textures[1]);
    EXPECT_EQ(glCacheTextureUnit(kCachedTextureUnits), nullptr);

    // Units from 32 up are not recorded, and neither are binds made on them;
    // GL is still called.
    GLCallCounter<&__glewActiveTexture> actives;
    for (GLenum unit : {GLenum(GL_TEXTURE0 + kCachedTextureUnits), GLenum(GL_TEXTURE0 - 1)}) {
        glCacheActiveTexture(unit);
        glCacheBindTexture(GL_TEXTURE_2D, textures[0]);
        // Unit 31 was the last recorded one to be active. A cache that went on crediting binds to
        // it would show textures[0] here.
        EXPECT_EQ(glCacheTextureUnit(31)->texture, textures[1]);
        // Raw, to clear whichever unit GL has active now; the clean-up at the end goes back to
        // units 5 and 31 only.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    EXPECT_EQ(actives.calls(), 2);
    glGetError();  // GL refuses GL_TEXTURE0 - 1

    // Invalidation keeps texture records.
    glCacheInvalidate();
    EXPECT_EQ(glCacheTextureUnit(5)->texture, textures[0]);

    // Texture records outlive invalidation, so SetUp would not clear them for the next test. The
    // unbinding therefore goes through the cache, before the names are deleted.
    glCacheActiveTexture(GL_TEXTURE0 + 5);
    glCacheBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glCacheActiveTexture(GL_TEXTURE0 + 31);
    glCacheBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, textures);
}

TEST_F(GLStateCacheTest, UnpackAlignmentReachesGLOnlyWhenItChanges) {
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, 1);
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 1);
    // Sets GL and the cache at odds, so the value read back tells whether the next call got
    // through: 2 if it was skipped, 1 if it was passed on.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);  // behind the cache's back
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, 1);
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 2) << "the repeated value must not reach GL";
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, 8);
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 8);

    // The same trick in reverse: the cache last saw 8, so without the invalidation the request for
    // 8 would be skipped and GL would stay at 2.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glCacheInvalidate();
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, 8);
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 8);

    // Other names always pass through.
    glCachePixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glCachePixelStorei(GL_PACK_ALIGNMENT, 1);
    // 1 and not 2, so the repeated value was passed on.
    EXPECT_EQ(glInteger(GL_PACK_ALIGNMENT), 1);
    // Back to GL's default by hand, since resetGL() restores only the unpack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(GLStateCacheTest, WebGLUnpackFlagsStayInTheCache) {
    struct Case {
        GLint param;
        bool set;
    };
    // Any nonzero value sets the flags, negative ones included; a test for exactly 1 would fail on
    // -1 and 7.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{-1, true}, Case{7, true}}) {
        SCOPED_TRACE(c.param);
        glCachePixelStorei(0x9240, c.param);
        glCachePixelStorei(0x9241, c.param);
        EXPECT_EQ(glCacheIsFlipY(), c.set);
        EXPECT_EQ(glCacheIsPremultiplyAlpha(), c.set);
    }
    // Opposite values, to show that the two flags are kept apart.
    glCachePixelStorei(0x9240, 1);
    glCachePixelStorei(0x9241, 0);
    EXPECT_TRUE(glCacheIsFlipY());
    EXPECT_FALSE(glCacheIsPremultiplyAlpha());
    glCachePixelStorei(0x9243, 0x9244);  // colour-space conversion: ignored
    // GL knows none of the three names: any call would have left GL_INVALID_ENUM.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLStateCacheTest, WindowFramebufferIsRedirectedWhileDownsampling) {
    GLuint framebuffers[2] = {};
    glGenFramebuffers(2, framebuffers);
    const GLuint offscreen = framebuffers[0];
    const GLuint other = framebuffers[1];
    const GLuint window = 0;
    glCacheSetWindowFramebuffer(window);
    glCacheSetOffscreenFramebuffer(offscreen);

    struct Case {
        bool downsampling;
        GLenum target;
        // Read and draw framebuffers have separate bindings, so each case names the query that
        // matches its target.
        GLenum query;
        GLuint bound;
        GLuint expected;
    };
    // The second case is the one redirect: downsampling on, the combined target, and the window's
    // framebuffer. Each of the others changes one of these conditions and expects the framebuffer
    // it asked for.
    const Case cases[] = {
        {false, GL_FRAMEBUFFER, GL_FRAMEBUFFER_BINDING, window, window},
        {true, GL_FRAMEBUFFER, GL_FRAMEBUFFER_BINDING, window, offscreen},
        {true, GL_FRAMEBUFFER, GL_FRAMEBUFFER_BINDING, other, other},
        {true, GL_READ_FRAMEBUFFER, GL_READ_FRAMEBUFFER_BINDING, window, window},
        {true, GL_DRAW_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER_BINDING, window, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "downsampling " << c.downsampling << " target " << c.target
                                          << " framebuffer " << c.bound);
        // Starts each case from a framebuffer other than the expected one, so the check cannot
        // pass on a leftover binding. Done before the counter exists, so this bind is not counted.
        glBindFramebuffer(GL_FRAMEBUFFER, other == c.expected ? offscreen : other);
        glCacheSetDownsampling(c.downsampling);
        GLCallCounter<&__glewBindFramebuffer> binds;
        glCacheBindFramebuffer(c.target, c.bound);
        EXPECT_EQ(binds.calls(), 1);
        EXPECT_EQ(glInteger(c.query), GLint(c.expected));
    }
    // The cache still has downsampling on and the offscreen name set after this; SetUp clears both
    // for the next test.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
}

TEST_F(GLStateCacheTest, ViewportAndScissorPassStraightToGL) {
    GLint box[4] = {};
    glCacheViewport(3, 4, 50, 60);
    glGetIntegerv(GL_VIEWPORT, box);
    // Compared as vectors so that a failure prints all four numbers.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{3, 4, 50, 60}));
    glCacheScissor(1, 2, 30, 40);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 30, 40}));
}

// A program of two shaders that links when `links` is set; without it the
// fragment shader does not compile.
GLuint newProgram(bool links) {
    // The compile status is not checked here, because a shader that fails to compile is what the
    // caller wants when links is false.
    auto shader = [](GLenum type, const char* text) {
        const GLuint name = glCreateShader(type);
        glShaderSource(name, 1, &text, nullptr);
        glCompileShader(name);
        return name;
    };
    const GLuint vertex = shader(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }");
    const GLuint fragment =
        shader(GL_FRAGMENT_SHADER, links ? "void main() { gl_FragColor = vec4(1.0); }" : "void main() { oops }");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Deleting an attached shader only marks it; it lives on until the program lets go of it.
    // Callers therefore own just the program, and breakProgram() can still reach the shaders.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

// Makes the program fail its next link: its fragment shader no longer compiles.
void breakProgram(GLuint program) {
    // Room for the two shaders that newProgram() attaches.
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 2, &count, shaders);
    const char* broken = "void main() { oops }";
    for (GLsizei i = 0; i < count; ++i) {
        GLint type = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        if (type != GL_FRAGMENT_SHADER) continue;
        // New source and a failed compile do not touch the executable already linked; the damage
        // shows at the next link.
        glShaderSource(shaders[i], 1, &broken, nullptr);
        glCompileShader(shaders[i]);
    }
}

TEST_F(GLStateCacheTest, TheProgramInUseIsSkippedOnceItLinkedThroughTheCache) {
    const GLuint program = newProgram(true);
    // Linked through the cache so that it sees the link succeed; it skips repeated uses only for
    // programs it knows to be linked.
    glCacheLinkProgram(program);
    GLCallCounter<&__glewUseProgram> uses;
    glCacheUseProgram(program);
    glCacheUseProgram(program);
    EXPECT_EQ(uses.calls(), 1);
    EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), GLint(program));
    EXPECT_EQ(glCacheProgramInUse(), CachedBindingName(program));

    // No program is always taken again; a change always reaches GL.
    glCacheUseProgram(0);
    glCacheUseProgram(0);
    glCacheUseProgram(program);
    // One call from before, one for the change to 0, none for the repeated 0, and one for the
    // change back.
    EXPECT_EQ(uses.calls(), 3);
    EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), GLint(program));

    // Code that sets the program itself makes the cache ask GL again.
    glUseProgram(0);
    glCacheForgetProgram();
    glCacheUseProgram(program);
    // The raw glUseProgram goes through the same GLEW pointer, so it is counted as the fourth call
    // and the cache's own as the fifth.
    EXPECT_EQ(uses.calls(), 5);
    EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), GLint(program));

    glCacheInvalidate();
    glCacheUseProgram(program);
    EXPECT_EQ(uses.calls(), 6) << "invalidation forgets the program in use";
    glCacheUseProgram(program);
    EXPECT_EQ(uses.calls(), 7) << "and the programs it saw linked";
    // Taken out of use first, so that the deletion takes effect at once.
    glCacheUseProgram(0);
    glCacheDeleteProgram(program);
}

// A use GL would refuse is never skipped: every call reaches GL and GL
// reports each one, as it would without the cache.
TEST_F(GLStateCacheTest, AUseGLRefusesAlwaysReachesGL) {
    const GLuint linked = newProgram(true);
    glCacheLinkProgram(linked);
    const GLuint unlinked = newProgram(false);
    glCacheLinkProgram(unlinked);
    const GLuint neverLinked = newProgram(true);
    // Stands for a name that is no program at all, which GL reports with a different error from a
    // program without a successful link.
    const GLuint missing = 0x7fff0000u;
    for (const GLuint refused : {unlinked, neverLinked, missing}) {
        SCOPED_TRACE(refused);
        // Puts a working program in use before the counter starts, so there is something for the
        // refused uses to leave in place.
        glCacheUseProgram(linked);
        GLCallCounter<&__glewUseProgram> uses;
        const GLenum expected = refused == missing ? GL_INVALID_VALUE : GL_INVALID_OPERATION;
        // The second attempt is the one that matters: a cache that recorded the refused program as
        // in use would skip it, and GL would report nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            glCacheUseProgram(refused);
            EXPECT_EQ(glGetError(), expected);
        }
        EXPECT_EQ(uses.calls(), 2);
        EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), GLint(linked));
    }

    // The program in use that fails to link again stays in use with its old
    // executable, but GL refuses to make it current from then on.
    glCacheUseProgram(linked);
    breakProgram(linked);
    // The failed link goes through the cache, which has to stop treating the program as linked
    // even though it is still the one in use.
    glCacheLinkProgram(linked);
    // The loop's counters are gone by now. Two alive on one slot would share their static members,
    // and the thunk would end up forwarding to itself.
    GLCallCounter<&__glewUseProgram> uses;
    glCacheUseProgram(linked);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    glCacheUseProgram(linked);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(uses.calls(), 2);

    glCacheUseProgram(0);
    for (const GLuint program : {linked, unlinked, neverLinked}) glCacheDeleteProgram(program);
}

TEST_F(GLStateCacheTest, ADeletedProgramInUseIsNoLongerSkipped) {
    const GLuint program = newProgram(true);
    glCacheLinkProgram(program);
    glCacheUseProgram(program);
    // Deleted while in use, it stays current until another is used.
    glCacheDeleteProgram(program);
    // Unknown, although GL still has the program current. A kept record would let a later use of
    // the deleted name be skipped.
    EXPECT_EQ(glCacheProgramInUse(), -1);
    GLCallCounter<&__glewUseProgram> uses;
    glCacheUseProgram(0);
    // With the program in use unknown, even 0 has to reach GL, and this call is what lets GL
    // finally free the program.
    EXPECT_EQ(uses.calls(), 1);
    // Once no longer in use it is gone, and GL refuses its name.
    glCacheUseProgram(program);
    EXPECT_EQ(uses.calls(), 2);
    // The successful link from before must not count any more: the name is refused, and the error
    // is read here so that TearDown sees none.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glCacheUseProgram(0);
}

} // namespace
