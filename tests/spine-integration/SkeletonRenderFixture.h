#pragma once
// The fixture of the integration's drawing tests: the device in the game-size
// window, a skeleton scene with white atlas pages, typed arrays as plain
// memory, and skeletons over the handmade export or the coin fixture.
#include "SkeletonScene.h"
#include "StoredExport.h"

#include "gfx/DeviceFixture.h"

#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/TypedArray.h"
#include "spine-integration/SkeletonAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "tests/support/TemporaryTree.h"

#include <memory>

namespace spinetest {

using kestrel::renderer::gfxtest::DeviceTest;

using Pixel = std::array<int, 4>;
inline const Pixel black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255};

// Typed arrays as plain heap memory (what the script engine gives at run time).
class PlainAllocator : public kestrel::middleware::TypedArrayAllocator {
public:
    kestrel::renderer::SharedMemory createArray(kestrel::middleware::TypedArrayType, uint32_t byteLength) override {
        auto bytes = std::shared_ptr<uint8_t>(new uint8_t[byteLength](), [](uint8_t* p) { delete[] p; });
        return kestrel::renderer::SharedMemory{bytes.get(), byteLength, bytes.get(), bytes};
    }
};

class SkeletonRenderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // The engine's runtime extension, as the bindings install it, before the
        // first runtime object of the process makes the default one.
        spine::installEngineExtension();
        kestrel::middleware::setTypedArrayAllocator(&allocator);
        scene = std::make_unique<SkeletonScene>();
        scene->installTextureLoader();
    }
    void TearDown() override {
        if (animation) animation->dropReference();
        animation = nullptr;
        scene.reset();
        kestrel::middleware::setTypedArrayAllocator(nullptr);
        DeviceTest::TearDown();
    }
    // A live skeleton over the handmade export, drawn by the scene's skeleton node.
    spine::SkeletonAnimation* handmade() {
        const std::string atlas = files.write("handmade.atlas", HandmadeSkeleton::atlas);
        const std::string json = files.write("handmade.json", HandmadeSkeleton::json);
        animation = new spine::SkeletonAnimation();
        animation->initWithJsonFile(json, atlas, 1);
        animation->bindNodeProxy(scene->node(1));
        animation->setEffect(scene->effect);
        return animation;
    }
    // Vertex i of the PosUvColor mesh buffer as written this frame.
    const spine::V2F_T2F_C4B& writtenVertex(size_t i) {
        auto* buffer = kestrel::middleware::MiddlewareManager::getInstance()->acquireMeshBuffer(5);
        return reinterpret_cast<const spine::V2F_T2F_C4B*>(buffer->getVB().getBuffer())[i];
    }
    std::vector<float> debugFloats() {
        kestrel::middleware::IOTypedArray* debug = animation->getDebugData();
        if (!debug) return {};
        const auto* values = reinterpret_cast<const float*>(debug->getBuffer());
        return std::vector<float>(values, values + debug->getWriteCursor() / 4);
    }

    // Stores the handmade export under a uuid (store and storeCoin store others).
    void storeHandmade(const std::string& uuid) {
        store(uuid, files.write("handmade.atlas", HandmadeSkeleton::atlas),
              files.write("handmade.json", HandmadeSkeleton::json));
    }

    PlainAllocator allocator;
    kestrel::test::TemporaryTree files;
    std::unique_ptr<SkeletonScene> scene;
    spine::SkeletonAnimation* animation = nullptr;
};

} // namespace spinetest
