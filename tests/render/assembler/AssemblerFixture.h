#pragma once
// What the assembler and batcher tests share: a batcher over a scene in the
// game-size window's device, nodes in shared units, render data script would
// fill (PosUvColor vertices of 20 bytes), and effect variants with a chosen
// batching hash.
#include "gfx/DeviceFixture.h"

#include "render/assembler/Assembler.h"
#include "render/batch/ModelBatcher.h"
#include "render/batch/RenderData.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"
#include "render/scene/Scene.h"

#include "NodeForest.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kestrel::renderer::assemblertest {

struct Vertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

// Vertices and indices as script keeps them for one render data entry.
struct Geometry {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    SharedMemory vertexView() { return {vertices.data(), vertices.size() * sizeof(Vertex), vertices.data(), nullptr}; }
    SharedMemory indexView() { return {indices.data(), indices.size() * 2, indices.data(), nullptr}; }
};

// n vertices at (i, 10 i) with colour (100, 100, 100, 255), and indices 0..n-1 repeated as given.
inline Geometry geometry(size_t vertexCount, std::vector<uint16_t> indices) {
    Geometry g;
    for (size_t i = 0; i < vertexCount; ++i) {
        g.vertices.push_back({float(i), float(10 * i), 0.5f, 0.25f, 100, 100, 100, 255});
    }
    g.indices = std::move(indices);
    return g;
}

class AssemblerTest : public gfxtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        forest = std::make_unique<treetest::NodeForest>(1, 8);
        batcher = std::make_unique<ModelBatcher>(nullptr, &scene);
        auto* pass = new Pass("sprite", Pass::PropertyMap{}, ValueMap{});
        pass->setStage("opaque");
        auto* technique = new Technique("t", {pass});
        pass->dropReference();
        effect = keep(new Effect());
        effect->init({technique});
        technique->dropReference();
    }
    void TearDown() override {
        batcher.reset();
        forest.reset();
        DeviceTest::TearDown();
    }

    EffectVariant* variant(double hash) {
        auto* v = keep(new EffectVariant(effect));
        v->updateHash(hash);
        return v;
    }
    RenderDataList* renderData(std::vector<Geometry*> entries) {
        auto* list = keep(new RenderDataList());
        for (size_t i = 0; i < entries.size(); ++i) {
            list->updateMesh(i, entries[i]->vertexView(), entries[i]->indexView());
        }
        return list;
    }
    template <typename T>
    T* assemblerWith(RenderDataList* list, EffectVariant* effect, size_t records = 1) {
        auto* assembler = keep(new T());
        assembler->setVertexFormat(VertexFormat::PosUvColor);
        assembler->setRenderDataList(list);
        for (size_t i = 0; i < records; ++i) assembler->updateEffect(i, effect);
        return assembler;
    }
    void placeNode(size_t node, float x, float y) {
        Mat4 world;
        Mat4::translation(x, y, 0, world);
        std::memcpy(&forest->unitOf(node).worldMat[forest->slotOf(node) * 16], world.m, sizeof world.m);
    }
    // The staged vertices of the PosUvColor buffer.
    const Vertex* staged() {
        return reinterpret_cast<const Vertex*>(batcher->getMeshBuffer(VertexFormat::PosUvColor)->vertexBytes());
    }
    const uint16_t* stagedIndices() { return batcher->getMeshBuffer(VertexFormat::PosUvColor)->indexData(); }

    Scene scene;
    std::unique_ptr<treetest::NodeForest> forest;
    std::unique_ptr<ModelBatcher> batcher;
    Effect* effect = nullptr;
};

} // namespace kestrel::renderer::assemblertest
