/*
 * Turns GL's extension string into a list of WebGL names. Each piece between spaces or commas
 * passes through webglNameOf, which swaps a few GL names for their WebGL ones and returns the
 * others unchanged; names that depend on the configuration flags come last.
 */
#include "render/webgl/WebGLExtensions.h"

#include <utility>

namespace kestrel::renderer {
namespace {

std::string webglNameOf(std::string glName) {
    static const std::pair<const char*, const char*> renamed[] = {
        {"GL_EXT_texture_compression_s3tc", "WEBGL_compressed_texture_s3tc"},
        {"GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc1"},
        {"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc"},
    };
    for (const auto& [from, to] : renamed) {
        if (glName == from) {
            return to;
        }
    }
    return glName;
}

} // namespace

std::vector<std::string> webglExtensionList(const std::string& glExtensions,
                                            const WebGLConfigurationExtensions& configuration) {
    std::vector<std::string> names;
    const size_t length = glExtensions.size();
    size_t start = 0;
    size_t i = 0;
    while (i <= length) {
        // The end of the string closes the last name as a separator would, and is tested first so
        // that no character past it is read.
        if (i == length || glExtensions[i] == ' ' || glExtensions[i] == ',') {
            names.push_back(webglNameOf(glExtensions.substr(start, i - start)));
            start = i + 1;
            // Steps over the next name's first character as well, so a trailing separator adds no
            // empty name: "A B " gives A and B.
            i += 2;
        } else {
            ++i;
        }
    }
    if (configuration.floatTexture) {
        names.emplace_back("OES_texture_float");
    }
    if (configuration.etc2) {
        names.emplace_back("WEBGL_compressed_texture_etc");
    }
    if (configuration.standardDerivatives) {
        names.emplace_back("OES_standard_derivatives");
    }
    return names;
}

} // namespace kestrel::renderer
