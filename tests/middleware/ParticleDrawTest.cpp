// A particle system drawn through the whole render flow into the game-size
// window and read back as pixels: the quad lands where the node is, in the
// particles' colour, and nothing is drawn once the system has finished.
#include "middleware/ParticleSimulator.h"

#include "render/assembler/CustomAssembler.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"
#include "flow/SpriteScene.h"
#include "gfx/DeviceFixture.h"

namespace kestrel {
namespace {

class ParticleDrawTest : public renderer::gfxtest::DeviceTest {
protected:
    std::array<int, 4> windowPixel(float worldX, float worldY) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        return pixelAt(int(kGameWindowWidth / 2 + worldX), int(kGameWindowHeight / 2 + worldY));
    }
};

TEST_F(ParticleDrawTest, SystemDrawsItsQuadsAtTheNodeAndStopsDrawingWhenFinished) {
    renderer::flowtest::SpriteScene scene(0, 1);
    // The particle node: unit 1 slot 0, under the scene's root at (200, 100).
    renderer::treetest::NodeUnit unit(1);
    unit.bind(*renderer::NodeMemPool::getInstance(), 1);
    unit.setPosition(0, 200, 100, 0);
    unit.dirty[0] = renderer::NodeFlag::LocalTransform | renderer::NodeFlag::Opacity | renderer::NodeFlag::Render;
    auto* node = new renderer::NodeProxy(1, 0, "particles", "particles");
    unit.setParent(0, 0, 0);
    node->notifyUpdateParent();
    auto* assembler = new renderer::CustomAssembler();
    node->setAssembler(assembler);

    auto* sim = new ParticleSimulator();
    sim->bindNodeProxy(node);
    sim->setEffect(scene.makeVariant({1, 1, 1, 1})->getEffect());
    sim->updateUVs({0, 0, 1, 0, 0, 1, 1, 1});
    sim->setStartColor(255, 0, 0, 255);
    sim->setStartColorVar(0, 0, 0, 0);
    sim->setEndColor(255, 0, 0, 255);
    sim->setEndColorVar(0, 0, 0, 0);
    sim->setStartSize(60);
    sim->setEndSize(-1);
    sim->setLife(0.05f);
    sim->setEmissionRate(30);
    sim->setTotalParticles(1);
    sim->onEnable();
    sim->reset();

    // The first frame gives the node its world matrix; the emitter reads it
    // from the frame after, 0.048 s being past one particle's 1/30 s.
    for (int f = 0; f < 3; ++f) scene.frame(0, 0);
    ASSERT_EQ(sim->getParticleCount(), 1u);
    EXPECT_EQ(windowPixel(200, 100), (std::array<int, 4>{255, 0, 0, 255})) << "the quad over the node";
    EXPECT_EQ(windowPixel(200 + 25, 100 - 25), (std::array<int, 4>{255, 0, 0, 255})) << "inside the 60-unit quad";
    EXPECT_EQ(windowPixel(200 + 40, 100), (std::array<int, 4>{0, 0, 255, 255})) << "outside it, the clear colour";
    EXPECT_EQ(windowPixel(0, 0), (std::array<int, 4>{0, 0, 255, 255}));

    sim->stop();
    for (int f = 0; f < 5; ++f) scene.frame(0, 0);
    EXPECT_TRUE(sim->isFinished());
    EXPECT_EQ(windowPixel(200, 100), (std::array<int, 4>{0, 0, 255, 255})) << "a finished system draws nothing";

    sim->dropReference();
    node->dropReference();
    assembler->dropReference();
    middleware::MiddlewareManager::destroyInstance();
}

} // namespace
} // namespace kestrel
