#pragma once
// The engine's texture atlas and texture region for DragonBones: the runtime's
// descriptions plus the middleware texture that holds the atlas image and one
// sprite frame per region over it. The factory borrows both from the runtime's
// pools; setting the render texture gives every region its sprite frame.
#include "dragonbones-runtime/model/TextureAtlasData.h"

namespace kestrel::middleware {
class SpriteFrame;
class Texture2D;
} // namespace kestrel::middleware

namespace dragonBones {

class CCTextureData : public TextureData {
    DRAGONBONES_TYPE_INDEX(CCTextureData)
public:
    CCTextureData() { _onClear(); }
    ~CCTextureData() override { _onClear(); }

    kestrel::middleware::SpriteFrame* getSpriteFrame() const { return spriteFrame; }
    // Holds one reference of the frame; null lets go of the one held.
    void setSpriteFrame(kestrel::middleware::SpriteFrame* frame);

protected:
    void _onClear() override;

private:
    kestrel::middleware::SpriteFrame* spriteFrame = nullptr;
};

class CCTextureAtlasData : public TextureAtlasData {
    DRAGONBONES_TYPE_INDEX(CCTextureAtlasData)
public:
    CCTextureAtlasData() { _onClear(); }
    ~CCTextureAtlasData() override { _onClear(); }

    TextureData* createTexture() override;
    // Holds one reference of the texture and gives every region without a
    // sprite frame one over it; null drops every region's frame.
    void setRenderTexture(kestrel::middleware::Texture2D* texture);
    kestrel::middleware::Texture2D* getRenderTexture() const { return renderTexture; }

protected:
    void _onClear() override;

private:
    kestrel::middleware::Texture2D* renderTexture = nullptr;
};

} // namespace dragonBones
