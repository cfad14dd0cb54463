// Vertex and index buffers against GL: store sizes and contents read back,
// growth from offset 0, refused partial uploads, destroyed buffers, and uploads
// that must never read past the caller's bytes.
#include "DeviceFixture.h"

#include "GLCallLog.h"
#include "GuardedBytes.h"

#include "render/GLStateCache.h"

#include <cstring>

namespace kestrel::renderer::gfxtest {
namespace {

// The GL store of a buffer: its size and bytes.
std::vector<uint8_t> storeOf(GLenum target, GLuint buffer) {
    // These binds go straight to GL instead of through the state cache, so the bytes come from the
    // driver's store and not from anything the buffer object remembers.
    glBindBuffer(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A store of size 0 gives an empty vector with no read from GL.
    if (size > 0) {
        glGetBufferSubData(target, 0, size, bytes.data());
    }
    glBindBuffer(target, 0);
    // The raw binds above left the cache out of date; without this a later cached bind could be
    // skipped as already done.
    glCacheInvalidate();
    return bytes;
}

// The indices as they lie in memory, two bytes each in the host's byte order, which is the form
// storeOf reads back.
std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& indices) {
    std::vector<uint8_t> bytes(indices.size() * 2);
    std::memcpy(bytes.data(), indices.data(), bytes.size());
    return bytes;
}

using BufferTest = DeviceTest;

TEST_F(BufferTest, IndexBufferInitUploadsItsDataInOneAllocation) {
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    auto* buffer = keep(new IndexBuffer());
    // The log starts after the object is made, and its counts are checked before storeOf makes GL
    // calls of its own.
    GLCallLog calls;
    ASSERT_TRUE(buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices.data(), 12, 6));
    EXPECT_EQ(calls.count("glBufferData"), 1) << calls.sequence();
    EXPECT_EQ(calls.count("glBufferSubData"), 0) << calls.sequence();
    EXPECT_EQ(buffer->getBytes(), 12u);
    EXPECT_EQ(buffer->getCount(), 6u);
    EXPECT_EQ(buffer->getBytesPerIndex(), 2u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()), bytesOf(indices));
}

// With null data and a byte length of 0, init still allocates room for the index count: 5 indices
// of GL_UNSIGNED_INT give a store of 20 bytes.
TEST_F(BufferTest, IndexBytesFollowTheIndexType) {
    const struct {
        GLenum format;
        uint32_t bytesPerIndex;
    } cases[] = {{GL_UNSIGNED_BYTE, 1}, {GL_UNSIGNED_SHORT, 2}, {GL_UNSIGNED_INT, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto* buffer = keep(new IndexBuffer());
        ASSERT_TRUE(buffer->init(device, c.format, GL_STATIC_DRAW, nullptr, 0, 5));
        EXPECT_EQ(buffer->getBytesPerIndex(), c.bytesPerIndex);
        EXPECT_EQ(buffer->getBytes(), 5 * c.bytesPerIndex);
        EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()).size(), 5 * c.bytesPerIndex);
    }
}

// An upload at offset 0 may replace the whole store and so enlarge it; at another offset it must
// fit into what is there, because the bytes before it have to survive.
TEST_F(BufferTest, UploadFromZeroGrowsAndPartialUploadPastTheEndIsRefused) {
    const std::vector<uint16_t> first = {0, 1, 2, 3, 4, 5};
    const std::vector<uint16_t> grown = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    auto* buffer = keep(new IndexBuffer());
    ASSERT_TRUE(buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, first.data(), 12, 6));
    {
        GLCallLog calls;
        // 24 bytes do not fit the 12 of the store, so it is allocated anew, and the count follows
        // from the new size: 24 / 2 = 12 indices.
        buffer->update(0, grown.data(), 24);
        EXPECT_EQ(calls.count("glBufferData"), 1) << calls.sequence();
    }
    EXPECT_EQ(buffer->getBytes(), 24u);
    EXPECT_EQ(buffer->getCount(), 12u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()), bytesOf(grown));

    // Offset 4 plus 24 bytes ends at 28, past the 24 of the store. Size and contents must both
    // stay as they were.
    buffer->update(4, grown.data(), 24);
    EXPECT_TRUE(logs->contains("E/renderer (97): Failed to update index buffer data, bytes exceed.\n"));
    EXPECT_EQ(buffer->getBytes(), 24u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()), bytesOf(grown));

    // Inside the store: one sub-upload, the rest kept.
    const uint16_t patch[] = {100, 101};
    {
        GLCallLog calls;
        buffer->update(4, patch, sizeof patch);
        EXPECT_EQ(calls.count("glBufferSubData"), 1) << calls.sequence();
        EXPECT_EQ(calls.count("glBufferData"), 0) << calls.sequence();
    }
    std::vector<uint16_t> patched = grown;
    // Byte offset 4 is index 2 at two bytes each, so the four bytes of the patch replace indices 2
    // and 3.
    patched[2] = 100;
    patched[3] = 101;
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()), bytesOf(patched));
}

