// Lights: their uniforms, the shadow map they make, remake and drop, and the
// shadow views they fill.
#include "gfx/DeviceFixture.h"

#include "render/gfx/FrameBuffer.h"
#include "render/scene/Light.h"
#include "render/scene/View.h"

#include <cmath>
#include <cstring>

namespace kestrel::renderer::gfxtest {
namespace {

TEST(LightUniformTest, ColourAndSpotUniformsFollowTheirSettings) {
    Light light;
    // The uniform is the cosine of half the angle. The default angle is pi/3, hence cos(pi/6), and
    // pi/2 below gives cos(pi/4).
    EXPECT_NEAR(light.getSpotAngleUniform(), std::cos(3.14159265f / 6), 1e-6);
    light.setSpotAngle(3.14159265f / 2);
    EXPECT_NEAR(light.getSpotAngleUniform(), std::cos(3.14159265f / 4), 1e-6);
    light.setColor(0.5f, 1, 0);
    light.setIntensity(2);
    // Intensity multiplies the colour: 0.5 * 2 = 1 and 1 * 2 = 2. The result is not clamped to 1.
    EXPECT_EQ(light.getColorUniform().x, 1.0f);
    EXPECT_EQ(light.getColorUniform().y, 2.0f);
    light.setSpotExp(3);
    EXPECT_EQ(light.getSpotExpUniform(), 3.0f);
}

TEST(LightUniformTest, DirectionalLightReportsUnitDepths) {
    Light light;
    light.setShadowMinDepth(5);
    light.setShadowMaxDepth(50);
    // A new light is directional and reports 1 for both depths whatever was set. The set values
    // are kept, and show once the type is Spot.
    EXPECT_EQ(light.getShadowMinDepth(), 1.0f);
    EXPECT_EQ(light.getShadowMaxDepth(), 1.0f);
    light.setType(Light::Spot);
    EXPECT_EQ(light.getShadowMinDepth(), 5.0f);
    EXPECT_EQ(light.getShadowMaxDepth(), 50.0f);
}

TEST(LightUniformTest, WithoutANodeTheWorldMatrixGivenPlacesTheLight) {
    Light light;
    Mat4 placed;
    Mat4::translation(1, 2, 3, placed);
    // The turn comes after the translation and leaves the position alone. A light looks down its
    // own -z, which a quarter turn about y carries to -x.
    placed.rotateByY(3.14159265f / 2);
    light.setWorldMatrix(placed);
    // This light casts no shadow, so update needs no device.
    light.update(nullptr);
    EXPECT_FLOAT_EQ(light.getPositionUniform().z, 3);
    EXPECT_NEAR(light.getDirectionUniform().x, -1, 1e-6);
    EXPECT_NEAR(light.getDirectionUniform().z, 0, 1e-6);
}

using LightTest = DeviceTest;

TEST_F(LightTest, ShadowMapIsMadeOnceRemadeForANewSizeAndDropped) {
    auto* light = keep(new Light());
    light->setShadowType(1);
    light->update(device);
    Texture2D* first = light->getShadowMap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 1024);
    ASSERT_NE(light->getShadowFrameBuffer(), nullptr);
    EXPECT_EQ(light->getShadowFrameBuffer()->getColorBuffers().front(), first);
    EXPECT_NE(light->getShadowFrameBuffer()->getDepthBuffer(), nullptr);
    // Nothing has changed since the last update, so the same texture must remain. Making one per
    // update would create a map each frame.
    light->update(device);
    EXPECT_EQ(light->getShadowMap(), first);

    light->setShadowResolution(256);
    // A new resolution takes effect in update, not in the setter.
    light->update(device);
    ASSERT_NE(light->getShadowMap(), nullptr);
    EXPECT_EQ(light->getShadowMap()->getWidth(), 256);
    // Binding the framebuffer checks that the remade attachments work together at the new size.
    EXPECT_TRUE(device->setFrameBuffer(light->getShadowFrameBuffer())) << logs->text();
    // The framebuffer is released before the light drops it below.
    device->setFrameBuffer(nullptr);

    light->setShadowType(0);
    light->update(device);
    EXPECT_EQ(light->getShadowMap(), nullptr);
    EXPECT_EQ(light->getShadowFrameBuffer(), nullptr);
}

TEST_F(LightTest, ShadowViewsFollowTheLightType) {
    auto* light = keep(new Light());
    light->setType(Light::Spot);
    light->setShadowType(1);
    light->setShadowResolution(128);
    light->update(device);
    View view;
    light->extractView(view, {"shadowcast"});
    EXPECT_EQ(view.light, light);
    EXPECT_EQ(view.rect[2], 128);
    EXPECT_EQ(view.frameBuffer, light->getShadowFrameBuffer());
    // All bits of the mask are set, so no model is left out of the shadow view by its culling
    // mask.
    EXPECT_EQ(view.cullingMask, -1);
    EXPECT_EQ(view.stages, std::vector<std::string>{"shadowcast"});
    EXPECT_EQ(view.color[0], 1.0f);
    // Element 11 carries depth into w. A perspective projection needs it to divide by distance,
    // while an orthographic one leaves it 0.
    EXPECT_NE(view.matProj.m[11], 0.0f) << "a spot light projects in perspective";
    // The light stores the same matrix that it gives the view, compared byte for byte, so that
    // drawing the map and reading it agree.
    EXPECT_EQ(std::memcmp(light->getViewProjMatrix().m, view.matViewProj.m, sizeof view.matViewProj.m), 0);

    light->setType(Light::Directional);
    // The same view is filled again, so the projection left by the spot light must be overwritten.
    light->extractView(view, {"shadowcast"});
    EXPECT_EQ(view.matProj.m[11], 0.0f) << "a directional light projects orthographically";

    // Type 7 matches no supported kind of light; the call warns and returns.
    light->setType(7);
    light->extractView(view, {"shadowcast"});
    EXPECT_TRUE(logs->contains("W/renderer (167): Shadow of this light type is not supported\n"));
}

} // namespace
} // namespace kestrel::renderer::gfxtest
