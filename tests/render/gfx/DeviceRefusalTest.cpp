// Draws and setters the device refuses: each is logged, reaches no GL call and
// leaves the device ready for the next good draw.
#include "DeviceFixture.h"

#include "GLCallLog.h"

#include "render/gfx/NameHash.h"

#include <functional>

namespace kestrel::renderer::gfxtest {
namespace {

const uint32_t kTexture = hashName("u_texture");

// One row of the refusal table; logged may be just a part of the expected message, as it is
// searched for in the log.
struct RefusedDraw {
    const char* label;
    std::function<bool(DeviceGraphics&)> draw;  // sets the state and draws
    const char* logged;
};

// Holds one good program, quad and index buffer, next to buffers that are each broken in one way,
// so that a refusal can be traced to a single cause.
class DeviceRefusalTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the builders would run with no device.
        if (HasFatalFailure()) return;
        program = texturedProgram();
        quad = vertexBuffer({{-1, -1, 0, 0, 255, 255, 255, 255},
                             {1, -1, 1, 0, 255, 255, 255, 255},
                             {-1, 1, 0, 1, 255, 255, 255, 255},
                             {1, 1, 1, 1, 255, 255, 255, 255}});
        // Two triangles that share the edge between vertices 1 and 2; six indices of two bytes
        // make the 12 bytes named in a message below.
        quadIndices = indexBuffer({0, 1, 2, 2, 1, 3});
        badIndices = indexBuffer({0, 1, 9});
        destroyedVertices = vertexBuffer({{0, 0, 0, 0, 0, 0, 0, 0}});
        destroyedVertices->destroy();
        // Destroying the buffer took its format away. It is put back so that the draw is refused
        // for the destroyed buffer and not for a missing format.
        destroyedVertices->setFormat(VertexFormat::PosUvColor);
        destroyedIndices = indexBuffer({0, 0, 0});
        destroyedIndices->destroy();
        mismatched = indexBuffer({0, 1, 2});
        // The data and the format stay 16-bit while the claimed index size becomes 4, so the two
        // disagree.
        mismatched->setBytesPerIndex(4);
    }

    // Needed before each draw, since a draw, refused or not, clears the pending state. It sets no
    // index buffer, so a draw right after it is unindexed.
    void setGood(DeviceGraphics& d) {
        d.setProgram(program);
        d.setVertexBuffer(0, quad);
    }

    Program* program = nullptr;
    VertexBuffer* quad = nullptr;
    IndexBuffer* quadIndices = nullptr;
    IndexBuffer* badIndices = nullptr;
    VertexBuffer* destroyedVertices = nullptr;
    IndexBuffer* destroyedIndices = nullptr;
    IndexBuffer* mismatched = nullptr;
};

TEST_F(DeviceRefusalTest, BadDrawsAreLoggedAndDrawNothing) {
    // The arguments of draw are a start and a count, so draw(2, 3) covers vertices 2 up to but not
    // including 5, one more than the quad's four allow.
    const RefusedDraw cases[] = {
        {"no program",
         [this](DeviceGraphics& d) {
             d.setVertexBuffer(0, quad);
             return d.draw(0, 3);
         },
         "Draw refused: no program is set"},
        {"no vertex buffer",
         [this](DeviceGraphics& d) {
             d.setProgram(program);
             return d.draw(0, 3);
         },
         "W/renderer (1014): VertexBuffer not assigned, please call setVertexBuffer before every draw.\n"},
        {"negative count", [this](DeviceGraphics& d) { setGood(d); return d.draw(0, -1); },
         "Draw refused: negative count -1"},
        {"vertices past the buffer", [this](DeviceGraphics& d) { setGood(d); return d.draw(2, 3); },
         "Draw refused: vertices 2 to 5 reach past the 4 in the vertex buffers"},
        {"start vertex past the buffer",
         [this](DeviceGraphics& d) {
             setGood(d);
             // Starting the stream at vertex 3 leaves 4 - 3 = 1 vertex, too few for the three
             // drawn.
             d.setVertexBuffer(0, quad, 3);
             return d.draw(0, 3);
         },
         "Draw refused: vertices 0 to 3 reach past the 1 in the vertex buffers"},
        {"indices past the index buffer",
         [this](DeviceGraphics& d) {
             setGood(d);
             d.setIndexBuffer(quadIndices);
             // The range ends at index 10, which is byte 20 of a 12 byte buffer.
             return d.draw(4, 6);
         },
         "Draw refused: indices 4 to 10 reach past the 12 bytes of the index buffer"},
        {"index past the vertices",
         [this](DeviceGraphics& d) {
             setGood(d);
             d.setIndexBuffer(badIndices);
             // The three indices fit their buffer; the fault shows only when their values are
             // compared with the vertex count, 9 against 4.
             return d.draw(0, 3);
         },
         "Draw refused: index 9 reaches past the 4 vertices in the vertex buffers"},
        {"destroyed vertex buffer",
         [this](DeviceGraphics& d) {
             d.setProgram(program);
             d.setVertexBuffer(0, destroyedVertices);
             return d.draw(0, 1);
         },
         "Draw refused: the vertex buffer of stream 0 is destroyed"},
        {"destroyed index buffer",
         [this](DeviceGraphics& d) {
             setGood(d);
             d.setIndexBuffer(destroyedIndices);
             return d.draw(0, 3);
         },
         "Draw refused: the index buffer is destroyed"},
        {"index size that disagrees with the format",
         [this](DeviceGraphics& d) {
             setGood(d);
             d.setIndexBuffer(mismatched);
             return d.draw(0, 3);
         },
         "Draw refused: index format 0x1403 with 4 bytes per index"},
    };
    for (const RefusedDraw& c : cases) {
        SCOPED_TRACE(c.label);
        // Forgets the messages of earlier cases, so a match below belongs to this one.
        logs->clear();
        const int drawsBefore = device->getDrawCalls();
        {
            // The inner scope ends the call log before the good draws, which do reach GL.
            GLCallLog calls;
            EXPECT_FALSE(c.draw(*device));
            EXPECT_EQ(calls.total(), 0) << calls.sequence();
        }
        EXPECT_TRUE(logs->contains(c.logged)) << logs->text();
        EXPECT_EQ(device->getDrawCalls(), drawsBefore);
        EXPECT_EQ(device->getPendingState().getProgram(), nullptr) << "the pending state starts again";
        // An unindexed draw and then an indexed one show that nothing of the refused state is
        // left: a bad index buffer still set would spoil the first.
        setGood(*device);
        EXPECT_TRUE(device->draw(0, 4)) << logs->text();
        setGood(*device);
        device->setIndexBuffer(quadIndices);
        EXPECT_TRUE(device->draw(0, 6)) << logs->text();
    }
}

