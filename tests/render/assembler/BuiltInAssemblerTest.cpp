// The built-in assemblers: 2D and sliced sprites, the mask, the tiled-map
// layer, the mesh and 3D particles.
#include "AssemblerFixture.h"
#include "LogCapture.h"

#include "render/assembler/BuiltInAssemblers.h"
#include "render/batch/StencilManager.h"
#include "render/flow/RenderFlow.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/VertexBuffer.h"

namespace kestrel::renderer::assemblertest {
namespace {

// The rect is two opposite corners, (0, 0) and (100, 50). They are written as low y left and
// right, then high y left and right, each moved by the node's (10, 20); vertex 3 becomes (100 +
// 10, 50 + 20) = (110, 70).
TEST_F(AssemblerTest, SimpleSpriteWritesItsWorldCornersAndKeepsTheThirdFloat) {
    Geometry g = geometry(4, {0, 1, 2, 2, 1, 3});
    auto* sprite = assemblerWith<SimpleSprite2D>(renderData({&g}), variant(1));
    std::vector<float> rect = {0, 0, 100, 50};
    sprite->setLocalData(treetest::viewOf(rect));
    // This bit asks for the corners to be written; the commit clears it once that is done.
    std::vector<uint32_t> dirty = {AssemblerDirty::Vertices};
    sprite->setDirty(treetest::viewOf(dirty));
    placeNode(0, 10, 20);
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), sprite, 1);
    batcher->endBatch();
    const float expected[4][2] = {{10, 20}, {110, 20}, {10, 70}, {110, 70}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(g.vertices[size_t(v)].x, expected[v][0]) << "vertex " << v;
        EXPECT_EQ(g.vertices[size_t(v)].y, expected[v][1]) << "vertex " << v;
        // Position takes 2 floats in this format, so a transform that wrote a third would
        // overwrite u.
        EXPECT_EQ(g.vertices[size_t(v)].u, 0.5f) << "vertex " << v;
        EXPECT_EQ(staged()[v].x, expected[v][0]);
    }
    EXPECT_EQ(dirty[0], 0u);

    // Nothing changed: the vertices are not written again.
    g.vertices[0].x = -1;
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), sprite, 1);
    batcher->endBatch();
    // The sprite's render data is already in world space and is staged as it stands. Had the
    // node's x of 10 been added again, this would read 9 instead of -1.
    EXPECT_EQ(staged()[0].x, -1.0f);
}

// Both inputs are too short: 2 of the 4 rect floats, and 3 vertices and 3 indices where a quad
// needs 4 and 6. The sprite must give up before it writes or stages anything.
TEST_F(AssemblerTest, SpriteWithTooLittleDataDrawsNothing) {
    Geometry g = geometry(3, {0, 1, 2});
    auto* sprite = assemblerWith<SimpleSprite2D>(renderData({&g}), variant(1));
    std::vector<float> rect = {0, 0};
    sprite->setLocalData(treetest::viewOf(rect));
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), sprite, 1);
    batcher->endBatch();
    EXPECT_TRUE(scene.getModels().empty());
    EXPECT_TRUE(logs->contains("Sprite render data holds 3 vertices and 3 indices; 4 and 6 are needed")) << logs->text();
}

// The data is four x, y pairs, giving columns 0, 10, 90, 100 and rows 0, 5, 45, 50. Vertex i takes
// column i % 4 and row i / 4: vertex 5 is (10, 5) and vertex 2 is (90, 0).
TEST_F(AssemblerTest, SlicedSpriteWritesItsGridRowAfterRow) {
    Geometry g = geometry(16, {0, 1, 4});
    auto* sprite = assemblerWith<SlicedSprite2D>(renderData({&g}), variant(1));
    std::vector<float> grid = {0, 0, 10, 5, 90, 45, 100, 50};
    sprite->setLocalData(treetest::viewOf(grid));
    // Filling is called directly, without a commit, so the positions checked below are local and
    // no node matrix is involved.
    sprite->fillLocalVertices();
    EXPECT_EQ(g.vertices[5].x, 10.0f);
    EXPECT_EQ(g.vertices[5].y, 5.0f);
    EXPECT_EQ(g.vertices[15].x, 100.0f);
    EXPECT_EQ(g.vertices[15].y, 50.0f);
    EXPECT_EQ(g.vertices[2].x, 90.0f);
    EXPECT_EQ(g.vertices[2].y, 0.0f);
}

