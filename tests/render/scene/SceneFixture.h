#pragma once
// What the scene-renderer tests share: a forward renderer over the device in
// the game-size window, with a sprite template, a shadow-casting template and
// a white default texture, and builders of quad models with their effects.
#include "gfx/DeviceFixture.h"

#include "render/scene/Camera.h"
#include "render/scene/DrawModel.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Light.h"
#include "render/scene/Pass.h"
#include "render/scene/Scene.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrel::renderer::scenetest {

using gfxtest::DeviceTest;

struct QuadEffect {
    std::vector<std::string> stages = {"opaque"};  // one pass per stage
    float tint[4] = {1, 1, 1, 1};
    bool blend = false;
    bool castsShadow = false;
    bool plainState = false;  // the pass sets no state word at all
    std::string program = "sprite";
};

class SceneTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An effect variant of a new effect; both held until the test ends.
    EffectVariant* effectFor(const QuadEffect& description);
    // A model of a square quad of the given side, centred on its world position.
    DrawModel* quadModel(EffectVariant* effect, float x, float y, float z, float side);
    Camera* windowCamera();

    ForwardRenderer* renderer = nullptr;
    Scene scene;
    Texture2D* whiteTexture = nullptr;

private:
    std::vector<std::unique_ptr<DrawModel>> models_;
    VertexBuffer* unitQuad_ = nullptr;
    IndexBuffer* quadIndices_ = nullptr;
};

} // namespace kestrel::renderer::scenetest
