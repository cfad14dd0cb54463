// 10 000 sprites built and moved from script in the running program (its
// window, GL context and every binding module), drawn each frame through the
// script-built RenderFlow: ms per frame split between the script that writes
// the nodes' shared arrays, the flow's render and GL finishing the frame.
// Then one bound renderer member (Camera.setDepth) beside a bare V8 callback
// doing the same conversion and native call, in the same run, ns per call.
// Needs an X display (Xvfb will do).
#include <v8.h>

#include <string>

#include "benchmarks/support/SelfInBundle.h"
#include "render/scene/Camera.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "tests/support/SpriteSceneScript.h"

namespace {

kestrel::renderer::Camera* bareCamera = nullptr;

// Takes the camera's native from the object's first internal field, where
// the engine keeps it; the bench passes only its own camera.
void useCamera(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() == 1 && info[0]->IsObject() && info[0].As<v8::Object>()->InternalFieldCount() > 0) {
        bareCamera = static_cast<kestrel::renderer::Camera*>(
            info[0].As<v8::Object>()->GetAlignedPointerFromInternalField(0));
    }
}

void bareSetDepth(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 1 || !info[0]->IsNumber() || !bareCamera) return;
    bareCamera->setDepth(static_cast<float>(info[0].As<v8::Number>()->Value()));
}

void defineBare(v8::Local<v8::Object> global, const char* name, v8::FunctionCallback callback) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
    global->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
}

bool registerBareCallbacks(se::Object* global) {
    defineBare(global->getV8Object(), "__benchUseCamera", &useCamera);
    defineBare(global->getV8Object(), "__benchBareSetDepth", &bareSetDepth);
    return true;
}

// The sprites sit on a grid over the window and each drifts on its own
// circle, so every frame rewrites every node's position.
const char* const benchScript = R"JS(
var SPRITES = 10000, WARM_FRAMES = 10, FRAMES = 60;
var world = null, frame = 0, script = [], flow = [], gl = [], whole = [];
var columns = 125, step = 0, last = 0;

function moveAll(t, drift) {
  for (var i = 0; i < SPRITES; ++i) {
    var x = (i % columns) * step - world.width / 2 + step / 2 + drift * Math.cos(t + i);
    var y = Math.floor(i / columns) * step - world.height / 2 + step / 2 + drift * Math.sin(t + i);
    world.place(i, x, y);
  }
}

function median(values) { var v = values.slice().sort(function (a, b) { return a - b; }); return v[v.length >> 1]; }
function mean(values) { return values.reduce(function (a, b) { return a + b; }, 0) / values.length; }
function row(name, values) {
  console.log('BENCH ' + name + ' | ' + median(values).toFixed(2) + ' | ' + mean(values).toFixed(2));
}

function callRows() {
  var camera = world.camera, bare = __benchBareSetDepth, calls = 200000, rounds = 7;
  __benchUseCamera(camera);
  function bound(n) { for (var i = 0; i < n; i++) camera.setDepth(i); }
  function baseline(n) { for (var i = 0; i < n; i++) bare(i); }
  function nsPerCall(body) { var t0 = performance.now(); body(calls); return (performance.now() - t0) * 1e6 / calls; }
  bound(calls / 10); baseline(calls / 10);
  var b = [], base = [];
  for (var r = 0; r < rounds; r++) { b.push(nsPerCall(bound)); base.push(nsPerCall(baseline)); }
  console.log('BENCH call | bound ns/call | bare V8 ns/call | bound - bare');
  console.log('BENCH camera.setDepth(i) | ' + median(b).toFixed(1) + ' | ' + median(base).toFixed(1) + ' | ' +
              (median(b) - median(base)).toFixed(1));
  console.log('BENCH depth after the calls ' + camera.getDepth());
}

window.gameTick = function () {
  if (!world) {
    world = makeSpriteScene(SPRITES, 4);
    step = Math.min(world.width / columns, world.height / (SPRITES / columns));
    return;
  }
  var t0 = performance.now();
  moveAll(frame * 0.05, 3);
  var t1 = performance.now();
  world.render();
  var t2 = performance.now();
  __gl.finish();
  var t3 = performance.now();
  if (frame >= WARM_FRAMES) {
    script.push(t1 - t0); flow.push(t2 - t1); gl.push(t3 - t2); whole.push(t0 - last);
  }
  last = t0;
  if (++frame < WARM_FRAMES + FRAMES) return;
  console.log('BENCH ' + SPRITES + ' sprites, ' + FRAMES + ' frames, ' + world.width + 'x' + world.height);
  console.log('BENCH phase | median ms/frame | mean ms/frame');
  row('script (10 000 node writes)', script);
  row('flow.render', flow);
  row('GL (__gl.finish)', gl);
  row('tick to tick (with swap and pacing)', whole);
  // Back on the grid, the first and last sprites' centres are white and the gap beside the first is not.
  moveAll(0, 0);
  world.render();
  var corner = -world.width / 2 + step / 2, bottom = -world.height / 2 + step / 2;
  console.log('BENCH drawn: first ' + world.pixelAt(corner, bottom) + ', last ' +
              world.pixelAt(corner + 124 * step, bottom + 79 * step) + ', gap ' + world.pixelAt(corner + step / 2, bottom));
  callRows();
  close();
};
)JS";

} // namespace

int main(int argc, char** argv) {
    return kestrel::bench::runGameBench(argc, argv, std::string(kestrel::test::spriteSceneScript()) + benchScript,
                                        "sprite_scene_bench", registerBareCallbacks, 1280, 720);
}
