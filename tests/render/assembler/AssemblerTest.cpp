// The assembler family feeding the batcher: records and their ranges, world
// transforms, model mode, opacity, checks of every range script gives, and the
// custom assembler's inputs.
#include "AssemblerFixture.h"

#include "render/assembler/CustomAssembler.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/VertexBuffer.h"

namespace kestrel::renderer::assemblertest {
namespace {

// No range is set on the record, so it covers all 3 vertices and 3 indices of its render data.
// Vertex 2 is (2, 20) locally; the node's translation of (100, 200) makes it (102, 220) in the
// staged copy.
TEST_F(AssemblerTest, RecordOfUnsetRangesTakesAllItsRenderDataInWorldSpace) {
    Geometry g = geometry(3, {0, 1, 2});
    Assembler* assembler = assemblerWith<Assembler>(renderData({&g}), variant(1));
    // The matrix must be in place before the commit, since that is where the positions are moved
    // to world space.
    placeNode(0, 100, 200);
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->input.count, 3);
    EXPECT_EQ(staged()[2].x, 102.0f);
    EXPECT_EQ(staged()[2].y, 220.0f);
    EXPECT_EQ(staged()[2].u, 0.5f) << "the float after a 2-component position survives";
    EXPECT_EQ(g.vertices[2].x, 2.0f) << "render data stays local";
    // The staged positions already hold the translation, so a model carrying the node's matrix as
    // well would apply it twice.
    EXPECT_TRUE(scene.getModels()[0]->worldMatrix.isIdentity());
}

// A mesh index of -1 makes a record use its own index. Record 0 is sent to render data 1, record 1
// falls on it by its own index, and record 2 looks for render data 2 in a list of two and is
// passed over.
TEST_F(AssemblerTest, RecordFindsItsRenderDataByIndexAndSkipsOnePastTheList) {
    Geometry first = geometry(3, {0, 1, 2});
    Geometry second = geometry(4, {0, 1, 2, 2, 1, 3});
    Assembler* assembler = assemblerWith<Assembler>(renderData({&first, &second}), variant(1), 3);
    assembler->updateMeshIndex(0, 1);   // record 0 draws render data 1
    assembler->updateMeshIndex(2, -1);  // record 2 has no render data 2
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->input.count, 12) << "records 0 and 1 draw render data 1 twice";
    // The first record stages 4 vertices and 6 indices, so the second one's first index, 0, lands
    // at place 6 as 0 + 4 = 4.
    EXPECT_EQ(stagedIndices()[6], 4) << "indices follow the vertices already staged";
}

// Four records read the same render data, and each fails or passes a different check. A bad record
// costs only itself: the good one after it still draws.
TEST_F(AssemblerTest, RangesOutsideTheirRenderDataAreSkippedWithALog) {
    Geometry g = geometry(4, {0, 1, 2, 2, 1, 9});
    Assembler* assembler = assemblerWith<Assembler>(renderData({&g}), variant(1), 4);
    // Without this, records 1 to 3 would look for render data 1 to 3, which the list lacks, and
    // their ranges would not be tested.
    for (size_t r = 1; r < 4; ++r) assembler->updateMeshIndex(r, 0);
    assembler->updateVerticesRange(0, 2, 3);   // vertices 2..4 of 4
    assembler->updateIndicesRange(1, 4, 4);    // indices 4..7 of 6
    // This range fits the 6 indices exactly, so its bounds alone look fine. The index values have
    // to be read as well to find the 9.
    assembler->updateIndicesRange(2, 0, 6);    // index 9 of 4 vertices
    assembler->updateIndicesRange(3, 0, 3);    // fine
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    // These two are the ranges of records 0 and 1; the bad index value of record 2 is reported in
    // its own message.
    EXPECT_EQ(logs->count("Input record"), 2) << logs->text();
    EXPECT_EQ(logs->count("index 9 lies outside its vertices 0 to 3"), 1) << logs->text();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->input.count, 3);
}

