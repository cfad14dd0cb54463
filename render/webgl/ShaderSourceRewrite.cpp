#include "render/webgl/ShaderSourceRewrite.h"

#include <regex>

namespace kestrel::renderer {

std::string rewriteShaderSource(const std::string& source) {
    static const std::regex precisionStatement("precision\\s+(lowp|mediump|highp).*?;");
    static const std::regex precisionQualifier("\\s(lowp|mediump|highp)\\s");
    std::string text = source;
    const size_t firstNewline = text.find('\n');
    // A one-line source gets no version line: it has no line to put it before.
    if (firstNewline != std::string::npos && text.substr(0, firstNewline).find("#version") == std::string::npos) {
        text.insert(0, "#version 120\n");
    }
    text = std::regex_replace(text, precisionStatement, "");
    return std::regex_replace(text, precisionQualifier, " ");
}

} // namespace kestrel::renderer
