// The "__gl" context as scripts use it: drawing with single calls and with the
// command batch, the pending WebGL error, wrapper objects, shader source and
// the calling shape's messages. Needs a display (run under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "ScalarScriptValues.h"
#include "core/Ref.h"
#include "WebGLTestWindow.h"
#include "render/GLStateCache.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/manual/GlobalBindings.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/manual/WebGLBindingsArguments.h"
#include "scripting/manual/WebGLBindingsInvocation.h"
#include "tests/support/TestNeeds.h"

namespace kestrel::test {
namespace {

// GL constants the scripts below use, by their WebGL names.
const char* const kConstants = R"(
var GL = {
  TEXTURE_2D: 0x0DE1, TEXTURE_3D: 0x806F, RGBA: 0x1908, UNSIGNED_BYTE: 0x1401, FLOAT: 0x1406,
  FRAMEBUFFER: 0x8D40, COLOR_ATTACHMENT0: 0x8CE0, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4,
  VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COLOR_BUFFER_BIT: 0x4000, BLEND: 0x0BE2,
  SRC_ALPHA: 0x0302, ONE_MINUS_SRC_ALPHA: 0x0303, TEXTURE0: 0x84C0, TRIANGLE_STRIP: 5,
  TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800, NEAREST: 0x2600,
  LINK_STATUS: 0x8B82, COLOR_CLEAR_VALUE: 0x0C22, ARRAY_BUFFER_BINDING: 0x8894,
  UNPACK_FLIP_Y_WEBGL: 0x9240, CURRENT_PROGRAM: 0x8B8D, VIEWPORT: 0x0BA2,
  INVALID_ENUM: 0x0500, INVALID_VALUE: 0x0501, INVALID_OPERATION: 0x0502
};
)";

// A 16 x 16 texture-backed framebuffer, and a program that draws a textured,
// tinted quad over the left half of it with alpha blending. The texture is
// one texel of red at alpha 128.
const char* const kScene = R"(
var W = 16, H = 16;
var gl = __gl;
var target = gl.createTexture();
gl.bindTexture(GL.TEXTURE_2D, target);
gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, W, H, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);
var fbo = gl.createFramebuffer();
gl.bindFramebuffer(GL.FRAMEBUFFER, fbo);
gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 0);

var sprite = gl.createTexture();
gl.bindTexture(GL.TEXTURE_2D, sprite);
gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST);
gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST);
gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array([255, 0, 0, 128]), 0);

function shader(type, text) {
  var s = gl.createShader(type);
  gl.shaderSource(s, text);
  gl.compileShader(s);
  return s;
}
var vs = shader(GL.VERTEX_SHADER,
  "precision mediump float;\nattribute vec2 a_position;\nattribute vec2 a_uv;\nvarying vec2 v_uv;\n" +
  "void main() { v_uv = a_uv; gl_Position = vec4(a_position, 0.0, 1.0); }\n");
var fs = shader(GL.FRAGMENT_SHADER,
  "precision mediump float;\nvarying mediump vec2 v_uv;\nuniform sampler2D u_texture;\nuniform vec4 u_tint;\n" +
  "void main() { gl_FragColor = texture2D(u_texture, v_uv) * u_tint; }\n");
// A program of the two shaders, its attributes bound in the order named.
function linked(vertex, fragment, attributes) {
  var p = gl.createProgram();
  gl.attachShader(p, vertex);
  gl.attachShader(p, fragment);
  attributes.forEach(function (name, index) { gl.bindAttribLocation(p, index, name); });
  gl.linkProgram(p);
  return p;
}
var program = linked(vs, fs, ["a_position", "a_uv"]);
var textureLocation = gl.getUniformLocation(program, "u_texture");
var tintLocation = gl.getUniformLocation(program, "u_tint");

var quad = gl.createBuffer();
gl.bindBuffer(GL.ARRAY_BUFFER, quad);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([
  -1, -1, 0, 0,   0, -1, 1, 0,   -1, 1, 0, 1,   0, 1, 1, 1]), GL.STATIC_DRAW);

// Undoes what a frame sets, so that each way of drawing starts from scratch.
function resetState() {
  gl.disable(GL.BLEND);
  gl.useProgram(null);
  gl.bindBuffer(GL.ARRAY_BUFFER, null);
  gl.bindTexture(GL.TEXTURE_2D, null);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(GL.COLOR_BUFFER_BIT);
}

function drawWithCalls() {
  gl.bindFramebuffer(GL.FRAMEBUFFER, fbo);
  gl.viewport(0, 0, W, H);
  gl.clearColor(0, 0, 1, 1);
  gl.clear(GL.COLOR_BUFFER_BIT);
  gl.useProgram(program);
  gl.enable(GL.BLEND);
  gl.blendFunc(GL.SRC_ALPHA, GL.ONE_MINUS_SRC_ALPHA);
  gl.activeTexture(GL.TEXTURE0);
  gl.bindTexture(GL.TEXTURE_2D, sprite);
  gl.uniform1i(textureLocation, 0);
  gl.uniform4f(tintLocation, 1, 1, 1, 1);
  gl.bindBuffer(GL.ARRAY_BUFFER, quad);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 16, 0);
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 16, 8);
  gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
}

function drawWithBatch() {
  var commands = [
    4, GL.FRAMEBUFFER, fbo._id,
    97, 0, 0, W, H,
    15, 0, 0, 1, 1,
    14, GL.COLOR_BUFFER_BIT,
    86, program._id,
    40, GL.BLEND,
    10, GL.SRC_ALPHA, GL.ONE_MINUS_SRC_ALPHA,
    0, GL.TEXTURE0,
    6, GL.TEXTURE_2D, sprite._id,
    69, textureLocation, 0,
    79, tintLocation, 1, 1, 1, 1,
    3, GL.ARRAY_BUFFER, quad._id,
    41, 0,
    96, 0, 2, GL.FLOAT, 0, 16, 0,
    41, 1,
    96, 1, 2, GL.FLOAT, 0, 16, 8,
    38, GL.TRIANGLE_STRIP, 0, 4];
  gl._flushCommands(commands.length, new Float32Array(commands), 0);
}

function readAll() {
  var pixels = new Uint8Array(W * H * 4);
  gl.readPixels(0, 0, W, H, GL.RGBA, GL.UNSIGNED_BYTE, pixels);
  return pixels;
}
)";

// The object kind converted from one script value both ways: straight from
// the script value, as a fast row's general path does, and from its se::Value,
// as every other row does.
struct ObjectProbe {
    webglbindings::ArgumentsResult fromScript = webglbindings::ArgumentsResult::Failed;
    webglbindings::ArgumentsResult fromList = webglbindings::ArgumentsResult::Failed;
    renderer::WebGLObject* scriptObject = nullptr;
    renderer::WebGLObject* listObject = nullptr;
};

ObjectProbe& objectProbe() {
    static ObjectProbe probe;
    return probe;
}

