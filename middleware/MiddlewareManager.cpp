/*
 * Keeps a list of middleware objects and runs them through an update pass and a render pass, with
 * one mesh buffer per vertex format shared between them. The render pass rewinds the buffers, lets
 * the objects write, then uploads what the current pairs hold. Removals asked for during a pass
 * wait in a second list, which is applied when the pass ends. The manager deletes the mesh buffers
 * but does not own the listed objects.
 */
#include "middleware/MiddlewareManager.h"

#include "core/Log.h"
#include "middleware/MeshBuffer.h"

#include <algorithm>

namespace kestrel::middleware {
namespace {

MiddlewareManager* instance = nullptr;

void eraseFirst(std::vector<IMiddleware*>& list, IMiddleware* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) list.erase(it);
}

} // namespace

MiddlewareManager* MiddlewareManager::getInstance() {
    if (!instance) {
        instance = new MiddlewareManager();
        renderer::setRenderFlowMiddleware(instance);
    }
    return instance;
}

MiddlewareManager* MiddlewareManager::existingInstance() {
    return instance;
}

void MiddlewareManager::destroyInstance() {
    if (!instance) return;
    // Unregisters before deleting, so the render flow is not left pointing at a dead object; a
    // different middleware installed since then stays.
    if (renderer::getRenderFlowMiddleware() == instance) renderer::setRenderFlowMiddleware(nullptr);
    delete instance;
    instance = nullptr;
}

uint8_t MiddlewareManager::generateModuleID() {
    static uint8_t counter = 0;
    return ++counter;
}

MiddlewareManager::~MiddlewareManager() {
    for (auto& entry : meshBuffers) delete entry.second;
    meshBuffers.clear();
}

bool MiddlewareManager::isPendingRemoval(IMiddleware* object) const {
    return !pendingRemovals.empty() &&
           std::find(pendingRemovals.begin(), pendingRemovals.end(), object) != pendingRemovals.end();
}

void MiddlewareManager::addMiddleware(IMiddleware* object) {
    if (!object || std::find(updateList.begin(), updateList.end(), object) != updateList.end()) return;
    eraseFirst(pendingRemovals, object);
    updateList.push_back(object);
}

void MiddlewareManager::removeMiddleware(IMiddleware* object) {
    if (updating || rendering) {
        pendingRemovals.push_back(object);
    } else {
        eraseFirst(updateList, object);
    }
}

MeshBuffer* MiddlewareManager::acquireMeshBuffer(int32_t vertexFormat) {
    // Checked before the map lookup, because operator[] would insert a null entry that the loops
    // in render dereference.
    if (vertexFormat != 5 && vertexFormat != 6) {
        writeLog("MiddlewareManager: no mesh buffer of vertex format %d", vertexFormat);
        return nullptr;
    }
    MeshBuffer*& buffer = meshBuffers[vertexFormat];
    if (!buffer) buffer = new MeshBuffer(vertexFormat);
    return buffer;
}

void MiddlewareManager::applyPendingRemovals() {
    for (IMiddleware* object : pendingRemovals) eraseFirst(updateList, object);
    pendingRemovals.clear();
}

void MiddlewareManager::update(float deltaTime) {
    updating = true;
    // The count is taken up front, so an object added during the pass waits for the next one.
    // Indexing stays valid when push_back reallocates the list.
    const size_t count = updateList.size();
    for (size_t i = 0; i < count && i < updateList.size(); ++i) {
        IMiddleware* object = updateList[i];
        if (!isPendingRemoval(object)) object->update(deltaTime);
    }
    updating = false;
    applyPendingRemovals();
}

void MiddlewareManager::render(float deltaTime) {
    for (auto& entry : meshBuffers) entry.second->rewind();
    bool needsSort = false;
    uint32_t highest = 0;
    rendering = true;
    const size_t count = updateList.size();
    for (size_t i = 0; i < count && i < updateList.size(); ++i) {
        IMiddleware* object = updateList[i];
        if (isPendingRemoval(object)) continue;
        object->render(deltaTime);
        const uint32_t order = object->getVisitOrder();
        // Orders 1, 5, 3 set the flag at 3, since 5 was already seen; equal or rising orders leave
        // the list as it is.
        if (highest > order) needsSort = true;
        highest = std::max(highest, order);
    }
    rendering = false;
    for (auto& entry : meshBuffers) {
        entry.second->uploadIndices();
        entry.second->uploadVertices();
    }
    // Removed objects leave the list before the sort, whose comparator calls into the objects
    // still listed.
    applyPendingRemovals();
    if (needsSort) {
        std::sort(updateList.begin(), updateList.end(),
                  [](IMiddleware* a, IMiddleware* b) { return a->getVisitOrder() < b->getVisitOrder(); });
    }
}

} // namespace kestrel::middleware