TEST_F(AssemblerTest, ModelModeKeepsVerticesLocalAndTheModelCarriesTheMatrix) {
    Geometry g = geometry(3, {0, 1, 2});
    Assembler* assembler = assemblerWith<Assembler>(renderData({&g}), variant(1));
    // The mode has to be chosen before the commit, which then stages the positions untouched and
    // leaves the move to the model's matrix.
    assembler->setUseModel(true);
    placeNode(0, 100, 200);
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    const DrawModel* model = scene.getModels()[0];
    EXPECT_EQ(staged()[2].x, 2.0f);
    // Element 12 is the x translation of the 4 by 4 matrix, the 100 given to placeNode.
    EXPECT_EQ(model->worldMatrix.m[12], 100.0f);
    EXPECT_EQ(model->getNode(), forest->proxy(0));
}

// Opacity 128 of 255 takes alpha from 255 to 128. Premultiplied colours must shrink with it, 100 *
// 128 / 255 giving 50, while other colours stay 100 because blending multiplies them by alpha
// later.
TEST_F(AssemblerTest, OpacityScalesPremultipliedColoursAndOtherwiseOnlyAlpha) {
    for (bool premultiplied : {true, false}) {
        SCOPED_TRACE(premultiplied);
        Geometry g = geometry(2, {0, 1, 0});
        EffectVariant* v = variant(1);
        // The source factor is the one thing that differs between the two rounds: GL_ONE marks
        // colours already multiplied by alpha, GL_SRC_ALPHA those that are not.
        v->setBlend(true, GL_FUNC_ADD, premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
                    GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 0xFFFFFFFFu);
        Assembler* assembler = assemblerWith<Assembler>(renderData({&g}), v);
        std::vector<uint32_t> dirty = {AssemblerDirty::Opacity};
        assembler->setDirty(treetest::viewOf(dirty));
        assembler->applyOpacity(0, 128);
        EXPECT_EQ(g.vertices[1].a, 128);
        EXPECT_EQ(g.vertices[1].r, premultiplied ? 50 : 100);
        // Applying the opacity clears its bit in the caller's own memory, so the same change is
        // not pending any more.
        EXPECT_EQ(dirty[0], 0u);
    }
}

// The highest index taken is MaxRecords - 1. MaxRecords itself is refused before anything grows,
// so the count stays 0.
TEST_F(AssemblerTest, RecordIndexFromScriptIsBounded) {
    Assembler assembler;
    assembler.updateMeshIndex(Assembler::MaxRecords, 0);
    EXPECT_EQ(assembler.getRecordCount(), 0u);
    EXPECT_TRUE(logs->contains("an assembler keeps at most 65536")) << logs->text();
    // A valid index past the end grows the list up to it: index 2 on an empty assembler leaves 3
    // records, with 0 and 1 still at their defaults.
    assembler.updateVerticesRange(2, 0, 4);
    EXPECT_EQ(assembler.getRecordCount(), 3u);
}

// An index equal to the count appends an input, and a larger one would leave a gap, so it gives
// null and a log. With 3 inputs, index 3 would be taken and 4 is not.
TEST_F(AssemblerTest, CustomAssemblerGrowsItsInputsByOneAndReusesThemAfterReset) {
    CustomAssembler custom;
    ASSERT_NE(custom.updateIA(0), nullptr);
    ASSERT_NE(custom.updateIA(1), nullptr);
    DrawInput* third = custom.updateIA(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(custom.countIAs(), 3u);
    EXPECT_EQ(custom.updateIA(4), nullptr);
    EXPECT_TRUE(logs->contains("CustomAssembler:updateIA index:4 is out of range\n"));
    DrawInput* first = custom.getIA(0);
    // Reset drops the count to 0 but keeps the inputs it made, so a pointer from before it equals
    // the one handed out again at the same index.
    custom.reset();
    EXPECT_EQ(custom.countIAs(), 0u);
    EXPECT_EQ(custom.getIA(0), nullptr);
    EXPECT_EQ(custom.updateIA(0), first) << "the input is reused";

    custom.updateEffect(0, variant(1));
    // Effects follow the same rule as inputs: one is held, so index 1 would append and 2 is
    // refused, leaving the count at 1.
    custom.updateEffect(2, variant(2));
    EXPECT_TRUE(logs->contains("CustomAssembler:updateEffect index:2 out of range\n"));
    EXPECT_EQ(custom.effectCount(), 1u);
    custom.clearEffect();
    EXPECT_EQ(custom.getEffectAt(0), nullptr);
}

} // namespace
} // namespace kestrel::renderer::assemblertest
