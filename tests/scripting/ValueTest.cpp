// se::Value kinds, readers and the auto-root rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/Value.h"

namespace kestrel::test {
namespace {

TEST(Value, NullTextGivesNullAndEmptyTextGivesEmptyString) {
    EXPECT_TRUE(se::Value(static_cast<const char*>(nullptr)).isNull());
    // The value starts as text, so a null pointer must replace the old string, not just leave a
    // fresh value empty.
    se::Value value("x");
    value.setString(static_cast<const char*>(nullptr));
    EXPECT_TRUE(value.isNull());
    se::Value empty{std::string()};
    EXPECT_TRUE(empty.isString());
    EXPECT_EQ(empty.toString(), "");
}

TEST(Value, DisplayStrings) {
    struct Case {
        se::Value value;
        const char* text;
    };
    // Numbers are shown with up to 17 significant digits, so 0.1 reveals its binary rounding,
    // while 1 gets no decimal point. -2.5f is exact in binary, so widening it from float adds no
    // digits.
    const Case cases[] = {
        {se::Value(), "undefined"},          {se::Value::Null, "null"},
        {se::Value(true), "true"},           {se::Value(false), "false"},
        {se::Value(0.1), "0.10000000000000001"}, {se::Value(1), "1"},
        {se::Value(-2.5f), "-2.5"},          {se::Value("text"), "text"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.toDisplayString(), c.text);
}

TEST(Value, NumbersFromEveryIntegerWidth) {
    EXPECT_EQ(se::Value(static_cast<int8_t>(-5)).toNumber(), -5.0);
    EXPECT_EQ(se::Value(static_cast<uint8_t>(250)).toNumber(), 250.0);
    EXPECT_EQ(se::Value(static_cast<int16_t>(-30000)).toNumber(), -30000.0);
    // 4000000000 is above the int32 maximum; passing through a signed 32-bit integer would give
    // -294967296.
    EXPECT_EQ(se::Value(static_cast<uint32_t>(4000000000u)).toNumber(), 4000000000.0);
    EXPECT_EQ(se::Value(false).toNumber(), 0.0);
    EXPECT_EQ(se::Value(true).toNumber(), 1.0);
    // Undefined reads as 0 here, where JavaScript's own Number(undefined) is NaN.
    EXPECT_EQ(se::Value().toNumber(), 0.0);
}

TEST(Value, ToInt32FollowsJavaScript) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        int32_t int32;
        uint32_t uint32;
    };
    // The fraction is cut toward zero, then the number wraps modulo 2^32; NaN and the infinities
    // give 0. So -2.9 becomes -2, which is 4294967294 unsigned, and 4294967297 becomes 1. The
    // signed result subtracts 2^32 from 2147483648 upwards, so 2147483648 itself reads as the
    // lowest int32.
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, 4294967294u},
        {nan, 0, 0},
        {infinity, 0, 0},
        {-infinity, 0, 0},
        {2147483648.0, -2147483647 - 1, 2147483648u},
        {4294967297.0, 1, 1},
        {-2147483649.0, 2147483647, 2147483647u},
        {1e20, 1661992960, 1661992960u},
    };
    for (const Case& c : cases) {
        se::Value value(c.number);
        EXPECT_EQ(value.toInt32(), c.int32) << c.number;
        EXPECT_EQ(value.toUint32(), c.uint32) << c.number;
    }
    // Narrow readers wrap in their own width: 300 - 256 = 44, -1 + 65536 = 65535, and 200 - 256 =
    // -56 as a signed byte.
    EXPECT_EQ(se::Value(300.0).toUint8(), 44);
    EXPECT_EQ(se::Value(-1.0).toUint16(), 65535);
    EXPECT_EQ(se::Value(200.0).toInt8(), -56);
}

// Readers do not coerce as script would: 42 is truthy in JavaScript, yet toBoolean gives false.
// Booleans and toNumber are the exception, as NumbersFromEveryIntegerWidth shows.
TEST(Value, ReadersOfTheWrongKindGiveEmptyResults) {
    se::Value number(42.0);
    EXPECT_EQ(number.toString(), "");
    EXPECT_EQ(number.toObject(), nullptr);
    EXPECT_FALSE(number.toBoolean());
    se::Value text("abc");
    EXPECT_EQ(text.toNumber(), 0.0);
    EXPECT_EQ(text.toObject(), nullptr);
}

TEST(Value, CopyAndMove) {
    se::Value original("hello");
    se::Value copy(original);
    EXPECT_EQ(copy.toString(), "hello");
    se::Value moved(std::move(copy));
    // A move leaves its source undefined, not merely with an emptied string.
    EXPECT_TRUE(copy.isUndefined());
    EXPECT_EQ(moved.toString(), "hello");
    se::Value& alias = moved;
    // Moving a value onto itself must keep the text; an assignment that cleared the target before
    // reading the source would lose it.
    moved = std::move(alias);
    EXPECT_EQ(moved.toString(), "hello");
    moved = original;
    moved = moved;
    EXPECT_EQ(moved.toString(), "hello");
    moved.setNumber(3);
    EXPECT_EQ(moved.toNumber(), 3.0);
}

using ValueRootingTest = EngineTest;

TEST_F(ValueRootingTest, CopiesOfAnAutoRootedValueEachHoldOneRoot) {
    se::ScopedHandleScope scope;
    se::Object* object = se::Object::createPlainObject();
    {
        se::Value first(object, true);
        EXPECT_EQ(object->getRootCount(), 1u);
        {
            se::Value second(first);
            EXPECT_EQ(object->getRootCount(), 2u);
            // One reference from creation plus one for each of the two values makes 3; the roots
            // count only the two values.
            EXPECT_EQ(object->getRefCount(), 3);
        }
        EXPECT_EQ(object->getRootCount(), 1u);
    }
    EXPECT_EQ(object->getRootCount(), 0u);
    EXPECT_EQ(object->getRefCount(), 1);
    // Values give back only the references they took, so the one from createPlainObject is dropped
    // by hand.
    object->decRef();
}

TEST_F(ValueRootingTest, SettingTheSameObjectTwiceRootsItOnce) {
    se::ScopedHandleScope scope;
    se::Object* object = se::Object::createPlainObject();
    se::Value value;
    value.setObject(object, true);
    value.setObject(object, true);
    EXPECT_EQ(object->getRootCount(), 1u);
    // The same object without the root flag gives up the root but keeps the value's reference, so
    // a later call can root it again.
    value.setObject(object, false);
    EXPECT_EQ(object->getRootCount(), 0u);
    value.setObject(object, true);
    EXPECT_EQ(object->getRootCount(), 1u);
    value.setUndefined();
    EXPECT_EQ(object->getRootCount(), 0u);
    EXPECT_EQ(object->getRefCount(), 1);
    object->decRef();
}

TEST_F(ValueRootingTest, ReplacingAnObjectReleasesTheOldOne) {
    se::ScopedHandleScope scope;
    se::Object* first = se::Object::createPlainObject();
    se::Object* second = se::Object::createPlainObject();
    se::Value value(first, true);
    // The old object loses both its root and the value's reference, leaving the creation
    // reference. The new one gains a reference but no root, because the flag given here applies,
    // not the earlier one.
    value.setObject(second, false);
    EXPECT_EQ(first->getRootCount(), 0u);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRootCount(), 0u);
    EXPECT_EQ(second->getRefCount(), 2);
    // A null object pointer makes the value null and releases the second object, so one decRef for
    // each object balances the counts.
    value.setObject(nullptr);
    EXPECT_TRUE(value.isNull());
    first->decRef();
    second->decRef();
}

} // namespace
} // namespace kestrel::test