// The mask works in two halves around its children. handleRender opens a level, draws the mask's
// shape into it and leaves the stencil enabled for what follows; handlePostRender closes that
// level. The two calls must be paired.
TEST_F(AssemblerTest, MaskOpensAStencilLevelAroundItsChildren) {
    Geometry shape = geometry(4, {0, 1, 2, 2, 1, 3});
    auto* mask = assemblerWith<MaskAssembler>(renderData({&shape}), variant(1));
    mask->setImageStencil(true);
    mask->setMaskInverted(true);
    std::vector<float> rect = {0, 0, 10, 10};
    mask->setLocalData(treetest::viewOf(rect));
    StencilManager* stencil = StencilManager::getInstance();
    batcher->beginBatch();
    mask->handleRender(forest->proxy(0), batcher.get(), &scene);
    EXPECT_EQ(stencil->levels(), 1u);
    EXPECT_EQ(stencil->getStage(), StencilManager::Enabled);
    ASSERT_EQ(scene.getModels().size(), 1u) << "the mask's own quad, drawn into its bit";
    const Pass* pass = scene.getModels()[0]->getEffect()->getPasses()[0];
    EXPECT_EQ(pass->getState(Pass::StencilFailOpFront), GL_ZERO) << "an inverted level's shape writes ZERO";
    // The levels live in the stencil manager, not in the mask, so a level left open here would go
    // on affecting nodes drawn after the mask's children.
    mask->handlePostRender(forest->proxy(0), batcher.get(), &scene);
    EXPECT_EQ(stencil->levels(), 0u);
    batcher->endBatch();
}

// A mask whose level is refused has no stencil bit to write, so drawing its shape would spoil a
// level that belongs to an outer mask.
TEST_F(AssemblerTest, NinthNestedMaskDrawsNothingOfItsOwn) {
    Geometry shape = geometry(4, {0, 1, 2, 2, 1, 3});
    auto* mask = assemblerWith<MaskAssembler>(renderData({&shape}), variant(1));
    mask->setImageStencil(true);
    std::vector<float> rect = {0, 0, 10, 10};
    mask->setLocalData(treetest::viewOf(rect));
    StencilManager* stencil = StencilManager::getInstance();
    batcher->beginBatch();
    // Eight pushes use up every level, so the one made inside handleRender is the ninth.
    for (int i = 0; i < 8; ++i) stencil->pushMask(false);
    stencil->enableMask();
    mask->handleRender(forest->proxy(0), batcher.get(), &scene);
    EXPECT_TRUE(scene.getModels().empty()) << "no bit left for its shape";
    EXPECT_TRUE(logs->contains("StencilManager:pushMask _maxLevel:8 is out of range")) << logs->text();
    mask->handlePostRender(forest->proxy(0), batcher.get(), &scene);
    // The refused mask opened nothing, so its second half must not pop; doing so would close the
    // eighth level, which is its parent's.
    EXPECT_EQ(stencil->levels(), 8u);
    batcher->endBatch();
}

// Nodes given to updateNodes at 1 are drawn ahead of record 1. The indices therefore run 0 to 2
// for record 0, 3 to 8 for the child's quad and 9 to 11 for record 1, 12 in all.
TEST_F(AssemblerTest, TiledMapDrawsItsChildNodesBetweenItsRecords) {
    RenderFlow flow(nullptr, &scene, nullptr);
    // The test batches through the flow's own batcher, so the buffers are read from it below;
    // staged() would look into the fixture's.
    ModelBatcher* flowBatcher = flow.getBatcher();
    // Layer node 0 with child node 1 (a sprite), drawn before record 1.
    forest->link(1, 0);
    Geometry tiles = geometry(3, {0, 1, 2});
    auto* layer = keep(new TiledMapAssembler());
    layer->setVertexFormat(VertexFormat::PosUvColor);
    layer->setRenderDataList(renderData({&tiles, &tiles}));
    // Both records and the child share one variant, which lets all three join into one model.
    // Another hash on the child would split the draw.
    EffectVariant* shared = variant(1);
    layer->updateEffect(0, shared);
    layer->updateEffect(1, shared);
    layer->updateNodes(1, {forest->proxy(1)->getID()});
    Geometry quad = geometry(4, {0, 1, 2, 2, 1, 3});
    auto* child = assemblerWith<SimpleSprite2D>(renderData({&quad}), shared);
    // The rect lies far from the tiles, whose x runs from 0 to 2, so one look at x tells whose
    // vertex an index points to.
    std::vector<float> rect = {1000, 1000, 1001, 1001};
    child->setLocalData(treetest::viewOf(rect));
    forest->proxy(1)->setAssembler(child);
    forest->flags(1) = NodeFlag::Render | NodeFlag::LocalTransform;
    forest->proxy(1)->disableVisit();  // drawn only by the layer
    flowBatcher->beginBatch();
    layer->handleRender(forest->proxy(0), flowBatcher, &scene);
    flowBatcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->input.count, 12);
    const uint16_t* indices = flowBatcher->getMeshBuffer(VertexFormat::PosUvColor)->indexData();
    const auto* vertices =
        reinterpret_cast<const Vertex*>(flowBatcher->getMeshBuffer(VertexFormat::PosUvColor)->vertexBytes());
    EXPECT_EQ(vertices[indices[3]].x, 1000.0f) << "the child comes right after record 0";
    EXPECT_EQ(vertices[indices[9]].x, 0.0f) << "record 1 after the child";
    // Drawing through the layer leaves the child's visit switch as it was, so the child does not
    // start to draw by itself.
    EXPECT_FALSE(forest->proxy(1)->isVisitEnabled());
}

