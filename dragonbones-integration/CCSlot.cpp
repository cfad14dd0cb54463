/*
 * Turns what the runtime reports about a slot into data ready to draw. _updateFrame sizes the
 * arrays and fills them from a mesh or as a quad, _updateMesh then moves a mesh's vertices in
 * place, and _updateTransform or _identityTransform sets the local matrix. The world matrix is
 * worked out on demand by updateWorldMatrix, which goes up through the slots holding child
 * armatures. Local vertices have y flipped against the runtime's, and the local matrices flip it
 * back.
 */
#include "dragonbones-integration/CCSlot.h"

#include "dragonbones-integration/CCTextureData.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/MeshVertices.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "middleware/MiddlewareTexture.h"

#include <cstring>

namespace dragonBones {

namespace {

// The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
uint8_t colorByte(float multiplier) {
    return static_cast<uint8_t>(static_cast<int32_t>(multiplier * 255.0f) & 0xFF);
}

// The vertices of the mesh shown, or null for an image.
const VerticesData* shownVertices(const Slot& slot) {
    // A slot can hold deform data while it shows another of its displays, so the mesh counts as
    // shown just when it is the current display.
    const DeformVertices* deform = slot.getDeformVertices();
    if (!deform || slot.getDisplay() != slot.getMeshDisplay()) return nullptr;
    return deform->verticesData;
}

} // namespace

// Zeroing the counts with the pointers makes the next resize allocate again, and lets this run
// repeatedly, as the constructor and the destructor both come here through _onClear.
void CCSlot::freeArrays() {
    delete[] localVertices;
    delete[] worldVertices;
    delete[] indices;
    localVertices = worldVertices = nullptr;
    indices = nullptr;
    vertexCount = indexCount = 0;
}

void CCSlot::_onClear() {
    Slot::_onClear();
    freeArrays();
    localMatrix.makeIdentity();
    worldMatrix.makeIdentity();
    worldMatrixDirty = true;
    color = kestrel::Color4B();
}

// The counts double as the known capacity, so arrays are replaced just when a count grows. Going
// from 100 vertices to 4 and then to 50 allocates again, since 50 is more than 4. Old contents are
// not carried over; the caller refills everything.
void CCSlot::resize(int32_t vertices, int32_t indexTotal) {
    if (vertices > vertexCount) {
        delete[] localVertices;
        delete[] worldVertices;
        localVertices = new SlotVertex[size_t(vertices)];
        worldVertices = new SlotVertex[size_t(vertices)];
    }
    vertexCount = vertices;
    if (indexTotal > indexCount) {
        delete[] indices;
        indices = new uint16_t[size_t(indexTotal)];
    }
    indexCount = indexTotal;
}

kestrel::middleware::Texture2D* CCSlot::getTexture() const {
    const auto* data = static_cast<const CCTextureData*>(_textureData);
    if (!data || !data->getSpriteFrame()) return nullptr;
    return data->getSpriteFrame()->getTexture();
}

// Each early return keeps the arrays and dirty flags of the previous frame, so a slot without a
// region or a texture size is not half rewritten.
void CCSlot::_updateFrame() {
    const VerticesData* vertices = shownVertices(*this);
    const auto* textureData = static_cast<const CCTextureData*>(_textureData);
    if (_displayIndex < 0 || !_display || !textureData || !textureData->getSpriteFrame()) return;
    const kestrel::middleware::Texture2D* texture = textureData->getSpriteFrame()->getTexture();
    const float W = texture ? float(texture->getPixelsWide()) : 0.0f;
    const float H = texture ? float(texture->getPixelsHigh()) : 0.0f;
    if (W <= 0.0f || H <= 0.0f) return;  // no size to map texture coordinates into
    const Rectangle& region = textureData->region;

    if (vertices && vertices->data) {
        const std::vector<int16_t>& I = vertices->data->intArray;
        const std::vector<float>& F = vertices->data->floatArray;
        MeshRecord record;
        // The parser checks the record; a record outside the arrays keeps the previous frame.
        if (!readMeshRecord(*vertices, record)) return;
        const int32_t n = record.vertexCount;
        const int32_t triangles = record.triangleCount;
        const size_t f = record.vertexOffset;
        // The offset is moved back by 4 here and forward by 4 where the indices are read, so
        // reading starts at the record's indexOffset.
        const size_t o = record.indexOffset - 4;
        resize(n, 3 * triangles);
        // The texture coordinates follow the n position pairs in the float array.
        const size_t uvOffset = f + 2 * size_t(n);
        for (int32_t i = 0; i < n; ++i) {
            SlotVertex& vertex = localVertices[i];
            vertex.x = F[f + 2 * size_t(i)];
            vertex.y = -F[f + 2 * size_t(i) + 1];
            const float u = F[uvOffset + 2 * size_t(i)];
            const float v = F[uvOffset + 2 * size_t(i) + 1];
            // In a rotated region the mesh's v runs backwards along the atlas's x axis. With
            // region.x 10, width 20 and v 0.25, the pixel is 10 + 0.75 * 20 = 25, then divided by
            // W.
            if (textureData->rotated) {
                vertex.u = (region.x + (1.0f - v) * region.width) / W;
                vertex.v = (region.y + u * region.height) / H;
            } else {
                vertex.u = (region.x + u * region.width) / W;
                vertex.v = (region.y + v * region.height) / H;
            }
            vertex.color = kestrel::Color4B(255, 255, 255, 255);
        }
        for (int32_t j = 0; j < 3 * triangles; ++j) indices[j] = static_cast<uint16_t>(I[o + 4 + size_t(j)]);
        // Weighted vertices are posed in the armature's space, so the slot's own transform must
        // not be applied on top.
        if (vertices->weight) _identityTransform();
    } else {
        // The quad's origin is its bottom left corner with y going up, so the vertices at y 0 take
        // the region's larger v.
        resize(4, 6);
        const float x = region.x, y = region.y, w = region.width, h = region.height;
        localVertices[0].x = 0, localVertices[0].y = 0, localVertices[0].u = x / W, localVertices[0].v = (y + h) / H;
        localVertices[1].x = w, localVertices[1].y = 0, localVertices[1].u = (x + w) / W, localVertices[1].v = (y + h) / H;
        localVertices[2].x = 0, localVertices[2].y = h, localVertices[2].u = x / W, localVertices[2].v = y / H;
        localVertices[3].x = w, localVertices[3].y = h, localVertices[3].u = (x + w) / W, localVertices[3].v = y / H;
        static const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        std::memcpy(indices, quad, sizeof(quad));
    }
    std::memcpy(worldVertices, localVertices, size_t(vertexCount) * sizeof(SlotVertex));
    _visibleDirty = true;
    _blendModeDirty = true;
    _colorDirty = true;
}

// Rewrites positions alone; texture coordinates and indices stay as _updateFrame left them, which
// must therefore have sized the arrays for this mesh first.
void CCSlot::_updateMesh() {
    const VerticesData* vertices = shownVertices(*this);
    if (!_textureData || !vertices || !vertices->data || !_armature) return;
    const float scale = _armature->getArmatureData() ? _armature->getArmatureData()->scale : 1.0f;
    const bool posed = poseMeshVertices(*vertices, *_deformVertices, scale, vertexCount, [this](int32_t i, float x, float y) {
        localVertices[i].x = x;
        localVertices[i].y = -y;
    });
    // Skinned vertices are in the armature's space already.
    if (posed && vertices->weight) _identityTransform();
}

// The second column is negated to undo the flipped y of the vertices. The offset puts local point
// (_pivotX, _pivotY) on (tx, ty): unrotated, with pivot (20, 10) and target (100, 50), it is (80,
// 60), and the point lands on (20 + 80, -10 + 60). A child armature has its own origin, so no
// pivot is taken off.
void CCSlot::_updateTransform() {
    const Matrix& g = globalTransformMatrix;
    localMatrix.m[0] = g.a;
    localMatrix.m[1] = g.b;
    localMatrix.m[4] = -g.c;
    localMatrix.m[5] = -g.d;
    if (_childArmature) {
        localMatrix.m[12] = g.tx;
        localMatrix.m[13] = g.ty;
    } else {
        localMatrix.m[12] = g.tx - (g.a * _pivotX - g.c * _pivotY);
        localMatrix.m[13] = g.ty - (g.b * _pivotX - g.d * _pivotY);
    }
    worldMatrixDirty = true;
}

// Not a plain identity: the y scale of -1 cancels the flip in the local vertices, so a stored y of
// -5 comes out as 5.
void CCSlot::_identityTransform() {
    localMatrix.m[0] = 1.0f;
    localMatrix.m[1] = 0.0f;
    localMatrix.m[4] = -0.0f;
    localMatrix.m[5] = -1.0f;
    localMatrix.m[12] = 0.0f;
    localMatrix.m[13] = 0.0f;
    worldMatrixDirty = true;
}

void CCSlot::_updateVisible() {
    _visible = _parent ? _parent->getVisible() : _visible;
}

// Hands the mode down through nested child armatures, because their slots are drawn with their own
// _blendMode.
void CCSlot::_updateBlendMode() {
    if (!_childArmature) return;
    for (Slot* slot : _childArmature->getSlots()) {
        slot->_blendMode = _blendMode;
        slot->_updateBlendMode();
    }
}

void CCSlot::_updateColor() {
    color.r = colorByte(_colorTransform.redMultiplier);
    color.g = colorByte(_colorTransform.greenMultiplier);
    color.b = colorByte(_colorTransform.blueMultiplier);
    // The slot's own alpha is multiplied in before truncation: 0.5 and 0.5 give 63.
    color.a = colorByte(_colorTransform.alphaMultiplier * _alpha);
}

void CCSlot::updateWorldMatrix() {
    if (!_armature) return;
    auto* parentSlot = static_cast<CCSlot*>(_armature->getParent());
    // The parent goes first because its update may set this slot's dirty flag, which is tested
    // next.
    if (parentSlot) parentSlot->updateWorldMatrix();
    if (!worldMatrixDirty) return;
    if (parentSlot) {
        kestrel::Mat4::product(parentSlot->worldMatrix, localMatrix, worldMatrix);
    } else {
        worldMatrix = localMatrix;
    }
    worldMatrixDirty = false;
    if (_childArmature) {
        // The child's slots are just flagged here; each works out its matrix when asked.
        for (Slot* slot : _childArmature->getSlots()) static_cast<CCSlot*>(slot)->worldMatrixDirty = true;
    }
}

} // namespace dragonBones