TEST_F(DeviceRefusalTest, NegativeAndTooLargeSlotsAndStreamsChangeNothing) {
    Texture2D* texture = rgbaTexture(1, 1, {1, 2, 3, 4});
    // Stages run from 0 to units - 1, so units itself is the first one too large.
    const int units = device->getMaxTextureUnits();

    EXPECT_FALSE(device->setTexture(kTexture, texture, units));
    EXPECT_TRUE(logs->contains("W/renderer (352): Can not set texture " + std::to_string(kTexture) + " at stage " +
                               std::to_string(units) + ", max texture exceed: " + std::to_string(units) + "\n"))
        << logs->text();
    EXPECT_FALSE(device->setTexture(kTexture, texture, -1));
    EXPECT_TRUE(logs->contains("at stage -1: stages start at 0")) << logs->text();
    // A refused texture must leave no trace in the units, nor as a sampler uniform, which is
    // checked after the loop.
    for (Texture* unit : device->getPendingState().getTextureUnits()) {
        EXPECT_EQ(unit, nullptr);
    }
    EXPECT_EQ(device->getUniform(kTexture), nullptr);

    EXPECT_FALSE(device->setVertexBuffer(-1, quad));
    EXPECT_FALSE(device->setVertexBuffer(0, quad, -2));
    // Streams also count from 0, which makes the attribute limit the first invalid stream.
    EXPECT_FALSE(device->setVertexBuffer(device->getCapabilities().maxVertexAttributes, quad));
    // A value of -1 means that no stream has been set; a refused call that raised it would make
    // the next draw look for buffers that are not there.
    EXPECT_EQ(device->getPendingState().maxStream, -1);
    EXPECT_EQ(logs->count("Can not set vertex buffer at stream"), 3) << logs->text();

    // Textures and stages are paired by position, so lists of different length are refused whole.
    EXPECT_FALSE(device->setTextureArray(kTexture, {texture, texture}, {0}));
    EXPECT_TRUE(logs->contains("Can not set 2 textures for " + std::to_string(kTexture) + " with 1 stages"));
    EXPECT_FALSE(device->setTextureArray(kTexture, {texture}, {units}));
    // The stages are all valid here; the list is refused for its length, as it already holds as
    // many textures as there are units.
    EXPECT_FALSE(device->setTextureArray(kTexture, std::vector<Texture*>(size_t(units), texture),
                                         std::vector<int32_t>(size_t(units), 0)));
    EXPECT_TRUE(logs->contains("W/renderer (366): Can not set " + std::to_string(units) + " textures for")) << logs->text();
    EXPECT_EQ(device->getUniform(kTexture), nullptr);

    // One accepted call fills units 2 and 3 and records a single uniform with a count of 2.
    EXPECT_TRUE(device->setTextureArray(kTexture, {texture, texture}, {2, 3}));
    EXPECT_EQ(device->getPendingState().getTexture(2), texture);
    EXPECT_EQ(device->getPendingState().getTexture(3), texture);
    ASSERT_NE(device->getUniform(kTexture), nullptr);
    EXPECT_EQ(device->getUniform(kTexture)->count, 2);
}

TEST_F(DeviceRefusalTest, UnlinkedProgramIsLoggedAndGLKeepsItsProgram) {
    setGood(*device);
    // This draw makes the good program current in GL, which gives the check at the end something
    // to compare with.
    ASSERT_TRUE(device->draw(0, 3));
    auto* unlinked = keep(new Program());
    // Link is never called, so the program stays unlinked whatever its sources are.
    unlinked->init(device, "not glsl", "not glsl");
    device->setProgram(unlinked);
    device->setVertexBuffer(0, quad);
    // Unlike the refused draws above, an unlinked program costs only a warning: draw still returns
    // true and goes on with the program GL already has.
    EXPECT_TRUE(device->draw(0, 3));
    EXPECT_TRUE(logs->contains("W/renderer (406): Failed to use program: has not linked yet.\n")) << logs->text();
    EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), GLint(program->getHandle()));
}

} // namespace
} // namespace kestrel::renderer::gfxtest
