// Growable pointer arrays and the small numeric utilities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Ref.h"
#include "core/RefArray.h"
#include "core/Utilities.h"

namespace {

using namespace kestrel;

// A reference-counted object that reports its own destruction, so the tests can see exactly when
// the last reference goes.
class Counted : public Ref {
public:
    explicit Counted(int& destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++destroyed; }
    // Refers to a counter in the test body, which must outlive the object because the destructor
    // writes to it.
    int& destroyed;
};

// A requested capacity of 0 selects the default of 7. Shrinking cuts the capacity to the number of
// entries but not below 1, so later doubling can still grow it: room for 5 more goes 1, 2, 4, 8.
TEST(RefArray, CapacityDefaultsAndShrinkRules) {
    RefArray* array = refArrayNew(0);
    EXPECT_EQ(array->capacity, 7);
    refArrayShrink(array);
    EXPECT_EQ(array->capacity, 1);
    refArrayShrink(array);
    EXPECT_EQ(array->capacity, 1);
    refArrayEnsureExtraCapacity(array, 5);
    EXPECT_EQ(array->capacity, 8);  // doubled until it fits
    refArrayFree(array);
    // The free function takes the pointer by reference and clears it.
    EXPECT_EQ(array, nullptr);
}

TEST(RefArray, EntriesHoldOneReferenceEach) {
    int destroyed = 0;
    auto* a = new Counted(destroyed);
    auto* b = new Counted(destroyed);
    RefArray* array = refArrayNew(2);
    refArrayAppend(array, a);
    refArrayAppend(array, a);
    // The array was made for 2 entries and is full, so the third needs the appending form that
    // grows the storage.
    refArrayAppendWithResize(array, b);
    // One reference from creation plus one for each of the two entries.
    EXPECT_EQ(a->referenceCount(), 3);
    EXPECT_EQ(array->count, 3);
    // After the creator's references are dropped, the array is the sole owner, with two references
    // to a and one to b.
    a->dropReference();
    b->dropReference();

    // Removal without the drop flag hands the reference to the caller.
    refArrayRemoveAt(array, 2, false);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(b->referenceCount(), 1);
    // The reference that was handed over must be dropped by hand, and since it is the last one,
    // this destroys b.
    b->dropReference();
    EXPECT_EQ(destroyed, 1);

    refArrayRemoveAll(array);  // drops both references to a
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(array->count, 0);
    refArrayFree(array);
}

TEST(RefArray, OrderedFastAndSetRemoval) {
    int destroyed = 0;
    std::vector<Counted*> objects;
    RefArray* array = refArrayNew(0);
    for (int i = 0; i < 5; ++i) {
        objects.push_back(new Counted(destroyed));
        refArrayAppendWithResize(array, objects.back());
        // The array takes its own reference on append, so dropping the creator's leaves each
        // object owned by the array alone. The raw pointers in objects then stay valid just as
        // long as some array holds the object.
        objects.back()->dropReference();
    }
    refArrayInsertAt(array, objects[4], 0);  // [4 0 1 2 3 4]
    EXPECT_EQ(refArrayIndexOf(array, objects[4]), 0);
    refArrayRemove(array, objects[4], true);  // first occurrence: [0 1 2 3 4]
    EXPECT_EQ(refArrayIndexOf(array, objects[4]), 4);
    // Drops object 1 and moves the last entry into its place, which avoids shifting the rest but
    // changes the order.
    refArrayFastRemoveAt(array, 1);  // [0 4 2 3]
    EXPECT_EQ(array->items[1], objects[4]);
    EXPECT_EQ(destroyed, 1);

    RefArray* other = refArrayNew(2);
    refArrayAppend(other, objects[2]);
    refArrayAppend(other, objects[0]);
    // Removes each object listed in the second array and keeps the order of the rest.
    refArrayRemoveAllOf(array, other);  // [4 3]
    ASSERT_EQ(array->count, 2);
    EXPECT_EQ(array->items[0], objects[4]);
    EXPECT_EQ(array->items[1], objects[3]);
    EXPECT_EQ(destroyed, 1);  // still held by the other array
    // Freeing an array drops the references it holds; for objects 2 and 0 these were the last.
    refArrayFree(other);
    EXPECT_EQ(destroyed, 3);
    refArrayFree(array);
    EXPECT_EQ(destroyed, 5);
}

TEST(PointerArray, AppendKeepsOneFreeSlot) {
    PointerArray* array = pointerArrayNew(0);
    EXPECT_EQ(array->capacity, 7);
    // Only the addresses are used, so the values need no initialisation. This array kind stores
    // plain pointers without counting references or owning what they point to.
    int values[8];
    for (int i = 0; i < 6; ++i) pointerArrayAppend(array, &values[i]);
    EXPECT_EQ(array->capacity, 7);
    // The seventh entry would fit in 7 slots exactly, but the append grows the storage while one
    // slot is still free, doubling it to 14.
    pointerArrayAppend(array, &values[6]);
    EXPECT_EQ(array->capacity, 14);
    pointerArrayInsertAt(array, &values[7], 0);
    EXPECT_EQ(pointerArrayIndexOf(array, &values[7]), 0);
    EXPECT_EQ(pointerArrayIndexOf(array, &values[0]), 1);
    pointerArrayRemove(array, &values[7]);
    // After the inserted pointer is removed, the entries are 0 to 6 in order; taking out slot 0
    // puts entry 6 there and leaves 6 entries.
    pointerArrayFastRemoveAt(array, 0);  // last moves into the hole
    EXPECT_EQ(array->items[0], &values[6]);
    EXPECT_EQ(array->count, 6);
    pointerArrayClear(array);
    EXPECT_FALSE(pointerArrayContains(array, &values[6]));
    pointerArrayFree(array);
}

// The text is cut seven characters after the decimal point before it is converted. In "1.5e3" the
// exponent falls within those characters and counts; in "1.23456789e5" it is cut off with the
// later digits. Null and text without a number give 0.
TEST(Utilities, StringToDouble) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"3.14159265358979", 3.1415926},
        {"1.23456789e5", 1.2345678},  // the exponent lies beyond the cut
        {"1.5e3", 1500.0},
        {"-2.5", -2.5},
        {"abc", 0.0},
        {nullptr, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(stringToDouble(c.text), c.expected) << (c.text ? c.text : "null");
    }
    const std::string digits(300, '1');
    // Just the first 255 characters take part, so the expected value comes from the same prefix.
    EXPECT_DOUBLE_EQ(stringToDouble(digits.c_str()), std::atof(digits.substr(0, 255).c_str()));
}