// The index count sets the size of the store and the byte length limits what is read from the
// caller, so a short source fills only the front.
TEST_F(BufferTest, InitWithFewerBytesThanIndicesNeverReadsPastThem) {
    const uint16_t two[] = {7, 8};
    GuardedBytes data(sizeof two);
    data.fill(two);
    auto* buffer = keep(new IndexBuffer());
    // Four bytes are given for six indices: the store takes 6 × 2 = 12 bytes, and the read back
    // below expects zeros after 7 and 8.
    ASSERT_TRUE(buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, data.data(), data.size(), 6));
    EXPECT_EQ(buffer->getBytes(), 12u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer->getHandle()), bytesOf({7, 8, 0, 0, 0, 0}));

    // Five floats are 20 bytes, the size of one PosUvColor vertex, while ten vertices are asked
    // for: the store is 10 × 20 = 200 bytes, and just the first 20 are compared.
    const float vertex[] = {1, 2, 3, 4, 0};
    GuardedBytes vertexData(sizeof vertex);
    vertexData.fill(vertex);
    auto* vertices = keep(new VertexBuffer());
    ASSERT_TRUE(vertices->init(device, VertexFormat::PosUvColor, GL_STATIC_DRAW, vertexData.data(), vertexData.size(), 10));
    EXPECT_EQ(vertices->getBytes(), 200u);
    const std::vector<uint8_t> store = storeOf(GL_ARRAY_BUFFER, vertices->getHandle());
    ASSERT_EQ(store.size(), 200u);
    EXPECT_EQ(std::memcmp(store.data(), vertex, sizeof vertex), 0);
}

TEST_F(BufferTest, IndexTypeWithoutSizeIsRefusedAndNeverDividedBy) {
    auto* refused = keep(new IndexBuffer());
    const uint16_t indices[] = {0, 1, 2};
    // GL_FLOAT is 0x1406, which is no index type and so has no bytes per index. Init fails and
    // leaves the handle at 0.
    EXPECT_FALSE(refused->init(device, GL_FLOAT, GL_STATIC_DRAW, indices, sizeof indices, 3));
    EXPECT_EQ(refused->getHandle(), 0u);
    EXPECT_TRUE(logs->contains("Unknown index format 0x1406")) << logs->text();

    // Script may set the size to 0 afterwards: growing must not divide by it.
    auto* buffer = keep(new IndexBuffer());
    ASSERT_TRUE(buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices, sizeof indices, 3));
    // Growing derives the new count from bytes divided by bytes per index. The upload of 16 bytes
    // below exceeds the 6 of the store and takes that path, and the refusal must keep both the old
    // size and the old count.
    buffer->setBytesPerIndex(0);
    const uint16_t more[] = {0, 1, 2, 3, 4, 5, 6, 7};
    buffer->update(0, more, sizeof more);
    EXPECT_TRUE(logs->contains("Failed to grow index buffer: its bytes per index is 0")) << logs->text();
    EXPECT_EQ(buffer->getBytes(), 6u);
    EXPECT_EQ(buffer->getCount(), 3u);
}

