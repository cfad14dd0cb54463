// Variant values: kinds, deep copies and moves, conversions, equality and description.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Value.h"

namespace {

using kestrel::Value;
using kestrel::ValueIntKeyMap;
using kestrel::ValueMap;
using kestrel::ValueVector;
using Type = Value::Type;

// One row of the conversion table: a value and what each conversion must return for it. The number
// field serves both floating conversions, since the loop casts it to float for toFloat, and a NaN
// there switches the loop to an isnan check.
struct ConversionCase {
    const char* name;
    Value value;
    uint8_t byte;
    int32_t integer;
    uint32_t unsignedValue;
    double number;  // toDouble; toFloat is its float
    bool boolean;
    std::string text;
};

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ValueConversions, EveryKindConvertsByTheTable) {
    // Bytes are the low eight bits of the integer result: 300 is 256 + 44 and gives 44, and -1
    // gives 255. Floats print with seven decimals and doubles with sixteen. Strings parsed as
    // numbers are cut, not rounded, after seven decimals, so 3.14159265 becomes 3.1415926. As
    // booleans, the strings "0" and "false" are false, while "FALSE" and the empty string are
    // true; containers convert to zero, false and empty text.
    const ConversionCase cases[] = {
        {"none", Value(), 0, 0, 0, 0.0, false, ""},
        {"byte 65", Value(uint8_t{65}), 65, 65, 65, 65.0, true, "A"},
        {"byte 0", Value(uint8_t{0}), 0, 0, 0, 0.0, false, std::string(1, '\0')},
        {"integer 300", Value(int32_t{300}), 44, 300, 300, 300.0, true, "300"},
        {"integer -1", Value(int32_t{-1}), 255, -1, 4294967295u, -1.0, true, "-1"},
        {"unsigned max", Value(uint32_t{4294967295u}), 255, -1, 4294967295u, 4294967295.0, true, "4294967295"},
        {"float 255.9", Value(255.9f), 255, 255, 255, static_cast<double>(255.9f), true, "255.8999939"},
        {"float 256.5", Value(256.5f), 0, 256, 256, 256.5, true, "256.5000000"},
        {"float 0.5", Value(0.5f), 0, 0, 0, 0.5, true, "0.5000000"},
        {"float NaN is true", Value(nan), 0, 0, 0, std::nan(""), true, "nan"},
        {"double -1.5", Value(-1.5), 255, -1, 0, -1.5, true, "-1.5000000000000000"},
        {"bool true", Value(true), 1, 1, 1, 1.0, true, "true"},
        {"bool false", Value(false), 0, 0, 0, 0.0, false, "false"},
        {"string 0", Value("0"), 0, 0, 0, 0.0, false, "0"},
        {"string false", Value("false"), 0, 0, 0, 0.0, false, "false"},
        {"string FALSE", Value("FALSE"), 0, 0, 0, 0.0, true, "FALSE"},
        {"empty string", Value(""), 0, 0, 0, 0.0, true, ""},
        {"string -1", Value("-1"), 255, -1, 4294967295u, -1.0, true, "-1"},
        {"string 0.123456789", Value("0.123456789"), 0, 0, 0, 0.1234567, true, "0.123456789"},
        {"string 3.14159265", Value("3.14159265"), 3, 3, 3, 3.1415926, true, "3.14159265"},
        {"vector", Value(ValueVector{Value(int32_t{5})}), 0, 0, 0, 0.0, false, ""},
        {"map", Value(ValueMap{{"a", Value(true)}}), 0, 0, 0, 0.0, false, ""},
        {"int map", Value(ValueIntKeyMap{{1, Value(true)}}), 0, 0, 0, 0.0, false, ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toByte(), c.byte);
        EXPECT_EQ(c.value.toInt(), c.integer);
        EXPECT_EQ(c.value.toUnsigned(), c.unsignedValue);
        // NaN compares unequal even to itself, so the equality checks in the other branch could
        // not pass for that row.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(c.value.toDouble()));
        } else {
            EXPECT_DOUBLE_EQ(c.value.toDouble(), c.number);
            EXPECT_FLOAT_EQ(c.value.toFloat(), static_cast<float>(c.number));
        }
        EXPECT_EQ(c.value.toBool(), c.boolean);
        EXPECT_EQ(c.value.toString(), c.text);
    }
}

