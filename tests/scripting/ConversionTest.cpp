// Conversions between script values and engine values: the primitive tables
// (bad kinds and out-of-range numbers), records with their defaults and
// messages, matrices (including too-short typed arrays), byte buffers,
// containers and the engine variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "NestedValueScript.h"
#include "scripting/kit/Conversions.h"

namespace kestrel::test {
namespace {

// Keeps one handle scope open for the whole of a test, so the test bodies can use script values
// without opening their own.
class ConversionTest : public EngineTest {
protected:
    se::Value run(const std::string& text) { return eval(text); }
    // A pointer and not a plain member, because the scope may open only after the base SetUp has
    // started the engine and must close before the base TearDown.
    se::ScopedHandleScope* scope = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        scope = new se::ScopedHandleScope();
    }
    // Reverse order of SetUp: the scope goes first, while the engine still exists.
    void TearDown() override {
        delete scope;
        EngineTest::TearDown();
    }
    // The script value of a value written by a to-script conversion, as JSON.
    std::string json(const se::Value& value) {
        // Passes the value through a global property that the next call overwrites. JSON.stringify
        // lists named properties in the order they were added, so the expected texts also fix the
        // order in which a converter writes its fields.
        global()->setProperty("probe", value);
        return eval("JSON.stringify(probe)").toString();
    }
};

// The 64-bit expectation holds both the int32 and the uint32 range. For a refused value it is what
// the conversion must leave in the output, not a value to ignore.
struct IntegerCase {
    const char* script;
    bool ok;
    int64_t expected;
};

TEST_F(ConversionTest, IntegerConversionsOfEveryKind) {
    // Fractions are cut toward zero, and numbers outside the range wrap modulo 2^32: 4294967301 is
    // 2^32 + 5 and gives 5, while 2147483648 is 2^31 and gives -2^31. NaN is accepted as 0,
    // whereas strings, null, undefined and objects are refused and also write 0.
    const IntegerCase int32Cases[] = {
        {"7", true, 7},          {"-2.9", true, -2},       {"2.9", true, 2},   {"true", true, 1},
        {"false", true, 0},      {"4294967301", true, 5},  {"2147483648", true, -2147483648LL},
        {"'5'", false, 0},       {"null", false, 0},       {"undefined", false, 0}, {"({})", false, 0},
        {"NaN", true, 0},
    };
    for (const auto& each : int32Cases) {
        // 99 is no expected result, so a conversion that fails without writing its output is
        // caught.
        int32_t out = 99;
        EXPECT_EQ(seval_to_int32(run(each.script), &out), each.ok) << each.script;
        EXPECT_EQ(out, each.expected) << each.script;
    }
    const IntegerCase uint32Cases[] = {
        {"7", true, 7}, {"-1", true, 4294967295LL}, {"true", true, 1}, {"'1'", false, 0}, {"null", false, 0},
    };
    for (const auto& each : uint32Cases) {
        uint32_t out = 99;
        EXPECT_EQ(seval_to_uint32(run(each.script), &out), each.ok) << each.script;
        EXPECT_EQ(out, each.expected) << each.script;
    }
    // The narrow types keep the low bits: 300 - 256 = 44, and -1 becomes 255.
    const IntegerCase narrowCases[] = {{"300", true, 44}, {"-1", true, 255}, {"true", true, 1}, {"'a'", false, 0}};
    for (const auto& each : narrowCases) {
        uint8_t out = 99;
        EXPECT_EQ(seval_to_uint8(run(each.script), &out), each.ok) << each.script;
        EXPECT_EQ(out, each.expected) << each.script;
    }
    uint16_t wide = 0;
    // 65537 - 65536 = 1.
    EXPECT_TRUE(seval_to_uint16(run("65537"), &wide));
    EXPECT_EQ(wide, 1);
    int8_t small = 0;
    // 200 does not fit in a signed byte and wraps to 200 - 256 = -56.
    EXPECT_TRUE(seval_to_int8(run("200"), &small));
    EXPECT_EQ(small, -56);
    // size and ulong take numbers only, not Booleans.
    uint32_t size = 99;
    EXPECT_FALSE(seval_to_size(run("true"), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(seval_to_size(run("12.7"), &size));
    EXPECT_EQ(size, 12u);
    EXPECT_FALSE(seval_to_ulong(run("'3'"), &size));
    // A negative number is accepted and wraps to 2^32 - 1.
    EXPECT_TRUE(seval_to_ulong(run("-1"), &size));
    EXPECT_EQ(size, 4294967295u);
}

TEST_F(ConversionTest, FloatingConversionsRefuseNaNAndOtherKinds) {
    // Unlike the integer conversions, these refuse NaN and Booleans. A refusal writes 0, so plain
    // equality works for all rows; a NaN left in the output would equal nothing.
    const struct {
        const char* script;
        bool ok;
        double expected;
    } cases[] = {
        {"1.5", true, 1.5}, {"Infinity", true, INFINITY}, {"-Infinity", true, -INFINITY}, {"NaN", false, 0},
        {"true", false, 0}, {"'2'", false, 0},           {"null", false, 0},          {"[]", false, 0},
    };
    for (const auto& each : cases) {
        float f = 99;
        double d = 99;
        EXPECT_EQ(seval_to_float(run(each.script), &f), each.ok) << each.script;
        EXPECT_EQ(seval_to_double(run(each.script), &d), each.ok) << each.script;
        EXPECT_EQ(f, static_cast<float>(each.expected)) << each.script;
        EXPECT_EQ(d, each.expected) << each.script;
    }
    // Beyond float's range but still accepted: the narrowing to float yields infinity and is not
    // reported as a failure.
    float big = 0;
    EXPECT_TRUE(seval_to_float(run("1e300"), &big));
    EXPECT_TRUE(std::isinf(big));
}

TEST_F(ConversionTest, BooleanAndStringNeverFail) {
    // A number is cut to an integer before its truth is taken: 0.5 becomes 0 and is false, -1.5
    // becomes -1 and is true. This differs from script, where both are true. Text is written with
    // up to 17 significant digits, which is why 0.1 comes out long.
    const struct {
        const char* script;
        bool truth;
        const char* text;
    } cases[] = {
        {"0.5", false, "0.5"},  {"-1.5", true, "-1.5"},       {"''", false, ""},       {"'false'", true, "false"},
        {"({})", true, "[object Object]"}, {"null", false, "null"}, {"undefined", false, "undefined"},
        {"true", true, "true"}, {"0.1", false, "0.10000000000000001"},
    };
    for (const auto& each : cases) {
        // Starts as the opposite of the expected answer, so the conversion has to write it.
        bool truth = !each.truth;
        std::string text = "unset";
        EXPECT_TRUE(seval_to_boolean(run(each.script), &truth));
        EXPECT_TRUE(seval_to_std_string(run(each.script), &text));
        EXPECT_EQ(truth, each.truth) << each.script;
        EXPECT_EQ(text, each.text) << each.script;
    }
}

TEST_F(ConversionTest, PrimitivesToScript) {
    se::Value value;
    // Only the low 32 bits survive, read as signed: 2^32 + 5 becomes 5, and 2^31 below becomes
    // -2^31. Larger 64-bit values therefore do not reach script intact.
    longlong_to_seval((int64_t(1) << 32) + 5, &value);
    EXPECT_EQ(value.toNumber(), 5);
    longlong_to_seval(int64_t(1) << 31, &value);
    EXPECT_EQ(value.toNumber(), -2147483648.0);
    // The largest uint32 must not pass through int32 on its way, where it would turn into -1.
    uint32_to_seval(4294967295u, &value);
    EXPECT_EQ(value.toNumber(), 4294967295.0);
    int16_to_seval(-3, &value);
    EXPECT_EQ(value.toNumber(), -3);
    // The length is given explicitly because the text holds a zero byte; a conversion that stopped
    // there would yield one character instead of three.
    std_string_to_seval(std::string("a\0b", 3), &value);
    EXPECT_EQ(value.toString().size(), 3u);
    boolean_to_seval(true, &value);
    EXPECT_TRUE(value.isBoolean() && value.toBoolean());
}

TEST_F(ConversionTest, RecordsFromScriptWriteDefaultsOnBadFields) {
    // Starting values that are neither the input nor the default, so both a write and a reset
    // show.
    kestrel::Vec2 v2(7, 7);
    EXPECT_TRUE(seval_to_Vec2(run("({x: 1, y: 2.5})"), &v2));
    EXPECT_EQ(v2.x, 1);
    EXPECT_EQ(v2.y, 2.5f);
    // One bad field resets the whole record: x is valid here, yet it comes back as 0 and not as 1.
    EXPECT_FALSE(seval_to_Vec2(run("({x: 1, y: '2'})"), &v2));
    EXPECT_EQ(v2.x, 0);
    EXPECT_EQ(v2.y, 0);
    // Bad fields fail silently; the error log is kept for input that is not an object, as tested
    // next.
    EXPECT_TRUE(log.errorText.empty());

    kestrel::Vec3 v3(1, 1, 1);
    // A missing field counts as bad, just like one of the wrong kind.
    EXPECT_FALSE(seval_to_Vec3(run("({x: 1, y: 2})"), &v3));
    EXPECT_EQ(v3.z, 0);
    EXPECT_EQ(v3.x, 0);

    kestrel::Color4B color;
    // Channels wrap like other bytes: 300 - 256 = 44.
    EXPECT_TRUE(seval_to_Color4B(run("({r: 1, g: 2, b: 3, a: 300})"), &color));
    EXPECT_EQ(color, kestrel::Color4B(1, 2, 3, 44));
    // The default colour has alpha 255, so a failed conversion gives opaque black and not the
    // previous colour.
    EXPECT_FALSE(seval_to_Color4B(run("({r: 1, g: 2, b: 3})"), &color));
    EXPECT_EQ(color, kestrel::Color4B(0, 0, 0, 255));
    EXPECT_TRUE(log.errorText.empty());
}

TEST_F(ConversionTest, RecordsFromNonObjectsLogAndLeaveTheOutput) {
    // Each function fills an output with a recognisable value, converts, and returns true if the
    // conversion refused and, for the records, the matrix and the bytes, left the output as it
    // was. The two vector rows check the refusal alone. The lambdas capture nothing, as a plain
    // function pointer requires.
    const struct {
        const char* message;
        bool (*convert)(const se::Value&);
    } cases[] = {
        {"Convert parameter to Vec2 failed!",
         [](const se::Value& v) { kestrel::Vec2 out(3, 3); return !seval_to_Vec2(v, &out) && out.x == 3; }},
        {"Convert parameter to Vec3 failed!",
         [](const se::Value& v) { kestrel::Vec3 out(3, 3, 3); return !seval_to_Vec3(v, &out) && out.x == 3; }},
        {"Convert parameter to Color4B failed!",
         [](const se::Value& v) { kestrel::Color4B out(9, 9, 9, 9); return !seval_to_Color4B(v, &out) && out.r == 9; }},
        {"Convert parameter to Matrix4 failed!",
         [](const se::Value& v) { kestrel::Mat4 out; out.m[0] = 5; return !seval_to_Mat4(v, &out) && out.m[0] == 5; }},
        {"Convert parameter to Data failed!",
         [](const se::Value& v) { kestrel::Data out; return !seval_to_Data(v, &out) && out.isEmpty(); }},
        {"Convert parameter to vector of String failed!",
         [](const se::Value& v) { std::vector<std::string> out; return !seval_to_std_vector_string(v, &out); }},
        {"Convert parameter to vector of float failed!",
         [](const se::Value& v) { std::vector<float> out; return !seval_to_std_vector_float(v, &out); }},
    };
    for (const auto& each : cases) {
        log.clear();
        // A number is not an object, so every converter in the table has to refuse it.
        EXPECT_TRUE(each.convert(se::Value(4.0))) << each.message;
        // Checked in two pieces because the source path and line between them change with the
        // converter's code.
        EXPECT_NE(log.errorText.find("jsb: ERROR: File "), std::string::npos) << each.message;
        EXPECT_NE(log.errorText.find(std::string("): ") + each.message), std::string::npos) << log.errorText;
    }
}

TEST_F(ConversionTest, RecordsToScript) {
    se::Value value;
    Vec2_to_seval(kestrel::Vec2(1, 2), &value);
    EXPECT_EQ(json(value), R"({"x":1,"y":2})");
    Vec3_to_seval(kestrel::Vec3(1, 2, 3), &value);
    EXPECT_EQ(json(value), R"({"x":1,"y":2,"z":3})");
    Vec4_to_seval(kestrel::Vec4(1, 2, 3, 4), &value);
    EXPECT_EQ(json(value), R"({"x":1,"y":2,"z":3,"w":4})");
    Size_to_seval(kestrel::Size(5, 6), &value);
    EXPECT_EQ(json(value), R"({"width":5,"height":6})");
    Rect_to_seval(kestrel::Rect(1, 2, 3, 4), &value);
    EXPECT_EQ(json(value), R"({"x":1,"y":2,"width":3,"height":4})");
    Color3F_to_seval(kestrel::Color3F(0.5f, 0.25f, 1), &value);
    EXPECT_EQ(json(value), R"({"r":0.5,"g":0.25,"b":1})");
    // A new matrix is the identity. The 7 set at index 12 comes out at index 12, so the script
    // array follows the storage order of m and is not transposed.
    kestrel::Mat4 matrix;
    matrix.m[12] = 7;
    Mat4_to_seval(matrix, &value);
    EXPECT_EQ(json(value), "[1,0,0,0,0,1,0,0,0,0,1,0,7,0,0,1]");
}

TEST_F(ConversionTest, MatrixFromTypedArraysAndKeyedObjects) {
    kestrel::Mat4 out;
    EXPECT_TRUE(seval_to_Mat4(run("new Float32Array([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])"), &out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], i + 1);
    // A longer array gives its first 16 floats.
    EXPECT_TRUE(seval_to_Mat4(run("new Float32Array(20).fill(2)"), &out));
    EXPECT_EQ(out.m[15], 2);

    // Keys are padded to two digits, m00 to m15, and hold twice their index: m07 is 14 and m15 is
    // 30.
    EXPECT_TRUE(seval_to_Mat4(
        run("var m = {}; for (var i = 0; i < 16; i++) m['m' + (i < 10 ? '0' : '') + i] = i * 2; m"), &out));
    EXPECT_EQ(out.m[15], 30);
    EXPECT_EQ(out.m[7], 14);

    log.clear();
    // The script variable m lives on in the global scope from the run above. With one key missing
    // the output becomes the identity, which replaces the earlier values, and nothing is logged.
    EXPECT_FALSE(seval_to_Mat4(run("delete m.m07; m"), &out));
    EXPECT_EQ(out.m[0], 1);
    EXPECT_EQ(out.m[15], 1);
    EXPECT_EQ(out.m[1], 0);
    EXPECT_TRUE(log.errorText.empty());

    // A key that is present but not a number is reported with its index, here 7, unlike a missing
    // one.
    EXPECT_FALSE(seval_to_Mat4(run("m.m07 = 'x'; m"), &out));
    EXPECT_NE(log.errorText.find("7, not supported type in matrix"), std::string::npos) << log.errorText;
}

TEST_F(ConversionTest, MatrixFromTooShortTypedArrayIsRefused) {
    // A matrix needs 16 floats, or 64 bytes. The cases give 60, 63 and 0 bytes, so the check has
    // to count bytes and not elements: 63 elements would look like plenty.
    for (const char* shortArray : {"new Float32Array(15)", "new Uint8Array(63)", "new Float32Array(0)"}) {
        kestrel::Mat4 out;
        // The marker must be gone afterwards: a short array resets the output to the identity,
        // while a value that is no object at all leaves it untouched.
        out.m[0] = 42;
        log.clear();
        EXPECT_FALSE(seval_to_Mat4(run(shortArray), &out)) << shortArray;
        EXPECT_EQ(out.m[0], 1) << shortArray;
        EXPECT_EQ(out.m[4], 0) << shortArray;
        EXPECT_NE(log.errorText.find("Convert parameter to Matrix4 failed!"), std::string::npos);
    }
}

TEST_F(ConversionTest, BytesBothWays) {
    kestrel::Data data;
    // The view starts at its second element, so the copy must respect the view's offset and take
    // its length in bytes: one 16-bit element gives two. 0x0403 is stored low byte first on a
    // little-endian machine, hence 3 and then 4.
    EXPECT_TRUE(seval_to_Data(run("new Uint16Array([0x0201, 0x0403]).subarray(1)"), &data));
    ASSERT_EQ(data.length(), 2);
    EXPECT_EQ(data.bytes()[0], 3);
    EXPECT_EQ(data.bytes()[1], 4);
    // Empty input is a success and clears the two bytes from before.
    EXPECT_TRUE(seval_to_Data(run("new Uint8Array(0)"), &data));
    EXPECT_TRUE(data.isEmpty());
    log.clear();
    // A plain array of numbers is not a byte buffer and is refused.
    EXPECT_FALSE(seval_to_Data(run("[1, 2]"), &data));
    EXPECT_NE(log.errorText.find("Convert parameter to Data failed!"), std::string::npos);

    se::Value value;
    // An empty buffer reaches script as null, not as a typed array of length 0, so scripts must be
    // ready for both kinds.
    EXPECT_TRUE(Data_to_seval(kestrel::Data(), &value));
    EXPECT_TRUE(value.isNull());
    kestrel::Data bytes;
    const unsigned char source[] = {9, 8, 7};
    bytes.copyFrom(source, 3);
    EXPECT_TRUE(Data_to_seval(bytes, &value));
    EXPECT_TRUE(value.isAutoRooted());
    global()->setProperty("bytes", value);
    EXPECT_EQ(run("bytes instanceof Uint8Array && Array.from(bytes).join(',')").toString(), "9,8,7");
}

TEST_F(ConversionTest, StandardContainers) {
    // The old element must disappear: the result replaces the content and is not appended to it.
    std::vector<std::string> texts{"x"};
    EXPECT_TRUE(seval_to_std_vector_string(run("['a', 'b']"), &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
    // One element of the wrong kind empties the vector; the "a" already read is not kept.
    EXPECT_FALSE(seval_to_std_vector_string(run("['a', 1]"), &texts));
    EXPECT_TRUE(texts.empty());
    log.clear();
    // Having a length and an index is not enough, a real array is required.
    EXPECT_FALSE(seval_to_std_vector_string(run("({length: 1, 0: 'a'})"), &texts));
    EXPECT_NE(log.errorText.find("Convert parameter to vector of String failed!"), std::string::npos);

    std::vector<float> floats;
    EXPECT_TRUE(seval_to_std_vector_float(run("[1.5, -2]"), &floats));
    EXPECT_EQ(floats, (std::vector<float>{1.5f, -2.0f}));
    EXPECT_FALSE(seval_to_std_vector_float(run("[1, '2']"), &floats));
    EXPECT_TRUE(floats.empty());

    se::Value value;
    EXPECT_TRUE(std_vector_string_to_seval({"p", "q"}, &value));
    EXPECT_EQ(json(value), R"(["p","q"])");
    EXPECT_TRUE(std_vector_int_to_seval({3, -4}, &value));
    EXPECT_EQ(json(value), "[3,-4]");
    EXPECT_TRUE(std_vector_float_to_seval({0.5f}, &value));
    EXPECT_EQ(json(value), "[0.5]");
}

TEST_F(ConversionTest, VariantToScript) {
    kestrel::ValueMap map{{"n", kestrel::Value(int32_t(-3))}, {"", kestrel::Value(true)}};
    // The third entry is above int32's range, so it checks that unsigned values stay positive. The
    // empty variant becomes null, and the map shows that nested containers are converted too.
    kestrel::ValueVector vector{kestrel::Value(1.5), kestrel::Value("t"), kestrel::Value(uint32_t(4000000000u)),
                                kestrel::Value(), kestrel::Value(map)};
    se::Value value;
    EXPECT_TRUE(ccvaluevector_to_seval(vector, &value));
    EXPECT_EQ(json(value), R"([1.5,"t",4000000000,null,{"n":-3}])");

    // Integer keys become property names, so -7 is the text "-7" in script.
    kestrel::ValueIntKeyMap intKeys{{-7, kestrel::Value(false)}};
    EXPECT_TRUE(ccvaluemapintkey_to_seval(intKeys, &value));
    EXPECT_EQ(json(value), R"({"-7":false})");

    log.clear();
    // A byte variant has no script form. It fails the whole container and leaves undefined,
    // although the number before it could be converted.
    kestrel::ValueVector withByte{kestrel::Value(1.0), kestrel::Value(uint8_t(3))};
    EXPECT_FALSE(ccvaluevector_to_seval(withByte, &value));
    EXPECT_TRUE(value.isUndefined());
    EXPECT_NE(log.errorText.find("Could not the way to convert kestrel::Value::Type (1) type!"), std::string::npos);
    kestrel::ValueMap byteMap{{"b", kestrel::Value(uint8_t(3))}};
    EXPECT_FALSE(ccvaluemap_to_seval(byteMap, &value));
    EXPECT_TRUE(value.isUndefined());
}

TEST_F(ConversionTest, VariantFromScript) {
    kestrel::Value out;
    EXPECT_TRUE(seval_to_ccvalue(run("[1, 'a', {k: true}]"), &out));
    ASSERT_EQ(out.type(), kestrel::Value::Type::VECTOR);
    // Refers into out, so it must not be used once the next conversion overwrites out further
    // down.
    const kestrel::ValueVector& items = out.vectorRef();
    ASSERT_EQ(items.size(), 3u);
    // Numbers arrive as DOUBLE even when they are whole.
    EXPECT_EQ(items[0].type(), kestrel::Value::Type::DOUBLE);
    EXPECT_EQ(items[1].toString(), "a");
    ASSERT_EQ(items[2].type(), kestrel::Value::Type::MAP);
    EXPECT_EQ(items[2].mapRef().at("k"), kestrel::Value(true));

    // null is a valid value here and yields the empty variant.
    EXPECT_TRUE(seval_to_ccvalue(run("null"), &out));
    EXPECT_EQ(out.type(), kestrel::Value::Type::NONE);

    kestrel::ValueMap map{{"old", kestrel::Value(1.0)}};
    // For a map, null succeeds and clears the old entries, while the number in the next check is
    // refused.
    EXPECT_TRUE(seval_to_ccvaluemap(run("null"), &map));
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(seval_to_ccvaluemap(run("5"), &map));
    EXPECT_TRUE(seval_to_ccvaluemap(run("({a: 1, b: [2]})"), &map));
    EXPECT_EQ(map.size(), 2u);

    kestrel::ValueVector vector{kestrel::Value(1.0)};
    // An object is no array, so the vector is refused and emptied. None of the refusals in this
    // test logs anything, as the last line checks.
    EXPECT_FALSE(seval_to_ccvaluevector(run("({})"), &vector));
    EXPECT_TRUE(vector.empty());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(ConversionTest, VariantFromScriptRefusesValuesThatHoldThemselvesNestTooDeepOrAreTooLarge) {
    // Defines the script function nest() in the global scope; it must run before the cases that
    // call it.
    run(nestedValueScript);
    // These texts fix the limits as well: 96 levels, and 1048576 entries, which is 2^20.
    const std::string holdsItself = "Convert parameter to Value failed: it holds itself!\n";
    const std::string tooDeep = "Convert parameter to Value failed: its arrays and objects nest deeper than 96 levels!\n";
    const std::string tooLarge = "Convert parameter to Value failed: it has more than 1048576 entries!\n";
    struct Case {
        const char* script;
        std::string logged;
    };
    // The loops are found through properties, elements and even a getter that returns its owner.
    // nest(97) is one level too deep. Entries are summed over all containers: two lists of 2^19
    // make 2^20, and the outer entries push the sum over the limit. The doubling case holds few
    // objects but expands to about 2^41 numbers, and at 41 levels it stays within the depth limit,
    // so the size limit is what stops it.
    const Case cases[] = {
        {"var o = {a: 1}; o.self = o; o", holdsItself},
        {"var a = [1]; a.push(a); a", holdsItself},
        {"var o = {list: [1, {}]}; o.list[1].back = o; o", holdsItself},
        {"var a = [[{}]]; a[0][0].up = a[0]; a", holdsItself},
        {"var o = {}; Object.defineProperty(o, 'self', {get: function () { return o; }, enumerable: true}); o",
         holdsItself},
        {"nest(40000, 'o')", tooDeep},
        {"nest(40000, 'a')", tooDeep},
        {"nest(97, 'oa')", tooDeep},
        {"nest(97, 'ao')", tooDeep},
        {"new Array((1 << 20) + 1).fill(0)", tooLarge},
        {"[new Array(1 << 19).fill(0), {a: new Array(1 << 19).fill(0)}]", tooLarge},
        {"var x = [1, 2]; for (var i = 0; i < 40; i++) x = [x, x]; x", tooLarge},
        // The binding layer's own bound on one array's length comes first.
        {"var s = []; s.length = 4294967295; s", "An array of 4294967295 elements is longer than the 16777216"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const se::Value value = run(c.script);
        ASSERT_TRUE(value.isObject());
        // Cleared after the script has run, so the text searched below comes from the conversion
        // alone.
        log.clear();
        // Begins as a number, so NONE afterwards shows that a refusal clears the output and leaves
        // no half-built tree.
        kestrel::Value out(1);
        EXPECT_FALSE(seval_to_ccvalue(value, &out));
        EXPECT_EQ(out.type(), kestrel::Value::Type::NONE);
        EXPECT_NE(log.errorText.find(c.logged), std::string::npos) << log.errorText;
        log.clear();
        // The same value goes through the converter for its own container type, which must refuse
        // it with the same message and drop its old content.
        if (value.toObject()->isArray()) {
            kestrel::ValueVector vector{kestrel::Value(1)};
            EXPECT_FALSE(seval_to_ccvaluevector(value, &vector));
            EXPECT_TRUE(vector.empty());
        } else {
            kestrel::ValueMap map{{"old", kestrel::Value(1)}};
            EXPECT_FALSE(seval_to_ccvaluemap(value, &map));
            EXPECT_TRUE(map.empty());
        }
        EXPECT_NE(log.errorText.find(c.logged), std::string::npos) << log.errorText;
    }
    log.clear();
    kestrel::ValueMap map;
    // The log has to give the converter that was called as the function, with another log entry
    // right behind it. The loop sits one level down: o.a.b is o again.
    EXPECT_FALSE(seval_to_ccvaluemap(run("var o = {a: {}}; o.a.b = o; o"), &map));
    EXPECT_NE(log.errorText.find("Function: seval_to_ccvaluemap\nE/jswrapper"), std::string::npos) << log.errorText;
}

TEST_F(ConversionTest, VariantFromScriptTakesTheDeepestNestingSharedPartsAndTheLargestSize) {
    run(nestedValueScript);
    kestrel::Value out;
    // Mixed and uniform nestings, so arrays and objects are shown to count toward the same depth
    // limit.
    for (const char* kinds : {"oa", "ao", "o", "a"}) {
        SCOPED_TRACE(kinds);
        ASSERT_TRUE(seval_to_ccvalue(run("nest(96, '" + std::string(kinds) + "')"), &out));
        // Together with the next check this pins the depth: within the maximum but not within one
        // less means exactly at the maximum.
        EXPECT_TRUE(kestrel::nestsWithin(out, kestrel::maxValueNesting));
        EXPECT_FALSE(kestrel::nestsWithin(out, kestrel::maxValueNesting - 1));
        se::Value back;
        // The way back to script must manage the same depth, and the script compares the result
        // with a freshly built value.
        ASSERT_TRUE(ccvalue_to_seval(out, &back));
        global()->setProperty("back", back);
        EXPECT_TRUE(run("same(back, nest(96, '" + std::string(kinds) + "'))").toBoolean());
    }

    // x is used four times but does not contain itself. Repeated use is not a loop, so it is
    // accepted and each place gets an equal value.
    ASSERT_TRUE(seval_to_ccvalue(run("var x = {k: [1, 'two']}; ({a: x, b: x, c: [x, x]})"), &out));
    const kestrel::ValueMap& map = out.mapRef();
    EXPECT_EQ(map.at("a"), map.at("b"));
    EXPECT_EQ(map.at("c"), kestrel::Value(kestrel::ValueVector{map.at("a"), map.at("a")}));
    EXPECT_EQ(map.at("a").mapRef().at("k").vectorRef().at(1).toString(), "two");

    kestrel::ValueVector vector;
    // Exactly 2^20 entries are still accepted; the test above refuses an array with one more.
    ASSERT_TRUE(seval_to_ccvaluevector(run("new Array(1 << 20).fill(0)"), &vector));
    EXPECT_EQ(vector.size(), size_t(1) << 20);
    // The log is not cleared anywhere in this test, so this covers all the conversions above.
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

} // namespace
} // namespace kestrel::test