TEST_F(BufferTest, DestroyedBuffersRefuseUploads) {
    const uint16_t indices[] = {0, 1, 2};
    auto* index = keep(new IndexBuffer());
    ASSERT_TRUE(index->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices, sizeof indices, 3));
    index->destroy();
    EXPECT_EQ(index->getHandle(), 0u);
    // The index buffer reports that it is destroyed even when the data is null; the vertex buffer
    // below stays silent on null and reports once it gets real data.
    index->update(0, nullptr, 8);
    EXPECT_EQ(logs->count("E/renderer (85): The buffer is destroyed\n"), 1) << logs->text();

    auto* vertex = keep(new VertexBuffer());
    ASSERT_TRUE(vertex->init(device, VertexFormat::PosColor, GL_STATIC_DRAW, nullptr, 0, 4));
    vertex->destroy();
    // Destroying a vertex buffer also lets go of its format, so code that uses the buffer
    // afterwards must expect null here.
    EXPECT_EQ(vertex->getFormat(), nullptr);
    vertex->update(0, nullptr, 8);
    EXPECT_FALSE(logs->contains("E/renderer (86)")) << logs->text();
    const float data[] = {1, 2};
    vertex->update(0, data, sizeof data);
    EXPECT_EQ(logs->count("E/renderer (86): The buffer is destroyed\n"), 1) << logs->text();
}

TEST_F(BufferTest, VertexBufferGrowsFromZeroAndRefusesPartialUploadsPastItsEnd) {
    auto* buffer = keep(new VertexBuffer());
    ASSERT_TRUE(buffer->init(device, VertexFormat::PosColor, GL_DYNAMIC_DRAW, nullptr, 0, 2));
    // A PosColor vertex takes 12 bytes, two floats and four colour bytes, so two vertices make 24.
    EXPECT_EQ(buffer->getBytes(), 24u);
    EXPECT_EQ(buffer->getUsage(), GLenum(GL_DYNAMIC_DRAW));
    std::vector<uint8_t> data(60);
    // Each byte holds its own index, so a shifted or cut upload shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);

    // Offset 12 plus 24 bytes ends at 36, past the 24 of the store.
    buffer->update(12, data.data(), 24);
    EXPECT_TRUE(logs->contains("E/renderer (93): Failed to update vertex buffer data, bytes exceed.\n"));
    EXPECT_EQ(buffer->getBytes(), 24u);

    // Growing to 60 bytes gives 60 / 12 = 5 vertices. The cached binding is read before storeOf
    // runs, since that helper unbinds the target and invalidates the cache.
    buffer->update(0, data.data(), data.size());
    // Uploads leave no array buffer bound behind them.
    EXPECT_EQ(glCacheBoundArrayBuffer(), 0);
    EXPECT_EQ(buffer->getBytes(), 60u);
    EXPECT_EQ(buffer->getCount(), 5u);
    EXPECT_EQ(storeOf(GL_ARRAY_BUFFER, buffer->getHandle()), data);

    // Without a format there is no vertex size to work from, so init fails before the buffer has a
    // handle.
    auto* withoutFormat = keep(new VertexBuffer());
    EXPECT_FALSE(withoutFormat->init(device, nullptr, GL_STATIC_DRAW, data.data(), data.size(), 2));
    EXPECT_EQ(withoutFormat->getHandle(), 0u);
}

TEST_F(BufferTest, VertexBufferHoldsItsFormatByReference) {
    auto* format = keep(new VertexFormat({{"a_position", 2, GL_FLOAT, false}}));
    // Not passed to keep, because the test drops the buffer itself to see the format released;
    // TearDown would drop it a second time.
    auto* buffer = new VertexBuffer();
    ASSERT_TRUE(buffer->init(device, format, GL_STATIC_DRAW, nullptr, 0, 1));
    EXPECT_EQ(format->referenceCount(), 2);
    // Setting the format already held must neither add a reference nor lose one.
    buffer->setFormat(format);
    EXPECT_EQ(format->referenceCount(), 2);
    buffer->setFormat(VertexFormat::PosColor);
    EXPECT_EQ(format->referenceCount(), 1);
    // The buffer takes its reference again, so the count that ends at 1 shows that the buffer's
    // end gave it back.
    buffer->setFormat(format);
    buffer->dropReference();
    EXPECT_EQ(format->referenceCount(), 1);
}

} // namespace
} // namespace kestrel::renderer::gfxtest
