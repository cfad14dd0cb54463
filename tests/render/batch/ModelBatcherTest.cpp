// The model batcher: which geometry becomes one draw, buffer pairs of at most
// 65535 vertices and their reuse, and the merging of custom inputs.
#include "assembler/AssemblerFixture.h"

#include "render/assembler/CustomAssembler.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/VertexBuffer.h"

#include <cmath>

namespace kestrel::renderer::assemblertest {
namespace {

using ModelBatcherTest = AssemblerTest;

// The two variants are separate objects, so it is the equal hash, not the pointer, that lets them
// batch. Their 3 indices each follow one another in the buffer and become one draw of 6.
TEST_F(ModelBatcherTest, EqualHashesAndMasksBatchIntoOneModel) {
    Geometry g = geometry(3, {0, 1, 2});
    RenderDataList* list = renderData({&g});
    Assembler* a = assemblerWith<Assembler>(list, variant(7));
    Assembler* b = assemblerWith<Assembler>(list, variant(7));
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), a, 1);
    batcher->commitAssembler(forest->proxy(1), b, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->input.start, 0);
    EXPECT_EQ(scene.getModels()[0]->input.count, 6);

    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), a, 1);
    batcher->commitAssembler(forest->proxy(1), b, 2);
    batcher->endBatch();
    // The count is 2 and not 3 because the first frame's model is gone from the scene. The second
    // model starts at 3, behind the indices of the first, in the same buffer.
    ASSERT_EQ(scene.getModels().size(), 2u) << "culling masks 1 and 2 draw apart";
    EXPECT_EQ(scene.getModels()[1]->input.start, 3);
    EXPECT_EQ(scene.getModels()[1]->cullingMask, 2);
}

// The order of commits sets up each break: a and b differ in hash, b and c share hash 2 but not
// model mode, and c is followed by the variant without a usable hash.
TEST_F(ModelBatcherTest, DifferentHashOrModelModeBreaksTheBatch) {
    Geometry g = geometry(3, {0, 1, 2});
    RenderDataList* list = renderData({&g});
    Assembler* a = assemblerWith<Assembler>(list, variant(1));
    Assembler* b = assemblerWith<Assembler>(list, variant(2));
    Assembler* c = assemblerWith<Assembler>(list, variant(2));
    c->setUseModel(true);
    Assembler* nan = assemblerWith<Assembler>(list, variant(std::nan("")));
    batcher->beginBatch();
    // The last assembler is committed twice in a row: NaN is not equal even to itself, so the two
    // do not merge and make models four and five.
    for (Assembler* assembler : {a, b, c, nan, nan}) batcher->commitAssembler(forest->proxy(2), assembler, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 5u) << "a hash that is not a number matches nothing";
    EXPECT_EQ(scene.getModels()[2]->getNode(), forest->proxy(2)) << "a model-mode batch carries its node";
    EXPECT_EQ(scene.getModels()[0]->getNode(), nullptr);
}

// endBatch closes whatever batch is pending; with nothing committed it must not add a model of
// zero indices.
TEST_F(ModelBatcherTest, FrameWithoutGeometryAddsNoModel) {
    batcher->beginBatch();
    batcher->endBatch();
    EXPECT_TRUE(scene.getModels().empty());
}

// 65000 + 600 = 65600 vertices is over the limit of 65535, so the second geometry moves to a new
// buffer pair. That also ends the batch, though the hashes are equal, since one draw reads one
// pair.
TEST_F(ModelBatcherTest, BufferPairHoldsAtMost65535VerticesAndPairsAreReused) {
    Geometry big = geometry(65000, {0, 1, 2});
    Geometry more = geometry(600, {0, 1, 2});
    Assembler* first = assemblerWith<Assembler>(renderData({&big}), variant(1));
    Assembler* second = assemblerWith<Assembler>(renderData({&more}), variant(1));
    BatchMeshBuffer* buffer = batcher->getMeshBuffer(VertexFormat::PosUvColor);
    // The second round shows the reuse: filling starts again at the first pair, and the pair count
    // stays 2 instead of growing with each frame.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        batcher->beginBatch();
        batcher->commitAssembler(forest->proxy(0), first, 1);
        batcher->commitAssembler(forest->proxy(1), second, 1);
        batcher->endBatch();
        ASSERT_EQ(scene.getModels().size(), 2u);
        const DrawInput& a = scene.getModels()[0]->input;
        const DrawInput& b = scene.getModels()[1]->input;
        EXPECT_NE(a.getVertexBuffer(), b.getVertexBuffer());
        EXPECT_EQ(b.start, 0) << "the second pair starts at offset 0";
        // Each buffer is uploaded at the size used: 65000 * 20 = 1300000 bytes here and 600 * 20 =
        // 12000 in the next.
        EXPECT_EQ(a.getVertexBuffer()->getBytes(), 65000u * 20);
        EXPECT_EQ(b.getVertexBuffer()->getBytes(), 600u * 20);
        EXPECT_EQ(buffer->pairCount(), 2u);
    }
}

// A new pair would not help here, as 70000 vertices do not fit even an empty one. The geometry is
// refused whole, although its three indices use only the first vertices.
TEST_F(ModelBatcherTest, RequestForMoreVerticesThanABufferHoldsIsRefused) {
    Geometry huge = geometry(70000, {0, 1, 2});
    Assembler* assembler = assemblerWith<Assembler>(renderData({&huge}), variant(1));
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    EXPECT_TRUE(scene.getModels().empty());
    EXPECT_TRUE(logs->contains("Geometry of 70000 vertices refused: one buffer holds at most 65535")) << logs->text();
}

TEST_F(ModelBatcherTest, CustomInputsMergeWhenTheirRangesTouch) {
    Geometry g = geometry(60, std::vector<uint16_t>(100, 0));
    VertexBuffer* vertices = vertexBuffer({});
    vertices->update(0, g.vertices.data(), g.vertices.size() * sizeof(Vertex));
    IndexBuffer* indices = indexBuffer(g.indices);
    // The variant and both buffers are shared by all three assemblers, so their index ranges alone
    // decide what merges.
    EffectVariant* shared = variant(3);
    auto custom = [&](int32_t start, int32_t count) {
        auto* assembler = keep(new CustomAssembler());
        assembler->updateIABuffer(0, vertices, indices);
        assembler->setIARange(0, start, count);
        assembler->updateEffect(0, shared);
        return assembler;
    };
    // The first range ends at 0 + 30 = 30, where the second starts, so they become one draw of 60.
    // The third starts at 70; joining it would also draw indices 60 to 69, which nobody asked for.
    CustomAssembler* first = custom(0, 30);
    CustomAssembler* touching = custom(30, 30);
    CustomAssembler* apart = custom(70, 30);
    batcher->beginBatch();
    batcher->commitCustomAssembler(forest->proxy(0), first, 1);
    batcher->commitCustomAssembler(forest->proxy(1), touching, 1);
    batcher->commitCustomAssembler(forest->proxy(2), apart, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 2u);
    EXPECT_EQ(scene.getModels()[0]->input.start, 0);
    EXPECT_EQ(scene.getModels()[0]->input.count, 60);
    EXPECT_EQ(scene.getModels()[1]->input.start, 70);
    EXPECT_EQ(scene.getModels()[1]->input.count, 30);
}

} // namespace
} // namespace kestrel::renderer::assemblertest
