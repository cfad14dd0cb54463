// The middleware on the whole native path into the game-size window: native
// renderers registered with the manager are stepped and rendered by the
// render flow, write their quads into the shared mesh buffer, and draw in the
// tree's order between the sprite nodes around them; one renderer writing
// 70 000 vertices in a frame spreads over two buffer pairs with every quad
// on screen.
#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"

#include "flow/SpriteScene.h"
#include "gfx/DeviceFixture.h"
#include "render/assembler/CustomAssembler.h"

#include <cstring>
#include <vector>

namespace kestrel::middleware {
namespace {

using renderer::flowtest::SpriteScene;
using renderer::flowtest::SpriteVertex;
using Pixel = std::array<int, 4>;

struct Quad {
    float left, bottom, right, top;
};

// A native renderer in the manner of the skeleton renderers: it owns its
// node's custom assembler and, every frame, writes its quads in world space
// into the manager's format-5 mesh buffer, starting a new draw range
// whenever the buffer moves to another pair.
class QuadRenderer : public IMiddleware {
public:
    QuadRenderer(renderer::NodeProxy* node, renderer::EffectVariant* effect, std::array<uint8_t, 4> colour)
        : node(node), effect(effect), colour(colour) {
        assembler = new renderer::CustomAssembler();
        node->setAssembler(assembler);
    }
    ~QuadRenderer() override {
        node->setAssembler(nullptr);
        assembler->dropReference();
    }

    void update(float deltaTime) override { updates.push_back(deltaTime); }

    void render(float deltaTime) override {
        renders.push_back(deltaTime);
        writeOrder.push_back(this);
        MeshBuffer* mesh = MiddlewareManager::getInstance()->acquireMeshBuffer(5);
        assembler->reset();
        pairsUsed.clear();
        size_t range = 0;
        int32_t rangeStart = int32_t(mesh->getIB().getWriteCursor() / 2);
        int32_t rangeCount = 0;
        renderer::VertexBuffer* rangeVertices = mesh->getCurrentVertexBuffer();
        renderer::IndexBuffer* rangeIndices = mesh->getCurrentIndexBuffer();
        uint32_t rangePair = mesh->getBufferPos();
        auto closeRange = [&] {
            if (rangeCount == 0) return;
            assembler->setIARange(range, rangeStart, rangeCount);
            assembler->updateIABuffer(range, rangeVertices, rangeIndices);
            assembler->updateEffect(range, effect);
            pairsUsed.push_back(rangePair);
            ++range;
        };
        for (const Quad& q : quads) {
            const MeshBuffer::Reservation r = mesh->reserve(4, 6);
            if (!r.reserved) continue;
            if (r.switched) {
                // The earlier quads left with the previous pair; a new range starts at 0 in the new one.
                closeRange();
                rangeStart = 0;
                rangeCount = 0;
                rangeVertices = mesh->getCurrentVertexBuffer();
                rangeIndices = mesh->getCurrentIndexBuffer();
                rangePair = mesh->getBufferPos();
            }
            const uint16_t first = uint16_t(mesh->getVertexOffset());
            const uint8_t r8 = colour[0], g8 = colour[1], b8 = colour[2], a8 = colour[3];
            const SpriteVertex corners[4] = {{q.left, q.bottom, 0, 0, r8, g8, b8, a8},
                                             {q.right, q.bottom, 1, 0, r8, g8, b8, a8},
                                             {q.left, q.top, 0, 1, r8, g8, b8, a8},
                                             {q.right, q.top, 1, 1, r8, g8, b8, a8}};
            IOBuffer& vb = mesh->getVB();
            std::memcpy(vb.getCurrentBuffer(), corners, sizeof corners);
            vb.setWriteCursor(vb.getWriteCursor() + sizeof corners);
            const uint16_t indices[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2),
                                         uint16_t(first + 1), uint16_t(first + 3)};
            IOBuffer& ib = mesh->getIB();
            std::memcpy(ib.getCurrentBuffer(), indices, sizeof indices);
            ib.setWriteCursor(ib.getWriteCursor() + sizeof indices);
            rangeCount += 6;
        }
        closeRange();
    }

    uint32_t getVisitOrder() override { return uint32_t(node->getRenderOrder()); }

    std::vector<Quad> quads;
    std::vector<float> updates;
    std::vector<float> renders;
    std::vector<uint32_t> pairsUsed;  // the pair of each draw range of the last frame
    static inline std::vector<IMiddleware*> writeOrder;

private:
    renderer::NodeProxy* node;
    renderer::EffectVariant* effect;
    std::array<uint8_t, 4> colour;
    renderer::CustomAssembler* assembler = nullptr;
};

class MiddlewarePathTest : public renderer::gfxtest::DeviceTest {
protected:
    void TearDown() override {
        // The mesh buffers' GPU buffers go while the window's context is current.
        MiddlewareManager::destroyInstance();
        QuadRenderer::writeOrder.clear();
        DeviceTest::TearDown();
    }

