#pragma once
// The cached mode of DragonBones: an armature cache plays each animation of
// its own armature once, at a fixed step of 1/60 second, and stores for every
// step the finished geometry (vertices in the armature's space, indices,
// segments of one texture and blend mode, colour runs) and the bone matrices.
// Frames are computed as far as a display asks; the cache manager shares one
// cache per armature key. Each cache's frames are bounded in memory.
#include "core/Color.h"
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "dragonbones-integration/AttachUtil.h"
#include "middleware/IOBuffer.h"
#include "middleware/Playhead.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::middleware {
class Texture2D;
}

namespace dragonBones {

class Armature;
class CCArmatureDisplay;
class CCSlot;

class ArmatureCache : public kestrel::Ref {
public:
    // The playhead's frame time: one computed frame per 1/60 second of play.
    static constexpr float FrameTime = kestrel::middleware::Playhead::FrameTime;
    static constexpr float MaxCacheTime = 120.0f;
    // What one cache's frames may take before its animations stop growing.
    static constexpr std::size_t DefaultMemoryLimit = 64u * 1024u * 1024u;

    struct ColorRecord {
        kestrel::Color4F color;
        uint32_t vertexFloatOffset = 0;  // where this colour's run ends (exclusive)
    };
    struct SegmentRecord {
        ~SegmentRecord();
        void setTexture(kestrel::middleware::Texture2D* value);
        int32_t blendMode = 0;
        int32_t indexCount = 0;
        int32_t vertexFloatCount = 0;
        kestrel::middleware::Texture2D* texture = nullptr;  // retained
    };
    struct FrameData {
        FrameData() : indexBuffer(0), vertexBuffer(0) {}
        ColorRecord* colorAt(std::size_t index);
        SegmentRecord* segmentAt(std::size_t index);
        AttachFrameBones attachBones() const { return {bones.data(), bones.size()}; }
        std::size_t byteSize() const;

        std::vector<kestrel::Mat4> bones;
        std::vector<ColorRecord> colors;
        std::vector<std::unique_ptr<SegmentRecord>> segments;
        kestrel::middleware::IOBuffer indexBuffer;   // uint16, relative to each segment's first vertex
        kestrel::middleware::IOBuffer vertexBuffer;  // format 5, in the armature's space
    };
    struct AnimationData {
        explicit AnimationData(std::string animationName) : name(std::move(animationName)) {}
        bool needsFrames(int32_t frameIndex) const;
        FrameData* frameAt(std::size_t index) const {
            return index < frames.size() ? frames[index].get() : nullptr;
        }
        std::size_t getFrameCount() const { return frames.size(); }
        void reset();

        std::string name;
        bool complete = false;
        float totalTime = 0;
        std::size_t byteSize = 0;
        std::vector<std::unique_ptr<FrameData>> frames;
    };

    ArmatureCache(const std::string& armatureName, const std::string& armatureKey, const std::string& atlasUUID);
    ~ArmatureCache() override;

    AnimationData* prepareAnimationData(const std::string& name);
    AnimationData* findAnimationData(const std::string& name) const;
    // Computes frames of name up to frameIndex (-1: to the animation's end).
    void updateToFrame(const std::string& name, int32_t frameIndex = -1);
    void resetAllAnimations();
    void resetAnimation(const std::string& name);
    CCArmatureDisplay* getArmatureDisplay() const { return armatureDisplay; }
    std::size_t getByteSize() const;

    // The bound on the bytes of one cache's frames (0: unbounded). When a
    // frame takes a cache past it, the animation being cached ends there.
    static void setMemoryLimit(std::size_t bytes);
    static std::size_t getMemoryLimit();

private:
    void renderAnimationFrame(AnimationData& animation);
    void traverseArmature(Armature* armature, float parentOpacity);
    void openSegment(CCSlot* slot);

    FrameData* frame = nullptr;
    CCArmatureDisplay* armatureDisplay = nullptr;  // retained
    int32_t previousBlendMode = -1;
    int32_t previousTextureId = -1;
    int32_t currentTextureId = -1;
    int32_t segmentStart = -1;
    int32_t segmentIndexCount = 0;
    int32_t segmentFloatCount = 0;
    int32_t segmentCount = 0;
    std::string currentAnimationName;
    std::map<std::string, std::unique_ptr<AnimationData>> animations;
};

class ArmatureCacheMgr {
public:
    static ArmatureCacheMgr* getInstance();
    static void destroyInstance();

    ~ArmatureCacheMgr();
    ArmatureCache* buildArmatureCache(const std::string& armatureName, const std::string& armatureKey,
                                      const std::string& atlasUUID);
    // Drops every cache whose key contains the text; an empty text drops nothing.
    void removeArmatureCache(const std::string& armatureKey);
    ArmatureCache* findArmatureCache(const std::string& armatureKey) const;

private:
    std::map<std::string, ArmatureCache*> caches;  // each retained
};

} // namespace dragonBones
