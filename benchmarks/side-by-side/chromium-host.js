// The browser's side of the side-by-side benchmark: the host the workloads
// call, over WebGL on the page's 1920x1080 canvas, 2D canvases and
// requestAnimationFrame.
var host = (function () {
  var canvas = document.getElementById("gl");
  var gl = canvas.getContext("webgl", { antialias: false, alpha: false, depth: true, stencil: true });
  var info = gl.getExtension("WEBGL_debug_renderer_info");
  console.log("BENCH renderer | " + (info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER)));
  var readSum = 0;
  return {
    gl: gl,
    now: function () { return performance.now(); },
    storage: window.localStorage,
    nextFrame: function (f) { requestAnimationFrame(function () { f(); }); },
    // The browser reads a canvas back with getImageData: one pixel of the line
    // just drawn makes every drawing call before it land in the pixels.
    textCanvas: function (readBack) {
      var c = document.createElement("canvas");
      c.width = 512;
      c.height = 512;
      var ctx = c.getContext("2d", readBack ? { willReadFrequently: true } : undefined);
      ctx.font = "20px sans-serif";
      ctx.fillStyle = "#ffcc00";
      var afterDraw = readBack ? function (x, y) { readSum += ctx.getImageData(x + 4, y - 6, 1, 1).data[3]; }
                               : function () {};
      return { ctx: ctx, afterDraw: afterDraw };
    },
    report: function (name, value) { console.log("BENCH " + name + " | " + value); },
    done: function () { console.log("BENCH done " + readSum); },
  };
})();
