#pragma once
// Records animations of one skeleton as ready-made frames at 60 frames per
// second (bone matrices, vertices and indices of all drawn attachments, colour
// runs and draw segments) so that cached players replay them without posing.
// All recordings of the process share a memory budget; past it the least
// recently used recordings (recorded or shown longest ago) are dropped and
// recorded again when next needed; one that alone passes it ends where it is.
#include "core/Color.h"
#include "core/math/Mat4.h"
#include "middleware/IOBuffer.h"
#include "middleware/Playhead.h"
#include "spine-integration/SkeletonAnimation.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrel::middleware {
class Texture2D;
}

namespace spine {

class SkeletonCache : public SkeletonAnimation {
public:
    // The playhead's frame time: one recorded frame per 1/60 second of play.
    static constexpr float FrameTime = kestrel::middleware::Playhead::FrameTime;
    static constexpr float MaxCacheTime = 120.0f;

    struct ColorRun {
        kestrel::Color4F light;
        kestrel::Color4F dark;
        uint32_t endOffset = 0;  // in floats of the vertex buffer
    };
    struct CachedSegment {
        ~CachedSegment();
        void setTexture(kestrel::middleware::Texture2D* value);
        int32_t indexCount = 0;
        int32_t vertexFloatCount = 0;
        int32_t blendMode = 0;
        kestrel::middleware::Texture2D* texture = nullptr;  // retained
    };
    struct CachedFrame {
        CachedFrame();
        ~CachedFrame();
        std::vector<kestrel::Mat4*> bones;
        std::vector<ColorRun*> colors;
        std::vector<CachedSegment*> segments;
        kestrel::middleware::IOBuffer ib;
        kestrel::middleware::IOBuffer vb;
        size_t bytes() const;
    };
    struct CachedAnimation {
        ~CachedAnimation();
        bool needsUpdate(int32_t frameIndex) const;
        void reset();
        // Counts as a use for the budget's eviction: recording or showing a frame.
        void markUsed();
        CachedFrame* getFrame(size_t index) const { return index < frames.size() ? frames[index] : nullptr; }
        size_t getFrameCount() const { return frames.size(); }
        std::string name;
        bool isComplete = false;
        float totalTime = 0;
        std::vector<CachedFrame*> frames;
        size_t bytes = 0;           // recorded bytes
        uint64_t lastUse = 0;       // for eviction: least recently used goes first
    };

    // The byte budget of all recordings of the process (default 256 MiB).
    static void setMemoryLimit(size_t bytes);
    static size_t getMemoryLimit();
    static size_t getMemoryInUse();

    SkeletonCache() = default;
    ~SkeletonCache() override;

    void update(float deltaTime) override;
    void render(float) override {}
    void beginSchedule() override {}
    void stopSchedule() override {}
    void handleStateEvent(TrackEntry* entry, int32_t type, Event* event) override;

    CachedAnimation* acquireCachedAnimation(const std::string& name);
    CachedAnimation* findCachedAnimation(const std::string& name);
    void cacheToFrame(const std::string& name, int32_t frameIndex);
    void resetAllCachedAnimations();
    void resetCachedAnimation(const std::string& name);

private:
    void captureFrame(CachedAnimation& animation);
    void account(CachedAnimation& animation, size_t bytes);
    static void evictFor(CachedAnimation* keep);
    std::string currentAnimationName;
    std::map<std::string, CachedAnimation*> animations;
    std::vector<float> scratch;
};

} // namespace spine