void probeObject(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ObjectProbe& probe = objectProbe();
    webglbindings::WebGLArguments fromScript;
    probe.fromScript = webglbindings::convertWebGLArguments("o", 1, webglbindings::WebGLScriptArguments{info},
                                                            fromScript);
    se::ValueList values;
    se::internal::fromV8Args(info, &values);
    webglbindings::WebGLArguments fromList;
    probe.fromList = webglbindings::convertWebGLArguments("o", 1, values, fromList);
    probe.scriptObject = fromScript[0].object;
    probe.listObject = fromList[0].object;
}

class WebGLBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& error = webglTestWindowError();
        TEST_NEEDS(error.empty(), "a GL context: " + error);
        glCacheInvalidate();
        engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback([](se::Object* global) {
            se::RootedHandle context(se::Object::createPlainObject());
            global->setProperty("__gl", se::Value(context, true));
            return registerWebGLContext(global, context.get());
        });
        ASSERT_TRUE(engine->start());
        eval(kConstants);
    }
    void TearDown() override {
        if (engine) engine->cleanup();
    }

    se::Value eval(const std::string& text) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(text.c_str(), -1, &result)) << text;
        return result;
    }
    double number(const std::string& text) { return eval(text).toNumber(); }
    bool boolean(const std::string& text) { return eval(text).toBoolean(); }
    std::string string(const std::string& text) { return eval(text).toString(); }

    CapturedScriptLog log;
    se::ScriptEngine* engine = nullptr;
};

TEST_F(WebGLBindingsTest, SingleCallsAndBatchDrawTheSameBlendedSprite) {
    eval(kScene);
    ASSERT_TRUE(boolean("gl.getProgramParameter(program, GL.LINK_STATUS)")) << string("gl.getProgramInfoLog(program)");
    eval("resetState(); drawWithCalls(); var single = readAll();");
    eval("resetState(); var cleared = readAll(); drawWithBatch(); var batched = readAll();");
    EXPECT_EQ(number("gl.getError()"), 0);

    // The reset really cleared the target between the two ways.
    EXPECT_EQ(string("Array.prototype.join.call(cleared.subarray(0, 4))"), "0,0,0,0");
    EXPECT_TRUE(boolean("single.every(function (v, i) { return v === batched[i]; })"));

    // Left half: red at alpha 128 over opaque blue; right half: the clear colour.
    const std::string left = "Array.prototype.slice.call(single, (8 * 16 + 2) * 4, (8 * 16 + 2) * 4 + 4)";
    EXPECT_NEAR(number(left + "[0]"), 128, 2);
    EXPECT_NEAR(number(left + "[1]"), 0, 1);
    EXPECT_NEAR(number(left + "[2]"), 127, 2);
    EXPECT_EQ(string("Array.prototype.join.call(single.subarray((8 * 16 + 13) * 4, (8 * 16 + 14) * 4))"),
              "0,0,255,255");
}

TEST_F(WebGLBindingsTest, GetErrorReportsThePendingWebGLErrorBeforeGLsOwn) {
    eval("var gl = __gl; gl.lineWidth(-1);");  // GL's own error: GL_INVALID_VALUE
    eval("gl.bindTexture(GL.TEXTURE_3D, null);");
    EXPECT_EQ(number("gl.getError()"), 0x0500);
    EXPECT_EQ(number("gl.getError()"), 0x0501);
    EXPECT_EQ(number("gl.getError()"), 0);
}

TEST_F(WebGLBindingsTest, DeleteChecksTheWrapperClassAndEmptiesTheWrapper) {
    eval("var gl = __gl; var texture = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, texture);"
         "var buffer = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, buffer); var bufferId = buffer._id;");
    eval("gl.deleteBuffer(texture);");
    EXPECT_EQ(number("gl.getError()"), 0x0502);
    EXPECT_TRUE(boolean("gl.isTexture(texture)"));
    EXPECT_FALSE(boolean("gl.isBuffer(texture)"));

    EXPECT_TRUE(boolean("gl.isBuffer(buffer)"));
    eval("gl.deleteBuffer(buffer);");
    EXPECT_FALSE(boolean("gl.isBuffer(buffer)"));
    EXPECT_TRUE(boolean("buffer._id === bufferId"));

    eval("gl.deleteFramebuffer(null);");
    EXPECT_EQ(number("gl.getError()"), 0);
    EXPECT_TRUE(boolean("gl.getParameter(GL.ARRAY_BUFFER_BINDING) === null"));
}

TEST_F(WebGLBindingsTest, ShaderSourceIsStoredForDesktopGL) {
    eval("var gl = __gl; var s = gl.createShader(GL.FRAGMENT_SHADER);"
         "gl.shaderSource(s, 'precision highp float;\\nvarying lowp vec4 v_color;\\n"
         "void main() { gl_FragColor = v_color; }\\n');");
    const std::string source = string("gl.getShaderSource(s)");
    EXPECT_EQ(source.rfind("#version 120\n", 0), 0u) << source;
    EXPECT_EQ(source.find("precision"), std::string::npos) << source;
    EXPECT_NE(source.find("varying vec4 v_color;"), std::string::npos) << source;

    eval("gl.compileShader(s); var p = gl.createProgram(); gl.attachShader(p, s);");
    EXPECT_TRUE(boolean("var attached = gl.getAttachedShaders(p); attached.length === 1 && attached[0] === s"));
    EXPECT_TRUE(eval("gl.createShader(0x1234)").isNullOrUndefined());
    EXPECT_EQ(number("gl.getError()"), 0x0500);
}

TEST_F(WebGLBindingsTest, ParametersAnswerInWebGLTypes) {
    eval("var gl = __gl; gl.useProgram(null); var b = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, b);"
         "gl.clearColor(0.25, 0.5, 0.75, 1); gl.enable(GL.BLEND); gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 1);"
         "gl.viewport(1, 2, 30, 40);");
    EXPECT_TRUE(boolean("gl.getParameter(GL.ARRAY_BUFFER_BINDING) === b"));
    EXPECT_EQ(string("var c = gl.getParameter(GL.COLOR_CLEAR_VALUE); (c instanceof Float32Array) + ':' + "
                     "Array.prototype.join.call(c)"),
              "true:0.25,0.5,0.75,1");
    EXPECT_EQ(string("var v = gl.getParameter(GL.VIEWPORT); (v instanceof Int32Array) + ':' + "
                     "Array.prototype.join.call(v)"),
              "true:1,2,30,40");
    EXPECT_EQ(eval("gl.getParameter(GL.BLEND)").getKind(), se::Value::Kind::Boolean);
    EXPECT_TRUE(boolean("gl.getParameter(GL.BLEND)"));
    EXPECT_TRUE(boolean("gl.getParameter(GL.UNPACK_FLIP_Y_WEBGL)"));
    EXPECT_TRUE(boolean("gl.getParameter(GL.CURRENT_PROGRAM) === null"));
    EXPECT_TRUE(boolean("Array.isArray(gl.getSupportedExtensions())"));
}

