// The "__gl" context as a game's scripts use it: each test runs a small
// script in the real program under a display and reads back what it printed
// ("RESULT <name> = <value>" lines), pixels included.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/GameBundle.h"

namespace {

using kestrel::test::GameBundle;

// What every test script starts with: the GL names it uses, a program
// builder, a frame buffer with a colour texture, a pixel reader and the
// report line. The test body runs in the first frame; the run then ends.
const char* const kPrelude = R"JS(
var gl = __gl;
var GL = {
  TEXTURE_2D: 0x0DE1, RGBA: 0x1908, RGB: 0x1907, UNSIGNED_BYTE: 0x1401,
  UNSIGNED_SHORT_4_4_4_4: 0x8033, UNSIGNED_SHORT_5_5_5_1: 0x8034, UNSIGNED_SHORT_5_6_5: 0x8363,
  NEAREST: 0x2600, TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800,
  FRAMEBUFFER: 0x8D40, RENDERBUFFER: 0x8D41, COLOR_ATTACHMENT0: 0x8CE0, DEPTH_ATTACHMENT: 0x8D00,
  STENCIL_ATTACHMENT: 0x8D20, DEPTH_STENCIL_ATTACHMENT: 0x821A, DEPTH_COMPONENT16: 0x81A5,
  DEPTH_STENCIL: 0x84F9, STENCIL_INDEX8: 0x8D48, FRAMEBUFFER_COMPLETE: 0x8CD5,
  COLOR_BUFFER_BIT: 0x4000, DEPTH_BUFFER_BIT: 0x0100, STENCIL_BUFFER_BIT: 0x0400,
  DEPTH_TEST: 0x0B71, STENCIL_TEST: 0x0B90, LESS: 0x0201, ALWAYS: 0x0207, EQUAL: 0x0202, KEEP: 0x1E00,
  REPLACE: 0x1E01, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, FLOAT: 0x1406, TRIANGLE_STRIP: 0x0005,
  BUFFER_SIZE: 0x8764, VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COMPILE_STATUS: 0x8B81,
  LINK_STATUS: 0x8B82, CURRENT_VERTEX_ATTRIB: 0x8626,
  UNPACK_FLIP_Y_WEBGL: 0x9240, UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241
};
function report(name, value) { console.log('RESULT ' + name + ' = ' + value); }
function join(values) { return Array.prototype.join.call(values, ','); }
function shader(type, source) {
  var s = gl.createShader(type);
  gl.shaderSource(s, source);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, GL.COMPILE_STATUS)) console.log('SHADER ' + gl.getShaderInfoLog(s));
  return s;
}
function program(vertex, fragment) {
  var p = gl.createProgram();
  gl.attachShader(p, shader(GL.VERTEX_SHADER, vertex));
  gl.attachShader(p, shader(GL.FRAGMENT_SHADER, fragment));
  gl.bindAttribLocation(p, 0, 'a_position');
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, GL.LINK_STATUS)) console.log('LINK ' + gl.getProgramInfoLog(p));
  return p;
}
// A texture of width x height RGBA bytes (no data) as the colour of a new frame buffer.
function colourFramebuffer(width, height) {
  var texture = gl.createTexture();
  gl.bindTexture(GL.TEXTURE_2D, texture);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST);
  gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, width, height, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);
  var framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(GL.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, texture, 0);
  return framebuffer;
}
function pixel(x, y) {
  var bytes = new Uint8Array(4);
  gl.readPixels(x, y, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, bytes);
  return join(bytes);
}
// A quad over the whole target at depth z, in one colour.
var quadProgram = null;
function drawQuad(z, colour, buffer) {
  if (!quadProgram) {
    quadProgram = program(
      'attribute vec2 a_position;\nuniform float u_z;\nvoid main() { gl_Position = vec4(a_position, u_z, 1.0); }\n',
      'precision mediump float;\nuniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }\n');
    quadProgram.buffer = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, quadProgram.buffer);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);
  }
  gl.useProgram(quadProgram);
  gl.bindBuffer(GL.ARRAY_BUFFER, buffer || quadProgram.buffer);
  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
  gl.enableVertexAttribArray(0);
  gl.uniform1f(gl.getUniformLocation(quadProgram, 'u_z'), z);
  gl.uniform4f(gl.getUniformLocation(quadProgram, 'u_colour'), colour[0], colour[1], colour[2], colour[3]);
  gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
}
)JS";