// Casting a float that does not fit the target integer is undefined behaviour in C++, so the
// conversions have to clamp before they cast. These rows pin the clamped results.
TEST(ValueConversions, OutOfRangeFloatsSaturateInsteadOfOverflowing) {
    // Floating values clamp at both ends, and NaN gives 0. Decimal strings clamp as signed
    // integers but wrap as unsigned ones: 99999999999999 is 23283 × 4294967296 + 276447231, so
    // toUnsigned returns 276447231, and the negative string returns 4294967296 minus that.
    const struct {
        const char* name;
        Value value;
        int32_t integer;
        uint32_t unsignedValue;
    } cases[] = {
        {"huge float", Value(1e20f), std::numeric_limits<int32_t>::max(), 4294967295u},
        {"huge negative double", Value(-1e300), std::numeric_limits<int32_t>::min(), 0},
        {"infinity", Value(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max(),
         4294967295u},
        {"NaN", Value(nan), 0, 0},
        {"just above uint32", Value(4294967296.0), std::numeric_limits<int32_t>::max(), 4294967295u},
        {"negative fraction", Value(-0.75), 0, 0},
        {"long decimal string", Value("99999999999999"), std::numeric_limits<int32_t>::max(), 276447231u},
        {"long negative string", Value("-99999999999999"), std::numeric_limits<int32_t>::min(), 4018520065u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toInt(), c.integer);
        EXPECT_EQ(c.value.toUnsigned(), c.unsignedValue);
        // The byte comes from the already clamped integer: the largest int32 ends in 0xFF and
        // gives 255, the smallest ends in 0x00 and gives 0.
        EXPECT_EQ(c.value.toByte(), static_cast<uint8_t>(c.integer & 0xFF));
    }
}

TEST(ValueLifecycle, ConstructorsAndAssignmentsSetTheKind) {
    // One variable passes through all the kinds, so each assignment also has to replace content of
    // a different kind left by the one before.
    Value v;
    EXPECT_EQ(v.type(), Type::NONE);
    // The explicit type picks the overload. A bare 1 is an int and would not give BYTE.
    v = uint8_t{1};
    EXPECT_EQ(v.type(), Type::BYTE);
    v = int32_t{1};
    EXPECT_EQ(v.type(), Type::INTEGER);
    v = uint32_t{1};
    EXPECT_EQ(v.type(), Type::UNSIGNED);
    v = 1.0f;
    EXPECT_EQ(v.type(), Type::FLOAT);
    v = 1.0;
    EXPECT_EQ(v.type(), Type::DOUBLE);
    v = true;
    EXPECT_EQ(v.type(), Type::BOOLEAN);
    // A null C string becomes an empty STRING, not NONE. The cast tells the compiler which
    // overload is meant.
    v = static_cast<const char*>(nullptr);
    EXPECT_EQ(v.type(), Type::STRING);
    EXPECT_EQ(v.toString(), "");
    v = ValueVector{};
    EXPECT_EQ(v.type(), Type::VECTOR);
    v = ValueMap{};
    EXPECT_EQ(v.type(), Type::MAP);
    v = ValueIntKeyMap{};
    EXPECT_EQ(v.type(), Type::INTEGER_KEY_MAP);
    v.reset();
    EXPECT_EQ(v.type(), Type::NONE);
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).toString(), "");
    EXPECT_EQ(Value::nullValue.type(), Type::NONE);
    EXPECT_TRUE(kestrel::emptyIntKeyMap.empty());
}

TEST(ValueLifecycle, CopiesAreDeepAndMovesEmptyTheSource) {
    Value tree(ValueMap{{"list", Value(ValueVector{Value("a"), Value(int32_t{2})})}});
    Value copy(tree);
    // Changes an element two containers deep in the copy. If the copy shared the map or the list
    // with its source, the next check would read "changed" from tree as well.
    copy.mapRef()["list"].vectorRef()[0] = "changed";
    EXPECT_EQ(tree.mapRef().at("list").vectorRef()[0].toString(), "a");

    Value assigned;
    assigned = tree;
    EXPECT_EQ(assigned, tree);

    // Moving hands over the whole tree and leaves the source as NONE, so its description is the
    // same as that of a default Value.
    Value moved(std::move(copy));
    EXPECT_EQ(copy.type(), Type::NONE);  // NOLINT: moved-from state is defined
    EXPECT_EQ(copy.describe(), "\n\n");
    EXPECT_EQ(moved.mapRef().at("list").vectorRef()[0].toString(), "changed");

    // The target starts as an integer, so move assignment has to change its kind as well as take
    // the map.
    Value target(int32_t{4});
    target = std::move(moved);
    EXPECT_EQ(target.type(), Type::MAP);
    EXPECT_EQ(moved.type(), Type::NONE);
}

