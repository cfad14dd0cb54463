#pragma once
// A 2D GL texture: its levels uploaded from option records, its sampler set by
// the WebGL 1 rules (textures whose sides are not powers of two clamp and take
// no mipmap filter), and updates of whole levels or rectangles. Uploads of
// uncompressed data are checked against the bytes their size and format need.
#include "render/gfx/Texture.h"

namespace kestrel::renderer {

class Texture2D : public Texture {
public:
    Texture2D() = default;

    bool init(DeviceGraphics* device, const Options& options);
    void update(const Options& options);
    // False when the upload was refused (no texture yet, or data shorter than
    // its size needs).
    bool updateImage(const ImageOption& option);
    bool updateSubImage(const SubImageOption& option);

private:
    struct Upload;
    bool uploadAtUnitZero(const Upload& upload);
    bool upload(const Upload& upload);
    void applySamplerParameters();
    GLint unpackAlignment(uint32_t rowWidth, bool ruleApplies) const;
};

} // namespace kestrel::renderer