TEST_F(WebGLBindingsTest, ExtensionsFollowTheInstalledConfiguration) {
    const std::string hasFloat = "__gl.getSupportedExtensions().indexOf('OES_texture_float') >= 0";
    EXPECT_FALSE(boolean(hasFloat));
    setWebGLConfigurationSource([] {
        renderer::WebGLConfigurationExtensions configuration;
        configuration.floatTexture = true;
        return configuration;
    });
    EXPECT_TRUE(boolean(hasFloat));
    EXPECT_FALSE(boolean("__gl.getSupportedExtensions().indexOf('OES_standard_derivatives') >= 0"));
    setWebGLConfigurationSource(nullptr);
}

// Calls refused by the calling shape: the log line each writes, and that the
// failed call changed nothing GL can see.
TEST_F(WebGLBindingsTest, RefusedCallsLogTheirReason) {
    struct Case {
        const char* script;
        const char* line;
    };
    const Case cases[] = {
        {"__gl.createBuffer(1)", "Invalid number of arguments"},
        {"__gl.clear()", "Invalid number of arguments"},
        {"__gl.uniform1fv(0, [])", "Failed to get array data"},
        {"var sparse = []; sparse.length = 4294967295; __gl.uniform4fv(0, sparse)", "Failed to get array data"},
        {"__gl.uniform1fv(0, new Float32Array(0))", "Failed to get typed array data"},
        {"__gl.bufferSubData(GL.ARRAY_BUFFER, 0, {})", "JSB_get_arraybufferview_dataptr: isn't a typed array!"},
        {"__gl.bindBuffer(GL.ARRAY_BUFFER, {})", "Error processing arguments"},
        {"__gl.getShaderParameter(null, 0x8B81)", "Error processing arguments"},
        {"__gl._flushCommands('x', new Float32Array(1), 0)", "arg0 isn't a number!"},
        {"__gl._flushCommands(1, 5, 0)", "Convert arg1 as typed array failed!"},
        {"__gl.getParameter()", "Wrong argument count passed to gl.getParameter, expected: 1, get: 0"},
        {"__gl.getTexParameter(GL.TEXTURE_2D)", "): JSB_glGetTexParameterfv: Invalid number of arguments\n"},
        {"__gl.getTexParameter({}, GL.TEXTURE_MIN_FILTER)", "): JSB_glGetTexParameterfv: Error processing arguments\n"},
        {"__gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER)", "): Invalid number of arguments\n"},
    };
    for (const Case& each : cases) {
        log.clear();
        eval(each.script);
        EXPECT_NE(log.errorText.find(each.line), std::string::npos) << each.script << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke"), std::string::npos) << each.script;
    }
    EXPECT_EQ(number("__gl.getError()"), 0);
}

// What a refused query answers: checkFramebufferStatus 0 for a wrong target,
// getUniform null whatever refused it.
TEST_F(WebGLBindingsTest, RefusedQueriesAnswerZeroOrNull) {
    eval(kScene);
    const struct {
        const char* script;
        const char* answer;
    } cases[] = {
        {"gl.checkFramebufferStatus(0x8CA9)", "0"},
        {"gl.getUniform(program, 'not a location')", "null"},
        {"gl.getUniform({}, tintLocation)", "null"},
        {"gl.getUniform(program)", "null"},
        {"gl.getUniform(null, tintLocation)", "null"},
    };
    for (const auto& each : cases) {
        log.clear();
        EXPECT_EQ(string("String(" + std::string(each.script) + ")"), each.answer) << each.script;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke"), std::string::npos) << each.script;
    }
    EXPECT_EQ(number("gl.getError()"), 0x0500);  // the wrong framebuffer target
}

// Functions of numbers and flags only read their script values in place: the
// values GL ends up with, and the whole log of each refused call.
// The whole log of a call the calling shape refused: the location, the line
// that says why, and the failed call.
std::regex refusedCallLines(const std::string& name, const std::string& line) {
    return std::regex(std::string(R"(E/jswrapper \((\d+)\): jsb: ERROR: File (\S+): Line: \1, Function: )") + name +
                      R"(\nE/jswrapper \(\1\): )" + line + R"(\nE/jswrapper \(\1\): \[ERROR\] Failed to invoke )" +
                      name + R"(, location: \2:\1\n)");
}

TEST_F(WebGLBindingsTest, ScalarFunctionsConvertAndReportAsTheGeneralPath) {
    eval("var gl = __gl; gl.viewport(4294967297, -1, 4294967306, 30);");
    EXPECT_EQ(string("Array.prototype.join.call(gl.getParameter(GL.VIEWPORT))"), "1,-1,10,30");
    const std::string depthWrites = "gl.getParameter(0x0B72)";
    eval("gl.depthMask(256)");
    EXPECT_FALSE(boolean(depthWrites));
    eval("gl.depthMask(257)");
    EXPECT_TRUE(boolean(depthWrites));
    eval("gl.depthMask(false); gl.depthMask(true)");
    EXPECT_TRUE(boolean(depthWrites));
    eval("gl.clearColor(-0, 0.5, 0.25, 1)");
    const std::string clearColor = "Array.prototype.join.call(gl.getParameter(GL.COLOR_CLEAR_VALUE))";
    EXPECT_EQ(string(clearColor), "0,0.5,0.25,1");

    struct Case {
        const char* script;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"gl.depthMask('1')", "JSB_glDepthMask", "Error processing arguments"},
        {"gl.depthMask({})", "JSB_glDepthMask", "Error processing arguments"},
        {"gl.depthMask()", "JSB_glDepthMask", "Invalid number of arguments"},
        {"gl.depthMask(false, 1)", "JSB_glDepthMask", "Invalid number of arguments"},
        {"gl.clearColor(NaN, 0, 0, 0)", "JSB_glClearColor", "Error processing arguments"},
        {"gl.clearColor(true, 0, 0, 0)", "JSB_glClearColor", "Error processing arguments"},
        {"gl.viewport(0, 0, '16', 16)", "JSB_glViewport", "Error processing arguments"},
        {"gl.enable('x')", "JSB_glEnable", "Error processing arguments"},
        {"gl.getError(0)", "JSB_glGetError", "Invalid number of arguments"},
        {"gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, 0)", "JSB_glGetTexParameterfv",
         "JSB_glGetTexParameterfv: Invalid number of arguments"},
    };
    for (const Case& each : cases) {
        log.clear();
        eval(each.script);
        const std::regex lines = refusedCallLines(each.name, each.line);
        EXPECT_TRUE(std::regex_match(log.errorText, lines)) << each.script << "\n" << log.errorText;
        EXPECT_EQ(number("gl.getError()"), 0) << each.script;
    }
    EXPECT_TRUE(boolean(depthWrites));
    EXPECT_EQ(string(clearColor), "0,0.5,0.25,1");
    EXPECT_EQ(string("Array.prototype.join.call(gl.getParameter(GL.VIEWPORT))"), "1,-1,10,30");

    // An enum of nothing: GL_INVALID_ENUM pending, the location line, no conversion line.
    for (const char* nothing : {"undefined", "null", "Symbol()"}) {
        log.clear();
        eval(std::string("gl.enable(") + nothing + ")");
        EXPECT_EQ(number("gl.getError()"), 0x0500) << nothing;
        EXPECT_NE(log.errorText.find("Function: JSB_glEnable\n"), std::string::npos) << nothing;
        EXPECT_EQ(log.errorText.find("Error processing arguments"), std::string::npos) << nothing;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke JSB_glEnable"), std::string::npos) << nothing;
    }
}