// The try block turns an exception in test() into an EXCEPTION line, which runScript looks for,
// and still lets the error report and close() run, so a throwing script ends instead of ticking
// on. The closing getError picks up GL errors that the body hasn't already fetched itself, so the
// expected tables below hold an error entry of 0.
const char* const kEpilogue = R"JS(
window.gameTick = function () {
  try { test(); } catch (e) { console.log('EXCEPTION ' + e + '\n' + e.stack); }
  report('error', gl.getError());
  close();
};
)JS";

// Values stay text just as the script printed them, so comparisons use JavaScript's own number
// formatting: 0.25 is "0.25" and a GL constant is decimal.
struct ScriptRun {
    std::map<std::string, std::string> results;
    std::string output;
    int exitCode = -1;

    // The value reported under `name`, or a marker that fails the comparison
    // (with the whole output) when the script never reported it.
    std::string operator[](const std::string& name) const {
        const auto found = results.find(name);
        if (found != results.end()) return found->second;
        // ADD_FAILURE records the failure without returning, so it works in a function with a
        // return value and the caller goes on to its other names. The marker then fails the
        // caller's EXPECT_EQ as well.
        ADD_FAILURE() << "no report \"" << name << "\" (exit code " << exitCode << ")\n" << output;
        return "<not reported>";
    }
};

// Runs `body` (a script defining function test()) and collects its reports.
ScriptRun runScript(const std::string& body) {
    GameBundle bundle;
    // The three parts become one script, so the body sees the prelude's helpers and the epilogue
    // finds test() by name. The std::string comes first because two plain character pointers can't
    // be added.
    bundle.write("main.js", std::string(kPrelude) + body + kEpilogue);
    const GameBundle::Run run = bundle.run();
    // A run that didn't exit is recorded but isn't fatal: what it printed is still parsed. An
    // ASSERT returns without a value and wouldn't compile in this function.
    EXPECT_TRUE(run.exited) << run.output;
    ScriptRun result;
    result.output = run.output;
    result.exitCode = run.exitCode;
    std::istringstream lines(run.output);
    std::string line;
    const std::string mark = "RESULT ";
    while (std::getline(lines, line)) {
        // The mark may stand anywhere in the line, so text logged in front of it does no harm. For
        // "RESULT depth = 0,255,0,255", at is 0 and equals is 12, so the name is the 5 characters
        // from 7 and the value starts at 15.
        const size_t at = line.find(mark);
        // Without the mark, at is npos and a search from there finds nothing, so the line is
        // skipped. The first " = " after the mark ends the name, so a name can't contain one,
        // while a value can.
        const size_t equals = line.find(" = ", at);
        if (at == std::string::npos || equals == std::string::npos) continue;
        // A name reported twice keeps its last value. A value ends with its line, so anything
        // after a line break inside it isn't collected.
        result.results[line.substr(at + mark.size(), equals - at - mark.size())] = line.substr(equals + 3);
    }
    // Checked apart from the reports, since a script may throw after making some of them; those
    // results are still returned.
    EXPECT_EQ(run.output.find("EXCEPTION"), std::string::npos) << run.output;
    return result;
}

} // namespace

