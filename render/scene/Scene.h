#pragma once
// What the forward renderer draws in a frame: the cameras and lights script
// placed and the draw models the batcher made this frame. Config gives stage
// names stable bits for script (at most 32 of them).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class Camera;
class DrawModel;
class Light;
class View;

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    void addLight(Light* light);
    void removeLight(Light* light);
    void addView(View* view);
    void removeView(View* view);
    // Null for an index past the list.
    Camera* getCamera(size_t index) const { return index < cameras.size() ? cameras[index] : nullptr; }
    Light* getLight(size_t index) const { return index < lights.size() ? lights[index] : nullptr; }
    size_t getCameraCount() const { return cameras.size(); }
    size_t getLightCount() const { return lights.size(); }
    const std::vector<Camera*>& getCameras() const { return cameras; }
    const std::vector<Light*>& getLights() const { return lights; }
    const std::vector<View*>& getViews() const { return views; }
    void setDebugCamera(Camera* camera);
    Camera* getDebugCamera() const { return debugCamera; }
    // By priority, lowest first; equal priorities keep their order.
    void sortCameras();
    // Every model matches every view again (culling mask -1).
    void reset();
    // Not retained: the batcher owns its models.
    void addModel(DrawModel* model) { models.push_back(model); }
    void clearModels() { models.clear(); }
    const std::vector<DrawModel*>& getModels() const { return models; }

private:
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<DrawModel*> models;
    std::vector<View*> views;
    Camera* debugCamera = nullptr;
};

class Config {
public:
    static constexpr int MaxStages = 32;
    // A new name gets the next bit; a known one keeps its bit; a 33rd is refused (logged).
    static void addStage(const std::string& name);
    // The name's bit, or -1 when it is not registered.
    static int32_t getStageID(const std::string& name);
    // The OR of the bits of the registered names among them.
    static uint32_t getStageIDs(const std::vector<std::string>& names);
};

} // namespace kestrel::renderer
