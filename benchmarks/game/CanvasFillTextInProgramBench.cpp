// The cost of canvas fillText called from script inside the running program
// (its window, GL context and every binding module, started as the `kestrel`
// executable starts them): a 40-character line of 20px sans-serif on 512²,
// pixels included, without a buffer-updated callback and with a script
// callback that reads each reported Uint8Array; at one place, and at the next
// of 48 places every call (24 rows, two columns). Beside each, in the same
// process and rounds, the same fillText on a native canvas called from C++
// (with a native callback where the script has one). Medians of the rounds, in
// us per call. Needs an X display (Xvfb will do).
#include <chrono>
#include <cstddef>
#include <memory>

#include "benchmarks/support/SelfInBundle.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "text/CanvasRenderingContext2D.h"

namespace {

constexpr float canvasSide = 512;
const char* const line = "The quick brown fox jumps over a lazy do";

// The native canvas of the baseline, made as the script one is.
struct NativeCanvas {
    kestrel::CanvasRenderingContext2D canvas{canvasSide, canvasSide};
    size_t reportedBytes = 0;

    NativeCanvas() {
        canvas.set_font("20px sans-serif");
        canvas.set_fillStyle("#ffcc00");
    }
};

NativeCanvas& nativeCanvas() {
    static NativeCanvas shared;
    return shared;
}

// The place of call i when places change: row and column of the script's table.
float placeX(int64_t i) { return float(i % 2) * canvasSide / 3 + float(i % 7); }
float placeY(int64_t i) { return canvasSide / 24 * float((i % 48) / 2 + 1); }

// __benchNativeFillText(calls, withCallback, changingPlaces): us per native fillText.
void nativeFillText(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
    const int64_t calls = info[0]->IntegerValue(context).FromMaybe(0);
    const bool withCallback = info[1]->BooleanValue(info.GetIsolate());
    const bool changing = info[2]->BooleanValue(info.GetIsolate());
    NativeCanvas& native = nativeCanvas();
    if (withCallback) {
        native.canvas.setCanvasBufferUpdatedCallback(
            [&native](const kestrel::Data& data) { native.reportedBytes += size_t(data.length()); });
    } else {
        native.canvas.setCanvasBufferUpdatedCallback(nullptr);
    }
    const auto start = std::chrono::steady_clock::now();
    if (changing) {
        for (int64_t i = 0; i < calls; ++i) native.canvas.fillText(line, placeX(i), placeY(i));
    } else {
        for (int64_t i = 0; i < calls; ++i) native.canvas.fillText(line, 8, canvasSide / 2 + 10);
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    info.GetReturnValue().Set(calls > 0 ? spent.count() / double(calls) : 0.0);
}

bool registerNativeFillText(se::Object* global) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, &nativeFillText)->GetFunction(context).ToLocalChecked();
    global->getV8Object()
        ->Set(context, v8::String::NewFromUtf8(isolate, "__benchNativeFillText").ToLocalChecked(), function)
        .Check();
    return true;
}

// The same text, size, colour and place as the native canvas; the callback
// reads the array it is given, as a game uploading the pixels would.
const char* const mainScript = R"JS(
var line = "The quick brown fox jumps over a lazy do";
var ctx = new jsb.CanvasRenderingContext2D(512, 512);
ctx.font = "20px sans-serif";
ctx.fillStyle = "#ffcc00";
var reported = 0;
function onBuffer(pixels) { reported += pixels.length; }

function usPerCall(n, changing) {
  var t0 = performance.now();
  if (changing) { for (var i = 0; i < n; i++) ctx.fillText(line, (i % 2) * 512 / 3 + i % 7, 512 / 24 * (((i % 48) >> 1) + 1)); }
  else { for (var i = 0; i < n; i++) ctx.fillText(line, 8, 266); }
  return (performance.now() - t0) * 1000 / n;
}
function median(values) { values.sort(function (a, b) { return a - b; }); return values[values.length >> 1]; }

window.gameTick = function () {
  window.gameTick = function () {};
  var calls = 2000, rounds = 9;
  console.log("BENCH canvas fillText, 40 characters on 512x512 | from script us/call | native us/call | script - native");
  [[false, false], [true, false], [false, true], [true, true]].forEach(function (shape) {
    var withCallback = shape[0], changing = shape[1];
    ctx._setCanvasBufferUpdatedCallback(withCallback ? onBuffer : null);
    usPerCall(calls / 10, changing); __benchNativeFillText(calls / 10, withCallback, changing);
    var script = [], native = [];
    for (var r = 0; r < rounds; r++) {
      script.push(usPerCall(calls, changing));
      native.push(__benchNativeFillText(calls, withCallback, changing));
    }
    var s = median(script), n = median(native);
    console.log("BENCH " + (withCallback ? "with a buffer-updated callback" : "no callback") +
                (changing ? ", place changing every call" : ", one place") + " | " +
                s.toFixed(2) + " | " + n.toFixed(2) + " | " + (s - n).toFixed(2));
  });
  if (reported === 0) console.log("BENCH error: the script callback was never called");
  close();
};
)JS";

} // namespace

int main(int argc, char** argv) {
    return kestrel::bench::runGameBench(argc, argv, mainScript, "canvas_fill_text_in_program_bench",
                                        registerNativeFillText, 1920, 1080);
}
