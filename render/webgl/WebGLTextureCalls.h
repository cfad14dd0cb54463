#pragma once
// Buffer data, texture images, pixel reads and framebuffers. Every call that
// hands script memory to GL first checks that GL reads or writes only inside
// it; a short array is refused with GL_INVALID_OPERATION (GL_INVALID_VALUE for
// a negative size).
#include "render/webgl/WebGLCall.h"

namespace kestrel::renderer::webgl {

constexpr GLenum kUnpackFlipYWebGL = 0x9240;
constexpr GLenum kUnpackPremultiplyAlphaWebGL = 0x9241;
constexpr GLenum kUnpackColorspaceConversionWebGL = 0x9243;

// Null binds the framebuffer registered as the window's.
WebGLCall bindFramebuffer(GLenum target, const WebGLObject* framebuffer);

// bufferData with a size allocates; with an array it uploads the array.
WebGLCall bufferData(GLenum target, GLsizeiptr size, GLenum usage);
WebGLCall bufferData(GLenum target, WebGLBytes data, GLenum usage);
void bufferSubData(GLenum target, GLintptr offset, WebGLBytes data);
// Null when GL answers below 0 or leaves the value unset.
WebGLValue getBufferParameter(GLenum target, GLenum pname);
WebGLValue getRenderbufferParameter(GLenum target, GLenum pname);

// alignment 0 chooses the unpack alignment from the row bytes. The WebGL
// unpack flags are applied to a copy: the script's array is left unchanged.
WebGLCall texImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                     GLint border, GLenum format, GLenum type, WebGLBytes pixels, GLuint alignment);
WebGLCall texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, WebGLBytes pixels, GLuint alignment);
void compressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                          GLint border, WebGLBytes data);
// imageSize must lie within the array.
WebGLCall compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                  GLsizei height, GLenum format, GLsizei imageSize, WebGLBytes data);
WebGLCall copyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                         GLsizei height, GLint border);
void copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                       GLsizei width, GLsizei height);
WebGLCall texParameterf(GLenum target, GLenum pname, GLfloat param);
WebGLCall texParameteri(GLenum target, GLenum pname, GLint param);
WebGLCall getTexParameter(GLenum target, GLenum pname, GLfloat& value);
void generateMipmap(GLenum target);
// The binding records GL_INVALID_ENUM itself for an undefined or null pname.
WebGLCall pixelStorei(GLenum pname, GLint param);
// Writes height rows padded to GL_PACK_ALIGNMENT into pixels.
WebGLCall readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     WebGLMutableBytes pixels);

WebGLCall framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                  const WebGLObject* renderbuffer);
WebGLCall framebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, const WebGLObject* texture,
                               GLint level);
// GL_DEPTH_STENCIL is allocated as GL_DEPTH24_STENCIL8.
void renderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
WebGLCall checkFramebufferStatus(GLenum target, GLenum& status);
// Integer, null, or for the object name the attached wrapper.
WebGLCall getFramebufferAttachmentParameter(GLenum target, GLenum attachment, GLenum pname, WebGLValue& value);

// GL_DEPTH_STENCIL_ATTACHMENT attaches the renderbuffer as depth and as stencil.
void framebufferRenderbufferDepthStencil(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                         GLuint renderbuffer);
// The largest of 8, 4, 2, 1 that divides the bytes of one row of width pixels.
GLint autoUnpackAlignment(GLsizei width, GLenum format, GLenum type);

} // namespace kestrel::renderer::webgl
