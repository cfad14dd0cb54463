// The growable write buffer, the typed-array buffer over a plain allocator,
// and the pool of typed arrays across script-engine restarts.
#include "middleware/IOBuffer.h"
#include "middleware/TypedArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kestrel::middleware {
namespace {

// Here 900 + 200 = 1100 passes the maximum of 1000, so reserveSpace returns true, runs the full
// callback and moves the cursor back to 0. The growth still counts from the old cursor, so the
// capacity ends above the maximum, although 200 bytes from 0 would have fitted.
TEST(IOBufferTest, FullAtTheMaximumRewindsAndGrowsFromTheNeedBeforeTheRewind) {
    IOBuffer buffer(1000);
    int fullCalls = 0, resizeCalls = 0;
    buffer.setMaxSize(1000);
    buffer.setFullCallback([&] { ++fullCalls; });
    buffer.setResizeCallback([&] { ++resizeCalls; });
    ASSERT_TRUE(buffer.setWriteCursor(900));
    EXPECT_TRUE(buffer.reserveSpace(200, true));
    EXPECT_EQ(fullCalls, 1);
    EXPECT_EQ(resizeCalls, 1);
    EXPECT_EQ(buffer.getWriteCursor(), 0u);
    EXPECT_EQ(buffer.getCapacity(), 2048u);  // 1100 rounded up to 1024-byte steps
}

// The result of reserveSpace does not say whether there is room: it stays false here both when
// nothing grows and when the buffer does. With no maximum set, the cursor keeps its place through
// the growth.
TEST(IOBufferTest, ReserveWithoutMaximumOnlyGrowsAndKeepsWhatWasWritten) {
    IOBuffer buffer(8);
    int fullCalls = 0;
    buffer.setFullCallback([&] { ++fullCalls; });
    buffer.appendUint32(0xA1B2C3D4);
    EXPECT_FALSE(buffer.reserveSpace(0, true)) << "size 0 at the capacity";
    EXPECT_FALSE(buffer.reserveSpace(4, true));
    EXPECT_EQ(buffer.getCapacity(), 8u) << "8 bytes fit, no growth";
    // The need is 4 + 5000 = 5004 bytes, which rounds up to five steps of 1024, or 5120.
    EXPECT_FALSE(buffer.reserveSpace(5000, true));
    EXPECT_EQ(buffer.getCapacity(), 5120u);
    EXPECT_EQ(buffer.getWriteCursor(), 4u);
    EXPECT_EQ(fullCalls, 0);
    uint32_t kept = 0;
    std::memcpy(&kept, buffer.getBuffer(), 4);
    EXPECT_EQ(kept, 0xA1B2C3D4u);
}

TEST(IOBufferTest, AppendsThatDoNotFitWriteNothingAndFlagUntilGrowth) {
    IOBuffer buffer(8);
    buffer.appendFloat32(1.5f);
    buffer.appendUint16(7);
    buffer.appendUint16(9);  // cursor at capacity - 0 after this
    ASSERT_EQ(buffer.getWriteCursor(), 8u);
    // One byte of room is left for a two-byte value, so an append that wrote as much as it could
    // would spoil byte 7.
    buffer.setWriteCursor(7);
    buffer.appendUint16(0xFFFF);
    EXPECT_TRUE(buffer.isOutRange());
    EXPECT_EQ(buffer.getWriteCursor(), 7u);
    // On a little-endian machine the 9 lies in bytes 6 and 7 as 09 00; half of 0xFFFF would show
    // here as 0xFF.
    EXPECT_EQ(buffer.getBuffer()[7], 0) << "the high byte of 9 stays";
    buffer.setWriteCursor(0);
    buffer.appendUint16(1);
    EXPECT_TRUE(buffer.isOutRange()) << "a later append that fits keeps the flag";
    buffer.reallocate(8, true);
    EXPECT_TRUE(buffer.isOutRange()) << "no growth, flag kept";
    buffer.reallocate(16, true);
    EXPECT_FALSE(buffer.isOutRange());
}

TEST(IOBufferTest, LengthsPastTheBufferAreRefusedBeforeAnyWrite) {
    IOBuffer buffer(16);
    EXPECT_FALSE(buffer.setWriteCursor(17));
    EXPECT_EQ(buffer.getWriteCursor(), 0u);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    buffer.setWriteCursor(14);
    // The source holds just 4 bytes, so the length has to be refused before the copy begins, or
    // the read would run far past the array.
    buffer.appendBytes(bytes, 0xFFFFFFF0u);  // would wrap a 32-bit sum
    EXPECT_TRUE(buffer.isOutRange());
    EXPECT_EQ(buffer.getWriteCursor(), 14u);
    EXPECT_FALSE(buffer.fits(0xFFFFFFF0u));
    buffer.reset();
    EXPECT_FALSE(buffer.isOutRange()) << "a debug buffer switched off starts clean";
    EXPECT_EQ(buffer.getWriteCursor(), 0u);
}

// Typed arrays as plain heap memory, counted while alive.
class PlainAllocator : public TypedArrayAllocator {
public:
    // The deleter counts through this, so the allocator must outlive every array it made. An array
    // counts as released once the last copy of its shared pointer is gone, which lets the tests
    // see who still holds one.
    SharedMemory createArray(TypedArrayType, uint32_t byteLength) override {
        ++made;
        auto bytes = std::shared_ptr<uint8_t>(new uint8_t[byteLength](), [this](uint8_t* p) {
            ++released;
            delete[] p;
        });
        return SharedMemory{bytes.get(), byteLength, bytes.get(), bytes};
    }
    int made = 0;
    int released = 0;
};

class TypedArrayTest : public ::testing::Test {
protected:
    void SetUp() override { setTypedArrayAllocator(&allocator); }
    // The pool is one instance shared by all tests, so its arrays must go while this fixture's
    // allocator is still alive to count them. Cleanup empties the pool and leaves it refusing
    // arrays; init opens it again for the next test.
    void TearDown() override {
        TypedArrayPool::getInstance()->onAfterScriptCleanup();
        TypedArrayPool::getInstance()->onAfterScriptInit();
        setTypedArrayAllocator(nullptr);
    }
    PlainAllocator allocator;
};

TEST_F(TypedArrayTest, WritesLandInTheArrayAndGrowthSwapsItKeepingTheBytes) {
    {
        IOTypedArray array(TypedArrayType::Float32, 8, false);
        ASSERT_EQ(array.getCapacity(), 8u);
        array.appendFloat32(2.5f);
        const float* script = static_cast<const float*>(array.getTypeArray().data);
        EXPECT_EQ(script[0], 2.5f) << "script reads what was written, no copy";
        // The need of 4 + 100 = 104 bytes rounds up to 1024. Growth gives up the first array, so
        // the script pointer taken above is stale from here on and the data is fetched anew below.
        array.reserveSpace(100, true);
        EXPECT_EQ(array.getCapacity(), 1024u);
        EXPECT_EQ(array.getTypeArray().length, 1024u);
        EXPECT_EQ(static_cast<const float*>(array.getTypeArray().data)[0], 2.5f);
        EXPECT_EQ(allocator.made, 2);
        EXPECT_EQ(allocator.released, 1) << "the old array was given up";
    }
    EXPECT_EQ(allocator.released, 2);
}

// The missing allocator shows up as a capacity of 0, not as a failure to construct: an append sets
// the flag, and a later reserve finds no memory either.
TEST_F(TypedArrayTest, WithoutAllocatorTheBufferHasNoRoomAndFlagsWrites) {
    setTypedArrayAllocator(nullptr);
    IOTypedArray array(TypedArrayType::Float32, 64, false);
    EXPECT_EQ(array.getCapacity(), 0u);
    array.appendFloat32(1);
    EXPECT_TRUE(array.isOutRange());
    array.reserveSpace(16, false);
    EXPECT_EQ(array.getCapacity(), 0u);
}

// Requests for 1, 700 and 1024 bytes share the 1024 class. The array recycled last, full, is
// therefore the one that the request for 700 gets.
TEST_F(TypedArrayTest, PoolHandsOutBySizeClassLastInFirstOut) {
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    SharedMemory small = pool->acquireArray(TypedArrayType::Float32, 1);
    SharedMemory full = pool->acquireArray(TypedArrayType::Float32, 1024);
    EXPECT_EQ(small.length, 1024u);
    EXPECT_EQ(full.length, 1024u);
    const void* last = full.data;
    pool->recycleArray(TypedArrayType::Float32, 1024, small);
    pool->recycleArray(TypedArrayType::Float32, 1024, full);
    // Pooling the same array twice would later hand one piece of memory to two owners.
    pool->recycleArray(TypedArrayType::Float32, 1024, full);
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 1024), 2u) << "an array already pooled is not added again";
    EXPECT_EQ(pool->acquireArray(TypedArrayType::Float32, 700).data, last);
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Uint8, 1024), 0u) << "types have their own buckets";
}

