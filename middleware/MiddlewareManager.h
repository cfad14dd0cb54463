#pragma once
// Drives every native middleware renderer (skeletons, armatures, particles)
// once per frame for the render flow: their logic step before the frame's
// transforms, then their geometry written into the shared mesh buffers of
// the two vertex formats and uploaded before the node traversal, in the
// order the previous frame's traversal visited their nodes.
#include "render/flow/RenderFlowMiddleware.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kestrel::middleware {

class MeshBuffer;

class IMiddleware {
public:
    virtual ~IMiddleware() = default;
    virtual void update(float deltaTime) = 0;
    // Writes this frame's geometry into the manager's mesh buffers and its
    // draw ranges into the object's node.
    virtual void render(float deltaTime) = 0;
    // The visit order the object's node got in the latest traversal; 0 without a node.
    virtual uint32_t getVisitOrder() = 0;
};

class MiddlewareManager : public renderer::RenderFlowMiddleware {
public:
    // The singleton, made on first use; it becomes the render flow's middleware.
    static MiddlewareManager* getInstance();
    static MiddlewareManager* existingInstance();
    static void destroyInstance();
    // An 8-bit counter over the process: 1, 2, ..., 255, 0, 1, ...
    static uint8_t generateModuleID();

    MiddlewareManager() = default;
    ~MiddlewareManager() override;
    MiddlewareManager(const MiddlewareManager&) = delete;
    MiddlewareManager& operator=(const MiddlewareManager&) = delete;

    void addMiddleware(IMiddleware* object);
    // Deferred to the end of the pass when asked from inside one.
    void removeMiddleware(IMiddleware* object);
    // The shared mesh buffer of format 5 or 6 (made on first request); null
    // (logged) for any other format.
    MeshBuffer* acquireMeshBuffer(int32_t vertexFormat);

    void update(float deltaTime) override;
    void render(float deltaTime) override;

    const std::vector<IMiddleware*>& getUpdateList() const { return updateList; }
    bool isRendering() const { return rendering; }
    bool isUpdating() const { return updating; }

private:
    bool isPendingRemoval(IMiddleware* object) const;
    void applyPendingRemovals();

    bool rendering = false;
    bool updating = false;
    std::vector<IMiddleware*> updateList;
    std::vector<IMiddleware*> pendingRemovals;
    std::map<int32_t, MeshBuffer*> meshBuffers;
};

} // namespace kestrel::middleware
