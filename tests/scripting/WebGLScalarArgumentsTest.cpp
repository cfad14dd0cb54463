// The scalar argument kinds of the "__gl" functions read straight from the
// script values: for every value whose conversion differs (NaN, -0, values
// past 2^31 and 2^32, negative numbers, booleans, strings, objects, symbols,
// BigInts) they give what the kit's se::Value converters give, and the enum
// kind refuses the same values before any conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Conversions.h"
#include "scripting/manual/WebGLBindingsArguments.h"

namespace kestrel::test {
namespace {

using webglbindings::ArgumentsResult;
using webglbindings::WebGLArgument;
using webglbindings::WebGLArguments;
using webglbindings::WebGLScriptArguments;

// What one call of the probe function converted, both ways.
struct Probe {
    const char* kinds = "";
    ArgumentsResult fromScript = ArgumentsResult::Failed;
    ArgumentsResult fromList = ArgumentsResult::Failed;
    WebGLArguments scriptOut;
    WebGLArguments listOut;
    se::ValueList values;
};

Probe& probe() {
    static Probe state;
    return state;
}

// Converts its arguments by the probe's kinds from the script values and from
// their se::Value list, as the two entry paths do.
void probeCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
    Probe& state = probe();
    const size_t count = std::strlen(state.kinds);
    state.fromScript = webglbindings::convertWebGLArguments(state.kinds, count, WebGLScriptArguments{info},
                                                            state.scriptOut);
    state.values.clear();
    se::internal::fromV8Args(info, &state.values);
    state.fromList = webglbindings::convertWebGLArguments(state.kinds, count, state.values, state.listOut);
}

// The kit's converter for the kind, on a se::Value: the reference.
bool referenceConversion(char kind, const se::Value& value, WebGLArgument* out) {
    switch (kind) {
    case 'u':
    case 'c':
        return seval_to_uint32(value, &out->u);
    case 'i':
        return seval_to_int32(value, &out->i);
    case 'f':
        return seval_to_float(value, &out->f);
    case 'b': {
        uint16_t flag = 0;
        const bool ok = seval_to_uint16(value, &flag);
        out->flag = static_cast<GLboolean>(flag);
        return ok;
    }
    case 'e':
        if (value.isNumber()) return seval_to_int32(value, &out->i);
        out->i = 0;
        return true;
    default:
        ADD_FAILURE() << "not a scalar kind: " << kind;
        return false;
    }
}

void expectSameField(char kind, const WebGLArgument& actual, const WebGLArgument& expected) {
    switch (kind) {
    case 'u':
    case 'c':
        EXPECT_EQ(actual.u, expected.u);
        break;
    case 'i':
    case 'e':
        EXPECT_EQ(actual.i, expected.i);
        break;
    case 'f':
        // Bit for bit, so -0 and 0 differ.
        EXPECT_EQ(std::memcmp(&actual.f, &expected.f, sizeof(float)), 0) << actual.f << " vs " << expected.f;
        break;
    case 'b':
        EXPECT_EQ(actual.flag, expected.flag);
        break;
    }
}

class WebGLScalarArgumentsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        v8::Isolate* isolate = engine->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = isolate->GetCurrentContext();
        v8::Local<v8::Function> function =
            v8::FunctionTemplate::New(isolate, &probeCall)->GetFunction(context).ToLocalChecked();
        global()->getV8Object()->Set(context, v8::String::NewFromUtf8Literal(isolate, "probe"), function).Check();
    }
    void TearDown() override {
        probe().values.clear();
        EngineTest::TearDown();
    }

    // Runs probe(arguments) with the kinds; both ways must agree on the result.
    ArgumentsResult convert(const char* kinds, const std::string& arguments) {
        probe().kinds = kinds;
        eval("probe(" + arguments + ")");
        EXPECT_EQ(probe().fromScript, probe().fromList) << kinds << " (" << arguments << ")";
        return probe().fromScript;
    }
};

const char* const kValues[] = {
    "0", "-0", "NaN", "1.9", "-1.9", "-1", "255", "256", "257", "65535", "65536", "65537",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "4294967297",
    "-4294967297", "1e20", "-1e20", "3.5e38", "1e39", "Infinity", "-Infinity", "5e-324",
    "true", "false", "'5'", "''", "'abc'", "({})", "[]", "[7]", "new Number(3)", "new Boolean(true)",
    "function () {}", "null", "undefined", "Symbol()", "10n",
};

