// Mesh buffers on a real device: pairs switched at 65535 vertices and at the
// index room, what each pair received, and pairs reused frame after frame.
#include "middleware/MeshBuffer.h"

#include "gfx/DeviceFixture.h"

#include <cstring>

namespace kestrel::middleware {
namespace {

class MeshBufferTest : public renderer::gfxtest::DeviceTest {
protected:
    // The batch number GL holds at a vertex of a vertex buffer.
    static uint32_t batchAt(renderer::VertexBuffer* buffer, uint32_t vertex, uint32_t bytesPerVertex) {
        uint32_t value = 0xFFFFFFFF;
        glBindBuffer(GL_ARRAY_BUFFER, buffer->getHandle());
        glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(vertex) * bytesPerVertex, 4, &value);
        return value;
    }

    // Writes count vertices of the buffer's format in batches of batch
    // vertices (and as many indices); returns the batches that switched.
    static int write(MeshBuffer& mesh, uint32_t count, uint32_t batch, uint32_t indicesPerBatch,
                     uint32_t firstBatch = 0) {
        int switches = 0;
        uint32_t batchNumber = firstBatch;
        for (uint32_t done = 0; done < count; done += batch, ++batchNumber) {
            MeshBuffer::Reservation r = mesh.reserve(batch, indicesPerBatch);
            EXPECT_TRUE(r.reserved);
            switches += r.switched;
            IOBuffer& vb = mesh.getVB();
            // Each vertex starts with the number of its batch.
            for (uint32_t v = 0; v < batch; ++v) {
                std::memcpy(vb.getCurrentBuffer() + v * mesh.getBytesPerVertex(), &batchNumber, 4);
            }
            vb.setWriteCursor(vb.getWriteCursor() + batch * mesh.getBytesPerVertex());
            mesh.getIB().setWriteCursor(mesh.getIB().getWriteCursor() + indicesPerBatch * 2);
        }
        return switches;
    }
};

TEST_F(MeshBufferTest, SeventyThousandVerticesSplitAtTheRequestThatCrosses65535) {
    MeshBuffer mesh(5);
    EXPECT_EQ(mesh.getPairCount(), 1u);
    mesh.rewind();
    EXPECT_EQ(write(mesh, 65532, 4, 6), 0);
    EXPECT_EQ(mesh.getVertexOffset(), 65532u);
    EXPECT_EQ(write(mesh, 4, 4, 6, 1000), 1) << "65536 would not fit one pair";
    EXPECT_EQ(mesh.getBufferPos(), 1u);
    EXPECT_EQ(mesh.getVertexOffset(), 4u) << "the request went to pair 1";
    mesh.uploadIndices();
    mesh.uploadVertices();
    EXPECT_EQ(batchAt(mesh.getVertexBufferAt(0), 65531, 20), 16382u) << "pair 0 got everything before the request";
    EXPECT_EQ(batchAt(mesh.getVertexBufferAt(1), 0, 20), 1000u) << "the crossing request was written into pair 1";
    EXPECT_EQ(mesh.getPairCount(), 2u);

    mesh.rewind();  // next frame: pair 0 again, no new pair
    EXPECT_EQ(mesh.getBufferPos(), 0u);
    write(mesh, 70000, 4, 6);
    EXPECT_EQ(mesh.getPairCount(), 2u);
    EXPECT_FALSE(logs->contains("Failed")) << logs->text();
}

TEST_F(MeshBufferTest, Exactly65535VerticesFitOnePair) {
    MeshBuffer mesh(6);
    EXPECT_EQ(write(mesh, 65535, 5, 3), 0);
    EXPECT_EQ(mesh.getVertexOffset(), 65535u);
    EXPECT_EQ(mesh.getBufferPos(), 0u);
}

TEST_F(MeshBufferTest, IndexOverflowSwitchesPairsInsteadOfRewindingSilently) {
    MeshBuffer mesh(5);
    // 10 vertices and 5000 indices per batch: the index room (512000
    // indices) ends long before the vertices do.
    const int switches = write(mesh, 1100, 10, 5000);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(mesh.getBufferPos(), 1u);
    EXPECT_EQ(batchAt(mesh.getVertexBufferAt(0), 1019, 20), 101u) << "pair 0 got the batches before the overflow";
    EXPECT_EQ(mesh.getVertexOffset(), 80u) << "the vertices moved to the new pair with the indices";
}

TEST_F(MeshBufferTest, ABatchThatCanNeverFitIsRefusedAndMovesNothing) {
    MeshBuffer mesh(5);
    write(mesh, 8, 4, 6);
    MeshBuffer::Reservation r = mesh.reserve(65536, 6);
    EXPECT_FALSE(r.reserved);
    EXPECT_FALSE(mesh.reserve(4, 600000).reserved);
    EXPECT_EQ(mesh.getVertexOffset(), 8u);
    EXPECT_EQ(mesh.getBufferPos(), 0u);
    EXPECT_TRUE(logs->contains("cannot fit one buffer pair")) << logs->text();
}

TEST_F(MeshBufferTest, NothingWrittenUploadsNothingAndSmallBuffersGrowInSteps) {
    MeshBuffer label(5, 384, 128);
    EXPECT_EQ(label.getVB().getCapacity(), 128u * 20);
    label.uploadIndices();
    label.uploadVertices();
    EXPECT_EQ(label.getVertexBufferAt(0)->getBytes(), 128u * 20) << "the store as made, nothing uploaded";
    write(label, 400, 4, 6);
    EXPECT_EQ(label.getVB().getCapacity(), 8192u) << "8000 bytes rounded to 1024-byte steps";
    EXPECT_EQ(label.getBufferPos(), 0u);
}

TEST_F(MeshBufferTest, DestroyingDropsEveryPairsReferences) {
    auto* mesh = new MeshBuffer(5);
    write(*mesh, 3 * 65535, 5, 3);
    ASSERT_EQ(mesh->getPairCount(), 3u);
    renderer::VertexBuffer* kept = mesh->getVertexBufferAt(2);
    kept->addReference();
    delete mesh;
    EXPECT_EQ(kept->referenceCount(), 1) << "the mesh buffer's reference was dropped";
    kept->dropReference();
}

} // namespace
} // namespace kestrel::middleware
