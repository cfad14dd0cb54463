/*
 * Holds the batch's commands as one macro table that is expanded with different row macros, so a
 * command's number, shape and call stand in a single row and cannot drift apart. Here the table is
 * expanded twice, into the opcode enumeration and into a count of its rows. Both expansions throw
 * the call texts away, so this header needs no GL declarations; only code that uses the call
 * column must have those functions in scope. The opcode limit comes from the enumeration, and the
 * assertions at the end pin both constants when the table is edited.
 */
#pragma once
// The commands of the GL command batch, each named once with its opcode, its
// shape and its call. The reader (WebGLCommandReader.cpp) takes the shapes,
// the executor (WebGLCommandBatch.cpp) the calls; the call texts are code of
// the executor, where `a` reads the command's arguments and `command` is the
// checked command. The draws and the attribute pointer go through the rules
// of the single calls (`checked` ends the batch on a refusal). Numbers
// without a row have no command.
//   FIXED(name, opcode, floats, call): `floats` counts the whole command,
//     opcode included.
//   VALUES(name, opcode, head, minValues, call): the head of `head` floats
//     (opcode included) ends in the value count n, then n values follow; GL
//     reads at least minValues of them whatever n says.
#include <cstddef>
#include <cstdint>

// Arguments are numbered without the opcode, so a FIXED row's highest index is floats - 2:
// DrawArrays has 4 floats, the opcode and arguments 0 to 2. Uniform2fv with n = 4 takes 3 + 4 = 7
// floats, its values starting after two arguments. VertexAttrib3fv has a minimum of 3, so n = 2 is
// too few for what GL reads. Rows that begin with return leave the function they are expanded in,
// so the call must be placed as a statement. Commas in a call must stay inside parentheses, and a
// line comment between rows would swallow the rows after it.
#define KESTREL_WEBGL_BATCH_COMMANDS(FIXED, VALUES)                                                      \
    FIXED(ActiveTexture, 0, 2, activeTexture(a.u(0)))                                                     \
    FIXED(AttachShader, 1, 3, glAttachShader(a.u(0), a.u(1)))                                             \
    FIXED(BindBuffer, 3, 3, glCacheBindBuffer(a.u(0), a.u(1)))                                            \
    FIXED(BindFramebuffer, 4, 3, return bindFramebuffer(a))                                               \
    FIXED(BindRenderbuffer, 5, 3, glBindRenderbuffer(a.u(0), a.u(1)))                                     \
    FIXED(BindTexture, 6, 3, glCacheBindTexture(a.u(0), a.u(1)))                                          \
    FIXED(BlendColor, 7, 5, blendColor(a.f(0), a.f(1), a.f(2), a.f(3)))                                   \
    FIXED(BlendEquation, 8, 2, glBlendEquation(a.u(0)))                                                   \
    FIXED(BlendEquationSeparate, 9, 3, glBlendEquationSeparate(a.u(0), a.u(1)))                           \
    FIXED(BlendFunc, 10, 3, glBlendFunc(a.u(0), a.u(1)))                                                  \
    FIXED(BlendFuncSeparate, 11, 5, glBlendFuncSeparate(a.u(0), a.u(1), a.u(2), a.u(3)))                  \
    FIXED(Clear, 14, 2, clear(a.u(0)))                                                                    \
    FIXED(ClearColor, 15, 5, clearColor(a.f(0), a.f(1), a.f(2), a.f(3)))                                  \
    FIXED(ClearDepth, 16, 2, clearDepth(a.f(0)))                                                          \
    FIXED(ClearStencil, 17, 2, clearStencil(a.i(0)))                                                      \
    FIXED(ColorMask, 18, 5, colorMask(a.b(0), a.b(1), a.b(2), a.b(3)))                                    \
    FIXED(CompileShader, 20, 2, glCompileShader(a.u(0)))                                                  \
    FIXED(CopyTexImage2D, 23, 9, glCopyTexImage2D(a.u(0), a.i(1), a.u(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7))) \
    FIXED(CopyTexSubImage2D, 24, 9, copyTexSubImage2D(a.u(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7))) \
    FIXED(CullFace, 25, 2, cullFace(a.u(0)))                                                              \
    FIXED(DeleteBuffer, 26, 2, webglDeleteName(WebGLObject::Type::Buffer, a.u(0)))                        \
    FIXED(DeleteFramebuffer, 27, 2, webglDeleteName(WebGLObject::Type::Framebuffer, a.u(0)))              \
    FIXED(DeleteProgram, 28, 2, webglDeleteName(WebGLObject::Type::Program, a.u(0)))                      \
    FIXED(DeleteRenderbuffer, 29, 2, webglDeleteName(WebGLObject::Type::Renderbuffer, a.u(0)))            \
    FIXED(DeleteShader, 30, 2, webglDeleteName(WebGLObject::Type::Shader, a.u(0)))                        \
    FIXED(DeleteTexture, 31, 2, webglDeleteName(WebGLObject::Type::Texture, a.u(0)))                      \
    FIXED(DepthFunc, 32, 2, depthFunc(a.u(0)))                                                            \
    FIXED(DepthMask, 33, 2, depthMask(a.b(0)))                                                            \
    FIXED(DepthRange, 34, 3, glDepthRangef(a.f(0), a.f(1)))                                               \
    FIXED(DetachShader, 35, 3, glDetachShader(a.u(0), a.u(1)))                                            \
    FIXED(Disable, 36, 2, disable(a.u(0)))                                                                \
    FIXED(DisableVertexAttribArray, 37, 2, disableVertexAttribArray(a.u(0)))                              \
    FIXED(DrawArrays, 38, 4, return checked(drawArrays(a.u(0), a.i(1), a.i(2))))                          \
    FIXED(DrawElements, 39, 5, return checked(drawElements(a.u(0), a.i(1), a.u(2), a.i(3))))              \
    FIXED(Enable, 40, 2, glEnable(a.u(0)))                                                                \
    FIXED(EnableVertexAttribArray, 41, 2, enableVertexAttribArray(a.u(0)))                                \
    FIXED(Finish, 42, 1, finish())                                                                        \
    FIXED(Flush, 43, 1, flush())                                                                          \
    FIXED(FramebufferRenderbuffer, 44, 5, framebufferRenderbufferDepthStencil(a.u(0), a.u(1), a.u(2), a.u(3))) \
    FIXED(FramebufferTexture2D, 45, 6, glFramebufferTexture2D(a.u(0), a.u(1), a.u(2), a.u(3), a.i(4)))    \
    FIXED(FrontFace, 46, 2, frontFace(a.u(0)))                                                            \
    FIXED(GenerateMipmap, 47, 2, generateMipmap(a.u(0)))                                                  \
    FIXED(Hint, 48, 3, hint(a.u(0), a.u(1)))                                                              \
    FIXED(LineWidth, 49, 2, lineWidth(a.f(0)))                                                            \
    FIXED(LinkProgram, 50, 2, glCacheLinkProgram(a.u(0)))                                                 \
    FIXED(PixelStorei, 51, 3, glCachePixelStorei(a.u(0), a.i(1)))                                         \
    FIXED(PolygonOffset, 52, 3, polygonOffset(a.f(0), a.f(1)))                                            \
    FIXED(RenderbufferStorage, 53, 5, renderbufferStorage(a.u(0), a.u(1), a.i(2), a.i(3)))                \
    FIXED(SampleCoverage, 54, 3, sampleCoverage(a.f(0), a.b(1)))                                          \
    FIXED(Scissor, 55, 5, scissor(a.i(0), a.i(1), a.i(2), a.i(3)))                                        \
    FIXED(StencilFunc, 57, 4, stencilFunc(a.u(0), a.i(1), a.u(2)))                                        \
    FIXED(StencilFuncSeparate, 58, 5, stencilFuncSeparate(a.u(0), a.u(1), a.i(2), a.u(3)))                \
    FIXED(StencilMask, 59, 2, stencilMask(a.u(0)))                                                        \
    FIXED(StencilMaskSeparate, 60, 3, stencilMaskSeparate(a.u(0), a.u(1)))                                \
    FIXED(StencilOp, 61, 4, stencilOp(a.u(0), a.u(1), a.u(2)))                                            \
    FIXED(StencilOpSeparate, 62, 5, stencilOpSeparate(a.u(0), a.u(1), a.u(2), a.u(3)))                    \
    FIXED(TexParameterf, 64, 4, glTexParameterf(a.u(0), a.u(1), a.f(2)))                                  \
    FIXED(TexParameteri, 65, 4, glTexParameteri(a.u(0), a.u(1), a.i(2)))                                  \
    FIXED(Uniform1f, 67, 3, uniformf(1, a.i(0), a.f(1)))                                                  \
    VALUES(Uniform1fv, 68, 3, 0, uniformfv(1, a.i(0), valuesAfter(command, 2)))                           \
    FIXED(Uniform1i, 69, 3, uniformi(1, a.i(0), a.i(1)))                                                  \
    VALUES(Uniform1iv, 70, 3, 0, uniformiv(1, a.i(0), convertedInts(valuesAfter(command, 2))))            \
    FIXED(Uniform2f, 71, 4, uniformf(2, a.i(0), a.f(1), a.f(2)))                                          \
    VALUES(Uniform2fv, 72, 3, 0, uniformfv(2, a.i(0), valuesAfter(command, 2)))                           \
    FIXED(Uniform2i, 73, 4, uniformi(2, a.i(0), a.i(1), a.i(2)))                                          \
    VALUES(Uniform2iv, 74, 3, 0, uniformiv(2, a.i(0), convertedInts(valuesAfter(command, 2))))            \
    FIXED(Uniform3f, 75, 5, uniformf(3, a.i(0), a.f(1), a.f(2), a.f(3)))                                  \
    VALUES(Uniform3fv, 76, 3, 0, uniformfv(3, a.i(0), valuesAfter(command, 2)))                           \
    FIXED(Uniform3i, 77, 5, uniformi(3, a.i(0), a.i(1), a.i(2), a.i(3)))                                  \
    VALUES(Uniform3iv, 78, 3, 0, uniformiv(3, a.i(0), convertedInts(valuesAfter(command, 2))))            \
    FIXED(Uniform4f, 79, 6, uniformf(4, a.i(0), a.f(1), a.f(2), a.f(3), a.f(4)))                          \
    VALUES(Uniform4fv, 80, 3, 0, uniformfv(4, a.i(0), valuesAfter(command, 2)))                           \
    FIXED(Uniform4i, 81, 6, uniformi(4, a.i(0), a.i(1), a.i(2), a.i(3), a.i(4)))                          \
    VALUES(Uniform4iv, 82, 3, 0, uniformiv(4, a.i(0), convertedInts(valuesAfter(command, 2))))            \
    VALUES(UniformMatrix2fv, 83, 4, 0, uniformMatrices(2, command))                                       \
    VALUES(UniformMatrix3fv, 84, 4, 0, uniformMatrices(3, command))                                       \
    VALUES(UniformMatrix4fv, 85, 4, 0, uniformMatrices(4, command))                                       \
    FIXED(UseProgram, 86, 2, glCacheUseProgram(a.u(0)))                                                   \
    FIXED(ValidateProgram, 87, 2, glValidateProgram(a.u(0)))                                              \
    FIXED(VertexAttrib1f, 88, 3, vertexAttribf(1, a.u(0), a.f(1)))                                        \
    FIXED(VertexAttrib2f, 89, 4, vertexAttribf(2, a.u(0), a.f(1), a.f(2)))                                \
    FIXED(VertexAttrib3f, 90, 5, vertexAttribf(3, a.u(0), a.f(1), a.f(2), a.f(3)))                        \
    FIXED(VertexAttrib4f, 91, 6, vertexAttribf(4, a.u(0), a.f(1), a.f(2), a.f(3), a.f(4)))                \
    VALUES(VertexAttrib1fv, 92, 3, 1, vertexAttribfv(1, static_cast<GLuint>(a.i(0)), valuesAfter(command, 2))) \
    VALUES(VertexAttrib2fv, 93, 3, 2, vertexAttribfv(2, static_cast<GLuint>(a.i(0)), valuesAfter(command, 2))) \
    VALUES(VertexAttrib3fv, 94, 3, 3, vertexAttribfv(3, static_cast<GLuint>(a.i(0)), valuesAfter(command, 2))) \
    VALUES(VertexAttrib4fv, 95, 3, 4, vertexAttribfv(4, static_cast<GLuint>(a.i(0)), valuesAfter(command, 2))) \
    FIXED(VertexAttribPointer, 96, 7, return checked(vertexAttribPointer(a.u(0), a.i(1), a.u(2), a.b(3), a.i(4), a.i(5)))) \
    FIXED(Viewport, 97, 5, viewport(a.i(0), a.i(1), a.i(2), a.i(3)))

