#pragma once
// The two blocks a label shares with script in place: the 12-byte render
// configuration and the 60-byte layout parameters. Script writes them and
// raises update flags; the native label renderer reads them when it renders.
#include <cstddef>
#include <cstdint>

#include "core/Color.h"

namespace kestrel {

struct LabelRendererConfig {
    int32_t updateFlags;
    float fontSize;
    float fontSizeRetina;
};

struct LabelLayoutInfo {
    float lineHeight;
    float outlineSize;
    float spaceX;
    float width;
    float height;
    float anchorX;
    float anchorY;
    float shadowX;
    float shadowY;
    int32_t shadowBlur;
    Color4B shadowColor;
    Color4B color;
    Color4B outlineColor;
    bool wrap;
    bool bold;
    bool italic;
    bool underline;
    int8_t valign;
    int8_t halign;
    int8_t overflow;
    uint8_t padding;
};

static_assert(sizeof(LabelRendererConfig) == 12, "the config block is 12 bytes");
static_assert(sizeof(LabelLayoutInfo) == 60, "the layout block is 60 bytes");
static_assert(offsetof(LabelLayoutInfo, shadowColor) == 40 && offsetof(LabelLayoutInfo, wrap) == 52 &&
                  offsetof(LabelLayoutInfo, overflow) == 58,
              "layout block offsets are shared with script");

// The values the blocks hold after the script side made them.
void setLabelConfigDefaults(LabelRendererConfig& config);
void setLabelLayoutDefaults(LabelLayoutInfo& info);

} // namespace kestrel