TEST(ValueLifecycle, SelfAssignmentKeepsTheValue) {
    Value v(ValueVector{Value("x")});
    // Source and target are the same object here. An assignment that cleared the target before
    // reading the source would lose the list, both when copying and when moving.
    Value& alias = v;
    v = alias;
    EXPECT_EQ(v.vectorRef().at(0).toString(), "x");
    v = std::move(alias);
    // Stops the test if the kind was lost, because the next line reads the list.
    ASSERT_EQ(v.type(), Type::VECTOR);
    EXPECT_EQ(v.vectorRef().at(0).toString(), "x");
}

TEST(ValueLifecycle, ResetToTypeKeepsContentOfTheSameKind) {
    Value v("text");
    // Asking for the kind already held changes nothing, so the text survives. Asking for another
    // kind, as with VECTOR below, drops the text and starts with empty content.
    v.resetToType(Type::STRING);
    EXPECT_EQ(v.toString(), "text");
    v.resetToType(Type::VECTOR);
    EXPECT_EQ(v.type(), Type::VECTOR);
    EXPECT_TRUE(v.vectorRef().empty());
    // Leaves one element in the list so that the next assignment has something to replace. A size
    // of 3 afterwards would mean it had appended.
    v.vectorRef().push_back(Value(true));
    v = ValueVector{Value(false), Value(false)};  // reuses the held list
    EXPECT_EQ(v.vectorRef().size(), 2u);
}

