#pragma once
// Fixed-function state, drawing, uniforms and vertex attributes. The calls
// with WebGL rules return Refused (error pending, GL not called) when a rule
// is broken; the others go straight to GL or the GL state cache.
#include "render/webgl/WebGLCall.h"

namespace kestrel::renderer::webgl {

void activeTexture(GLenum texture);
void bindBuffer(GLenum target, const WebGLObject* buffer);
void bindRenderbuffer(GLenum target, const WebGLObject* renderbuffer);
WebGLCall bindTexture(GLenum target, const WebGLObject* texture);

WebGLCall blendEquation(GLenum mode);
WebGLCall blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha);
WebGLCall blendFunc(GLenum sfactor, GLenum dfactor);
WebGLCall blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
WebGLCall depthRange(GLfloat zNear, GLfloat zFar);
// The binding records GL_INVALID_ENUM itself for an undefined or null cap.
WebGLCall enable(GLenum cap);
bool isEnabled(GLenum cap);

// The draw checks also keep GL from reading past a vertex or element buffer.
WebGLCall drawArrays(GLenum mode, GLint first, GLsizei count);
WebGLCall drawElements(GLenum mode, GLsizei count, GLenum type, GLint offset);

// Vectors of 1 to 4 components: GL gets values.count / size of them.
void uniformfv(GLint size, GLint location, WebGLFloats values);
void uniformiv(GLint size, GLint location, WebGLInts values);
// Matrices of dimension 2 to 4: transpose must be 0 and the values whole matrices.
WebGLCall uniformMatrixfv(GLint dimension, GLint location, GLboolean transpose, WebGLFloats values);
// Reads size floats: fewer values are refused with GL_INVALID_VALUE.
WebGLCall vertexAttribfv(GLint size, GLuint index, WebGLFloats values);
WebGLCall vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                              GLint offset);

// Calls that only forward to GL.
void blendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void clear(GLbitfield mask);
void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void clearDepth(GLfloat depth);
void clearStencil(GLint s);
void colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void cullFace(GLenum mode);
void depthFunc(GLenum func);
void depthMask(GLboolean flag);
void disable(GLenum cap);
void frontFace(GLenum mode);
void hint(GLenum target, GLenum mode);
void lineWidth(GLfloat width);
void polygonOffset(GLfloat factor, GLfloat units);
void sampleCoverage(GLfloat value, GLboolean invert);
void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void stencilFunc(GLenum func, GLint ref, GLuint mask);
void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
void stencilMask(GLuint mask);
void stencilMaskSeparate(GLenum face, GLuint mask);
void stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
void finish();
void flush();
// size components of x, y, z, w (1 to 4).
void uniformf(GLint size, GLint location, GLfloat x, GLfloat y = 0, GLfloat z = 0, GLfloat w = 0);
void uniformi(GLint size, GLint location, GLint x, GLint y = 0, GLint z = 0, GLint w = 0);
void vertexAttribf(GLint size, GLuint index, GLfloat x, GLfloat y = 0, GLfloat z = 0, GLfloat w = 0);
void enableVertexAttribArray(GLuint index);
void disableVertexAttribArray(GLuint index);

} // namespace kestrel::renderer::webgl