// Script that calls the functions with a fast path from optimised code and
// from code that is never optimised, so that the two can be compared.
const char* const kOptimisedCallers = R"(
gl.useProgram(program);
function readState() {
  return [gl.getError(), gl.getParameter(0x0B72),
          Array.prototype.join.call(gl.getUniform(program, tintLocation)),
          gl.getUniform(program, textureLocation), gl.getError()].join(' ');
}
function resetCalled() {
  gl.depthMask(true);
  gl.uniform4f(tintLocation, 9, 9, 9, 9);
  gl.uniform1i(textureLocation, 3);
  while (gl.getError() !== 0) {}
}
// The caller's own code stays unoptimised: only f, the function that makes
// the calls, is optimised (its source differs from the unoptimised one's, so
// that the two never share compiled code).
function optimised(body) {
  var f = new Function('v', 'w', body + ' // optimised');
  %PrepareFunctionForOptimization(f);
  f(1, 0.5); f(0, 0.5);
  %OptimizeFunctionOnNextCall(f);
  var caller = function (v, w) { resetCalled(); f(v, w); };
  %NeverOptimizeFunction(caller);
  return caller;
}
function unoptimised(body) {
  var f = new Function('v', 'w', body);
  %NeverOptimizeFunction(f);
  var caller = function (v, w) { resetCalled(); f(v, w); };
  %NeverOptimizeFunction(caller);
  return caller;
}
%NeverOptimizeFunction(readState);
%NeverOptimizeFunction(resetCalled);
)";

class WebGLFastCallTest : public WebGLBindingsTest {
protected:
    static bool isFlag(const std::string& value) { return value == "true" || value == "false"; }

    void SetUp() override {
        // Test scripts only: lets them ask for optimisation of one function.
        v8::V8::SetFlagsFromString("--allow-natives-syntax");
        WebGLBindingsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        eval(kScene);
        eval(kOptimisedCallers);
    }

    // What one call left: the log, the state it changed, and how many calls
    // went the fast path.
    struct Outcome {
        std::string log;
        std::string state;
        uint32_t fastCalls = 0;
    };
    Outcome run(const char* caller, const std::string& body, const std::string& arguments) {
        eval(std::string("var caller = ") + caller + "(" + quoted(body) + ");");
        Outcome outcome;
        log.clear();
        const uint32_t before = fastBindingInvocationCount;
        eval("caller(" + arguments + ");");
        outcome.log = log.errorText;
        outcome.fastCalls = fastBindingInvocationCount - before;
        outcome.state = string("readState()");
        return outcome;
    }
    // One call shape with its arguments, unoptimised and then optimised (each
    // followed by the query, when given, whose answer joins the state): the
    // unoptimised call takes no fast path, and both leave the same state and
    // log. Gives whether the unoptimised call reported nothing, and the fast
    // calls and log of the optimised one.
    struct Compared {
        bool quiet = false;
        uint32_t fastCalls = 0;
        std::string log;
    };
    Compared compareWays(const std::string& body, const std::string& arguments, const char* query = nullptr) {
        Outcome general = run("unoptimised", body, arguments);
        if (query) general.state += " " + string(query);
        Outcome fast = run("optimised", body, arguments);
        if (query) fast.state += " " + string(query);
        EXPECT_EQ(general.fastCalls, 0u);
        EXPECT_EQ(fast.state, general.state);
        EXPECT_EQ(fast.log, general.log);
        return {general.log.empty(), fast.fastCalls, fast.log};
    }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (const char c : text) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        return out + "'";
    }
};

// Every value through each fast function, optimised and not: the same state,
// the same pending error and the same log lines. A call the fast path takes is
// counted; one it refuses is reported by the general path as ever.
TEST_F(WebGLFastCallTest, OptimisedCallsConvertAndReportAsUnoptimisedOnes) {
    struct Body {
        const char* call;
        bool vIsANumber;  // v is a parameter of a number kind
    };
    const Body bodies[] = {
        {"gl.uniform1i(textureLocation, v)", true},
        {"gl.uniform4i(textureLocation, v, 0, 0, 0)", true},
        {"gl.uniform4f(tintLocation, v, w, 0.25, 1)", true},
        {"gl.uniform4f(tintLocation, w, 0.5, 0.25, v)", true},
        {"gl.uniform1f(tintLocation, v)", true},
        {"gl.depthMask(v)", false},
    };
    size_t taken = 0;
    size_t refused = 0;
    for (const Body& body : bodies) {
        for (const char* value : kScalarScriptValues) {
            SCOPED_TRACE(std::string(body.call) + " with v = " + value);
            const Compared call = compareWays(body.call, std::string(value) + ", 0.5");
            // A call that reports nothing is taken by the fast path, unless
            // a flag stands for a number (optimised code passes numbers only).
            EXPECT_EQ(call.fastCalls, call.quiet && !(body.vIsANumber && isFlag(value)) ? 1u : 0u) << call.log;
            (call.quiet ? taken : refused) += 1;
        }
    }
    // Both outcomes occur, so the comparison above covers both ways.
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);
}

