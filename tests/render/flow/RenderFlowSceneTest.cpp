// The whole native path into the game-size window: sprites of one material
// in one draw call per 65535 vertices, a mask that clips its group, read back
// as pixels.
#include "SpriteScene.h"

#include "gfx/DeviceFixture.h"

namespace kestrel::renderer::flowtest {
namespace {

class RenderFlowSceneTest : public gfxtest::DeviceTest {
protected:
    std::array<int, 4> windowPixel(float worldX, float worldY) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        return pixelAt(int(kGameWindowWidth / 2 + worldX), int(kGameWindowHeight / 2 + worldY));
    }
};

TEST_F(RenderFlowSceneTest, TenThousandSpritesOfOneMaterialAreOneDrawCall) {
    SpriteScene sprites(10000, 8);
    device->resetDrawCalls();
    sprites.frame(0, 0);
    EXPECT_EQ(device->getDrawCalls(), 1) << logs->text();
    // Sprite 0 sits at (-940, -520); the gap between sprites shows the clear colour.
    EXPECT_EQ(windowPixel(-940, -520), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(windowPixel(-934, -520), (std::array<int, 4>{0, 0, 255, 255}));

    device->resetDrawCalls();
    sprites.frame(3, 0);  // every sprite moves
    EXPECT_EQ(device->getDrawCalls(), 1);
    EXPECT_EQ(windowPixel(-934, -520), (std::array<int, 4>{255, 0, 0, 255})) << "the sprites moved";
    EXPECT_FALSE(logs->contains("refused")) << logs->text();
}

TEST_F(RenderFlowSceneTest, TwentyThousandSpritesNeedTwoBufferPairsAndTwoDrawCalls) {
    SpriteScene sprites(20000, 8);
    device->resetDrawCalls();
    sprites.frame(0, 0);
    EXPECT_EQ(device->getDrawCalls(), 2) << logs->text();
    EXPECT_EQ(windowPixel(-940, -520), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(RenderFlowSceneTest, MaskedGroupDrawsOnlyInsideTheMask) {
    SpriteScene sprites(200, 10);
    EffectVariant* inside = sprites.makeVariant({0, 1, 0, 1});
    sprites.setSpriteVariant(0, 100, inside);
    // The first hundred sprites go under a mask over the window's left half.
    sprites.addMask(-960, -540, -800, 540, 0, 100);
    sprites.frame(0, 0);
    EXPECT_EQ(windowPixel(-940, -520), (std::array<int, 4>{0, 255, 0, 255})) << "a masked sprite inside the mask";
    EXPECT_EQ(windowPixel(-760, -520), (std::array<int, 4>{0, 0, 255, 255})) << "a masked sprite outside the mask";
    EXPECT_EQ(windowPixel(-940, -508), (std::array<int, 4>{255, 0, 0, 255})) << "unmasked sprites draw anywhere";
    EXPECT_EQ(windowPixel(500, -520), (std::array<int, 4>{255, 0, 0, 255})) << "sprite 120, right of the mask";
    EXPECT_FALSE(logs->contains("Failed")) << logs->text();
}

} // namespace
} // namespace kestrel::renderer::flowtest
