/*
 * Names of GL calls reach the open log by two routes. GL 1.1 functions are defined here under
 * their own names and forward to libGL's versions; the later functions go through GLEW's pointers,
 * which the constructor swaps for thunks and the destructor puts back. Both routes end in
 * GLCallLog::record, which appends to the log that openLog points at, or drops the name when there
 * is none. The saved pointers are static state shared by all logs, so two logs cannot overlap, and
 * GLEW must have loaded its pointers before a log opens.
 */
#include "GLCallLog.h"

#include <GL/glew.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

GLCallLog* openLog = nullptr;

// GLEW pointers: swapped for a recording thunk while a log is open.
template <auto* Slot, typename Fn = std::remove_pointer_t<decltype(Slot)>>
struct Swap;

// Each slot gets its own instantiation, and with it its own real and name. The thunk has to match
// the slot's signature, so it cannot be passed the name of the function it stands for.
template <auto* Slot, typename R, typename... Args>
struct Swap<Slot, R (*)(Args...)> {
    static inline R (*real)(Args...) = nullptr;
    static inline const char* name = nullptr;
    static R thunk(Args... args) {
        GLCallLog::record(name);
        return real(args...);
    }
    static void install(const char* glName) {
        // record() stores this pointer without copying the text, so the text has to outlive the
        // log; the constructor passes string literals.
        name = glName;
        // Read the slot before overwriting it. Installing twice in a row would save the thunk as
        // the real function, and the thunk would then call itself without end.
        real = *Slot;
        *Slot = &thunk;
    }
    static void remove() { *Slot = real; }
};

#define KESTREL_GLEW_RECORDED(X)                                                                           \
    X(ActiveTexture) X(AttachShader) X(BindBuffer) X(BindFramebuffer) X(BindRenderbuffer) X(BindVertexArray) \
    X(BlendColor) X(BlendEquation) X(BlendEquationSeparate) X(BlendFuncSeparate) X(BufferData)            \
    X(BufferSubData) X(CheckFramebufferStatus) X(CompileShader) X(CompressedTexImage2D)                   \
    X(CompressedTexSubImage2D) X(CreateProgram) X(CreateShader) X(DeleteBuffers) X(DeleteFramebuffers)      \
    X(DeleteProgram) X(DeleteRenderbuffers) X(DeleteShader) X(DisableVertexAttribArray)                    \
    X(EnableVertexAttribArray) X(FramebufferRenderbuffer) X(FramebufferTexture2D) X(GenBuffers)            \
    X(GenFramebuffers) X(GenRenderbuffers) X(GenerateMipmap) X(LinkProgram) X(RenderbufferStorage)         \
    X(ShaderSource) X(StencilFuncSeparate) X(StencilMaskSeparate) X(StencilOpSeparate) X(Uniform1f)         \
    X(Uniform1fv) X(Uniform1i) X(Uniform1iv) X(Uniform2fv) X(Uniform2iv) X(Uniform3fv) X(Uniform3iv)        \
    X(Uniform4fv) X(Uniform4iv) X(UniformMatrix2fv) X(UniformMatrix3fv) X(UniformMatrix4fv) X(UseProgram)   \
    X(VertexAttribPointer)

template <typename Fn>
Fn realFunction(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "GLCallLog: libGL has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

// GL 1.1 stand-ins: record, then forward to libGL.
#define KESTREL_GL11_STANDIN(name, params, args)                                    \
    extern "C" void GLAPIENTRY name params {                                        \
        static const auto real = realFunction<void(GLAPIENTRY*) params>(#name);     \
        GLCallLog::record(#name);                                                   \
        real args;                                                                  \
    }

// The lookup fills a function-local static, so it runs on a function's first call and is not
// repeated. Forwarding happens with or without an open log.
KESTREL_GL11_STANDIN(glEnable, (GLenum cap), (cap))
KESTREL_GL11_STANDIN(glDisable, (GLenum cap), (cap))
KESTREL_GL11_STANDIN(glBlendFunc, (GLenum src, GLenum dst), (src, dst))
KESTREL_GL11_STANDIN(glDepthFunc, (GLenum func), (func))
KESTREL_GL11_STANDIN(glDepthMask, (GLboolean flag), (flag))
KESTREL_GL11_STANDIN(glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar))
KESTREL_GL11_STANDIN(glCullFace, (GLenum mode), (mode))
KESTREL_GL11_STANDIN(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
KESTREL_GL11_STANDIN(glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))
KESTREL_GL11_STANDIN(glStencilMask, (GLuint mask), (mask))
KESTREL_GL11_STANDIN(glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))
KESTREL_GL11_STANDIN(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
KESTREL_GL11_STANDIN(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
                     (mode, count, type, indices))
KESTREL_GL11_STANDIN(glBindTexture, (GLenum target, GLuint texture), (target, texture))
KESTREL_GL11_STANDIN(glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
KESTREL_GL11_STANDIN(glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
KESTREL_GL11_STANDIN(glTexImage2D,
                     (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels),
                     (target, level, internalFormat, width, height, border, format, type, pixels))
KESTREL_GL11_STANDIN(glTexSubImage2D,
                     (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                      GLenum type, const void* pixels),
                     (target, level, x, y, width, height, format, type, pixels))
KESTREL_GL11_STANDIN(glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
KESTREL_GL11_STANDIN(glHint, (GLenum target, GLenum mode), (target, mode))
KESTREL_GL11_STANDIN(glPixelStorei, (GLenum pname, GLint param), (pname, param))
KESTREL_GL11_STANDIN(glClear, (GLbitfield mask), (mask))
KESTREL_GL11_STANDIN(glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
KESTREL_GL11_STANDIN(glClearDepth, (GLclampd depth), (depth))
KESTREL_GL11_STANDIN(glClearStencil, (GLint s), (s))
KESTREL_GL11_STANDIN(glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
KESTREL_GL11_STANDIN(glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

GLCallLog::GLCallLog() {
    // Checked before any pointer is touched, because a second round of installs would replace the
    // saved real functions with thunks.
    if (openLog != nullptr) {
        std::fprintf(stderr, "GLCallLog: one log at a time\n");
        std::abort();
    }
// ActiveTexture, for example, becomes a swap of __glewActiveTexture recorded under the name
// glActiveTexture.
#define KESTREL_INSTALL(name) Swap<&__glew##name>::install("gl" #name);
    KESTREL_GLEW_RECORDED(KESTREL_INSTALL)
#undef KESTREL_INSTALL
    openLog = this;
}

GLCallLog::~GLCallLog() {
    openLog = nullptr;
#define KESTREL_REMOVE(name) Swap<&__glew##name>::remove();
    KESTREL_GLEW_RECORDED(KESTREL_REMOVE)
#undef KESTREL_REMOVE
}

void GLCallLog::record(const char* name) {
    if (openLog != nullptr) {
        openLog->calls_.push_back(name);
    }
}

int GLCallLog::count(const std::string& name) const {
    int n = 0;
    for (const char* call : calls_) {
        // Comparing a std::string with a const char* compares the text, so it does not matter
        // which literal's address was stored.
        n += name == call ? 1 : 0;
    }
    return n;
}

std::string GLCallLog::sequence() const {
    std::string text;
    for (const char* call : calls_) {
        // The space goes before each name but the first: glEnable followed by glClear gives
        // "glEnable glClear".
        if (!text.empty()) text += ' ';
        text += call;
    }
    return text.empty() ? "(no GL call)" : text;
}
