/*
 * Drives a frame: local matrices first, then world matrices and real opacities level by level,
 * then the proxy tree through the batcher and the scene to the forward renderer. Node data stays
 * in the pool's unit arrays; the level lists hold addresses. Changes travel as bits in a slot's
 * flag word: the local pass raises WorldTransform, the world pass turns it into WorldChanged, and
 * children on a later level read that from their parent. Large passes are shared with one worker,
 * which learns its job from stage and currentLevel, so both change only while it is idle.
 */
#include "render/flow/RenderFlow.h"

#include "core/math/Mat4Kernels.h"
#include "render/flow/NodeTransforms.h"
#include "render/flow/RenderFlowMiddleware.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/scene/Camera.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Scene.h"
#include "render/tree/MemPool.h"
#include "render/tree/NodeProxy.h"

#include <cstring>

namespace kestrel::renderer {
namespace {

RenderFlow* flowInstance = nullptr;
RenderFlowMiddleware* middlewareInstance = nullptr;

constexpr int kStageIdle = 1;
constexpr int kStageLocal = 2;
constexpr int kStageWorld = 4;

// Items [begin, end) of n for a half.
void halfRange(size_t n, int half, size_t& begin, size_t& end) {
    // With n = 5, half 0 covers [0, 2), half 1 covers [2, 5) and -1 covers [0, 5), so the two
    // halves meet without overlapping.
    begin = half == 1 ? n / 2 : 0;
    end = half == 0 ? n / 2 : n;
}

} // namespace

void setRenderFlowMiddleware(RenderFlowMiddleware* middleware) {
    middlewareInstance = middleware;
}

RenderFlowMiddleware* getRenderFlowMiddleware() {
    return middlewareInstance;
}

RenderFlow::RenderFlow(DeviceGraphics* graphics, Scene* frameScene, ForwardRenderer* renderer)
    : device(graphics), scene(frameScene), forward(renderer) {
    flowInstance = this;
    batcher = std::make_unique<ModelBatcher>(this, scene);
    // The thread must exist before addTask, which ignores an unknown thread number. The task stays
    // for the life of the flow and picks its pass from stage at each wake; its thread number 0
    // doubles as the half it computes.
    parallel.start(1);
    parallel.addTask(0, [this](int thread) {
        const int current = stage.load();
        if (current == kStageLocal) {
            computeLocalMatrices(thread);
        } else if (current == kStageWorld) {
            computeLevelWorldMatrices(thread);
        }
    });
    levels.resize(3);
    for (Level& level : levels) level.entries.reserve(100);
    // Proxies linked before this flow existed get their entries now.
    if (NodeMemPool* pool = NodeMemPool::getInstance()) {
        pool->forEachProxy([](NodeProxy* proxy) {
            if (proxy->getParent() == nullptr) proxy->updateLevel();
        });
    }
}

RenderFlow::~RenderFlow() {
    // The worker's task uses this object, so the thread is joined before anything is torn down.
    parallel.shutdown();
    batcher.reset();
    // A newer flow may have taken over the instance; then the proxies' entries are left alone.
    if (flowInstance == this) {
        flowInstance = nullptr;
        if (NodeMemPool* pool = NodeMemPool::getInstance()) {
            pool->forEachProxy([](NodeProxy* proxy) { proxy->forgetLevelEntry(); });
        }
    }
}

RenderFlow* RenderFlow::getInstance() {
    return flowInstance;
}

void RenderFlow::addLevelEntry(size_t level, const LevelEntry& entry) {
    if (levels.size() <= level) {
        levels.resize(level + 1);
    }
    Level& target = levels[level];
    // positions maps an owner to its index in entries. A duplicate changes nothing: the first
    // entry stays.
    if (!target.positions.emplace(entry.owner, target.entries.size()).second) {
        return;  // the owner already has its entry on this level
    }
    target.entries.push_back(entry);
}

void RenderFlow::removeLevelEntry(size_t level, const void* owner) {
    if (level >= levels.size()) {
        return;
    }
    Level& target = levels[level];
    auto found = target.positions.find(owner);
    if (found == target.positions.end()) {
        return;
    }
    const size_t at = found->second;
    target.positions.erase(found);
    // The last entry fills the gap, so removal is quick but does not keep the order. Removing A
    // from A, B, C leaves C, B, with C's position now 0.
    if (at + 1 != target.entries.size()) {
        target.entries[at] = target.entries.back();
        target.positions[target.entries[at].owner] = at;
    }
    target.entries.pop_back();
}

void RenderFlow::computeLocalMatrices(int half) {
    NodeMemPool* pool = NodeMemPool::getInstance();
    if (pool == nullptr) {
        return;
    }
    const std::vector<UnitCommon*>& units = pool->getCommonList();
    size_t begin = 0, end = 0;
    halfRange(units.size(), half, begin, end);
    for (size_t u = begin; u < end; ++u) {
        const UnitCommon* common = units[u];
        const UnitNode* node = common ? pool->getNodeUnit(common->unitID) : nullptr;
        if (node == nullptr || !common->isLive()) continue;
        const NodeArrays& a = *node->arrays;
        const size_t slots = std::min(common->slotCount(), a.slotCount());
        auto* flags = static_cast<uint32_t*>(a.dirty.data);
        const auto* trs = static_cast<const float*>(a.trs.data);
        auto* local = static_cast<float*>(a.localMat.data);
        const auto* is3D = static_cast<const uint8_t*>(a.is3D.data);
        const auto* skew = static_cast<const float*>(a.skew.data);
        for (size_t s = 0; s < slots; ++s) {
            if (!common->slotInUse(s)) continue;
            // Cleared on each slot in use, even one without changes, before the world pass runs.
            uint32_t word = flags[s] & ~NodeFlag::ChangedThisFrame;
            const float* slotSkew = skew + s * 2;
            // A skewed slot is recomputed on every pass, which makes its world matrix be
            // recomputed too.
            if ((word & NodeFlag::LocalTransform) || isSkewed(slotSkew)) {
                computeLocalMatrix(trs + s * 10, is3D[s] != 0, slotSkew, local + s * 16);
                word = (word & ~NodeFlag::LocalTransform) | NodeFlag::WorldTransform;
            }
            flags[s] = word;
        }
    }
}

void RenderFlow::computeLevelWorldMatrices(int half) {
    if (currentLevel >= levels.size()) {
        return;
    }
    std::vector<LevelEntry>& entries = levels[currentLevel].entries;
    size_t begin = 0, end = 0;
    halfRange(entries.size(), half, begin, end);
    for (size_t i = begin; i < end; ++i) {
        LevelEntry& e = entries[i];
        uint32_t f = *e.flags;
        if (e.parentFlags != nullptr) {
            const uint32_t parent = *e.parentFlags;
            // Either a moved parent or a change of its own forces the product. The parent sits on
            // an earlier level, so its flags and matrix are final by now.
            if ((parent & NodeFlag::WorldChanged) || (f & NodeFlag::WorldTransform)) {
                mat4KernelMultiply(e.parentWorld, e.local, e.world);
                f = (f & ~NodeFlag::WorldTransform) | NodeFlag::WorldChanged;
            }
            if ((parent & NodeFlag::OpacityChanged) || (f & NodeFlag::Opacity)) {
                *e.realOpacity = inheritedOpacity(*e.opacity, *e.parentRealOpacity);
                f = (f & ~NodeFlag::Opacity) | NodeFlag::OpacityChanged;
            }
        } else {
            // A root has nothing to combine with: its world matrix is its local one and its real
            // opacity is its own.
            if (f & NodeFlag::WorldTransform) {
                std::memcpy(e.world, e.local, 16 * sizeof(float));
                f = (f & ~NodeFlag::WorldTransform) | NodeFlag::WorldChanged;
            }
            if (f & NodeFlag::Opacity) {
                *e.realOpacity = *e.opacity;
                f = (f & ~NodeFlag::Opacity) | NodeFlag::OpacityChanged;
            }
        }
        *e.flags = f;
    }
}

void RenderFlow::runPass(bool split, int passStage, void (RenderFlow::*compute)(int)) {
    if (split) {
        // Set before the wake, since the worker reads it as soon as its flag drops. This thread
        // computes half 1 meanwhile, and waitAll returns once half 0 is done too, so the next
        // level finds its parents finished.
        stage = passStage;
        ++parallelPasses;
        parallel.wakeAll();
        (this->*compute)(1);
        parallel.waitAll();
    } else {
        stage = kStageIdle;
        (this->*compute)(-1);
    }
    stage = kStageIdle;
}

void RenderFlow::runLocalPass() {
    NodeMemPool* pool = NodeMemPool::getInstance();
    // Without a pool no local matrix is computed: said once each time it goes.
    if (pool == nullptr && !reportedMissingPool) {
        KESTREL_RENDER_LOG("W", "The node memory pool is gone: node transforms are not computed until a new one is made");
    }
    reportedMissingPool = pool == nullptr;
    const size_t units = pool ? pool->getCommonList().size() : 0;
    runPass(workerEnabled && units >= ParallelUnits, kStageLocal, &RenderFlow::computeLocalMatrices);
}

void RenderFlow::runWorldPass() {
    const size_t levelsNow = levels.size();
    // The loop counter is a member because the worker reads it too. With 1000 entries on a level
    // the worker takes 0 to 499 and this thread 500 to 999; with 499 entries this thread does them
    // all.
    for (currentLevel = 0; currentLevel < levelsNow; ++currentLevel) {
        runPass(workerEnabled && levels[currentLevel].entries.size() >= ParallelEntries, kStageWorld,
                &RenderFlow::computeLevelWorldMatrices);
    }
}

void RenderFlow::render(NodeProxy* root, float deltaTime, Camera* camera) {
    if (root == nullptr) {
        return;
    }
    // Read once, so update and render reach the same middleware even if another is registered in
    // between.
    RenderFlowMiddleware* middleware = middlewareInstance;
    if (middleware) middleware->update(deltaTime);
    runLocalPass();
    runWorldPass();
    batcher->beginBatch();
    if (middleware) middleware->render(deltaTime);
    NodeProxy::resetVisitCounter();
    root->traverse(batcher.get(), scene);
    batcher->endBatch();
    if (forward != nullptr && scene != nullptr) {
        if (camera != nullptr) {
            forward->renderCamera(*camera, *scene);
        } else {
            forward->render(*scene, deltaTime);
        }
    }
}

void RenderFlow::visit(NodeProxy* node) {
    if (node != nullptr) {
        node->traverseVisit(batcher.get(), scene);
    }
}

} // namespace kestrel::renderer