// The state calls of a sprite's set-up with a fast path, WebGL objects among
// them: every value, optimised and not, leaves the same binding or state, the
// same pending error and the same log. A real wrapper (also a deleted one or
// one of another class), null and undefined are taken by the fast path;
// anything it cannot check without a look-up goes the general way, which
// converts and reports it as ever.
TEST_F(WebGLFastCallTest, StateCallsWithObjectsConvertAndReportAsUnoptimisedOnes) {
    eval(R"(
      var spare = gl.createBuffer();
      gl.deleteBuffer(spare);
      var made = (function () { try { return new WebGLBuffer(); } catch (e) { return null; } })();
      var objects = [quad, program, sprite, spare, Object.create(WebGLBuffer.prototype), made];
      function named(o) { var k = objects.indexOf(o); return k < 0 ? String(o) : 'objects[' + k + ']'; }
      function attribs() { return [0, 1, 2].map(function (k) { return gl.getVertexAttrib(k, 0x8622); }).join(); }
      function resetSetUp() {
        gl.useProgram(program);
        gl.bindBuffer(0x8892, quad);
        gl.activeTexture(0x84C1);
        gl.enable(0x0BE2);
        gl.enableVertexAttribArray(0); gl.enableVertexAttribArray(1); gl.disableVertexAttribArray(2);
        gl.bindTexture(0x0DE1, null);
        gl.blendFunc(1, 0);
        gl.disable(0x0B71);
        gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0);
        while (gl.getError() !== 0) {}
      }
      // Each call starts from the same set-up, after the warm-up calls too.
      var resetUniforms = resetCalled;
      resetCalled = function () { resetSetUp(); resetUniforms(); };
    )");
    struct Body {
        const char* call;
        const char* query;
        bool vIsANumber;  // v is a parameter of a number kind
    };
    const Body bodies[] = {
        {"gl.bindBuffer(0x8892, v)", "named(gl.getParameter(0x8894))", false},
        {"gl.useProgram(v)", "named(gl.getParameter(0x8B8D))", false},
        {"gl.activeTexture(v)", "gl.getParameter(0x84E0)", true},
        {"gl.disable(v)", "gl.isEnabled(0x0BE2)", true},
        {"gl.enableVertexAttribArray(v)", "attribs()", true},
        {"gl.disableVertexAttribArray(v)", "attribs()", true},
        // Calls with WebGL rules: a refused one leaves its error pending and reports.
        {"gl.bindTexture(0x0DE1, v)", "named(gl.getParameter(0x8069))", false},
        {"gl.bindTexture(v, objects[2])", "named(gl.getParameter(0x8069))", true},
        {"gl.blendFunc(v, 0x8003)", "gl.getParameter(0x80C9) + ',' + gl.getParameter(0x80C8)", true},
        {"gl.enable(v)", "gl.isEnabled(0x0B71) + ',' + gl.isEnabled(0x0BE2)", true},
        {"gl.vertexAttribPointer(0, 2, 0x1406, false, v, 0)", "gl.getVertexAttrib(0, 0x8625)", true},
    };
    std::vector<std::string> values = {"objects[0]", "objects[1]", "objects[2]", "objects[3]", "objects[4]",
                                       "objects[5]", "0x84C0", "0x0BE2", "0x0B71", "0x0DE1", "0x8001",
                                       "0x0302", "8", "3"};
    values.insert(values.end(), std::begin(kScalarScriptValues), std::end(kScalarScriptValues));
    size_t taken = 0;
    size_t refused = 0;
    for (const Body& body : bodies) {
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(body.call) + " with v = " + value);
            const Compared call = compareWays(body.call, value + ", 0.5", body.query);
            EXPECT_EQ(call.fastCalls, call.quiet && !(body.vIsANumber && isFlag(value)) ? 1u : 0u) << call.log;
            (call.quiet ? taken : refused) += 1;
        }
    }
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);

    // The wrappers themselves go the fast path and bind what they name.
    eval("resetCalled = function () { resetUniforms(); gl.bindBuffer(0x8892, null); gl.useProgram(null); }");
    const Outcome bound = run("optimised", "gl.bindBuffer(0x8892, v)", "objects[0], 0.5");
    EXPECT_EQ(bound.fastCalls, 1u);
    EXPECT_EQ(bound.log, "");
    EXPECT_EQ(string("named(gl.getParameter(0x8894))"), "objects[0]");
    const Outcome used = run("optimised", "gl.useProgram(v)", "objects[1], 0.5");
    EXPECT_EQ(used.fastCalls, 1u);
    EXPECT_EQ(string("named(gl.getParameter(0x8B8D))"), "objects[1]");
    const Outcome textured = run("optimised", "gl.bindTexture(0x0DE1, v)", "objects[2], 0.5");
    EXPECT_EQ(textured.fastCalls, 1u);
    EXPECT_EQ(string("named(gl.getParameter(0x8069))"), "objects[2]");

    // A refused call with WebGL rules goes the general way from optimised
    // code too: reported once, its error pending, the state unchanged.
    eval("resetCalled = function () { resetUniforms(); gl.blendFunc(0x0302, 0x0303); }");
    const Outcome mixed = run("optimised", "gl.blendFunc(v, 0x8003)", "0x8001, 0.5");
    EXPECT_EQ(mixed.fastCalls, 0u);
    EXPECT_NE(mixed.log.find("Function: JSB_glBlendFunc\n"), std::string::npos) << mixed.log;
    EXPECT_NE(mixed.log.find("[ERROR] Failed to invoke JSB_glBlendFunc"), std::string::npos) << mixed.log;
    EXPECT_EQ(mixed.state.substr(0, 5), "1282 ");
    EXPECT_EQ(string("gl.getParameter(0x80C9) + ',' + gl.getParameter(0x80C8)"), "770,771");
}

