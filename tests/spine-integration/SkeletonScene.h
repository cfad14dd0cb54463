#pragma once
// A skeleton on the whole native path for the integration's drawing tests:
// the game-size window's device, a forward renderer and camera, a root node
// and a skeleton node with a custom assembler in shared node units (plus an
// attached-node tree under the skeleton node), the render flow with the
// middleware manager, and atlas page textures made here as plain colours.
#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/flow/RenderFlow.h"
#include "render/scene/Camera.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Scene.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace spinetest {

// A skeleton of four region slots over two atlas pages, written by the test:
// "red" (page one, normal), "green" (page one, additive), "blue" and "white"
// (page two, normal, on bone "arm"); animation "move" slides "arm" from x 200
// to x 300 in one second; animation "fade" takes the red slot's alpha from 1
// to 0 in half a second.
struct HandmadeSkeleton {
    static const char* const atlas;
    static const char* const json;
};

class SkeletonScene {
public:
    // Nodes: 0 root, 1 skeleton, 2 "ATTACHED_NODE_TREE", 3 "ATTACHED_NODE:root",
    // 4 "ATTACHED_NODE:arm" (each the child of the one before), then extraSkeletons
    // more skeleton nodes under the root. The device must exist.
    explicit SkeletonScene(size_t extraSkeletons = 0);
    ~SkeletonScene();
    SkeletonScene(const SkeletonScene&) = delete;
    SkeletonScene& operator=(const SkeletonScene&) = delete;

    // A new material of the scene's skeleton program (one reference for the caller).
    static kestrel::renderer::Effect* makeEffect();
    // Installs the texture loader that gives every atlas page a white
    // texture of the page's size (kept until the scene ends).
    void installTextureLoader();
    // Renders one frame of dt seconds through the flow.
    void frame(float dt = 1.0f / 60);
    // The window pixel at a world position (origin at the window's centre).
    static std::array<int, 4> pixelAt(float worldX, float worldY);
    // The RGBA bytes of a square of side pixels centred on the window's centre.
    static std::vector<uint8_t> readSquare(int side);
    void moveSkeletonNode(float x, float y);

    kestrel::renderer::NodeProxy* node(size_t index) const { return proxies[index]; }
    // Extra skeleton node i (its custom assembler is set).
    kestrel::renderer::NodeProxy* extraSkeletonNode(size_t i) const { return proxies[5 + i]; }
    void placeNode(size_t index, float x, float y);
    kestrel::renderer::CustomAssembler* assembler = nullptr;
    kestrel::renderer::Effect* effect = nullptr;
    kestrel::renderer::DeviceGraphics* device = nullptr;

private:
    kestrel::renderer::NodeMemPool pool;
    std::unique_ptr<kestrel::renderer::treetest::NodeUnit> unit;
    std::vector<kestrel::renderer::NodeProxy*> proxies;
    std::vector<kestrel::renderer::CustomAssembler*> extraAssemblers;
    kestrel::renderer::Scene scene;
    kestrel::renderer::ForwardRenderer* renderer = nullptr;
    kestrel::renderer::Camera* camera = nullptr;
    std::unique_ptr<kestrel::renderer::RenderFlow> flow;
};

} // namespace spinetest