// Packed 16-bit uploads under the unpack flags: premultiplication works on
// the unpacked channels (5-6-5 has no alpha and stays), flip-Y moves whole
// 2-byte pixels. Each texture is read back as a frame buffer's colour.
TEST(WebGLBundleTest, PackedUploadsUnderTheUnpackFlags) {
    TEST_NEEDS_DISPLAY();
    // colourFramebuffer first gives the texture RGBA byte storage; packed() then respecifies level
    // 0 of the same, still bound texture, so the frame buffer reads the packed data. The flags act
    // during the upload and must be set before it. Premultiplication is switched off again before
    // the flip case, whose 2 x 2 upload lists red and green as its first row, blue and white as
    // its second.
    const ScriptRun run = runScript(R"JS(
function packed(format, type, width, height, words) {
  var framebuffer = colourFramebuffer(width, height);
  gl.texImage2D(GL.TEXTURE_2D, 0, format, width, height, 0, format, type, new Uint16Array(words), 0);
  return framebuffer;
}
function test() {
  gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
  packed(GL.RGBA, GL.UNSIGNED_SHORT_4_4_4_4, 2, 1, [0xF818, 0x8887]);
  report('4444 first', pixel(0, 0));
  report('4444 second', pixel(1, 0));
  packed(GL.RGBA, GL.UNSIGNED_SHORT_5_5_5_1, 2, 1, [0xF801, 0xF800]);
  report('5551 first', pixel(0, 0));
  report('5551 second', pixel(1, 0));
  packed(GL.RGB, GL.UNSIGNED_SHORT_5_6_5, 2, 1, [0xF800, 0x07E0]);
  report('565 first', pixel(0, 0));
  report('565 second', pixel(1, 0));
  gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);
  packed(GL.RGBA, GL.UNSIGNED_SHORT_4_4_4_4, 2, 2, [0xF00F, 0x0F0F, 0x00FF, 0xFFFF]);
  report('flipped', [pixel(0, 0), pixel(1, 0), pixel(0, 1), pixel(1, 1)].join(' '));
  gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, false);
}
)JS");
    // Premultiplying 4-bit channels rounds to the nearest: 0xF818 is 15,8,1 with alpha 8, giving
    // 15*8/15 = 8, 8*8/15 = 4.27 to 4 and 1*8/15 = 0.53 to 1. Each 4-bit value reads back times
    // 17, hence 136,68,17,136. A 5-5-5-1 pixel with its alpha bit clear becomes all zero. After
    // the flip, y = 0 holds blue and white; the order within a row stays, which reversing the
    // whole data would break.
    const std::map<std::string, std::string> expected = {
        {"4444 first", "136,68,17,136"},  {"4444 second", "68,68,68,119"},
        {"5551 first", "255,0,0,255"},    {"5551 second", "0,0,0,0"},
        {"565 first", "255,0,0,255"},     {"565 second", "0,255,0,255"},
        {"flipped", "0,0,255,255 255,255,255,255 255,0,0,255 0,255,0,255"},
        {"error", "0"},
    };
    // Going through run[name] makes a report that never came fail too, while extra reports are
    // ignored. EXPECT lets one run show all its mismatches.
    for (const auto& [name, value] : expected) EXPECT_EQ(run[name], value) << name << "\n" << run.output;
}

