#pragma once
// One process-wide record of the GL bindings changed most often. It skips GL
// calls that would set a binding to the value it already has, and remembers
// what GL is not asked about: the texture on each unit, each attribute's
// pointer, and the two WebGL unpack flags. Main thread only, like all GL.
#include <GL/glew.h>

#include <cstddef>
#include <vector>

constexpr GLuint kCachedTextureUnits = 32;
constexpr GLuint kCachedVertexAttribs = 16;

struct CachedTextureUnit {
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

// A binding recorded by the cache is a GL name; -1 means none is recorded.
using CachedBindingName = GLint64;

struct CachedVertexAttrib {
    GLuint index = 0;
    CachedBindingName buffer = 0;  // array buffer bound when the pointer was set
    GLint size = 0;                // components per vertex
    GLenum type = GL_UNSIGNED_BYTE;
    bool normalized = false;
    GLsizei stride = 0;
    const void* offset = nullptr;  // byte offset into the buffer
};

// Pixels to hand to the GL upload after the unpack flags were applied.
struct UnpackedPixels {
    const void* pixels = nullptr;  // the caller's own bytes, or the transformed copy
    bool valid = true;             // false: the image could not be prepared; upload nothing
};

void glCacheActiveTexture(GLenum unit);
void glCacheBindBuffer(GLenum target, GLuint buffer);
void glCacheBindFramebuffer(GLenum target, GLuint framebuffer);
void glCacheBindTexture(GLenum target, GLuint texture);
void glCacheBindVertexArray(GLuint vertexArray);
void glCacheDeleteBuffers(GLsizei count, const GLuint* buffers);
void glCacheEnableVertexAttribArray(GLuint index);
void glCacheDisableVertexAttribArray(GLuint index);
void glCacheVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, const void* offset);
void glCachePixelStorei(GLenum pname, GLint param);

// The program in use. A call for the program already in use is skipped only
// when GL would take it again without an error: program 0, or a program
// whose last link through glCacheLinkProgram succeeded and that was not
// deleted since. Any other program always reaches GL, and GL reports it.
void glCacheUseProgram(GLuint program);
// Links the program and records whether the link succeeded.
void glCacheLinkProgram(GLuint program);
void glCacheDeleteProgram(GLuint program);
// For code that made a program current with glUseProgram itself: the next
// glCacheUseProgram reaches GL.
void glCacheForgetProgram();
void glCacheScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void glCacheViewport(GLint x, GLint y, GLsizei width, GLsizei height);

// Applies the recorded flip-Y and premultiply-alpha flags to an image about to
// be uploaded with format, type and the unpack alignment the caller will set.
// The caller's bytes are never changed: when a flag applies, the result points
// into copy, which must outlive the upload. Null pixels, no flag set and
// formats the flags do not touch return the caller's pointer. An image longer
// than length bytes, or one whose layout is unknown, gives valid = false.
UnpackedPixels glCacheFlipAndPremultiply(GLenum format, GLenum type, GLsizei width, GLsizei height,
                                         GLint alignment, size_t length, const void* pixels,
                                         std::vector<unsigned char>& copy);

// The framebuffer redirect: while downsampling is on, binding the window's
// framebuffer to GL_FRAMEBUFFER binds the offscreen framebuffer instead. The
// application hands over its window framebuffer and its downsampling switch.
void glCacheSetOffscreenFramebuffer(GLuint framebuffer);
void glCacheSetWindowFramebuffer(GLuint framebuffer);
void glCacheSetDownsampling(bool downsampling);

// Forgets the buffer, vertex-array, attribute, unpack and program state (no
// GL call), the programs seen linked among it; texture-unit records stay.
void glCacheInvalidate();

// Disables vertex attribute arrays 0 to count - 1 in GL, whatever the cache
// believes, and clears the cache's attribute records to match. For a new
// owner of the attribute state that cannot trust what was left enabled.
void glCacheDisableAllVertexAttribArrays(GLuint count);

CachedBindingName glCacheBoundArrayBuffer();
CachedBindingName glCacheBoundElementBuffer();
CachedBindingName glCacheBoundVertexArray();
CachedBindingName glCacheProgramInUse();
bool glCacheIsFlipY();
bool glCacheIsPremultiplyAlpha();
// Null for a unit from kCachedTextureUnits up.
const CachedTextureUnit* glCacheTextureUnit(GLuint unit);
// Null unless index < kCachedVertexAttribs and the attribute is enabled
// through the cache.
const CachedVertexAttrib* glCacheVertexAttrib(GLuint index);
// Bytes per vertex that the enabled attributes read from the bound array buffer.
GLint glCacheBoundVertexSize();

// Bytes of one vertex's value of an attribute of `size` components (GL_BGRA
// counts 4) of `type`; the packed types hold all their components in 4 bytes.
// 0 for a type that GL does not take for vertex attributes.
GLint vertexElementBytes(GLint size, GLenum type);