namespace kestrel::renderer {

// The values are the numbers that stand in the batch itself, so a row may move within the table
// but must keep its number. The numbering has gaps: 2, 12, 13, 19, 21, 22, 56, 63 and 66 have no
// enumerator, and a number cast to this type is not thereby a known command. The enumeration is
// scoped, which keeps short names such as Clear, Enable or Hint out of the namespace.
enum class WebGLOpcode : uint32_t {
// Takes the first two columns, which mean the same in both row shapes, and lets the variadic part
// absorb the rest, whether that is two columns for FIXED or three for VALUES. The Clear row, for
// example, becomes Clear = 14 followed by a comma.
#define KESTREL_WEBGL_OPCODE(name, opcode, ...) name = opcode,
    // The same macro serves both shapes, so fixed and counted commands land in one enumeration in
    // table order. Two rows with the same name do not compile, but two with the same number do,
    // since enumerators may share a value; a new row therefore needs a number checked by eye
    // against the table.
    KESTREL_WEBGL_BATCH_COMMANDS(KESTREL_WEBGL_OPCODE, KESTREL_WEBGL_OPCODE)
#undef KESTREL_WEBGL_OPCODE
};

// Commands in the batch, and the first number above every opcode.
#define KESTREL_WEBGL_ONE(...) +1
// Each row turns into +1 whatever its columns hold, so the expression reads 0 +1 +1 and so on, and
// the compiler adds it up. The result counts rows, not numbers: it is smaller than the opcode
// limit because of the gaps in the numbering.
constexpr size_t kWebGLBatchCommandCount = 0 KESTREL_WEBGL_BATCH_COMMANDS(KESTREL_WEBGL_ONE, KESTREL_WEBGL_ONE);
#undef KESTREL_WEBGL_ONE
// Viewport has the highest number, 97, so the limit is 98 and a table indexed by opcode needs that
// many elements, 0 to 97. Being below the limit is necessary but not sufficient for a number to be
// a command, because nine of the 98 have no row. A row added with a number above 97 must take
// Viewport's place in this expression, or the limit would fall short of it.
constexpr uint32_t kWebGLOpcodeLimit = static_cast<uint32_t>(WebGLOpcode::Viewport) + 1;

// 98 numbers less the nine gaps give 89. Adding or dropping a row stops the build here until the
// count is changed by hand, a moment to bring other code that depends on the table into line.
// Swapping one row for another leaves the count as it is and passes.
static_assert(kWebGLBatchCommandCount == 89, "a command was added to or lost from the batch");
// Checks the number of Viewport only. A row appended as 98 would still pass this line and be
// caught by the count above, so on such a change the limit's expression and both assertions have
// to be updated together.
static_assert(kWebGLOpcodeLimit == 98, "the last command of the batch is viewport, 97");

} // namespace kestrel::renderer
