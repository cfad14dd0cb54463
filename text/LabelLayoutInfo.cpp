/*
 * Zeroes each shared label block whole, padding included, before writing its defaults.
 */
#include "text/LabelLayoutInfo.h"

#include <cstring>

namespace kestrel {

void setLabelConfigDefaults(LabelRendererConfig& config) {
    std::memset(static_cast<void*>(&config), 0, sizeof config);
    // Raises every flag: once the first render has built the layout and cleared RebuildLayout,
    // TextChanged still gets the assembler filled.
    config.updateFlags = -1;
    config.fontSize = 20.0f;
    config.fontSizeRetina = 0.0f;
}

void setLabelLayoutDefaults(LabelLayoutInfo& info) {
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.anchorX = 0.5f;
    info.anchorY = 0.5f;
    info.shadowBlur = -1;
    info.valign = 1;
    info.halign = 1;
}

} // namespace kestrel