// Uniform matrices and vectors from optimised code: a Float32Array of up to
// 64 floats is copied out by the fast path; every other list (longer ones,
// views into a larger buffer included, other typed arrays, script arrays, a
// detached array) and every other value goes the general way. Optimised or
// not, each leaves the same uniform, the same pending error and the same log.
TEST_F(WebGLFastCallTest, FloatListsConvertAndReportAsUnoptimisedOnes) {
    eval(R"(
      var matrixShader = shader(GL.VERTEX_SHADER,
        "attribute vec2 a_position;\nuniform mat4 u_matrix;\nvarying vec2 v_uv;\n" +
        "void main() { v_uv = a_position; gl_Position = u_matrix * vec4(a_position, 0.0, 1.0); }\n");
      var matrixProgram = linked(matrixShader, fs, ["a_position"]);
      var matrixLocation = gl.getUniformLocation(matrixProgram, "u_matrix");
      function counting(n, from) { var a = new Float32Array(n); for (var i = 0; i < n; i++) a[i] = from + i; return a; }
      var m16 = counting(16, 1);
      var wide = counting(96, 100);
      var detached = counting(16, 7);
      %ArrayBufferDetach(detached.buffer);
      var uniforms = resetCalled;
      resetCalled = function () {
        uniforms();
        gl.useProgram(matrixProgram);
        gl.uniformMatrix4fv(matrixLocation, false, counting(16, 50));
        gl.useProgram(program);
        while (gl.getError() !== 0) {}
      };
      var drawing = readState;
      readState = function () {
        var tint = drawing();
        gl.useProgram(matrixProgram);
        var matrix = Array.prototype.join.call(gl.getUniform(matrixProgram, matrixLocation));
        gl.useProgram(program);
        return tint + ' | ' + matrix + ' ' + gl.getError();
      };
      %NeverOptimizeFunction(resetCalled);
      %NeverOptimizeFunction(readState);
    )");
    ASSERT_TRUE(boolean("gl.getProgramParameter(matrixProgram, GL.LINK_STATUS)"));
    struct Value {
        const char* script;
        bool copiedByTheFastPath;
    };
    const Value lists[] = {
        {"m16", true},
        {"counting(4, 9)", true},
        {"counting(32, 2)", true},  // two matrices for one: GL's own error, the same both ways
        {"counting(64, 3)", true},
        {"new Float32Array(15)", true},  // refused by the WebGL rules: the general path reports
        {"counting(80, 4)", false},
        {"wide.subarray(16, 32)", true},
        {"wide", false},
        {"new Float32Array(0)", false},
        {"detached", false},
        {"[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]", false},
        {"new Int32Array(16).fill(1065353216)", false},
        {"new Float64Array(16)", false},
        {"new Uint8Array(64)", false},
        {"new ArrayBuffer(64)", false},
        {"new DataView(new ArrayBuffer(64))", false},
        {"null", false},
        {"undefined", false},
        {"7", false},
        {"'abc'", false},
        {"({length: 16})", false},
    };
    const char* const bodies[] = {
        "gl.useProgram(matrixProgram); gl.uniformMatrix4fv(matrixLocation, false, v)",
        "gl.useProgram(matrixProgram); gl.uniformMatrix2fv(matrixLocation, false, v)",
        "gl.uniform4fv(tintLocation, v)",
        "gl.uniform1fv(tintLocation, v)",
    };
    size_t taken = 0;
    size_t refused = 0;
    for (const char* body : bodies) {
        for (const Value& value : lists) {
            SCOPED_TRACE(std::string(body) + " with v = " + value.script);
            const Compared call = compareWays(body, std::string(value.script) + ", 0");
            // useProgram is a fast call of its own in the matrix bodies.
            const uint32_t ownCalls = std::string(body).find("useProgram") == std::string::npos ? 0 : 1;
            EXPECT_EQ(call.fastCalls - ownCalls, value.copiedByTheFastPath && call.quiet ? 1u : 0u) << call.log;
            (call.quiet ? taken : refused) += 1;
        }
    }
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);

    // The transpose flag takes every scalar as the general path does.
    for (const char* value : kScalarScriptValues) {
        SCOPED_TRACE(std::string("transpose = ") + value);
        const char* body = "gl.useProgram(matrixProgram); gl.uniformMatrix4fv(matrixLocation, v, m16)";
        compareWays(body, std::string(value) + ", 0");
    }

    // A matrix set from optimised code is the one GL holds.
    const Outcome set = run("optimised", "gl.useProgram(matrixProgram); gl.uniformMatrix4fv(matrixLocation, false, v)",
                            "m16, 0");
    EXPECT_EQ(set.log, "");
    EXPECT_EQ(set.fastCalls, 2u);
    EXPECT_NE(set.state.find("| 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 0"), std::string::npos) << set.state;
}

// Calls in optimised code that the fast path never sees or refuses: a wrong
// count, a string, NaN for a float. Each is reported with its usual lines and
// changes nothing; the same function then still takes the fast path.
TEST_F(WebGLFastCallTest, RefusedCallsInOptimisedCodeStillReport) {
    struct Case {
        const char* body;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"gl.uniform4f(tintLocation, v, w, 1)", "JSB_glUniform4f", "Invalid number of arguments"},
        {"gl.uniform4f(tintLocation, v, w, 1, 1, 1)", "JSB_glUniform4f", "Invalid number of arguments"},
        {"gl.uniform4f(tintLocation, v, w, 1, 1, 1, 1)", "JSB_glUniform4f", "Invalid number of arguments"},
        {"gl.uniform4f(tintLocation, v, w, 1, 1, undefined)", "JSB_glUniform4f", "Invalid number of arguments"},
        {"gl.uniform4f(tintLocation, v ? NaN : 0, w, 1, 1)", "JSB_glUniform4f", "Error processing arguments"},
        {"gl.uniform4f(tintLocation, v ? '1' : 0, w, 1, 1)", "JSB_glUniform4f", "Error processing arguments"},
        {"gl.uniform1i(textureLocation, v ? {} : 0)", "JSB_glUniform1i", "Error processing arguments"},
        {"gl.depthMask(v ? 'x' : false)", "JSB_glDepthMask", "Error processing arguments"},
        {"gl.depthMask()", "JSB_glDepthMask", "Invalid number of arguments"},
        {"gl.depthMask(v, w)", "JSB_glDepthMask", "Invalid number of arguments"},
        {"gl.depthMask(v, w, 1)", "JSB_glDepthMask", "Invalid number of arguments"},
    };
    const std::string unchanged = "0 true 9,9,9,9 3 0";
    ASSERT_EQ(run("unoptimised", "", "").state, unchanged);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.body);
        const Outcome outcome = run("optimised", each.body, "1, 0.5");
        const std::regex lines = refusedCallLines(each.name, each.line);
        EXPECT_TRUE(std::regex_match(outcome.log, lines)) << outcome.log;
        EXPECT_EQ(outcome.fastCalls, 0u);
        EXPECT_EQ(outcome.state, unchanged);
    }
    // The values that convert, in the same optimised code, go the fast path.
    const Outcome taken = run("optimised", "gl.uniform4f(tintLocation, v ? 2 : 0, w, 1, 1)", "1, 0.5");
    EXPECT_EQ(taken.log, "");
    EXPECT_EQ(taken.fastCalls, 1u);
    EXPECT_EQ(taken.state, "0 true 2,0.5,1,1 3 0");
}

// The functions with a fast path are no constructors, as WebGL's methods in
// a browser: `new` throws V8's own TypeError, from plain and from optimised
// code, before any call is made. The other functions are as they were.
TEST_F(WebGLFastCallTest, FastFunctionsAreNoConstructors) {
    const std::set<std::string> fastFunctions = {"depthMask", "uniform1f", "uniform2f", "uniform3f", "uniform4f",
                                                 "uniform1i", "uniform2i", "uniform3i", "uniform4i",
                                                 "activeTexture", "bindBuffer", "disable", "disableVertexAttribArray",
                                                 "enableVertexAttribArray", "useProgram", "bindTexture", "blendFunc",
                                                 "enable", "vertexAttribPointer", "uniform1fv", "uniform2fv",
                                                 "uniform3fv", "uniform4fv", "uniformMatrix2fv", "uniformMatrix3fv",
                                                 "uniformMatrix4fv"};
    // V8's message for any function that is no constructor, in the same words.
    EXPECT_EQ(string("(function () { try { new Math.max(); } catch (e) { return e.message; } })()"),
              "Math.max is not a constructor");
    const std::string unchanged = run("unoptimised", "", "").state;
    std::set<std::string> refused;
    // Every function of gl, its own and its prototypes'.
    const std::string names = string(R"(
      (function () {
        var names = [];
        for (var o = gl; o !== Object.prototype; o = Object.getPrototypeOf(o))
          names = names.concat(Object.getOwnPropertyNames(o));
        return names.filter(function (k) { return typeof gl[k] === 'function'; }).join(',');
      })())");
    ASSERT_GT(std::count(names.begin(), names.end(), ','), 100) << names;
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        const std::string construct = "new gl." + name + "(tintLocation, 0, 0, 0, 0)";
        const std::string thrown = string("(function () { try { " + construct +
                                          "; return ''; } catch (e) { return e.constructor.name + ': ' + e.message; } })()");
        if (thrown != "TypeError: gl." + name + " is not a constructor") continue;
        refused.insert(name);
        SCOPED_TRACE(name);
        EXPECT_FALSE(boolean("'prototype' in gl." + name));
        // The same from optimised code; the binding calls made are only the
        // caller's own, as those of a caller with nothing in it.
        eval("var thrown = ''");
        uint32_t before = bindingInvocationCount;
        const Outcome optimised =
            run("optimised", "try { " + construct + "; } catch (e) { thrown = e.constructor.name + ': ' + e.message; }",
                "1, 0.5");
        const uint32_t calls = bindingInvocationCount - before;
        EXPECT_EQ(string("thrown"), thrown);
        EXPECT_EQ(optimised.log, "");
        EXPECT_EQ(optimised.state, unchanged);
        before = bindingInvocationCount;
        run("optimised", "", "1, 0.5");
        EXPECT_EQ(calls, bindingInvocationCount - before);
    }
    EXPECT_EQ(refused, fastFunctions);
}