// The second upload goes into the buffers made by the first, so pointers to the input and its
// buffers stay good while the count and the contents change.
TEST_F(AssemblerTest, MeshUpdatedTwiceAtOneIndexReusesItsBuffers) {
    auto* mesh = keep(new MeshAssembler());
    Geometry g = geometry(3, {0, 1, 2});
    mesh->updateIAData(0, VertexFormat::PosUvColor, g.vertexView(), g.indexView());
    DrawInput* input = mesh->getIA(0);
    ASSERT_NE(input, nullptr);
    VertexBuffer* vertices = input->getVertexBuffer();
    IndexBuffer* indices = input->getIndexBuffer();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(input->count, 3);
    Geometry bigger = geometry(6, {0, 1, 2, 3, 4, 5});
    mesh->updateIAData(0, VertexFormat::PosUvColor, bigger.vertexView(), bigger.indexView());
    EXPECT_EQ(input->getVertexBuffer(), vertices);
    EXPECT_EQ(input->getIndexBuffer(), indices);
    EXPECT_EQ(input->count, 6);
    // 6 vertices of 20 bytes each.
    EXPECT_EQ(vertices->getBytes(), 120u);
    // Nothing here turned model mode on; the mesh assembler does so itself. Its vertices stay
    // local in its own buffers, and the node's matrix travels with the model.
    EXPECT_TRUE(mesh->isUseModel());

    mesh->updateEffect(0, variant(1));
    placeNode(0, 5, 0);
    batcher->beginBatch();
    mesh->handleRender(forest->proxy(0), batcher.get(), &scene);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 1u);
    EXPECT_EQ(scene.getModels()[0]->worldMatrix.m[12], 5.0f);
    // The model draws from the mesh's own buffer; the vertices are not copied into the batcher's
    // shared one.
    EXPECT_EQ(scene.getModels()[0]->input.getVertexBuffer(), vertices);
}

// A mesh uploaded again with fewer indices draws those: its index buffer
// keeps the larger store, whose tail belongs to the old mesh.
TEST_F(AssemblerTest, MeshUploadedAgainWithFewerIndicesDrawsOnlyThose) {
    auto* mesh = keep(new MeshAssembler());
    Geometry big = geometry(6, {0, 1, 2, 3, 4, 5});
    mesh->updateIAData(0, VertexFormat::PosUvColor, big.vertexView(), big.indexView());
    DrawInput* input = mesh->getIA(0);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->count, 6);
    Geometry small = geometry(3, {2, 1, 0});
    // The second upload needs 3 of the 6 index places, so the count to draw has to come from the
    // upload and not from the buffer's size.
    mesh->updateIAData(0, VertexFormat::PosUvColor, small.vertexView(), small.indexView());
    EXPECT_EQ(input->count, 3);
    EXPECT_EQ(input->getIndexBuffer()->getCount(), 6u) << "the store itself is kept";
}

// Render data indices stop where assembler records do: -1 from script (a
// size of 2^32 - 1) is refused with a log instead of a resize that throws.
TEST_F(AssemblerTest, RenderDataPastTheRecordCapIsRefused) {
    Geometry g = geometry(3, {0, 1, 2});
    auto* list = keep(new RenderDataList());
    auto* mesh = keep(new MeshAssembler());
    // The three are the first index past the cap, -1 as 32 bits, and the largest size_t. For the
    // last, index + 1 wraps to 0, so a check made on the new size would let it through.
    for (const size_t index : {size_t{Assembler::MaxRecords}, size_t{0xFFFFFFFFu}, ~size_t{0}}) {
        SCOPED_TRACE(index);
        // A capture made anew in each round keeps the count of 1 per index; it hides the fixture's
        // logs inside the loop.
        LogCapture logs;
        EXPECT_NO_THROW(list->updateMesh(index, g.vertexView(), g.indexView()));
        EXPECT_EQ(list->size(), 0u);
        EXPECT_EQ(logs.count("Render data"), 1) << logs.text();
        EXPECT_NO_THROW(mesh->updateIAData(index, VertexFormat::PosUvColor, g.vertexView(), g.indexView()));
        EXPECT_EQ(mesh->getIA(0), nullptr);
    }
    // The last index allowed is taken even on an empty list, which grows to it in one step and
    // then holds exactly the cap.
    list->updateMesh(Assembler::MaxRecords - 1, g.vertexView(), g.indexView());
    EXPECT_EQ(list->size(), Assembler::MaxRecords);
}

