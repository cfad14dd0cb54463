#pragma once
// A DragonBones armature played from an armature cache instead of being posed:
// each frame it advances its own play time, asks the cache for the frame of
// that time (computed on first use), copies the stored geometry into the
// shared mesh buffer of format 5, recolours it when the node is tinted, and
// describes the segments to its node's custom assembler. It raises "start",
// "complete" and "loopComplete" through one callback.
#include "core/Color.h"
#include "core/Ref.h"
#include "dragonbones-integration/ArmatureCache.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/Playhead.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kestrel::renderer {
class EffectVariant;
class NodeProxy;
} // namespace kestrel::renderer

namespace dragonBones {

class Animation;
class Armature;
class AttachUtilBase;
class EventObject;

class CCArmatureCacheDisplay : public kestrel::middleware::IMiddleware, public kestrel::Ref {
public:
    using EventCallback = std::function<void(EventObject*)>;

    // share: one cache per armature key for every display asking to share;
    // otherwise a cache of this display's own.
    CCArmatureCacheDisplay(const std::string& armatureName, const std::string& armatureKey,
                           const std::string& atlasUUID, bool share);
    ~CCArmatureCacheDisplay() override;

    void update(float deltaTime) override;
    void render(float deltaTime) override;
    uint32_t getVisitOrder() override;

    void dispose();
    void beginSchedule();
    void stopSchedule();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }

    void playAnimation(const std::string& name, int32_t playTimes);
    void updateAllAnimationCache();
    void updateAnimationCache(const std::string& name);
    Armature* getArmature() const;
    Animation* getAnimation() const;

    void addDBEventListener(const std::string& type) { listenerTypes[type] = true; }
    void removeDBEventListener(const std::string& type) { listenerTypes.erase(type); }
    void dispatchDBEvent(const std::string& type, EventObject* value);
    void setDBEventCallback(EventCallback callback) { eventCallback = std::move(callback); }

    void setColor(const kestrel::Color4B& color);
    void setBatchEnabled(bool value) { batch = value; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    void setTimeScale(float value) { timeScale = value; }
    float getTimeScale() const { return timeScale; }
    void bindNodeProxy(kestrel::renderer::NodeProxy* node);
    // The template the segments' effect variants are copied from.
    void setEffect(kestrel::renderer::EffectVariant* value);
    void setAttachUtil(AttachUtilBase* util);

    ArmatureCache* getArmatureCache() const { return armatureCache; }
    int32_t getCurrentFrameIndex() const { return playhead.getCurrentFrameIndex(); }
    bool isAnimationComplete() const { return playhead.isComplete(); }

private:
    float timeScale = 1.0f;
    // Frame index, time into the loop, loops played, and whether playback
    // finished (or nothing is playing).
    kestrel::middleware::Playhead playhead;
    std::string animationName;
    ArmatureCache::AnimationData* animationData = nullptr;
    std::map<std::string, bool> listenerTypes;
    float nodeColor[4] = {1, 1, 1, 1};
    bool batch = false;
    bool premultipliedAlpha = false;
    bool scheduled = false;
    EventCallback eventCallback;
    kestrel::renderer::NodeProxy* nodeProxy = nullptr;     // retained
    kestrel::renderer::EffectVariant* effect = nullptr;    // retained
    ArmatureCache* armatureCache = nullptr;                // retained
    EventObject* eventObject = nullptr;                    // borrowed from the runtime's pool
    AttachUtilBase* attachUtil = nullptr;                  // retained
};

} // namespace dragonBones