TEST_F(WebGLBindingsTest, BatchStopsAtAnUnknownOpcodeAfterRunningTheCommandsBeforeIt) {
    eval("var gl = __gl; gl.clearColor(0, 0, 0, 0);"
         "gl._flushCommands(7, new Float32Array([15, 1, 0, 0, 1, 2, 15]), 0);");
    EXPECT_EQ(number("gl.getError()"), 0x0500);
    EXPECT_EQ(string("Array.prototype.join.call(gl.getParameter(GL.COLOR_CLEAR_VALUE))"), "1,0,0,1");

    // A count beyond the array runs nothing.
    eval("gl._flushCommands(10, new Float32Array([15, 0, 1, 0, 1]), 0);");
    EXPECT_NE(number("gl.getError()"), 0);
    EXPECT_EQ(string("Array.prototype.join.call(gl.getParameter(GL.COLOR_CLEAR_VALUE))"), "1,0,0,1");
}

// Calls that break a WebGL rule: GL is not called and the error is pending.
TEST_F(WebGLBindingsTest, BrokenRulesLeaveTheirErrorPending) {
    struct Case {
        const char* script;
        double error;
    };
    const Case cases[] = {
        {"gl.bindTexture(GL.TEXTURE_3D, null)", 0x0500},
        {"gl.enable(undefined)", 0x0500},
        {"gl.enable(GL.TEXTURE_2D)", 0x0500},
        {"gl.createShader(0x1234)", 0x0500},
        {"gl.deleteTexture(gl.createBuffer())", 0x0502},
        {"gl.readPixels(0, 0, 16, 16, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(4))", 0x0502},
        {"gl.bindTexture(GL.TEXTURE_2D, gl.createTexture());"
         "gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(8), 0)",
         0x0502},
        {"gl.uniformMatrix2fv(0, true, [1, 0, 0, 1])", 0x0501},
        {"gl.depthRange(1, 0)", 0x0502},
    };
    eval("var gl = __gl;");
    for (const Case& each : cases) {
        log.clear();
        eval(each.script);
        EXPECT_EQ(number("gl.getError()"), each.error) << each.script;
        EXPECT_EQ(log.errorText.find("Error processing arguments"), std::string::npos) << each.script;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke"), std::string::npos) << each.script;
    }
}

// Every value a WebGL object argument may get converts the same straight from
// the script value as through its se::Value: the same result and the same
// wrapper for wrappers of every class, a deleted one, objects of the wrapper
// classes that no wrapper stands behind, other objects and every scalar.
TEST_F(WebGLBindingsTest, ObjectArgumentsReadInPlaceConvertAsTheirSeValues) {
    eval(kScene);
    {
        v8::Isolate* isolate = engine->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = isolate->GetCurrentContext();
        v8::Local<v8::Function> function =
            v8::FunctionTemplate::New(isolate, &probeObject)->GetFunction(context).ToLocalChecked();
        engine->getGlobalObject()
            ->getV8Object()
            ->Set(context, v8::String::NewFromUtf8Literal(isolate, "probe"), function)
            .Check();
    }
    eval("var spare = gl.createBuffer(); gl.deleteBuffer(spare);"
         "var made = (function () { try { return new WebGLBuffer(); } catch (e) { return null; } })();");
    std::vector<std::string> values = {"quad", "program", "sprite", "fbo", "vs", "spare", "made",
                                       "Object.create(WebGLBuffer.prototype)", "gl", "new Float32Array(4)"};
    values.insert(values.end(), std::begin(kScalarScriptValues), std::end(kScalarScriptValues));
    size_t wrappers = 0;
    size_t refused = 0;
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        eval("probe(" + value + ")");
        const ObjectProbe& probe = objectProbe();
        EXPECT_EQ(probe.fromScript, probe.fromList);
        EXPECT_EQ(probe.scriptObject, probe.listObject);
        wrappers += probe.scriptObject != nullptr;
        refused += probe.fromScript != webglbindings::ArgumentsResult::Converted;
    }
    EXPECT_GE(wrappers, 6u);
    EXPECT_GT(refused, 0u);
}

// The program in use is not made current again while GL would take it again
// without an error; a use GL refuses still reaches GL and reports its error:
// after a failed link of the program in use, and after its deletion.
TEST_F(WebGLBindingsTest, UsingTheProgramInUseAgainReportsWhatGLWould) {
    eval(kScene);
    eval("gl.useProgram(program); gl.useProgram(program);");
    EXPECT_EQ(number("gl.getError()"), 0);
    EXPECT_TRUE(boolean("gl.getParameter(GL.CURRENT_PROGRAM) === program"));

    eval("var broken = shader(GL.FRAGMENT_SHADER, 'void main() { oops }');"
         "gl.detachShader(program, fs); gl.attachShader(program, broken); gl.linkProgram(program);");
    EXPECT_FALSE(boolean("gl.getProgramParameter(program, GL.LINK_STATUS)"));
    EXPECT_EQ(number("gl.getError()"), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        eval("gl.useProgram(program);");
        EXPECT_EQ(number("gl.getError()"), 0x0502) << "attempt " << attempt;
    }
    // Linked again, it is taken as before.
    eval("gl.detachShader(program, broken); gl.attachShader(program, fs); gl.linkProgram(program);"
         "gl.useProgram(program); gl.useProgram(program);");
    EXPECT_EQ(number("gl.getError()"), 0);

    // Deleted while in use, it stays current (under a name the bindings no
    // longer know) until another one is used; its wrapper then stands for no
    // program.
    eval("var other = linked(vs, fs, ['a_position', 'a_uv']); gl.useProgram(other); gl.deleteProgram(other);");
    EXPECT_TRUE(boolean("gl.getParameter(GL.CURRENT_PROGRAM) === undefined"));
    eval("gl.useProgram(other);");
    EXPECT_EQ(number("gl.getError()"), 0);
    EXPECT_TRUE(boolean("gl.getParameter(GL.CURRENT_PROGRAM) === null"));
}

