/*
 * Prepares slots for drawing and sets up the effect of each draw segment. prepareSlot decides
 * whether a slot draws geometry, leads to a child armature or is passed over; placeSlotVertices
 * then writes its vertices through a given matrix. applySegmentEffect keeps one effect variant per
 * segment index in the assembler and reconfigures it when the segment's key changes.
 */
#include "dragonbones-integration/SlotDrawing.h"

#include "dragonbones-integration/CCSlot.h"
#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"

#include <cmath>
#include <cstdint>

namespace dragonBones {

namespace {

constexpr uint32_t GL_ONE_ = 1;
constexpr uint32_t GL_ONE_MINUS_SRC_COLOR_ = 0x0301;
constexpr uint32_t GL_SRC_ALPHA_ = 0x0302;
constexpr uint32_t GL_ONE_MINUS_SRC_ALPHA_ = 0x0303;
constexpr uint32_t GL_DST_COLOR_ = 0x0306;
constexpr uint32_t GL_FUNC_ADD_ = 0x8006;

} // namespace

// A false result with child still null means there is nothing to draw.
bool prepareSlot(Slot* base, DrawnSlot& out, Armature*& child) {
    child = nullptr;
    auto* slot = static_cast<CCSlot*>(base);
    if (!slot->getVisible()) return false;
    // Brought up to date before a child is handed back, since the child's slots multiply their
    // matrices by this one.
    slot->updateWorldMatrix();
    child = slot->getChildArmature();
    if (child) return false;
    kestrel::middleware::Texture2D* texture = slot->getTexture();
    if (!texture) return false;
    out.slot = slot;
    out.native = texture->getNativeTexture();
    out.textureId = out.native ? int32_t(out.native->getHandle()) : 0;
    out.vertexCount = slot->getVertexCount();
    out.indexCount = slot->getIndexCount();
    return out.vertexCount > 0 && out.indexCount > 0;
}

uint8_t slotAlphaByte(Slot* base) { return static_cast<CCSlot*>(base)->getColor().a; }

// Takes a column-major matrix and uses its x and y parts. With m[0] 2, m[4] 0 and m[12] 10, a
// local x of 3 becomes 16. Local vertices stay unchanged, so a slot can be placed again.
void placeSlotVertices(const CCSlot& slot, const float* m, const kestrel::Color4B& color) {
    const SlotVertex* local = slot.getLocalVertices();
    SlotVertex* world = slot.getWorldVertices();
    for (int32_t i = 0; i < slot.getVertexCount(); ++i) {
        world[i].u = local[i].u;
        world[i].v = local[i].v;
        world[i].x = m[0] * local[i].x + m[4] * local[i].y + m[12];
        world[i].y = m[1] * local[i].x + m[5] * local[i].y + m[13];
        world[i].color = color;
    }
}

void applySegmentEffect(kestrel::renderer::CustomAssembler& assembler, kestrel::renderer::EffectVariant& effect,
                        std::size_t segmentIndex, bool batch, bool premultipliedAlpha, BlendMode blendMode,
                        kestrel::renderer::Texture2D* texture) {
    // Premultiplied alpha matters for the default and Add factors; Multiply and Screen replace the
    // source factor.
    uint32_t source = premultipliedAlpha ? GL_ONE_ : GL_SRC_ALPHA_;
    uint32_t destination = GL_ONE_MINUS_SRC_ALPHA_;
    switch (blendMode) {
    case BlendMode::Add:
        destination = GL_ONE_;
        break;
    case BlendMode::Multiply:
        source = GL_DST_COLOR_;
        break;
    case BlendMode::Screen:
        source = GL_ONE_;
        destination = GL_ONE_MINUS_SRC_COLOR_;
        break;
    default:
        break;
    }
    const double effectHash = effect.getHash();
    const uint32_t effectKey =
        std::isfinite(effectHash) && effectHash >= 0 && effectHash < 4294967296.0 ? uint32_t(effectHash) : 0u;
    const uint32_t textureId = texture ? uint32_t(texture->getHandle()) : 0u;
    // For a texture handle below 65536, the handle fills the low 16 bits, the blend mode the next
    // 8, then one batch bit, with the effect above. Effect 3, batch on, blend value 1 and texture
    // 5 give (7 * 256 + 1) * 65536 + 5.
    const uint32_t key =
        (((effectKey * 2u + (batch ? 1u : 0u)) * 256u + (uint32_t(blendMode) & 0xFFu)) * 65536u) + textureId;
    const double hash = double(key);

    kestrel::renderer::EffectVariant* variant = assembler.getEffectAt(segmentIndex);
    bool retexture = true;
    if (!variant) {
        variant = new kestrel::renderer::EffectVariant();
        variant->dropLater();
        variant->copy(effect);
        assembler.updateEffect(segmentIndex, variant);
    } else {
        // Keys are whole numbers, so different ones are at least 1 apart and the tolerance cannot
        // merge them.
        retexture = std::fabs(variant->getHash() - hash) >= 0.01;
    }
    if (retexture) {
        variant->setProperty("texture", texture, -1);
        variant->setBlend(true, GL_FUNC_ADD_, source, destination, GL_FUNC_ADD_, source, destination, 0xFFFFFFFFu,
                          -1);
    }
    variant->updateHash(hash);
}

} // namespace dragonBones