TEST_F(TypedArrayTest, PoolKeepsFiftyPerBucketAndReleasesBetweenCleanupAndInit) {
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    for (int i = 0; i < 51; ++i) {
        // The array is a temporary, so the pool's copy is the sole one left; whatever the pool
        // turns down is freed at once and shows in released.
        pool->recycleArray(TypedArrayType::Float32, 2048, allocator.createArray(TypedArrayType::Float32, 2048));
    }
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 2048), 50u);
    EXPECT_EQ(allocator.released, 1) << "the 51st is released";
    pool->onAfterScriptCleanup();
    EXPECT_EQ(allocator.released, 51);
    // Between cleanup and init a returned array is dropped instead of kept, so the count goes from
    // 51 to 52 and the bucket stays empty.
    pool->recycleArray(TypedArrayType::Float32, 2048, allocator.createArray(TypedArrayType::Float32, 2048));
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 2048), 0u);
    EXPECT_EQ(allocator.released, 52);
    EXPECT_NE(pool->acquireArray(TypedArrayType::Float32, 10).data, nullptr) << "acquiring still works";
    pool->onAfterScriptInit();
    pool->recycleArray(TypedArrayType::Float32, 2048, allocator.createArray(TypedArrayType::Float32, 2048));
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 2048), 1u);
}

TEST_F(TypedArrayTest, PooledBufferReturnsItsArrayToThePool) {
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    const void* data = nullptr;
    {
        IOTypedArray array(TypedArrayType::Float32, 100, true);
        EXPECT_EQ(array.getCapacity(), 1024u) << "a pooled array has its size class";
        data = array.getTypeArray().data;
    }
    EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 1024), 1u);
    // The first buffer asked for 100 bytes and this one asks for 1000, but both fall in the 1024
    // class, so the same memory comes back.
    IOTypedArray again(TypedArrayType::Float32, 1000, true);
    EXPECT_EQ(again.getTypeArray().data, data);
}

} // namespace
} // namespace kestrel::middleware