// "__gl" keeps its functions as its own properties, and has fast properties
// once code that looks them up runs hot: optimised code then takes each
// function as a constant instead of looking it up on every call.
TEST_F(WebGLFastCallTest, TheContextKeepsItsOwnFunctionsAndFastProperties) {
    EXPECT_EQ(number("Object.getOwnPropertyNames(gl).length"), double(webglbindings::kWebGLFunctionCount));
    EXPECT_TRUE(boolean("gl.hasOwnProperty('useProgram') && Object.getPrototypeOf(gl) === Object.prototype"));
    eval("function look(context) { return context.useProgram; }"
         "for (var i = 0; i < 100; i++) look(gl);");
    EXPECT_TRUE(boolean("%HasFastProperties(gl)"));
    EXPECT_TRUE(boolean("look(gl) === gl.useProgram && Object.keys(gl).length === " +
                        std::to_string(webglbindings::kWebGLFunctionCount)));
}

// A texture uploaded with flip-Y and premultiplied alpha reads back flipped
// and premultiplied, and the script's own array is left as it was.
TEST_F(WebGLBindingsTest, UnpackFlagsFlipAndPremultiplyACopy) {
    eval("var gl = __gl; var t = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t);"
         "gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 1); gl.pixelStorei(0x9241, 1);"
         "var source = new Uint8Array([255, 0, 0, 255,   0, 255, 0, 128]);"
         "gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, source, 0);"
         "gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 0); gl.pixelStorei(0x9241, 0);"
         "var f = gl.createFramebuffer(); gl.bindFramebuffer(GL.FRAMEBUFFER, f);"
         "gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, t, 0);"
         "var read = new Uint8Array(8); gl.readPixels(0, 0, 1, 2, GL.RGBA, GL.UNSIGNED_BYTE, read);"
         "gl.bindFramebuffer(GL.FRAMEBUFFER, null);");
    EXPECT_EQ(number("gl.getError()"), 0);
    EXPECT_EQ(string("Array.prototype.join.call(read)"), "0,128,0,128,255,0,0,255");
    EXPECT_EQ(string("Array.prototype.join.call(source)"), "255,0,0,255,0,255,0,128");
}

TEST_F(WebGLBindingsTest, WrappersAreWebGLObjectsWithTheirGLName) {
    eval("var gl = __gl; var t = gl.createTexture(); var s = gl.createShader(GL.VERTEX_SHADER);");
    EXPECT_TRUE(boolean("t instanceof WebGLTexture && t instanceof WebGLObject && !(t instanceof WebGLBuffer)"));
    EXPECT_TRUE(boolean("s instanceof WebGLShader && s instanceof WebGLObject"));
    EXPECT_TRUE(boolean("typeof t._id === 'number' && t._id > 0"));
    log.clear();
    eval("gl.createTexture(1);");
    EXPECT_NE(log.errorText.find("Invalid number of arguments"), std::string::npos);
}

// A wrapper whose script object is collected deletes its GL object when the
// release pool drains at the end of the frame, not before.
TEST_F(WebGLBindingsTest, ACollectedWrapperDeletesItsGLObjectAtTheEndOfTheFrame) {
    const GLuint name = static_cast<GLuint>(number("(function () { var t = __gl.createTexture();"
                                                   "  __gl.bindTexture(GL.TEXTURE_2D, t);"
                                                   "  __gl.bindTexture(GL.TEXTURE_2D, null); return t._id; })()"));
    ASSERT_EQ(glIsTexture(name), GL_TRUE);
    engine->collectGarbage();
    engine->collectGarbage();
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    ReleasePoolStack::getInstance()->currentPool()->drain();
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

// Shaders made by createShader stay alive unreferenced until deleteShader.
TEST_F(WebGLBindingsTest, ShaderObjectsLiveUntilDeleteShader) {
    eval("var gl = __gl; var p = gl.createProgram(); var ids = (function () {"
         "  var v = gl.createShader(GL.VERTEX_SHADER), f = gl.createShader(GL.FRAGMENT_SHADER);"
         "  gl.attachShader(p, v); gl.attachShader(p, f); return [v._id, f._id]; })();");
    engine->collectGarbage();
    engine->collectGarbage();
    ReleasePoolStack::getInstance()->currentPool()->drain();
    EXPECT_TRUE(boolean("var a = gl.getAttachedShaders(p); a.length === 2 && a[0]._id === ids[0] && "
                        "a[1]._id === ids[1] && a[0] instanceof WebGLShader"));
    // Deleted while attached: GL still lists it, but its script object is let go.
    eval("gl.deleteShader(a[0]);");
    EXPECT_EQ(number("gl.getError()"), 0);
    EXPECT_TRUE(boolean("var b = gl.getAttachedShaders(p); b.length === 2 && b[0] === a[1] && b[1] === undefined"));
}

TEST_F(WebGLBindingsTest, ActiveUniformInfoIsAWebGLActiveInfo) {
    eval(kScene);
    EXPECT_TRUE(boolean("var info = gl.getActiveUniform(program, 0); info instanceof WebGLActiveInfo && "
                        "(info.name === 'u_texture' || info.name === 'u_tint') && info.size === 1"));
    EXPECT_TRUE(boolean("gl.getActiveUniform(program, 99) === null"));
    eval("gl.getActiveUniform(program, -1);");
    EXPECT_EQ(number("gl.getError()"), 0x0501);
    eval("gl.useProgram(program);");
    EXPECT_TRUE(boolean("var t = gl.getUniform(program, tintLocation); t instanceof Float32Array && t.length === 4"));
}

// The register callback fills the "__gl" that the global bindings made, with
// every function of the context and nothing else WebGL has.
TEST(WebGLBindingsRegistration, FillsTheGlobalContextObject) {
    const std::string& error = webglTestWindowError();
    TEST_NEEDS(error.empty(), "a GL context: " + error);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback(registerGlobalBindings);
    engine->addRegisterCallback(registerWebGLBindings);
    ASSERT_TRUE(engine->start());
    {
        se::ScopedHandleScope scope;
        se::Value context;
        ASSERT_TRUE(engine->getGlobalObject()->getProperty("__gl", &context) && context.isObject());
        for (const webglbindings::WebGLFunction& function : webglbindings::webglContextFunctions()) {
            se::Value member;
            EXPECT_TRUE(context.toObject()->getProperty(function.name.script, &member) && member.isObject() &&
                        member.toObject()->isFunction())
                << function.name.script;
        }
        se::Value extension;
        context.toObject()->getProperty("getExtension", &extension);
        EXPECT_TRUE(extension.isUndefined());
    }
    engine->cleanup();
}

} // namespace
} // namespace kestrel::test
