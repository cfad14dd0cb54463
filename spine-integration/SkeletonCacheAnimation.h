#pragma once
// The player of the cached skeleton mode: it shows the recorded frames of a
// skeleton cache on one script node instead of posing a skeleton, plays a
// queue of animation requests, and copies each frame's geometry into the
// shared mesh buffers, recoloured for its node. Players may share one cache
// per uuid through the cache manager.
#include "core/Color.h"
#include "core/Ref.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/Playhead.h"
#include "spine-integration/SkeletonCache.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

namespace kestrel::renderer {
class Effect;
class NodeProxy;
} // namespace kestrel::renderer

namespace spine {

class AttachUtilBase;

class SkeletonCacheMgr {
public:
    static SkeletonCacheMgr* getInstance();
    static void destroyInstance();
    SkeletonCache* buildSkeletonCache(const std::string& uuid);
    void removeSkeletonCache(const std::string& uuid);

private:
    SkeletonCacheMgr() = default;
    ~SkeletonCacheMgr();
    std::unordered_map<std::string, SkeletonCache*> caches;
};

class SkeletonCacheAnimation : public kestrel::middleware::IMiddleware, public kestrel::Ref {
public:
    using AnimationListener = std::function<void(const std::string&)>;

    SkeletonCacheAnimation(const std::string& uuid, bool share);
    ~SkeletonCacheAnimation() override;

    void update(float deltaTime) override;
    void render(float deltaTime) override;
    uint32_t getVisitOrder() override;
    void beginSchedule();
    void stopSchedule();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }

    void setAnimation(const std::string& name, bool loop);
    void addAnimation(const std::string& name, bool loop, float delay = 0);
    void setSkin(const std::string& skinName);
    void setSkin(const char* skinName);
    bool setAttachment(const std::string& slotName, const std::string& attachmentName);
    bool setAttachment(const std::string& slotName, const char* attachmentName);
    void updateAllAnimationCache();
    void updateAnimationCache(const std::string& name);
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    Bone* findBone(const std::string& name) const;
    Slot* findSlot(const std::string& name) const;
    Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
    Skeleton* getSkeleton() const;
    Animation* findAnimation(const std::string& name) const;

    void setTimeScale(float value) { timeScale = value; }
    float getTimeScale() const { return timeScale; }
    void paused(bool value) { isPaused = value; }
    void setBatchEnabled(bool value) { batch = value; }
    void setUseTint(bool value) { useTint = value; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    bool isOpacityModifyRGB() const { return premultipliedAlpha; }
    void setColor(const kestrel::Color4B& color);
    void bindNodeProxy(kestrel::renderer::NodeProxy* node);
    void setEffect(kestrel::renderer::Effect* effect);
    void setAttachUtil(AttachUtilBase* attachUtil);
    void setStartListener(const AnimationListener& listener) { startListener = listener; }
    void setEndListener(const AnimationListener& listener) { endListener = listener; }
    void setCompleteListener(const AnimationListener& listener) { completeListener = listener; }

    SkeletonCache* getSkeletonCache() const { return cache; }
    int32_t getCurrentFrameIndex() const { return playhead.getCurrentFrameIndex(); }
    SkeletonCache::CachedAnimation* getCurrentCachedAnimation() const { return animation; }

private:
    struct Request {
        std::string name;
        bool loop = false;
        float delay = 0;
    };
    // Calls the listener (when set) with an animation's name.
    static void tell(const AnimationListener& listener, const std::string& name);
    float timeScale = 1;
    bool isPaused = false;
    bool batch = false;
    float nodeColor[4] = {1, 1, 1, 1};
    bool premultipliedAlpha = false;
    kestrel::renderer::NodeProxy* nodeProxy = nullptr;
    kestrel::renderer::Effect* effect = nullptr;
    AnimationListener startListener, endListener, completeListener;
    SkeletonCache* cache = nullptr;
    SkeletonCache::CachedAnimation* animation = nullptr;
    // Frame index, time into the pass, passes played, and whether the
    // requested passes are done (or nothing was requested).
    kestrel::middleware::Playhead playhead;
    float waitedTime = 0;  // time a queued request has waited for its delay
    std::string animationName;
    bool useTint = false;
    std::deque<Request> queue;
    bool hasHeadRequest = false;
    Request headRequest;
    AttachUtilBase* attachUtil = nullptr;
};

} // namespace spine