    // The whole back buffer, read once.
    void readWindow() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        window.assign(size_t(kGameWindowWidth) * kGameWindowHeight * 4, 0);
        glReadPixels(0, 0, kGameWindowWidth, kGameWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    }
    Pixel at(float worldX, float worldY) const {
        const size_t x = size_t(kGameWindowWidth / 2 + worldX), y = size_t(kGameWindowHeight / 2 + worldY);
        const uint8_t* p = &window[(y * kGameWindowWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> window;
};

constexpr Pixel kRed{255, 0, 0, 255};     // the sprites
constexpr Pixel kBlue{0, 0, 255, 255};    // the camera's clear colour
constexpr Pixel kGreen{0, 255, 0, 255};   // the first renderer
constexpr Pixel kYellow{255, 255, 0, 255};  // the second renderer

TEST_F(MiddlewarePathTest, RenderersDrawBetweenTheSpritesOfTheirPlaceInTheTree) {
    // Sprites 0 to 5 sit 12 pixels apart from (-940, -520), 8 pixels wide;
    // the nodes of sprites 1 and 3 become the two renderers' nodes.
    SpriteScene scene(6, 8);
    renderer::EffectVariant* plain = scene.makeVariant({1, 1, 1, 1});
    QuadRenderer first(scene.spriteNode(1), plain, {0, 255, 0, 255});
    QuadRenderer second(scene.spriteNode(3), plain, {255, 255, 0, 255});
    first.quads = {{-950, -530, -905, -510}};   // over sprites 0 to 2
    second.quads = {{-914, -530, -890, -510}};  // over the right of sprite 2, and sprite 4's left
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    // Listed against the tree's order: the manager sorts them after a frame.
    manager->addMiddleware(&second);
    manager->addMiddleware(&first);

    device->resetDrawCalls();
    scene.frame(0, 0);
    readWindow();
    EXPECT_EQ(first.updates, std::vector<float>{0.016f});
    EXPECT_EQ(second.renders, std::vector<float>{0.016f});
    EXPECT_EQ(at(-940, -520), kGreen) << "sprite 0 is drawn before the first renderer";
    EXPECT_EQ(at(-928, -520), kGreen) << "the first renderer where its own node's sprite was";
    EXPECT_EQ(at(-918, -520), kRed) << "sprite 2 is drawn after the first renderer";
    EXPECT_EQ(at(-913, -520), kYellow) << "the second renderer is drawn after sprite 2";
    EXPECT_EQ(at(-902, -520), kYellow);
    EXPECT_EQ(at(-893, -520), kRed) << "sprite 4 is drawn after the second renderer";
    EXPECT_EQ(at(-880, -520), kRed) << "sprite 5, beyond both renderers";
    EXPECT_EQ(at(-945, -500), kBlue) << "above everything";
    // sprite 0, first, sprite 2, second, sprites 4 and 5: five draw calls.
    EXPECT_EQ(device->getDrawCalls(), 5) << logs->text();

    // The orders read while rendering are those of the traversal before, so
    // the list is put in the tree's order at the end of the second frame and
    // written in that order from the third.
    EXPECT_EQ(QuadRenderer::writeOrder, (std::vector<IMiddleware*>{&second, &first}));
    EXPECT_EQ(manager->getUpdateList()[0], &second);
    scene.frame(0, 0);
    EXPECT_LT(first.getVisitOrder(), second.getVisitOrder());
    ASSERT_EQ(manager->getUpdateList().size(), 2u);
    EXPECT_EQ(manager->getUpdateList()[0], &first) << "sorted by the visit order of the frame before";
    QuadRenderer::writeOrder.clear();
    scene.frame(0, 0);
    readWindow();
    EXPECT_EQ(QuadRenderer::writeOrder, (std::vector<IMiddleware*>{&first, &second}));
    EXPECT_EQ(at(-940, -520), kGreen);
    EXPECT_EQ(at(-918, -520), kRed);
    EXPECT_EQ(at(-913, -520), kYellow);
    EXPECT_EQ(at(-893, -520), kRed);
    manager->removeMiddleware(&first);
    manager->removeMiddleware(&second);
}

TEST_F(MiddlewarePathTest, SeventyThousandVerticesOfOneRendererUseTwoPairsAndAllReachTheScreen) {
    SpriteScene scene(1, 8);
    renderer::EffectVariant* plain = scene.makeVariant({1, 1, 1, 1});
    QuadRenderer many(scene.spriteNode(0), plain, {0, 255, 0, 255});
    // 17 500 quads of 4 by 4 pixels, 6 pixels apart: 175 columns, 100 rows.
    constexpr int columns = 175, rows = 100;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const float left = -900.0f + float(column) * 6, bottom = -500.0f + float(row) * 6;
            many.quads.push_back({left, bottom, left + 4, bottom + 4});
        }
    }
    ASSERT_EQ(many.quads.size() * 4, 70000u);
    MiddlewareManager::getInstance()->addMiddleware(&many);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        device->resetDrawCalls();
        scene.frame(0, 0);
        readWindow();
        EXPECT_EQ(MiddlewareManager::getInstance()->acquireMeshBuffer(5)->getPairCount(), 2u);
        EXPECT_EQ(many.pairsUsed, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(device->getDrawCalls(), 2) << logs->text();
        int missing = 0;
        for (const Quad& q : many.quads) {
            if (at(q.left + 2, q.bottom + 2) != kGreen) ++missing;
        }
        EXPECT_EQ(missing, 0) << "quads not on screen";
        EXPECT_EQ(at(-900 + 5, -500 + 2), kBlue) << "the gap between two quads";
    }
    MiddlewareManager::getInstance()->removeMiddleware(&many);
}

} // namespace
} // namespace kestrel::middleware
