/*
 * Manages the scene's cameras, lights and views as lists that hold one reference per entry, and
 * gives each render stage name its own bit. The add and remove methods go through two shared
 * templates, which keep references and entries matched; the destructor drops what is left. The
 * stage bits live in one registry for the whole process, apart from any scene.
 */
#include "render/scene/Scene.h"

#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/scene/Camera.h"
#include "render/scene/DrawModel.h"
#include "render/scene/Light.h"
#include "render/scene/View.h"

#include <algorithm>

namespace kestrel::renderer {
namespace {

template <typename T>
void appendRetained(std::vector<T*>& list, T* object) {
    if (object == nullptr) return;
    object->addReference();
    list.push_back(object);
}

template <typename T>
void removeFirst(std::vector<T*>& list, T* object) {
    // Takes out one entry and one reference, so an object added twice needs two removals; an
    // unlisted one is left alone. The entry goes before the drop, which may destroy the object.
    auto found = std::find(list.begin(), list.end(), object);
    if (found != list.end()) {
        list.erase(found);
        object->dropReference();
    }
}

struct StageRegistry {
    std::unordered_map<std::string, int32_t> bits;
    int32_t count = 0;
};

StageRegistry& stageRegistry() {
    static StageRegistry registry;
    return registry;
}

} // namespace

Scene::Scene() {
    models.reserve(500);
}

Scene::~Scene() {
    releaseAllRetained(cameras);
    releaseAllRetained(lights);
    releaseAllRetained(views);
    if (debugCamera) debugCamera->dropReference();
}

void Scene::addCamera(Camera* camera) {
    appendRetained(cameras, camera);
}

void Scene::removeCamera(Camera* camera) {
    removeFirst(cameras, camera);
}

void Scene::addLight(Light* light) {
    appendRetained(lights, light);
}

void Scene::removeLight(Light* light) {
    removeFirst(lights, light);
}

void Scene::addView(View* view) {
    appendRetained(views, view);
}

void Scene::removeView(View* view) {
    removeFirst(views, view);
}

void Scene::setDebugCamera(Camera* camera) {
    if (camera == debugCamera) return;
    if (camera) camera->addReference();
    if (debugCamera) debugCamera->dropReference();
    debugCamera = camera;
}

void Scene::sortCameras() {
    // Lowest priority first, and equal ones keep their order: 5, -1, 5 becomes -1 and then both 5s
    // as they stood. addCamera appends, so the order holds only until the next add.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->getPriority() < b->getPriority(); });
}

void Scene::reset() {
    for (DrawModel* model : models) {
        model->cullingMask = -1;
    }
}

void Config::addStage(const std::string& name) {
    StageRegistry& registry = stageRegistry();
    if (registry.bits.count(name) != 0) {
        return;
    }
    if (registry.count >= MaxStages) {
        KESTREL_RENDER_LOG("W", "Stage %s refused: stages have %d bits, all in use", name.c_str(), MaxStages);
        return;
    }
    // The count doubles as the next bit number: the first three stages get 1, 2 and 4.
    registry.bits[name] = int32_t(1u << registry.count);
    ++registry.count;
}

int32_t Config::getStageID(const std::string& name) {
    const StageRegistry& registry = stageRegistry();
    auto found = registry.bits.find(name);
    return found == registry.bits.end() ? -1 : found->second;
}

uint32_t Config::getStageIDs(const std::vector<std::string>& names) {
    uint32_t bits = 0;
    for (const std::string& name : names) {
        const int32_t bit = getStageID(name);
        // An unknown name must be skipped because -1 has all 32 bits set. Bits 1 and 4 plus an
        // unknown name give 5.
        if (bit != -1) bits |= uint32_t(bit);
    }
    return bits;
}

} // namespace kestrel::renderer
