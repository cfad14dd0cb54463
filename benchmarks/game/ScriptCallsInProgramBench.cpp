// The cost of one call from script into the native functions of the running
// program (its window, GL context and every binding module, started the way
// the `kestrel` executable starts them), beside a bare V8 callback that does
// nothing, called the same way with the same arguments in the same process.
// Each shape runs interleaved with its baseline; the medians of the rounds are
// printed side by side in ns per call. Needs an X display (Xvfb will do).
#include <GL/glew.h>

#include "benchmarks/support/SelfInBundle.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace {

// The body ignores its arguments and returns undefined, so a row timed on it holds only the script
// loop, the passing of the arguments and V8's crossing into C++ and back. The script reaches it in
// two ways, as the global bare and as ns.bare, so that the performance.now() row has a baseline
// with the same property lookup.
void bareCall(const v8::FunctionCallbackInfo<v8::Value>&) {}

// GL's own draw, for the drawArrays row: the draw with nothing of the bindings.
void bareDraw(const v8::FunctionCallbackInfo<v8::Value>&) { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

// The program query drawArrays makes, alone and before GL's own draw: the
// rows that tell the binding's cost from the draw's own variation.
void bareQuery(const v8::FunctionCallbackInfo<v8::Value>&) {
    // GL leaves the variable untouched when the query raises an error, so the zero keeps it
    // defined. The value goes nowhere; the time of the query is what the row wants.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
}
// Joins the work of bareQuery and bareDraw in one crossing. Against bareDraw it shows what the
// query adds to a draw; against gl.drawArrays it leaves what the binding spends besides these two
// GL calls. Two separate callbacks would count V8's crossing twice.
void bareQueryDraw(const v8::FunctionCallbackInfo<v8::Value>&) {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // GL reports 0 when no program is current, and then only the query would be timed. The script
    // therefore makes its program current before the rows run, and the rows that switch to the
    // moved sprite's program stand at the end of the table.
    if (program > 0) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// A sprite's ten set-up calls as games write them, straight to GL from C:
// Mesa's own share of the __gl row of the same calls. The script hands it
// the GL names once (program, two textures, two buffers, the two uniforms).
struct SpriteNames {
    // Zero names no object in GL, so the defaults of the program, textures and buffers refer to
    // nothing until setSpriteNames has filled them.
    GLuint program = 0;
    // Index k here goes with index k of buffers: the loop picks both with the same k, so the two
    // arrays must be filled in the same order.
    GLuint textures[2] = {};
    GLuint buffers[2] = {};
    // Uniform location 0 is a valid one, so -1 marks the unset state; GL silently ignores a
    // glUniform call on location -1.
    GLint sampler = -1;
    GLint offset = -1;
};
// V8 takes the callbacks as plain function pointers that can capture nothing, so the names pass
// from setSpriteNames to spriteCallsFromC through this variable. The script sets it once at its
// top level, before a row reads it.
SpriteNames spriteNames;

// Converts as JavaScript's ToUint32 does: fractions are cut off and values wrap modulo 2^32, so -1
// arrives as 4294967295. An index past the last argument reads as undefined and gives 0.
uint32_t argumentAt(const v8::FunctionCallbackInfo<v8::Value>& info, int index) {
    // The conversion can run script, for instance an object's valueOf, and comes back empty if
    // that throws; FromMaybe turns this case into 0 as well.
    return info[index]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// The arguments are positional and must keep the script's order: program, two textures, two
// buffers, sampler, offset. The script passes the numeric _id of its GL objects, since an object
// itself would not convert to its GL name.
void setSpriteNames(const v8::FunctionCallbackInfo<v8::Value>& info) {
    spriteNames.program = argumentAt(info, 0);
    spriteNames.textures[0] = argumentAt(info, 1);
    spriteNames.textures[1] = argumentAt(info, 2);
    spriteNames.buffers[0] = argumentAt(info, 3);
    spriteNames.buffers[1] = argumentAt(info, 4);
    // The cast undoes the unsigned wrap of argumentAt: a location of -1 came through as 4294967295
    // and becomes -1 again.
    spriteNames.sampler = static_cast<GLint>(argumentAt(info, 5));
    spriteNames.offset = static_cast<GLint>(argumentAt(info, 6));
}

// Runs the ten calls for n / 10 sprites, as the script row does.
void spriteCallsFromC(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // The argument counts GL calls, not sprites, so that nsPerCall can divide by the same n as in
    // the script row: 100000 calls make 10000 sprites. It has to be a multiple of ten: 25 would
    // give 2 sprites here but 3 passes of the script's loop.
    const uint32_t sprites = argumentAt(info, 0) / 10;
    const SpriteNames& names = spriteNames;
    for (uint32_t i = 0; i < sprites; ++i) {
        // Alternates 0, 1, 0, 1 from sprite to sprite, as (i / 10) & 1 does in the script. Each
        // bind thus changes the texture or buffer of the sprite before; repeating the same one
        // could let the driver skip work.
        const uint32_t k = i & 1;
        // Has to come before the two glUniform calls below, which write to whichever program is
        // current.
        glUseProgram(names.program);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Selects the unit that the next bind applies to. It is unit 0, the same number the
        // sampler uniform is given below.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, names.textures[k]);
        glUniform1i(names.sampler, 0);
        // The product is taken in double, as in JavaScript, and then narrowed to float: sprite 3
        // gets about 0.57 and 0.33. The offset differs for each sprite, so the uniform really
        // changes. Nothing is drawn here, so offsets far outside the view do no harm.
        glUniform2f(names.offset, static_cast<GLfloat>(i * 0.19), static_cast<GLfloat>(i * 0.11));
        // glVertexAttribPointer records the buffer bound at the moment it is called, so this bind
        // must precede it. The other way round, the attribute would keep reading the previous
        // sprite's buffer.
        glBindBuffer(GL_ARRAY_BUFFER, names.buffers[k]);
        // Attribute 1 is uv: the script ties the name to that index before it links the moved
        // program.
        glEnableVertexAttribArray(1);
        // Two floats, starting 8 bytes into a vertex of 16 bytes, so vertex 2 is read from byte 2
        // * 16 + 8 = 40. With a buffer bound, the pointer argument is a byte offset and not an
        // address. The script's buffers of 16 floats, 64 bytes, hold four such vertices.
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    }
}

// Makes a native callback callable from script as a property of the global object. It opens no
// handle scope and enters no context itself, so the caller must already be inside both.
void defineBare(v8::Isolate* isolate, v8::Local<v8::Object> global, const char* name, v8::FunctionCallback callback) {
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    // ToLocalChecked ends the process if V8 cannot create the function, so an empty handle never
    // reaches the Set below.
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
    // Check ends the process if the property cannot be set, rather than letting the script run on
    // without one of its baselines.
    global->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
}

// Has to run before the main script is evaluated: the script's top level already reads
// __benchBareCall and calls __benchSetSpriteNames, and would throw on a missing name. The names
// given here must match the script's spelling exactly.
bool registerBareCallbacks(se::Object* global) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    defineBare(isolate, global->getV8Object(), "__benchBareCall", &bareCall);
    defineBare(isolate, global->getV8Object(), "__benchBareDraw", &bareDraw);
    defineBare(isolate, global->getV8Object(), "__benchBareQuery", &bareQuery);
    defineBare(isolate, global->getV8Object(), "__benchBareQueryDraw", &bareQueryDraw);
    defineBare(isolate, global->getV8Object(), "__benchSetSpriteNames", &setSpriteNames);
    defineBare(isolate, global->getV8Object(), "__benchSpriteCallsFromC", &spriteCallsFromC);
    // A failed registration does not show up as false, because the checks in defineBare stop the
    // process first.
    return true;
}

// Every row is a loop body over the bound function and the same over the
// bare one; `fu` is a kit object (FileUtils), `gl` the WebGL context with a
// program and a four-vertex buffer bound.
const char* const mainScript = R"JS(
var gl = __gl;
var fu = jsb.FileUtils.getInstance();
var bare = __benchBareCall;
var ns = { bare: __benchBareCall };
function shader(type, text) { var s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; }
var program = gl.createProgram();
gl.attachShader(program, shader(0x8B31, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
gl.attachShader(program, shader(0x8B30, "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }"));
gl.bindAttribLocation(program, 0, "p");
gl.linkProgram(program);
gl.useProgram(program);
var quad = gl.createBuffer();
gl.bindBuffer(0x8892, quad);
gl.bufferData(0x8892, new Float32Array([-0.01, -0.01, 0.01, -0.01, -0.01, 0.01, 0.01, 0.01]), 0x88E4);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0);
gl.viewport(0, 0, 16, 16);
var tint = gl.getUniformLocation(program, "c");
var texture = gl.createTexture();
gl.bindTexture(0x0DE1, texture);
// The sprite of the side-by-side benchmark's ten-call row: moved by an offset
// uniform, two textures and two vertex buffers taken in turn.
var moved = gl.createProgram();
gl.attachShader(moved, shader(0x8B31, "attribute vec2 p; attribute vec2 uv; uniform vec2 offset; varying vec2 v;\n" +
  "void main() { v = uv; gl_Position = vec4(p + offset, 0.0, 1.0); }"));
gl.attachShader(moved, shader(0x8B30, "precision mediump float; uniform sampler2D image; varying vec2 v;\n" +
  "void main() { gl_FragColor = texture2D(image, v); }"));
gl.bindAttribLocation(moved, 0, "p");
gl.bindAttribLocation(moved, 1, "uv");
gl.linkProgram(moved);
var movedImage = gl.getUniformLocation(moved, "image");
var movedOffset = gl.getUniformLocation(moved, "offset");
var movedTextures = [gl.createTexture(), gl.createTexture()];
var movedQuads = [gl.createBuffer(), gl.createBuffer()];
for (var q = 0; q < 2; q++) {
  gl.bindTexture(0x0DE1, movedTextures[q]);
  gl.texImage2D(0x0DE1, 0, 0x1908, 2, 2, 0, 0x1908, 0x1401, new Uint8Array(16));
  gl.bindBuffer(0x8892, movedQuads[q]);
  gl.bufferData(0x8892, new Float32Array(16), 0x88E4);
}
__benchSetSpriteNames(moved._id, movedTextures[0]._id, movedTextures[1]._id, movedQuads[0]._id, movedQuads[1]._id,
                      movedImage, movedOffset);
function spriteCalls(n) {
  for (var i = 0; i < n; i += 10) {
    var k = (i / 10) & 1, s = i / 10;
    gl.useProgram(moved); gl.enable(0x0BE2); gl.blendFunc(0x0302, 0x0303); gl.activeTexture(0x84C0);
    gl.bindTexture(0x0DE1, movedTextures[k]); gl.uniform1i(movedImage, 0); gl.uniform2f(movedOffset, s * 0.19, s * 0.11);
    gl.bindBuffer(0x8892, movedQuads[k]); gl.enableVertexAttribArray(1); gl.vertexAttribPointer(1, 2, 0x1406, false, 16, 8);
  }
}
function spriteCallsBare(n) {
  for (var i = 0; i < n; i += 10) {
    var k = (i / 10) & 1, s = i / 10;
    bare(moved); bare(0x0BE2); bare(0x0302, 0x0303); bare(0x84C0);
    bare(0x0DE1, movedTextures[k]); bare(movedImage, 0); bare(movedOffset, s * 0.19, s * 0.11);
    bare(0x8892, movedQuads[k]); bare(1); bare(1, 2, 0x1406, false, 16, 8);
  }
}
gl.bindTexture(0x0DE1, texture);
gl.bindBuffer(0x8892, quad);

var rows = [
  ["global, no argument: __getPlatform()", function (n) { for (var i = 0; i < n; i++) __getPlatform(); },
                                            function (n) { for (var i = 0; i < n; i++) bare(); }],
  ["global, an object: __isObjectValid(fu)", function (n) { for (var i = 0; i < n; i++) __isObjectValid(fu); },
                                             function (n) { for (var i = 0; i < n; i++) bare(fu); }],
  ["namespace, no argument: performance.now()", function (n) { for (var i = 0; i < n; i++) performance.now(); },
                                                function (n) { for (var i = 0; i < n; i++) ns.bare(); }],
  ["__gl, no argument: getError()", function (n) { for (var i = 0; i < n; i++) gl.getError(); },
                                    function (n) { for (var i = 0; i < n; i++) bare(); }],
  ["__gl, a flag: depthMask(true)", function (n) { for (var i = 0; i < n; i++) gl.depthMask(true); },
                                    function (n) { for (var i = 0; i < n; i++) bare(true); }],
  ["__gl, 4 numbers: uniform4f(-1, 1, 2, 3, 4)", function (n) { for (var i = 0; i < n; i++) gl.uniform4f(-1, 1, 2, 3, 4); },
                                                 function (n) { for (var i = 0; i < n; i++) bare(-1, 1, 2, 3, 4); }],
  ["__gl, as a game passes them: uniform4f(tint, i * 1e-5, 0.5, 0.25, 1.0)",
   function (n) { for (var i = 0; i < n; i++) gl.uniform4f(tint, i * 1e-5, 0.5, 0.25, 1.0); },
   function (n) { for (var i = 0; i < n; i++) bare(tint, i * 1e-5, 0.5, 0.25, 1.0); }],
  ["__gl, a state call with a number: activeTexture(0x84C0)",
   function (n) { for (var i = 0; i < n; i++) gl.activeTexture(0x84C0); },
   function (n) { for (var i = 0; i < n; i++) bare(0x84C0); }],
  ["__gl, a state call with an object: bindTexture(0x0DE1, texture)",
   function (n) { for (var i = 0; i < n; i++) gl.bindTexture(0x0DE1, texture); },
   function (n) { for (var i = 0; i < n; i++) bare(0x0DE1, texture); }],
  ["__gl, a state call with an object: bindBuffer(0x8892, quad)",
   function (n) { for (var i = 0; i < n; i++) gl.bindBuffer(0x8892, quad); },
   function (n) { for (var i = 0; i < n; i++) bare(0x8892, quad); }],
  ["__gl, a sprite's ten state calls, per call",
   function (n) { for (var i = 0; i < n; i += 10) {
     gl.useProgram(program); gl.activeTexture(0x84C0); gl.bindTexture(0x0DE1, texture); gl.uniform1i(tint, 0);
     gl.blendFunc(1, 0x0303); gl.enable(0x0BE2); gl.disable(0x0B71); gl.bindBuffer(0x8892, quad);
     gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0); } },
   function (n) { for (var i = 0; i < n; i += 10) {
     bare(program); bare(0x84C0); bare(0x0DE1, texture); bare(tint, 0);
     bare(1, 0x0303); bare(0x0BE2); bare(0x0B71); bare(0x8892, quad);
     bare(0); bare(0, 2, 0x1406, false, 0, 0); } }],
  ["__gl, an object and a string: getUniformLocation(program, \"c\")",
   function (n) { for (var i = 0; i < n; i++) gl.getUniformLocation(program, "c"); },
   function (n) { for (var i = 0; i < n; i++) bare(program, "c"); }],
  ["__gl, drawArrays(5, 0, 4) vs GL's own draw", function (n) { for (var i = 0; i < n; i++) gl.drawArrays(5, 0, 4); },
                                                 function (n) { for (var i = 0; i < n; i++) __benchBareDraw(); }],
  ["__gl, drawArrays(5, 0, 4) again, vs GL's program query and draw",  function (n) { for (var i = 0; i < n; i++) gl.drawArrays(5, 0, 4); },
                                                 function (n) { for (var i = 0; i < n; i++) __benchBareQueryDraw(); }],
  ["GL's program query and draw vs GL's own draw (drawArrays rows' baseline)", function (n) { for (var i = 0; i < n; i++) __benchBareQueryDraw(); },
                                                 function (n) { for (var i = 0; i < n; i++) __benchBareDraw(); }],
  ["GL's program query alone", function (n) { for (var i = 0; i < n; i++) __benchBareQuery(); },
                                                 function (n) { for (var i = 0; i < n; i++) bare(); }],
  ["kit member, no argument: fu.isPopupNotify()", function (n) { for (var i = 0; i < n; i++) fu.isPopupNotify(); },
                                                  function (n) { for (var i = 0; i < n; i++) bare(); }],
  ["kit member, a string: fu.normalizePath(\"a/b\")", function (n) { for (var i = 0; i < n; i++) fu.normalizePath("a/b"); },
                                                      function (n) { for (var i = 0; i < n; i++) bare("a/b"); }],
  // Last: they leave the moved sprite's program and buffers bound.
  ["__gl, a sprite's ten calls as games write them (two textures and buffers in turn, a new offset), per call",
   spriteCalls, spriteCallsBare],
  ["the same ten GL calls from C, per call (Mesa's own share), vs the bare V8 calls",
   function (n) { __benchSpriteCallsFromC(n); }, spriteCallsBare],
  ["__gl, the sprite's ten calls vs the same ten GL calls from C",
   spriteCalls, function (n) { __benchSpriteCallsFromC(n); }],
];

function nsPerCall(body, n) { var t0 = performance.now(); body(n); return (performance.now() - t0) * 1e6 / n; }
function median(values) { values.sort(function (a, b) { return a - b; }); return values[values.length >> 1]; }

window.gameTick = function () {
  window.gameTick = function () {};
  var calls = 100000, rounds = 7;
  console.log("BENCH shape | bound ns/call | bare V8 ns/call | bound - bare");
  rows.forEach(function (row) {
    var draws = row[0].indexOf("drawArrays") >= 0;
    var n = draws ? calls / 10 : calls;
    row[1](n / 10); row[2](n / 10);
    var bound = [], baseline = [];
    for (var r = 0; r < rounds; r++) { bound.push(nsPerCall(row[1], n)); baseline.push(nsPerCall(row[2], n)); }
    var b = median(bound), base = median(baseline);
    console.log("BENCH " + row[0] + " | " + b.toFixed(1) + " | " + base.toFixed(1) + " | " + (b - base).toFixed(1));
    if (draws) gl.finish();
  });
  close();
};
)JS";

} // namespace

// The measuring happens in the script's first gameTick, which replaces itself with an empty
// function so the table runs once, and then closes the program. Each row is warmed up with a tenth
// of its calls, then timed for 7 rounds, bound body and baseline in turn; the median is the fourth
// of the sorted values. Draw rows make 10000 calls, the others 100000. A round of 5 ms over 100000
// calls prints as 50 ns per call.
int main(int argc, char** argv) {
    return kestrel::bench::runGameBench(argc, argv, mainScript, "script_calls_in_program_bench", registerBareCallbacks,
                                        1920, 1080);
}
