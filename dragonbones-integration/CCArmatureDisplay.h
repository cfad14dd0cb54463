#pragma once
// The engine side of one DragonBones armature: the runtime's armature proxy.
// Every frame it writes the visible slots (child armatures included) into the
// shared mesh buffer of format 5, cut into segments of one texture and one
// blend mode described to its node's custom assembler; it passes events of
// the registered types to one callback, fills a debug buffer with bone lines,
// and moves the nodes attached to bones.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/Color.h"
#include "dragonbones-runtime/event/EventObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kestrel::middleware {
class IOTypedArray;
}
namespace kestrel::renderer {
class CustomAssembler;
class EffectVariant;
class NodeProxy;
} // namespace kestrel::renderer

namespace dragonBones {

class AttachUtilBase;
class CCSlot;

class CCArmatureDisplay : public kestrel::Ref, public virtual IArmatureProxy {
public:
    using EventCallback = std::function<void(EventObject*)>;
    static constexpr uint32_t DebugBufferBytes = 409600;

    // A new display, handed to the current release pool.
    static CCArmatureDisplay* create();

    CCArmatureDisplay() = default;
    ~CCArmatureDisplay() override;

    bool hasDBEventListener(const std::string& type) const override;
    void dispatchDBEvent(const std::string& type, EventObject* value) override;
    void addDBEventListener(const std::string& type, const Listener& listener) override;
    void removeDBEventListener(const std::string& type, const Listener& listener) override;
    void dbInit(Armature* armature) override;
    void dbClear() override;
    void dbUpdate() override {}
    void dbRender() override;
    void dispose(bool disposeProxy = true) override;
    Armature* getArmature() const override { return armature; }
    Animation* getAnimation() const override;
    unsigned getVisitOrder() const override;

    void bindNodeProxy(kestrel::renderer::NodeProxy* node);
    // The template the segments' effect variants are copied from.
    void setEffect(kestrel::renderer::EffectVariant* effect);
    void setAttachUtil(AttachUtilBase* util);
    void setColor(const kestrel::Color4B& color);
    void setBatchEnabled(bool value) { batch = value; }
    void setDebugBonesEnabled(bool value) { debugBones = value; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    void setDBEventCallback(EventCallback callback) { eventCallback = std::move(callback); }
    // The debug bone lines script reads; null until the first debug render.
    kestrel::middleware::IOTypedArray* getDebugBuffer() const { return debugBuffer; }
    // The display of the outermost armature.
    CCArmatureDisplay* getRootDisplay();
    kestrel::Vec2 convertToRootSpace(const kestrel::Vec2& point) const;

    kestrel::renderer::NodeProxy* getNodeProxy() const { return nodeProxy; }
    kestrel::renderer::EffectVariant* getEffect() const { return effect; }
    AttachUtilBase* getAttachUtil() const { return attachUtil; }
    bool isBatchEnabled() const { return batch; }
    bool isOpacityModifyRGB() const { return premultipliedAlpha; }

private:
    void traverseArmature(Armature* target, float parentOpacity);
    void openSegment(CCSlot* slot, void* nativeTexture);
    void writeDebugBones();

    bool debugBones = false;
    Armature* armature = nullptr;
    std::map<std::string, bool> listenerTypes;
    kestrel::middleware::IOTypedArray* debugBuffer = nullptr;
    float nodeColor[4] = {1, 1, 1, 1};
    int32_t previousBlendMode = -1;
    int32_t previousTextureId = -1;
    int32_t currentTextureId = -1;
    int32_t segmentStart = -1;
    int32_t segmentIndexCount = 0;
    int32_t segmentCount = 0;
    bool batch = false;
    bool premultipliedAlpha = false;
    EventCallback eventCallback;
    kestrel::renderer::NodeProxy* nodeProxy = nullptr;
    kestrel::renderer::EffectVariant* effect = nullptr;
    kestrel::renderer::CustomAssembler* assembler = nullptr;
    AttachUtilBase* attachUtil = nullptr;
};

} // namespace dragonBones
