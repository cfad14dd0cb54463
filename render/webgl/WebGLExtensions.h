#pragma once
// The extension list the WebGL context reports: GL's own names, three of them
// under their WebGL names, then the extensions the GL configuration offers.
#include <string>
#include <vector>

namespace kestrel::renderer {

// What the engine's GL configuration reports.
struct WebGLConfigurationExtensions {
    bool floatTexture = false;
    bool etc2 = false;
    bool standardDerivatives = false;
};

// Splits GL's extension text at spaces and commas; the character after a
// separator always starts the next name.
std::vector<std::string> webglExtensionList(const std::string& glExtensions,
                                            const WebGLConfigurationExtensions& configuration);

} // namespace kestrel::renderer
