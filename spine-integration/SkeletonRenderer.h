#pragma once
// The native object behind one Spine skeleton on one script node: it holds the
// skeleton (and what it owns of its data, atlas and loader), the drawing
// options scripts set, the node and the effect to draw with, and each frame
// writes the skeleton's triangles into the shared mesh buffers, cut into
// segments of one texture and one blend mode for the node's custom assembler.
#include "core/Color.h"
#include "core/Ref.h"
#include "core/math/Rect.h"
#include "middleware/MiddlewareManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::middleware {
class IOTypedArray;
}
namespace kestrel::renderer {
class Effect;
class NodeProxy;
} // namespace kestrel::renderer

namespace spine {

class Atlas;
class Attachment;
class AttachUtilBase;
class Bone;
class EngineAtlasAttachmentLoader;
class Skeleton;
class SkeletonClipping;
class SkeletonData;
class SkeletonDataInfo;
class Slot;
class VertexEffectDelegate;

class SkeletonRenderer : public kestrel::middleware::IMiddleware, public kestrel::Ref {
public:
    // Size of the debug typed array in bytes.
    static constexpr uint32_t MaxDebugBufferSize = 409600;

    SkeletonRenderer();
    SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    SkeletonRenderer(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    SkeletonRenderer(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false,
                     bool ownsAtlas = false);
    SkeletonRenderer(SkeletonData* skeletonData, bool ownsSkeletonData = false);
    ~SkeletonRenderer() override;

    void update(float deltaTime) override {}
    void render(float deltaTime) override;
    uint32_t getVisitOrder() override;
    virtual kestrel::Rect getBoundingBox();
    virtual void beginSchedule();
    virtual void stopSchedule();
    virtual void initialize();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }

    void initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    void initWithJsonFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    void initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    void initWithBinaryFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    // Draws a skeleton that was made elsewhere, owning (freeing) what the flags
    // say. A skeleton or data is freed by one holder only: a claim on a skeleton
    // another renderer owns, or on data another renderer owns or the data
    // manager holds, is refused (logged) and changes nothing. A renderer that
    // draws a skeleton it does not own lets go of it (logged) when its owner
    // frees it, or frees the data under it; the tracks it drops then call no
    // listener, since an owner may go in the middle of a garbage collection.
    void initWithSkeleton(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false,
                          bool ownsAtlas = false);
    void initFromData(SkeletonData* skeletonData, bool ownsSkeletonData = false);
    void initWithUUID(const std::string& uuid);

    Skeleton* getSkeleton() const { return skeleton; }
    float getTimeScale() const { return timeScale; }
    void setTimeScale(float value) { timeScale = value; }
    void paused(bool value) { isPaused = value; }
    bool isPausedNow() const { return isPaused; }
    void setBatchEnabled(bool value) { batch = value; }
    void setDebugSlotsEnabled(bool value) { debugSlots = value; }
    void setDebugMeshEnabled(bool value) { debugMesh = value; }
    void setDebugBonesEnabled(bool value) { debugBones = value; }
    void setUseTint(bool value) { useTint = value; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    bool isOpacityModifyRGB() const { return premultipliedAlpha; }
    void setColor(const kestrel::Color4B& color);
    void setSlotsRange(int32_t startSlotIndex, int32_t endSlotIndex);
    void bindNodeProxy(kestrel::renderer::NodeProxy* node);
    void setEffect(kestrel::renderer::Effect* effect);
    void setAttachUtil(AttachUtilBase* attachUtil);
    void setVertexEffectDelegate(VertexEffectDelegate* delegate);
    // The debug buffer (its typed array is what script reads), null before the
    // first render with a debug flag set.
    kestrel::middleware::IOTypedArray* getDebugData() const { return debugBuffer; }

    Bone* findBone(const std::string& name) const;
    Slot* findSlot(const std::string& name) const;
    Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
    bool setAttachment(const std::string& slotName, const std::string& attachmentName);
    bool setAttachment(const std::string& slotName, const char* attachmentName);
    void setSkin(const std::string& skinName);
    void setSkin(const char* skinName);
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void updateWorldTransform();

    kestrel::renderer::NodeProxy* getNodeProxy() const { return nodeProxy; }
    kestrel::renderer::Effect* getEffect() const { return effect; }
    bool ownsSkeletonData() const { return ownsData; }
    bool ownsSkeletonObject() const { return ownsSkeleton; }
    bool ownsAtlasObject() const { return ownsAtlas; }
    const std::string& getUUID() const { return uuid; }

    // The data is about to be freed by its stored entry: every renderer that
    // draws a skeleton over it lets go of that skeleton first.
    static void letGoOfData(const SkeletonData* data);

protected:
    // Gives back the skeleton and what this renderer holds for it: what it owns
    // of the data, atlas and loader, its reference to the stored data, and the
    // clipper. Leaves the renderer empty, as before its first initialisation.
    virtual void releaseSkeleton();
    void createSkeleton(SkeletonData* data, bool ownsSkeletonData);
    // Reads skeleton data with a loader over the atlas; false (logged) when it cannot.
    bool readSkeleton(const std::string& file, Atlas* atlas, float scale, bool binary);
    // The file init forms: what the renderer held before goes first.
    void initWithFiles(const std::string& skeletonDataFile, const std::string& atlasFile, float scale, bool binary);
    void initWithFiles(const std::string& skeletonDataFile, Atlas* atlas, float scale, bool binary);

    bool ownsData = false;
    bool ownsSkeleton = false;
    bool ownsAtlas = false;
    Atlas* atlas = nullptr;
    EngineAtlasAttachmentLoader* attachmentLoader = nullptr;
    Skeleton* skeleton = nullptr;
    VertexEffectDelegate* effectDelegate = nullptr;
    float timeScale = 1;
    bool isPaused = false;
    bool batch = false;
    bool debugMesh = false;
    bool debugSlots = false;
    bool debugBones = false;
    float nodeColor[4] = {1, 1, 1, 1};
    bool premultipliedAlpha = false;
    SkeletonClipping* clipper = nullptr;
    bool useTint = false;
    std::string uuid;
    SkeletonDataInfo* dataEntry = nullptr;  // the stored data of uuid, one reference held
    int32_t startSlotIndex = -1;
    int32_t endSlotIndex = -1;
    kestrel::middleware::IOTypedArray* debugBuffer = nullptr;
    kestrel::renderer::NodeProxy* nodeProxy = nullptr;
    kestrel::renderer::Effect* effect = nullptr;
    AttachUtilBase* attachUtil = nullptr;

private:
    // Why this renderer may not take the skeleton with these flags (another
    // holder frees what it would free), null when it may.
    const char* claimRefusal(Skeleton* skeletonValue, bool ownsSkeletonValue, bool ownsSkeletonData) const;
    // Every renderer but `except` drawing the skeleton, or a skeleton over the
    // data, lets go of it before it is freed.
    static void letGoOfUsers(const SkeletonRenderer* except, const Skeleton* freedSkeleton,
                             const SkeletonData* freedData);
    // Gives the skeleton back, with a log line: its owner is freeing it.
    void letGo();

    std::vector<float> scratch;  // world positions of a clipped slot
};

} // namespace spine
