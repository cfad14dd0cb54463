// The program's side of the side-by-side benchmark: the host the workloads
// call, over the program's own script API (__gl, jsb.CanvasRenderingContext2D,
// the gameTick frame callback).
var host = (function () {
  var due = [];
  var readSum = 0;
  // The frame callback is looked up once: it runs whatever was asked for this frame.
  window.gameTick = function () {
    var now = due;
    due = [];
    for (var i = 0; i < now.length; i++) now[i]();
  };
  return {
    gl: __gl,
    now: function () { return performance.now(); },
    storage: sys.localStorage,
    nextFrame: function (f) { due.push(f); },
    // The program reads a canvas through its buffer report: with a callback
    // every drawing call hands the script the pixels, and the callback reads them.
    textCanvas: function (readBack) {
      var ctx = new jsb.CanvasRenderingContext2D(512, 512);
      ctx.font = "20px sans-serif";
      ctx.fillStyle = "#ffcc00";
      if (readBack) ctx._setCanvasBufferUpdatedCallback(function (pixels) { readSum += pixels[pixels.length >> 1]; });
      return { ctx: ctx, afterDraw: function () {} };
    },
    report: function (name, value) { console.log("BENCH " + name + " | " + value); },
    done: function () { console.log("BENCH done " + readSum); close(); },
  };
})();
