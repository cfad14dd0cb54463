#include "dragonbones-integration/CCTextureData.h"

#include "middleware/MiddlewareTexture.h"

namespace dragonBones {

using kestrel::middleware::SpriteFrame;
using kestrel::middleware::Texture2D;

void CCTextureData::setSpriteFrame(SpriteFrame* frame) {
    if (frame == spriteFrame) return;
    if (frame) frame->addReference();
    if (spriteFrame) spriteFrame->dropReference();
    spriteFrame = frame;
}

void CCTextureData::_onClear() {
    TextureData::_onClear();
    setSpriteFrame(nullptr);
}

TextureData* CCTextureAtlasData::createTexture() {
    return BaseObject::borrowObject<CCTextureData>();
}

void CCTextureAtlasData::setRenderTexture(Texture2D* texture) {
    if (texture == renderTexture) return;
    if (renderTexture) renderTexture->dropReference();
    renderTexture = texture;
    if (texture) {
        texture->addReference();
        for (auto& entry : textures) {
            auto* data = static_cast<CCTextureData*>(entry.second);
            if (data->getSpriteFrame()) continue;
            const Rectangle& region = data->region;
            const float width = data->rotated ? region.height : region.width;
            const float height = data->rotated ? region.width : region.height;
            const kestrel::Rect rect(region.x, region.y, width, height);
            SpriteFrame* frame = SpriteFrame::createFromTexture(texture, rect, data->rotated, kestrel::Vec2(0, 0),
                                                                kestrel::Size(width, height));
            data->setSpriteFrame(frame);
        }
    } else {
        for (auto& entry : textures) static_cast<CCTextureData*>(entry.second)->setSpriteFrame(nullptr);
    }
}

void CCTextureAtlasData::_onClear() {
    TextureAtlasData::_onClear();
    if (renderTexture) renderTexture->dropReference();
    renderTexture = nullptr;
}

} // namespace dragonBones
