// The forward renderer drawing scenes into the game-size window and into a
// light's shadow map, checked by the pixels read back; the light lists and
// defines; transparent sorting; the stages of the base renderer.
#include "SceneFixture.h"

#include "render/gfx/FrameBuffer.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Program.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"

namespace kestrel::renderer::scenetest {
namespace {

using gfxtest::glInteger;

// Compares the four channels with a tolerance of 2, which absorbs rounding in blending and 8-bit
// storage. The pixel comes from whatever framebuffer and read buffer are current, so the caller
// selects those first.
void expectPixel(int x, int y, std::array<int, 4> expected, const char* where) {
    const std::array<int, 4> actual = DeviceTest::pixelAt(x, y);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 2) << where << " channel " << i;
}

// Window pixel of a world point seen by the window camera.
int windowX(float x) { return int(kGameWindowWidth / 2 + x); }
// One world unit is one pixel and the world's origin falls on the window's centre, so y = 300
// gives half the height plus 300.
int windowY(float y) { return int(kGameWindowHeight / 2 + y); }

class ForwardRendererTest : public SceneTest {};

TEST_F(ForwardRendererTest, OpaqueQuadsDrawWhereTheCameraSeesThem) {
    windowCamera();
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    QuadEffect redEffect;
    std::copy(red, red + 4, redEffect.tint);
    QuadEffect greenEffect;
    std::copy(green, green + 4, greenEffect.tint);
    // The last argument is the full edge length, centred on the position. This quad spans x from
    // -500 to -300, and the green one from 300 to 500, which leaves the centre of the window to
    // the clear colour.
    quadModel(effectFor(redEffect), -400, 0, -10, 200);
    quadModel(effectFor(greenEffect), 400, 0, -10, 200);
    DrawModel* hidden = quadModel(effectFor(greenEffect), 0, 300, -10, 200);
    // Masks 2 and 1 share no bit, so this model is skipped. That is why three models give two draw
    // calls.
    hidden->cullingMask = 2;  // the camera's mask is 1

    renderer->render(scene, 0.016f);
    EXPECT_TRUE(scene.getModels().empty()) << "the frame's models are cleared after drawing";
    EXPECT_EQ(device->getDrawCalls(), 2);
    // The frame has not been presented, so its pixels are read from the back buffer.
    glReadBuffer(GL_BACK);
    expectPixel(windowX(-400), windowY(0), {255, 0, 0, 255}, "red quad");
    expectPixel(windowX(400), windowY(50), {0, 255, 0, 255}, "green quad");
    expectPixel(windowX(0), windowY(0), {0, 0, 255, 255}, "clear colour between them");
    expectPixel(windowX(0), windowY(300), {0, 0, 255, 255}, "the culled quad");
    EXPECT_FALSE(logs->contains("Failed")) << logs->text();
}

// Transparent items: more passes first, then the farther along the view first.
TEST_F(ForwardRendererTest, TransparentModelsDrawBackToFront) {
    windowCamera();
    NodeMemPool pool;
    treetest::NodeUnit unit(3);
    // The proxies below name unit 0 and indices 0 to 2, which must match this unit's binding and
    // positions.
    unit.bind(pool, 0);
    unit.setPosition(0, 0, 0, -10);   // green, near
    unit.setPosition(1, 0, 0, -20);   // red, far
    unit.setPosition(2, 300, 0, -5);  // a two-pass green, nearest
    std::vector<NodeProxy*> nodes;
    for (uint32_t i = 0; i < 3; ++i) nodes.push_back(keep(new NodeProxy(0, i, "n", "n")));

    QuadEffect green;
    green.stages = {"transparent"};
    green.blend = true;
    const float halfGreen[4] = {0, 1, 0, 0.5f};
    std::copy(halfGreen, halfGreen + 4, green.tint);
    // Red starts as a copy of green, so it keeps the stage and the blending and differs in its
    // tint alone.
    QuadEffect red = green;
    const float halfRed[4] = {1, 0, 0, 0.5f};
    std::copy(halfRed, halfRed + 4, red.tint);
    QuadEffect twoPassGreen = green;
    // Two entries make two passes in the same stage, so this quad is blended twice in a row.
    twoPassGreen.stages = {"transparent", "transparent"};

    // Green is added before red although it is nearer, so drawing in the order of adding would
    // give the wrong colour.
    quadModel(effectFor(green), 0, 0, -10, 200)->setNode(nodes[0]);
    quadModel(effectFor(red), 0, 0, -20, 200)->setNode(nodes[1]);
    quadModel(effectFor(twoPassGreen), 300, 0, -5, 200)->setNode(nodes[2]);
    // Node 1 is at x = 0 while this quad appears at x = 300: the quad's own coordinates place it,
    // and the node is there for its depth of -20.
    quadModel(effectFor(red), 300, 0, -20, 200)->setNode(nodes[1]);

    // Each half-transparent layer averages its tint with what lies below. At x = 0, blue (0, 0,
    // 255) becomes (128, 0, 128) under red, then (64, 128, 64) under green. At x = 300, two greens
    // give (0, 128, 128) and about (0, 191, 64), then red gives (128, 96, 32). Sorting by distance
    // alone would end there near (32, 191, 32).
    renderer->render(scene, 0);
    glReadBuffer(GL_BACK);
    // Red over blue, then green over that.
    expectPixel(windowX(0), windowY(0), {64, 128, 64, 255}, "back to front");
    // Green twice over blue first, red over it last, though red is farther.
    expectPixel(windowX(300), windowY(0), {128, 96, 32, 255}, "more passes first");
}

// No window camera is made, so the drawing checked here comes from the light's own view. The light
// has no node and looks down -z from the origin, towards both quads.
TEST_F(ForwardRendererTest, SpotLightWithShadowsFillsItsShadowMap) {
    auto* light = keep(new Light());
    light->setType(Light::Spot);
    light->setShadowType(1);
    light->setShadowResolution(256);
    light->setShadowMinDepth(1);
    light->setShadowMaxDepth(100);
    scene.addLight(light);
    QuadEffect caster;
    caster.stages = {"shadowcast"};
    caster.castsShadow = true;
    QuadEffect bystander;
    // The bystander has a shadowcast pass too but leaves castsShadow unset, which shows that
    // having the pass is not enough.
    bystander.stages = {"shadowcast"};
    quadModel(effectFor(caster), 0, 0, -10, 4);
    quadModel(effectFor(bystander), 3, 0, -10, 2);

    renderer->render(scene, 0);
    ASSERT_NE(light->getShadowFrameBuffer(), nullptr);
    // Pixels are read from the current framebuffer, so the light's own must be bound before the
    // checks.
    glBindFramebuffer(GL_FRAMEBUFFER, light->getShadowFrameBuffer()->getHandle());
    // The channels are 0.25, 0.5 and 0.75 of 255, the colour a quad draws when the test sets no
    // tint.
    expectPixel(128, 128, {64, 128, 191, 255}, "the caster");
    expectPixel(5, 5, {255, 255, 255, 255}, "the cleared shadow map");
    // This is where the bystander's centre would be. At distance 10 with a half angle of pi/6, x =
    // 3 lands at 128 + 128 * 3 / (10 * tan(pi/6)), about 194. The caster reaches x = 2, or about
    // 172, so it cannot cover this pixel.
    expectPixel(194, 128, {255, 255, 255, 255}, "a model that casts no shadow");
    device->setFrameBuffer(nullptr);

    const ShaderDefines& defines = renderer->getRendererDefines();
    ASSERT_NE(defines.find("CC_LIGHT_0_TYPE"), nullptr);
    EXPECT_EQ(defines.find("CC_LIGHT_0_TYPE")->toInt(), Light::Spot);
    EXPECT_EQ(defines.find("CC_SHADOW_0_TYPE")->toInt(), 1);
    EXPECT_EQ(defines.find("CC_NUM_SHADOW_LIGHTS")->toInt(), 1);
}

TEST_F(ForwardRendererTest, LightListsPutShadowCastersFirstAndKeepTwoShadowLights) {
    windowCamera();
    auto* directional = keep(new Light());
    auto* spot = keep(new Light());
    spot->setType(Light::Spot);
    spot->setShadowType(1);
    spot->setShadowResolution(64);
    scene.addLight(directional);
    scene.addLight(spot);
    renderer->render(scene, 0);
    // The spot light was added second but comes first because it casts a shadow. Light 0 and
    // shadow 0 in the defines are then the same light.
    EXPECT_EQ(renderer->getLights(), (std::vector<Light*>{spot, directional}));
    EXPECT_EQ(renderer->getShadowLights(), std::vector<Light*>{spot});
    const ShaderDefines& d = renderer->getRendererDefines();
    EXPECT_EQ(d.find("CC_LIGHT_0_TYPE")->toInt(), 2);
    EXPECT_NE(d.find("CC_SHADOW_0_TYPE")->toInt(), 0);
    EXPECT_EQ(d.find("CC_LIGHT_1_TYPE")->toInt(), 0);
    EXPECT_EQ(d.find("CC_NUM_LIGHTS")->toInt(), 2);
    EXPECT_EQ(d.find("CC_NUM_SHADOW_LIGHTS")->toInt(), 1);

    // The first pair must go, or the counts and the order below would include them.
    scene.removeLight(directional);
    scene.removeLight(spot);
    std::vector<Light*> casters;
    for (int i = 0; i < 3; ++i) {
        auto* light = keep(new Light());
        light->setShadowType(1);
        light->setShadowResolution(64);
        scene.addLight(light);
        casters.push_back(light);
    }
    renderer->render(scene, 0);
    // Each further caster goes ahead of the earlier ones, so the order is reversed. The shadow
    // list stops at two: casters 0 and 1 fill it, and caster 2 remains an ordinary light.
    EXPECT_EQ(renderer->getLights(), (std::vector<Light*>{casters[2], casters[1], casters[0]}));
    EXPECT_EQ(renderer->getShadowLights(), (std::vector<Light*>{casters[1], casters[0]}));
}

TEST_F(ForwardRendererTest, AtMostFourLightsReachTheShadersAndTheDefinesGoWithTheLastLight) {
    windowCamera();
    for (int i = 0; i < 6; ++i) {
        auto* light = keep(new Light());
        // The range doubles as a label: light i has range i, so the uniform shows which lights
        // were kept.
        light->setRange(float(i));
        scene.addLight(light);
    }
    renderer->render(scene, 0);
    EXPECT_EQ(renderer->getRendererDefines().find("CC_NUM_LIGHTS")->toInt(), 4);
    const DeviceGraphics::Uniform* ranges = device->getUniform(hashName("cc_lightPositionAndRange"));
    ASSERT_NE(ranges, nullptr);
    // Four lights of four floats, at 4 bytes a float, make 64 bytes. The size is asserted because
    // the copy below reads up to the last byte.
    ASSERT_EQ(ranges->value.size(), 64u);
    EXPECT_EQ(ranges->count, 4);
    float lastRange = 0;
    // Byte 60 is the last float of the fourth light, its range. It is 3, so lights 0 to 3 were
    // sent and lights 4 and 5 left out.
    std::memcpy(&lastRange, ranges->value.data() + 60, 4);
    EXPECT_EQ(lastRange, 3.0f);

    while (scene.getLightCount() > 0) scene.removeLight(scene.getLight(0));
    // The lists and defines are rebuilt during a render, so removing the lights shows only after
    // another frame.
    renderer->render(scene, 0);
    const ShaderDefines& d = renderer->getRendererDefines();
    EXPECT_EQ(d.find("CC_NUM_LIGHTS")->toInt(), 0);
    EXPECT_EQ(d.find("CC_LIGHT_0_TYPE"), nullptr) << "no light is left to describe";
    EXPECT_TRUE(renderer->getLights().empty());
}

TEST_F(ForwardRendererTest, CamerasRenderByPriorityAndTimeAdvancesPerFrame) {
    // The camera with the higher priority number is made first, so order of creation would leave
    // the window red. Drawing in rising priority leaves it green.
    Camera* late = windowCamera();
    late->setPriority(1);
    late->setColor(0, 1, 0, 1);
    Camera* early = windowCamera();
    early->setPriority(0);
    early->setColor(1, 0, 0, 1);
    for (int i = 0; i < 3; ++i) renderer->render(scene, 0.016f);
    glReadBuffer(GL_BACK);
    expectPixel(10, 10, {0, 255, 0, 255}, "the later camera clears last");
    // The first value adds up the frame times, 3 * 0.016 = 0.048, and is compared loosely because
    // float sums round. The second is the latest frame time and the third counts frames.
    EXPECT_NEAR(renderer->getTime()[0], 0.048f, 1e-6);
    EXPECT_EQ(renderer->getTime()[1], 0.016f);
    EXPECT_EQ(renderer->getTime()[2], 3.0f);
    EXPECT_EQ(renderer->getTime()[3], 0.0f);

    renderer->renderCamera(*early, scene);
    expectPixel(10, 10, {255, 0, 0, 255}, "one camera drawn on its own");
    EXPECT_EQ(renderer->getTime()[2], 3.0f) << "renderCamera does not advance time";
}

TEST_F(ForwardRendererTest, ItemIsDrawnInEveryStageItHasPassesFor) {
    windowCamera();
    QuadEffect both;
    // The last name belongs to no registered stage. Its pass is passed over, so three passes give
    // two draws.
    both.stages = {"opaque", "transparent", "nosuchstage"};
    quadModel(effectFor(both), 0, 0, -10, 100);
    Camera* extra = windowCamera();
    // This camera asks for an unknown stage alone, so it must add neither a draw call nor a log
    // line.
    extra->setStages({"unregistered"});
    renderer->render(scene, 0);
    EXPECT_EQ(device->getDrawCalls(), 2) << "once per registered stage with a pass";
    EXPECT_FALSE(logs->contains("unregistered")) << logs->text();
}

TEST_F(ForwardRendererTest, PassWithoutStateDrawsWithTheDefaultWords) {
    windowCamera();
    QuadEffect plain;
    plain.plainState = true;
    quadModel(effectFor(plain), 0, 0, -10, 100);
    renderer->render(scene, 0);
    // The committed state is the one left by the last draw, so it means nothing here unless the
    // draw took place.
    ASSERT_EQ(device->getDrawCalls(), 1);
    const DrawState& committed = device->getCommittedState();
    EXPECT_FALSE(committed.blend);
    EXPECT_FALSE(committed.depthTest);
    EXPECT_FALSE(committed.depthWrite);
    EXPECT_EQ(committed.cullMode, GLenum(GL_BACK));
    // The default stencil word is 2, neither off nor on, and it reaches the device as enabled.
    // With GL_ALWAYS as its function the test rejects no fragment.
    EXPECT_TRUE(committed.stencilTest);
    EXPECT_EQ(committed.stencilFuncFront, GLenum(GL_ALWAYS));
    EXPECT_EQ(committed.stencilWriteMaskBack, 0xFFu);
}

} // namespace
} // namespace kestrel::renderer::scenetest
