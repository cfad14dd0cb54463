#pragma once
// One frame of the native render path: the render flow brings every node's
// local matrix, world matrix and real opacity up to date in the shared unit
// arrays (splitting large passes with one worker thread), lets the middleware
// prepare its geometry, walks the proxy tree into the model batcher and hands
// the scene to the forward renderer. It keeps the nodes by tree depth so that
// world matrices are computed level by level.
#include "render/batch/ModelBatcher.h"
#include "render/flow/ParallelTask.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class Camera;
class DeviceGraphics;
class ForwardRenderer;
class NodeProxy;
class Scene;

// What the world pass needs of one node: addresses of its slot's flag word,
// matrices and opacity, its parent's (none for a root) and both real opacities.
// The owner (the node proxy) is the entry's key: two proxies made over one
// slot share their slot's addresses but not their entries.
struct LevelEntry {
    const void* owner = nullptr;
    uint32_t* flags = nullptr;
    const uint32_t* parentFlags = nullptr;
    const float* parentWorld = nullptr;
    const uint8_t* parentRealOpacity = nullptr;
    const float* local = nullptr;
    float* world = nullptr;
    const uint8_t* opacity = nullptr;
    uint8_t* realOpacity = nullptr;
};

class RenderFlow {
public:
    // A pass splits with the worker from this many units, or level entries, up.
    static constexpr size_t ParallelUnits = 5;
    static constexpr size_t ParallelEntries = 500;

    RenderFlow(DeviceGraphics* device, Scene* scene, ForwardRenderer* forward);
    ~RenderFlow();
    RenderFlow(const RenderFlow&) = delete;
    RenderFlow& operator=(const RenderFlow&) = delete;

    static RenderFlow* getInstance();

    // Nothing without a root; with a camera, only that camera is drawn.
    void render(NodeProxy* root, float deltaTime, Camera* camera = nullptr);
    // The visit traversal on one node with the flow's batcher and scene.
    void visit(NodeProxy* node);

    void addLevelEntry(size_t level, const LevelEntry& entry);
    void removeLevelEntry(size_t level, const void* owner);
    size_t levelCount() const { return levels.size(); }
    size_t levelSize(size_t level) const { return level < levels.size() ? levels[level].entries.size() : 0; }

    // Off: every pass on the main thread (the results are the same bit for bit).
    void setWorkerEnabled(bool enabled) { workerEnabled = enabled; }
    // Passes that ran split with the worker so far.
    size_t parallelPassCount() const { return parallelPasses; }
    ModelBatcher* getBatcher() { return batcher.get(); }
    Scene* getScene() const { return scene; }
    DeviceGraphics* getDevice() const { return device; }
    ForwardRenderer* getForwardRenderer() const { return forward; }

    // The passes, exposed for tests and benchmarks: half -1 covers all, 0 the
    // first half (the worker's), 1 the second.
    void computeLocalMatrices(int half);
    void computeLevelWorldMatrices(int half);
    void runLocalPass();
    void runWorldPass();

private:
    // One pass, split with the worker or all on this thread.
    void runPass(bool split, int passStage, void (RenderFlow::*compute)(int));

    struct Level {
        std::vector<LevelEntry> entries;
        std::unordered_map<const void*, size_t> positions;  // by owner
    };

    DeviceGraphics* device = nullptr;
    Scene* scene = nullptr;
    ForwardRenderer* forward = nullptr;
    std::unique_ptr<ModelBatcher> batcher;
    size_t currentLevel = 0;
    std::vector<Level> levels;
    std::atomic<int> stage{1};
    ParallelTask parallel;
    bool workerEnabled = true;
    bool reportedMissingPool = false;
    size_t parallelPasses = 0;
};

} // namespace kestrel::renderer
