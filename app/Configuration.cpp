/*
 * Asks GL once for its extension text and compressed formats and keeps the resulting flags in one
 * shared object. The first getInstance call does the asking, so the context must be current by
 * then; later calls return the same answers. The step from raw lists to flags makes no GL call and
 * works on its arguments alone.
 */
#include "app/Configuration.h"

#include <GL/glew.h>

#include <cstring>
#include <vector>

namespace kestrel {
namespace {

bool mentions(const char* extensions, const char* name) {
    return extensions && std::strstr(extensions, name) != nullptr;
}

} // namespace

GlCapabilities capabilitiesFrom(const char* extensions, const int32_t* compressedFormats, int32_t formatCount) {
    GlCapabilities found;
    int32_t etc2Entries = 0;
    for (int32_t i = 0; i < formatCount; ++i)
        if (compressedFormats[i] == 0x9274 || compressedFormats[i] == 0x9278) ++etc2Entries;
    // Entries are counted, not distinct values: one of the two formats listed once gives 1 and
    // leaves the flag false.
    found.supportsETC2 = etc2Entries > 1;
    found.supportsPVRTC = mentions(extensions, "GL_IMG_texture_compression_pvrtc");
    found.supportsNPOT = true;
    found.supportsBGRA8888 = mentions(extensions, "GL_IMG_texture_format_BGRA888");
    found.supportsStandardDerivatives = true;
    found.supportsFloatTexture = mentions(extensions, "GL_ARB_texture_float");
    return found;
}

Configuration* Configuration::getInstance() {
    // The static's initialiser runs once even if threads race to it.
    static Configuration* instance = [] {
        auto* configuration = new Configuration();
        configuration->probeGLCapabilities();
        return configuration;
    }();
    return instance;
}

void Configuration::probeGLCapabilities() {
    // Without a current context GL answers null: no extensions then.
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    glExtensions = extensions ? extensions : "";
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    // A count of zero or less leaves the vector empty; the second query is skipped and the format
    // loop reads nothing.
    std::vector<GLint> formats(count > 0 ? static_cast<size_t>(count) : 0);
    if (!formats.empty()) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    capabilities = capabilitiesFrom(glExtensions, formats.data(), static_cast<int32_t>(formats.size()));
}

} // namespace kestrel
