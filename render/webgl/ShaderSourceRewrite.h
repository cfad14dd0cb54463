#pragma once
// Turns WebGL shading-language source into desktop GLSL 1.20: a version line
// in front, precision statements and qualifiers removed.
#include <string>

namespace kestrel::renderer {

std::string rewriteShaderSource(const std::string& source);

} // namespace kestrel::renderer