TEST(ValueEquality, KindsAndTolerances) {
    // Kinds must match before contents are compared, so integer 1 and unsigned 1 differ. Adding
    // 1e-17 to 1.0 rounds back to exactly 1.0, while 1e-15 is several representable steps away.
    // The map rows put the larger map on either side, because a comparison that just looked up the
    // left keys on the right would accept {a} against {a, b}.
    const struct {
        const char* name;
        Value left;
        Value right;
        bool equal;
    } cases[] = {
        {"none", Value(), Value(), true},
        {"integer vs unsigned", Value(int32_t{1}), Value(uint32_t{1}), false},
        {"float vs double", Value(1.0f), Value(1.0), false},
        {"float within epsilon", Value(0.1f), Value(0.1f + 1e-8f), true},
        {"float beyond epsilon", Value(0.1f), Value(0.1f + 1e-6f), false},
        {"float NaN", Value(nan), Value(nan), false},
        {"double within", Value(1.0), Value(1.0 + 1e-17), true},
        {"double beyond", Value(1.0), Value(1.0 + 1e-15), false},
        {"bytes", Value(uint8_t{7}), Value(uint8_t{7}), true},
        {"booleans", Value(true), Value(false), false},
        {"strings", Value("a"), Value("a"), true},
        {"vectors differ in size", Value(ValueVector{Value(true)}), Value(ValueVector{Value(true), Value(true)}),
         false},
        {"vectors differ in element", Value(ValueVector{Value(true)}), Value(ValueVector{Value(false)}), false},
        {"equal maps", Value(ValueMap{{"a", Value(int32_t{1})}}), Value(ValueMap{{"a", Value(int32_t{1})}}), true},
        {"map inside larger map", Value(ValueMap{{"a", Value(int32_t{1})}}),
         Value(ValueMap{{"a", Value(int32_t{1})}, {"b", Value(int32_t{2})}}), false},
        {"larger map vs smaller", Value(ValueMap{{"a", Value(int32_t{1})}, {"b", Value(int32_t{2})}}),
         Value(ValueMap{{"a", Value(int32_t{1})}}), false},
        {"int map inside larger", Value(ValueIntKeyMap{{1, Value(true)}}),
         Value(ValueIntKeyMap{{1, Value(true)}, {2, Value(true)}}), false},
        {"int maps with other value", Value(ValueIntKeyMap{{1, Value(true)}}), Value(ValueIntKeyMap{{1, Value(false)}}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        // Checks that != is the exact opposite of ==, also for NaN, where == is false.
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
    // Two separate NaN values are unequal in the table above, yet one object equals itself, so
    // identity has to decide before the numbers are compared.
    const Value same(nan);
    EXPECT_TRUE(same == same);  // the same object is equal to itself
}

TEST(ValueDescribe, NestedTreesIndentWithTabs) {
    EXPECT_EQ(Value().describe(), "\n\n");
    EXPECT_EQ(Value(ValueVector{}).describe(), "\n[\n]\n");
    EXPECT_EQ(Value(ValueMap{}).describe(), "\n{\n}\n");
    // A container starts on a new line at its own depth and its entries stand one tab deeper. The
    // inner list therefore opens after "1: " with a line break and one tab, and its element gets
    // two tabs.
    const Value list(ValueVector{Value(int32_t{5}), Value(ValueVector{Value(true)})});
    EXPECT_EQ(list.describe(), "\n[\n\t0: 5\n\t1: \n\t[\n\t\t0: true\n\t]\n]\n");
    // One entry per map keeps the expected text independent of the order in which a map is walked.
    const Value map(ValueMap{{"k", Value(ValueIntKeyMap{{7, Value("v")}})}});
    EXPECT_EQ(map.describe(), "\n{\n\tk: \n\t{\n\t\t7: v\n\t}\n}\n");
    EXPECT_EQ(kestrel::indentTabs(3), "\t\t\t");
    EXPECT_EQ(kestrel::indentTabs(0), "");
}

// A value of `levels` containers each holding the next, innermost a scalar;
// the container at each level is `kinds` read round (v list, m map, i map
// with integer keys).
Value chain(int levels, const std::string& kinds) {
    // Builds from the inside out, so level 0 is the outermost container and takes the first
    // letter. With 3 levels and "vmi" the result is a list holding a map holding an integer-keyed
    // map holding 1.
    Value inner(1);
    for (int level = levels - 1; level >= 0; --level) {
        switch (kinds[size_t(level) % kinds.size()]) {
        // The scalar in front puts the deeper entry second, so a depth check that looked at just
        // the first element would miss it.
        case 'v': inner = Value(ValueVector{Value(2), std::move(inner)}); break;
        case 'm': inner = Value(ValueMap{{"n", std::move(inner)}}); break;
        default: inner = Value(ValueIntKeyMap{{7, std::move(inner)}}); break;
        }
    }
    return inner;
}

TEST(ValueNesting, CountsEveryListAndMapOnTheDeepestPath) {
    struct Case {
        Value value;
        int levels;
        bool within;
    };
    // A scalar needs 0 levels and an empty container already needs 1. The map whose "b" holds a
    // list with an empty map needs 3, so a limit of 2 rejects it. The chains test the limit
    // itself, one level above it for mixed and single kinds, and a depth of 5000.
    const Case cases[] = {
        {Value(3), 0, true},
        {Value(ValueVector()), 0, false},
        {Value(ValueVector()), 1, true},
        {Value(ValueMap{{"a", Value(1)}, {"b", Value(ValueVector{Value(ValueMap())})}}), 2, false},
        {Value(ValueMap{{"a", Value(1)}, {"b", Value(ValueVector{Value(ValueMap())})}}), 3, true},
        {chain(kestrel::maxValueNesting, "vmi"), kestrel::maxValueNesting, true},
        {chain(kestrel::maxValueNesting + 1, "vmi"), kestrel::maxValueNesting, false},
        {chain(kestrel::maxValueNesting + 1, "i"), kestrel::maxValueNesting, false},
        {chain(5000, "mv"), kestrel::maxValueNesting, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(kestrel::nestsWithin(c.value, c.levels), c.within);
        // The overloads that take a bare list or map count that container as a level too, so they
        // must agree with the answer for the Value wrapping it.
        if (c.value.type() == Type::VECTOR) EXPECT_EQ(kestrel::nestsWithin(c.value.vectorRef(), c.levels), c.within);
        if (c.value.type() == Type::MAP) EXPECT_EQ(kestrel::nestsWithin(c.value.mapRef(), c.levels), c.within);
    }
}

} // namespace
