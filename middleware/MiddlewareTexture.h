#pragma once
// The two texture adapters the skeletal-animation integrations share: a
// Texture2D standing for a script-side texture (its size, the index script
// knows it by, the GPU texture, and the callback through which atlas pages
// pass their filters and wraps back to script), and a SpriteFrame, a region
// of such a texture.
#include "core/Ref.h"
#include "core/math/Rect.h"
#include "core/math/Size.h"
#include "core/math/Vec2.h"

#include <cstdint>
#include <functional>

namespace kestrel::renderer {
class Texture2D;
}

namespace kestrel::middleware {

class Texture2D : public Ref {
public:
    // min filter, mag filter, wrap S, wrap T (GL enums).
    struct TexParams {
        uint32_t minFilter = 0;
        uint32_t magFilter = 0;
        uint32_t wrapS = 0;
        uint32_t wrapT = 0;
    };
    using TexParamCallback = std::function<void(int32_t, uint32_t, uint32_t, uint32_t, uint32_t)>;

    Texture2D() = default;
    ~Texture2D() override;

    int32_t getPixelsWide() const { return pixelsWide; }
    int32_t getPixelsHigh() const { return pixelsHigh; }
    int32_t getRealTextureIndex() const { return realTextureIndex; }
    void setPixelsWide(int32_t value) { pixelsWide = value; }
    void setPixelsHigh(int32_t value) { pixelsHigh = value; }
    void setRealTextureIndex(int32_t value) { realTextureIndex = value; }

    void setNativeTexture(renderer::Texture2D* texture);
    renderer::Texture2D* getNativeTexture() const { return nativeTexture; }

    void setTexParamCallback(TexParamCallback callback) { texParamCallback = std::move(callback); }
    bool hasTexParamCallback() const { return bool(texParamCallback); }
    void setTexParameters(const TexParams& params);

private:
    int32_t pixelsWide = 0;
    int32_t pixelsHigh = 0;
    int32_t realTextureIndex = 0;
    TexParamCallback texParamCallback;
    renderer::Texture2D* nativeTexture = nullptr;
};

class SpriteFrame : public Ref {
public:
    static SpriteFrame* createFromTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createFromTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    SpriteFrame() = default;
    ~SpriteFrame() override;

    bool initFromTexture(Texture2D* texture, const Rect& rect);
    bool initFromTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);

    Texture2D* getTexture() const { return texture; }
    void setTexture(Texture2D* value);
    const Rect& getRect() const { return rect; }
    bool isRotated() const { return rotated; }
    const Vec2& getOffset() const { return offset; }
    const Size& getOriginalSize() const { return originalSize; }
    const Vec2& getAnchorPoint() const { return anchorPoint; }

private:
    Vec2 anchorPoint;
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size originalSize;
    Texture2D* texture = nullptr;
};

} // namespace kestrel::middleware