TEST_F(WebGLScalarArgumentsTest, EveryScalarKindConvertsAsTheKitConvertersDo) {
    for (const char kind : std::string("uifbec")) {
        const char kinds[] = {kind, '\0'};
        for (const char* value : kValues) {
            SCOPED_TRACE(std::string(kinds) + " <- " + value);
            const ArgumentsResult result = convert(kinds, value);
            ASSERT_EQ(probe().values.size(), 1u);
            if (kind == 'c' && probe().values[0].isNullOrUndefined()) {
                EXPECT_EQ(result, ArgumentsResult::EnumRefused);
                continue;
            }
            WebGLArgument expected;
            const bool ok = referenceConversion(kind, probe().values[0], &expected);
            EXPECT_EQ(result, ok ? ArgumentsResult::Converted : ArgumentsResult::Failed);
            ASSERT_EQ(probe().scriptOut.size(), 1u);
            ASSERT_EQ(probe().listOut.size(), 1u);
            expectSameField(kind, probe().scriptOut[0], expected);
            expectSameField(kind, probe().listOut[0], expected);
        }
    }
}

// The values themselves, so that a fault shared by both ways shows too.
TEST_F(WebGLScalarArgumentsTest, ConvertedValuesFollowJavaScriptsRules) {
    EXPECT_EQ(convert("uuuuu", "-1, 4294967297, 2147483648, 1.9, true"), ArgumentsResult::Converted);
    EXPECT_EQ(probe().scriptOut[0].u, 4294967295u);
    EXPECT_EQ(probe().scriptOut[1].u, 1u);
    EXPECT_EQ(probe().scriptOut[2].u, 2147483648u);
    EXPECT_EQ(probe().scriptOut[3].u, 1u);
    EXPECT_EQ(probe().scriptOut[4].u, 1u);

    EXPECT_EQ(convert("iiiii", "2147483648, -2147483649, -1.9, 1e20, false"), ArgumentsResult::Converted);
    EXPECT_EQ(probe().scriptOut[0].i, INT32_MIN);
    EXPECT_EQ(probe().scriptOut[1].i, INT32_MAX);
    EXPECT_EQ(probe().scriptOut[2].i, -1);
    EXPECT_EQ(probe().scriptOut[3].i, 1661992960);  // 1e20 modulo 2^32
    EXPECT_EQ(probe().scriptOut[4].i, 0);

    EXPECT_EQ(convert("ffff", "-0, 0.1, 1e39, -Infinity"), ArgumentsResult::Converted);
    EXPECT_TRUE(std::signbit(probe().scriptOut[0].f));
    EXPECT_EQ(probe().scriptOut[1].f, 0.1f);
    EXPECT_TRUE(std::isinf(probe().scriptOut[2].f));
    EXPECT_TRUE(std::isinf(probe().scriptOut[3].f) && probe().scriptOut[3].f < 0);

    EXPECT_EQ(convert("bbbb", "256, 257, -1, true"), ArgumentsResult::Converted);
    EXPECT_EQ(probe().scriptOut[0].flag, 0);
    EXPECT_EQ(probe().scriptOut[1].flag, 1);
    EXPECT_EQ(probe().scriptOut[2].flag, 255);
    EXPECT_EQ(probe().scriptOut[3].flag, 1);

    EXPECT_EQ(convert("eee", "'12', 12.7, null"), ArgumentsResult::Converted);
    EXPECT_EQ(probe().scriptOut[0].i, 0);
    EXPECT_EQ(probe().scriptOut[1].i, 12);
    EXPECT_EQ(probe().scriptOut[2].i, 0);

    // Numbers only for floats; every argument is still converted after one fails.
    EXPECT_EQ(convert("fff", "true, NaN, 2"), ArgumentsResult::Failed);
    EXPECT_EQ(probe().scriptOut[0].f, 0.0f);
    EXPECT_EQ(probe().scriptOut[2].f, 2.0f);
    EXPECT_EQ(convert("ui", "'5', 6"), ArgumentsResult::Failed);
    EXPECT_EQ(probe().scriptOut[0].u, 0u);
    EXPECT_EQ(probe().scriptOut[1].i, 6);
}

TEST_F(WebGLScalarArgumentsTest, AnEnumOfNothingIsRefusedBeforeAnyConversion) {
    // The refusal wins over a conversion failure anywhere in the list.
    for (const char* nothing : {"undefined", "null", "Symbol()", "10n"}) {
        SCOPED_TRACE(nothing);
        EXPECT_EQ(convert("ci", std::string(nothing) + ", 'x'"), ArgumentsResult::EnumRefused);
        EXPECT_EQ(convert("ic", std::string("'x', ") + nothing), ArgumentsResult::EnumRefused);
    }
    EXPECT_EQ(convert("ci", "'x', 1"), ArgumentsResult::Failed);
    EXPECT_EQ(convert("ci", "0x0BE2, 1"), ArgumentsResult::Converted);
    EXPECT_EQ(probe().scriptOut[0].u, 0x0BE2u);
}

} // namespace
} // namespace kestrel::test