// Record 0 draws the particles and record 1 their trail, each in its own vertex format. Formats
// have separate buffers, so two models come out although both records share one variant.
TEST_F(AssemblerTest, ParticlesAndTheirTrailsUseTwoFormatsAndTwoModels) {
    auto* trailFormat = keep(new VertexFormat({{"a_position", 3, GL_FLOAT, false}, {"a_color", 4, GL_UNSIGNED_BYTE, true}}));
    Geometry particles = geometry(3, {0, 1, 2});
    // Each row of 4 floats is one vertex: three for the position, and the 4 bytes of the last one
    // stand for the colour.
    std::vector<float> trail = {0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2, 0};  // 3 vertices of 16 bytes
    std::vector<uint16_t> trailIndices = {0, 1, 2};
    auto* list = keep(new RenderDataList());
    list->updateMesh(0, particles.vertexView(), particles.indexView());
    list->updateMesh(1, treetest::viewOf(trail), treetest::viewOf(trailIndices));
    auto* assembler = assemblerWith<Particle3DAssembler>(list, variant(1), 2);
    assembler->setTrailVertexFormat(trailFormat);
    assembler->setParticleSpace(257);
    // 257 is 256 + 1, and what comes back is the value of its low byte.
    EXPECT_EQ(assembler->getParticleSpace(), 1);
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), assembler, 1);
    batcher->endBatch();
    ASSERT_EQ(scene.getModels().size(), 2u);
    EXPECT_EQ(scene.getModels()[0]->input.getVertexBuffer()->getFormat(), VertexFormat::PosUvColor);
    EXPECT_EQ(scene.getModels()[1]->input.getVertexBuffer()->getFormat(), trailFormat);
}

} // namespace
} // namespace kestrel::renderer::assemblertest

namespace kestrel::renderer::assemblertest {
namespace {

// Unlike the 2D sprites, these write three floats per vertex, with z set to 0. The quad goes
// through a commit and ends in world space; the sliced sprite is only filled and stays local.
TEST_F(AssemblerTest, ThreeDimensionalSpritesWriteLocalPositionsThenMoveThemToWorld) {
    auto* format = keep(new VertexFormat({{"a_position", 3, GL_FLOAT, false}}));
    // The start value 9 appears in none of the expected results, so a component left unwritten, z
    // above all, shows up.
    std::vector<float> positions(16 * 3, 9);
    std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    auto* list = keep(new RenderDataList());
    list->updateMesh(0, treetest::viewOf(positions), treetest::viewOf(indices));

    auto* quad = keep(new SimpleSprite3D());
    quad->setVertexFormat(format);
    quad->setRenderDataList(list);
    quad->updateEffect(0, variant(1));
    // The render data holds 16 vertices for the sliced sprite further down; the quad is limited to
    // the first 4.
    quad->updateVerticesRange(0, 0, 4);
    std::vector<float> rect = {1, 2, 3, 4};
    quad->setLocalData(treetest::viewOf(rect));
    std::vector<uint32_t> dirty = {AssemblerDirty::Vertices};
    quad->setDirty(treetest::viewOf(dirty));
    placeNode(0, 100, 0);
    batcher->beginBatch();
    batcher->commitAssembler(forest->proxy(0), quad, 1);
    batcher->endBatch();
    // The rect gives local corners (1, 2), (3, 2), (1, 4) and (3, 4), and the node adds 100 to
    // each x.
    const float expected[4][3] = {{101, 2, 0}, {103, 2, 0}, {101, 4, 0}, {103, 4, 0}};
    for (size_t v = 0; v < 4; ++v) {
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(positions[v * 3 + c], expected[v][c]) << "vertex " << v;
    }
    EXPECT_EQ(dirty[0], 0u);

    auto* sliced = keep(new SlicedSprite3D());
    sliced->setVertexFormat(format);
    // The same render data is used again, so the grid overwrites the quad's positions; the quad
    // has to be checked before this point.
    sliced->setRenderDataList(list);
    std::vector<float> grid = {0, 0, 10, 5, 90, 45, 100, 50};
    sliced->setLocalData(treetest::viewOf(grid));
    sliced->fillLocalVertices();
    // Vertex 15 is the last of the grid and starts at float 45, with 3 floats to a vertex.
    EXPECT_EQ(positions[15 * 3], 100.0f);
    EXPECT_EQ(positions[15 * 3 + 1], 50.0f);
    EXPECT_EQ(positions[15 * 3 + 2], 0.0f);
}

} // namespace
} // namespace kestrel::renderer::assemblertest
