/*
 * Fills GLEW's function pointers for the current GL context and makes framebuffer calls available
 * under their core names. loadGlEntryPoints() runs glewInit first, then lets
 * chooseFramebufferSource() pick where those calls come from. For an extension, the table of slots
 * is used to overwrite GLEW's own pointers, so the renderer calls glGenFramebuffers either way. A
 * failure leaves its reason in the caller's error string.
 */
#include "app/GlEntryPoints.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstring>

#include "core/Log.h"

namespace kestrel {
namespace {

// The slot is the address of one of GLEW's global pointers; writing through it changes what the
// matching gl call runs.
struct EntryPoint {
    void** slot;
    const char* name;
};

// The framebuffer and renderbuffer calls the renderer uses, under their core names.
#define KESTREL_ENTRY(function, name) {reinterpret_cast<void**>(&function), name}
const EntryPoint framebufferEntryPoints[] = {
    KESTREL_ENTRY(__glewIsRenderbuffer, "glIsRenderbuffer"),
    KESTREL_ENTRY(__glewBindRenderbuffer, "glBindRenderbuffer"),
    KESTREL_ENTRY(__glewDeleteRenderbuffers, "glDeleteRenderbuffers"),
    KESTREL_ENTRY(__glewGenRenderbuffers, "glGenRenderbuffers"),
    KESTREL_ENTRY(__glewRenderbufferStorage, "glRenderbufferStorage"),
    KESTREL_ENTRY(__glewGetRenderbufferParameteriv, "glGetRenderbufferParameteriv"),
    KESTREL_ENTRY(__glewIsFramebuffer, "glIsFramebuffer"),
    KESTREL_ENTRY(__glewBindFramebuffer, "glBindFramebuffer"),
    KESTREL_ENTRY(__glewDeleteFramebuffers, "glDeleteFramebuffers"),
    KESTREL_ENTRY(__glewGenFramebuffers, "glGenFramebuffers"),
    KESTREL_ENTRY(__glewCheckFramebufferStatus, "glCheckFramebufferStatus"),
    KESTREL_ENTRY(__glewFramebufferTexture1D, "glFramebufferTexture1D"),
    KESTREL_ENTRY(__glewFramebufferTexture2D, "glFramebufferTexture2D"),
    KESTREL_ENTRY(__glewFramebufferTexture3D, "glFramebufferTexture3D"),
    KESTREL_ENTRY(__glewFramebufferRenderbuffer, "glFramebufferRenderbuffer"),
    KESTREL_ENTRY(__glewGetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv"),
    KESTREL_ENTRY(__glewGenerateMipmap, "glGenerateMipmap"),
};
#undef KESTREL_ENTRY

// Loads every entry point under its name plus `suffix`; false when any is missing.
bool loadFramebufferEntryPoints(const char* suffix) {
    // The loop goes on after a miss, so every slot is overwritten, with null where the driver has
    // no such function.
    bool complete = true;
    for (const EntryPoint& entry : framebufferEntryPoints) {
        // "glGenFramebuffers" with "EXT" becomes "glGenFramebuffersEXT"; the ARB extension uses
        // the core names, hence its empty suffix.
        const std::string name = std::string(entry.name) + suffix;
        *entry.slot = reinterpret_cast<void*>(glfwGetProcAddress(name.c_str()));
        complete = complete && *entry.slot != nullptr;
    }
    return complete;
}

} // namespace

// The order is the preference: ARB wins when both extensions are listed. A null list counts as
// having neither.
FramebufferSource chooseFramebufferSource(bool coreLoaded, const char* extensions) {
    if (coreLoaded) return FramebufferSource::Core;
    if (extensions && std::strstr(extensions, "ARB_framebuffer_object")) return FramebufferSource::ArbExtension;
    if (extensions && std::strstr(extensions, "EXT_framebuffer_object")) return FramebufferSource::ExtExtension;
    return FramebufferSource::None;
}

bool loadGlEntryPoints(std::string& error) {
    // glewInit needs a GL context current on this thread.
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        error = reinterpret_cast<const char*>(glewGetErrorString(status));
        writeLog("%s", error.c_str());
        return false;
    }
    writeLog(GLEW_ARB_vertex_shader && GLEW_ARB_fragment_shader ? "Ready for GLSL" : "Not totally ready :(");
    writeLog(GLEW_VERSION_2_0 ? "Ready for OpenGL 2.0" : "OpenGL 2.0 not supported");

    // GLEW defines glGenFramebuffers as a pointer variable, so this tests whether glewInit found
    // the function.
    const bool coreLoaded = glGenFramebuffers != nullptr;
    if (!coreLoaded) writeLog("OpenGL: glGenFramebuffers is nullptr, try to detect an extension");
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    switch (chooseFramebufferSource(coreLoaded, extensions)) {
    case FramebufferSource::Core:
        return true;
    case FramebufferSource::ArbExtension:
        writeLog("OpenGL: ARB_framebuffer_object is supported");
        // An extension can be listed while one of its functions is missing; that case leaves the
        // switch for the common failure below.
        if (loadFramebufferEntryPoints("")) return true;
        break;
    case FramebufferSource::ExtExtension:
        writeLog("OpenGL: EXT_framebuffer_object is supported");
        if (loadFramebufferEntryPoints("EXT")) return true;
        break;
    case FramebufferSource::None:
        writeLog("OpenGL: No framebuffers extension is supported");
        break;
    }
    error = "No OpenGL framebuffer support. Please upgrade the driver of your video card.";
    writeLog("%s", error.c_str());
    return false;
}

} // namespace kestrel