// Depth-tested drawing into frame buffers whose depth (or depth and stencil)
// is a render buffer, also after switching between frame buffers.
TEST(WebGLBundleTest, DepthAndStencilRenderbuffersTakePartInDrawing) {
    TEST_NEEDS_DISPLAY();
    // drawQuad's z becomes a window depth of (z + 1) / 2: red 0.75, green 0.5, blue 0.9. Against a
    // buffer cleared to 1 with LESS, red and green pass and blue fails. Without a depth attachment
    // the last quad, blue, would remain, so green proves that the render buffer takes part.
    // drawLayers switches the depth test off before it returns; otherwise the 0.5 left in the
    // buffer would reject the stencil quads, which have that same depth.
    const ScriptRun run = runScript(R"JS(
function withDepth(storage, attachment) {
  var framebuffer = colourFramebuffer(4, 4);
  var renderbuffer = gl.createRenderbuffer();
  gl.bindRenderbuffer(GL.RENDERBUFFER, renderbuffer);
  gl.renderbufferStorage(GL.RENDERBUFFER, storage, 4, 4);
  gl.framebufferRenderbuffer(GL.FRAMEBUFFER, attachment, GL.RENDERBUFFER, renderbuffer);
  return framebuffer;
}
// Red, then a nearer green, then a farther blue: green stays.
function drawLayers() {
  gl.viewport(0, 0, 4, 4);
  gl.clearColor(0, 0, 0, 0);
  gl.clearDepth(1);
  gl.clear(GL.COLOR_BUFFER_BIT | GL.DEPTH_BUFFER_BIT | GL.STENCIL_BUFFER_BIT);
  gl.enable(GL.DEPTH_TEST);
  gl.depthFunc(GL.LESS);
  drawQuad(0.5, [1, 0, 0, 1]);
  drawQuad(0.0, [0, 1, 0, 1]);
  drawQuad(0.8, [0, 0, 1, 1]);
  gl.disable(GL.DEPTH_TEST);
  return pixel(1, 1);
}
function test() {
  var depth = withDepth(GL.DEPTH_COMPONENT16, GL.DEPTH_ATTACHMENT);
  report('depth status', gl.checkFramebufferStatus(GL.FRAMEBUFFER));
  report('depth', drawLayers());
  var both = withDepth(GL.DEPTH_STENCIL, GL.DEPTH_STENCIL_ATTACHMENT);
  report('depth-stencil status', gl.checkFramebufferStatus(GL.FRAMEBUFFER));
  report('depth-stencil', drawLayers());

  // The stencil half: mark with 1 everywhere, then draw only where it is 1.
  gl.clear(GL.COLOR_BUFFER_BIT | GL.STENCIL_BUFFER_BIT);
  gl.enable(GL.STENCIL_TEST);
  gl.stencilFunc(GL.ALWAYS, 1, 0xff);
  gl.stencilOp(GL.KEEP, GL.KEEP, GL.REPLACE);
  drawQuad(0, [0, 0, 0, 0]);
  gl.stencilFunc(GL.EQUAL, 1, 0xff);
  gl.stencilOp(GL.KEEP, GL.KEEP, GL.KEEP);
  drawQuad(0, [1, 1, 0, 1]);
  gl.stencilFunc(GL.EQUAL, 2, 0xff);
  drawQuad(0, [0, 0, 1, 1]);
  gl.disable(GL.STENCIL_TEST);
  report('stencil', pixel(2, 2));

  // Switching: each frame buffer keeps its own attachments.
  gl.bindFramebuffer(GL.FRAMEBUFFER, depth);
  report('back to depth', drawLayers());
  gl.bindFramebuffer(GL.FRAMEBUFFER, null);
  gl.bindFramebuffer(GL.FRAMEBUFFER, both);
  report('back to depth-stencil', drawLayers());
}
)JS");
    // The script prints the status in decimal, so the constant goes through to_string: 0x8CD5
    // becomes "36053".
    const std::string complete = std::to_string(0x8CD5);
    // Yellow in the stencil entry needs two things: the marking pass raised the stencil from 0 to
    // 1, so EQUAL 1 passes, and EQUAL 2 then rejects the blue quad. The marking quad is drawn in
    // 0,0,0,0 so that it adds no colour of its own.
    const std::map<std::string, std::string> expected = {
        {"depth status", complete}, {"depth", "0,255,0,255"},
        {"depth-stencil status", complete}, {"depth-stencil", "0,255,0,255"},
        {"stencil", "255,255,0,255"}, {"back to depth", "0,255,0,255"},
        {"back to depth-stencil", "0,255,0,255"}, {"error", "0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(run[name], value) << name << "\n" << run.output;
}

// getUniform answers for array elements and struct members.
TEST(WebGLBundleTest, UniformValuesOfArrayElementsAndStructMembers) {
    TEST_NEEDS_DISPLAY();
    // The fragment shader reads every uniform it declares, because a linker may drop unused ones
    // and getUniformLocation would then give null. The arrays are set by their bare name, which
    // stands for element 0, and the following elements are filled from there. Vectors come back as
    // array-like values and are joined; a scalar has no length and is reported as it is.
    const ScriptRun run = runScript(R"JS(
function test() {
  var p = program('attribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n',
    'precision mediump float;\nstruct Light { vec3 colour; float power; };\nuniform Light u_light;\n' +
    'uniform float u_weights[3];\nuniform vec2 u_points[2];\n' +
    'void main() { gl_FragColor = vec4(u_light.colour * u_light.power * (u_weights[0] + u_weights[1] + u_weights[2]),' +
    ' u_points[0].x + u_points[1].y); }\n');
  gl.useProgram(p);
  gl.uniform1fv(gl.getUniformLocation(p, 'u_weights'), [0.25, 0.5, 0.75]);
  gl.uniform2fv(gl.getUniformLocation(p, 'u_points'), [1, 2, 3, 4]);
  gl.uniform3f(gl.getUniformLocation(p, 'u_light.colour'), 5, 6, 7);
  gl.uniform1f(gl.getUniformLocation(p, 'u_light.power'), 8);
  ['u_weights', 'u_weights[0]', 'u_weights[2]', 'u_points[1]', 'u_light.colour', 'u_light.power'].forEach(function (name) {
    var value = gl.getUniform(p, gl.getUniformLocation(p, name));
    report(name, value && value.length !== undefined ? join(value) : value);
  });
}
)JS");
    // u_weights and u_weights[0] name the same element, so both give 0.25 and not the whole array;
    // u_points[1] is the second pair of 1,2,3,4. These inputs are exact as 32-bit floats and print
    // unchanged, which 0.1 would not.
    const std::map<std::string, std::string> expected = {
        {"u_weights", "0.25"}, {"u_weights[0]", "0.25"}, {"u_weights[2]", "0.75"}, {"u_points[1]", "3,4"},
        {"u_light.colour", "5,6,7"}, {"u_light.power", "8"}, {"error", "0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(run[name], value) << name << "\n" << run.output;
    // Right values aren't enough: a run that also logs "not supported" fails.
    EXPECT_EQ(run.output.find("not supported"), std::string::npos) << run.output;
}

// A DataView is an array-buffer view: bufferData and bufferSubData take the
// bytes it covers.
TEST(WebGLBundleTest, BufferDataTakesADataView) {
    TEST_NEEDS_DISPLAY();
    // The view skips 2 floats (8 bytes) and covers 8 (32 bytes) of the 48-byte buffer. Pixel 3,3
    // lies at the top right, in the strip's second triangle, so it takes the colour only if the
    // last vertex arrived too. The second buffer is created by size alone, so its quad can come
    // only from bufferSubData; the clear and the new colour keep the first drawing from passing
    // for it.
    const ScriptRun run = runScript(R"JS(
function test() {
  colourFramebuffer(4, 4);
  gl.viewport(0, 0, 4, 4);
  // Two floats of padding on each side of the quad's eight.
  var floats = new Float32Array([9, 9, -1, -1, 1, -1, -1, 1, 1, 1, 9, 9]);
  var whole = gl.createBuffer();
  gl.bindBuffer(GL.ARRAY_BUFFER, whole);
  gl.bufferData(GL.ARRAY_BUFFER, new DataView(floats.buffer, 8, 32), GL.STATIC_DRAW);
  report('size', gl.getBufferParameter(GL.ARRAY_BUFFER, GL.BUFFER_SIZE));
  gl.clearColor(0, 0, 0, 0);
  gl.clear(GL.COLOR_BUFFER_BIT);
  drawQuad(0, [0, 1, 0, 1], whole);
  report('data', pixel(3, 3));

  var filled = gl.createBuffer();
  gl.bindBuffer(GL.ARRAY_BUFFER, filled);
  gl.bufferData(GL.ARRAY_BUFFER, 32, GL.STATIC_DRAW);
  gl.bufferSubData(GL.ARRAY_BUFFER, 0, new DataView(floats.buffer, 8, 32));
  gl.clear(GL.COLOR_BUFFER_BIT);
  drawQuad(0, [0, 0, 1, 1], filled);
  report('sub data', pixel(3, 3));
}
)JS");
    // A size of 32 shows that the view's length counts, not the 48 bytes behind it. Writing all 48
    // into the 32-byte buffer would raise a GL error, which the error entry would show.
    const std::map<std::string, std::string> expected = {
        {"size", "32"}, {"data", "0,255,0,255"}, {"sub data", "0,0,255,255"}, {"error", "0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(run[name], value) << name << "\n" << run.output;
    EXPECT_EQ(run.output.find("isn't a typed array"), std::string::npos) << run.output;
}

// The current value of attribute 0 (which a compatibility-profile GL does not
// report) comes back as the script set it, without a GL error.
TEST(WebGLBundleTest, CurrentValueOfVertexAttributeZero) {
    TEST_NEEDS_DISPLAY();
    // Reading getError right after the first query ties an error to that step; it also clears the
    // flag, so the final error entry speaks for the later calls. Attribute 3 covers an index other
    // than 0.
    const ScriptRun run = runScript(R"JS(
function test() {
  gl.vertexAttrib4f(0, 1, 2, 3, 4);
  report('4f', join(gl.getVertexAttrib(0, GL.CURRENT_VERTEX_ATTRIB)));
  report('after 4f', gl.getError());
  gl.vertexAttrib2fv(0, new Float32Array([5, 6]));
  report('2fv', join(gl.getVertexAttrib(0, GL.CURRENT_VERTEX_ATTRIB)));
  gl.vertexAttrib1f(3, 7);
  report('1f', join(gl.getVertexAttrib(3, GL.CURRENT_VERTEX_ATTRIB)));
}
)JS");
    // Components that the shorter setters leave out take GL's defaults, 0 for y and z and 1 for w.
    // So 2fv with 5,6 replaces the earlier 3 and 4 as well and reads 5,6,0,1.
    const std::map<std::string, std::string> expected = {
        {"4f", "1,2,3,4"}, {"after 4f", "0"}, {"2fv", "5,6,0,1"}, {"1f", "7,0,0,1"}, {"error", "0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(run[name], value) << name << "\n" << run.output;
}

// A refused call keeps its messages: a wrong count logs the location header,
// the reason and the entry's failure line, once per call.
TEST(WebGLBundleTest, RefusedCallsLogTheirLinesOncePerCall) {
    TEST_NEEDS_DISPLAY();
    // The loops are refused for different reasons: uniform1f(0) has too few arguments, while
    // bindTexture has the right count but a target that GL rejects.
    const ScriptRun run = runScript(R"JS(
function test() {
  for (var i = 0; i < 200; ++i) gl.uniform1f(0);
  for (var i = 0; i < 100; ++i) gl.bindTexture(0x806F, null);
  report('after', gl.getError());
}
)JS");
    const auto count = [&](const std::string& text) {
        size_t found = 0;
        for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1)) ++found;
        return found;
    };
    // The line break in the searched text keeps a longer name, such as JSB_glUniform1fv, from
    // being counted.
    EXPECT_EQ(count("Function: JSB_glUniform1f\n"), 200u);
    // 200 and not 300, since the bindTexture calls pass the right number of arguments and must not
    // log this reason.
    EXPECT_EQ(count("Invalid number of arguments"), 200u);
    EXPECT_EQ(count("[ERROR] Failed to invoke JSB_glUniform1f"), 200u);
    EXPECT_EQ(count("Function: JSB_glBindTexture\n"), 100u);
    EXPECT_EQ(count("[ERROR] Failed to invoke JSB_glBindTexture"), 100u);
    // 0x0500 is GL_INVALID_ENUM, printed as 1280. GL holds an error until it is read, so one read
    // after the loop is enough.
    EXPECT_EQ(run["after"], std::to_string(0x0500));
}
