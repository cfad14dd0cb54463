#include "dragonbones-integration/CCTextureData.h"

#include "core/Log.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "middleware/MiddlewareTexture.h"

namespace dragonBones {

using kestrel::middleware::SpriteFrame;
using kestrel::middleware::Texture2D;

namespace {

// The atlas's regions are about to go back to their pool. Display data that
// found one of them forget it (a later build or display change looks the name
// up again, in the atlases the factory has then); an armature that took the
// atlas as its replacement forgets it; a slot showing one of them shows
// nothing until its display changes, and says so once.
void forgetRegionsOf(const TextureAtlasData& atlas) {
    auto ofAtlas = [&atlas](const TextureData* texture) { return texture && texture->parent == &atlas; };
    bool shown = false;
    for (BaseObject* object : BaseObject::getAllObjects()) {
        if (object->isInPool()) continue;
        if (auto* image = dynamic_cast<ImageDisplayData*>(object)) {
            if (ofAtlas(image->texture)) image->texture = nullptr;
        } else if (auto* mesh = dynamic_cast<MeshDisplayData*>(object)) {
            if (ofAtlas(mesh->texture)) mesh->texture = nullptr;
        } else if (auto* slot = dynamic_cast<Slot*>(object)) {
            if (ofAtlas(slot->_textureData)) {
                slot->_textureData = nullptr;
                slot->_displayDirty = true;
                shown = true;
            }
        } else if (auto* armature = dynamic_cast<Armature*>(object)) {
            if (armature->getReplacedTextureAtlas() == &atlas) armature->setReplacedTextureAtlas(nullptr);
        }
    }
    if (shown) {
        kestrel::writeLog("DragonBones: texture atlas %s went while armatures showed it; their slots that used it "
                          "are not drawn",
                          atlas.name.c_str());
    }
}

} // namespace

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
    if (!textures.empty()) forgetRegionsOf(*this);
    TextureAtlasData::_onClear();
    if (renderTexture) renderTexture->dropReference();
    renderTexture = nullptr;
}

} // namespace dragonBones