TEST(Utilities, NextPowerOfTwoHashAndSmoothing) {
    // Exact powers stay as they are, others go up to the next one, and zero or negative input
    // gives 0.
    const std::pair<int32_t, int32_t> powers[] = {{1, 1}, {2, 2}, {5, 8}, {64, 64}, {1025, 2048},
                                                  {0, 0}, {-7, 0}, {1 << 30, 1 << 30}};
    for (auto [n, expected] : powers) EXPECT_EQ(nextPowerOfTwo(n), expected) << n;

    uint32_t seed = 0;
    hashCombine(seed, 0);
    // The seed is combined by exclusive or with the value plus a constant plus two shifted copies
    // of the seed. With both at 0 the constant alone remains, so hashing a zero still changes the
    // seed.
    EXPECT_EQ(seed, 0x9E3779B9u);
    hashCombine(seed, 1);
    EXPECT_EQ(seed, 0x9E3779B9u ^ (1u + 0x9E3779B9u + (0x9E3779B9u << 6) + (0x9E3779B9u >> 2)));

    EXPECT_FLOAT_EQ(lerpScalar(2.0f, 4.0f, 0.25f), 2.5f);
    float value = 0.0f;
    smoothScalar(value, 10.0f, 0.0f, 1.0f);
    EXPECT_EQ(value, 0.0f);  // no elapsed time, no change
    // The step covers elapsed / (elapsed + response) of the distance to the target: 1 / (1 + 1) of
    // 10 gives 5.
    smoothScalar(value, 10.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(value, 5.0f);
    // The last two arguments are the rise and fall responses. The target lies below the value, so
    // 4 applies: 5 - 5 * 1 / (1 + 4) = 4. The rise response of 100 would barely move it.
    smoothScalar(value, 0.0f, 1.0f, 100.0f, 4.0f);  // falling uses the fall response
    EXPECT_FLOAT_EQ(value, 4.0f);
}

TEST(Utilities, ClockReadsThePerformanceCounter) {
    const double before = nowSeconds();
    const int64_t ms = nowMilliseconds();
    const double after = nowSeconds();
    EXPECT_LE(before, after);
    // The millisecond count is a whole number, so it can lie slightly outside the interval between
    // the two readings; the margin of 2 ms allows for that.
    EXPECT_GE(static_cast<double>(ms) / 1000.0, before - 0.002);
    EXPECT_LE(static_cast<double>(ms) / 1000.0, after + 0.002);
    EXPECT_EQ(queryTimeOfDay(nullptr, nullptr), 0);
}

} // namespace
