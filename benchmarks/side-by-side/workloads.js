// The workloads of the side-by-side benchmark, the same JavaScript in the
// program and in the browser. The host script loaded before this one gives
// `host`: gl (a WebGL context drawing to the 1920x1080 window), textCanvas
// (a 512x512 2D context, with or without the pixels read back after every
// call), nextFrame (runs a function in the next frame), now (ms), report and
// done. Each per-call figure is the median of three rounds after a warm-up
// round of the same size.

(function () {
  var rounds = 3;
  var line = "The quick brown fox jumps over a lazy do"; // 40 characters
  var results = [];

  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }

  // Runs body(n) for a warm-up round and then `rounds` times in separate
  // frames; reports the median cost per call in the unit (scale: ms to the unit).
  function perCall(name, unit, scale, calls, body, next) {
    var times = [];
    body(calls);
    function round() {
      var t0 = host.now();
      body(calls);
      times.push((host.now() - t0) * scale / calls);
      if (times.length < rounds) host.nextFrame(round);
      else { host.report(name, median(times), unit); host.nextFrame(next); }
    }
    host.nextFrame(round);
  }

  // --- canvas text -------------------------------------------------------
  function textRows(next) {
    var fixed = host.textCanvas(true);
    var moving = host.textCanvas(false);
    var movingRead = host.textCanvas(true);
    var fresh = host.textCanvas(true);
    var shaped = host.textCanvas(true);
    // Lines of about 40 characters that are shaped: Arabic joins and runs
    // right to left, Devanagari reorders its clusters (both drawn by the
    // system's fallback faces for sans-serif).
    var arabic = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060c \u0643\u064a\u0641 " +
      "\u062d\u0627\u0644\u0643 \u0627\u0644\u064a\u0648\u0645 \u064a\u0627 \u0635\u062f\u064a\u0642\u064a";
    var hindi = "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f \u092e\u093f\u0924\u094d\u0930 " +
      "\u0939\u093f\u0902\u0926\u0940 \u092e\u0947\u0902 \u0932\u093f\u0916\u0924\u0947 \u0939\u0948\u0902 \u0906\u091c";
    function placeX(i) { return (i % 2) * 512 / 3 + (i % 7); }
    function placeY(i) { return 512 / 24 * (((i % 48) >> 1) + 1); }
    var words = ["score", "gold", "level", "time", "lives", "combo"];
    var rows = [
      ["fillText, 40 characters on 512x512, one place, pixels read back, us/call", function (n) {
        for (var i = 0; i < n; i++) { fixed.ctx.fillText(line, 8, 266); fixed.afterDraw(8, 266); }
      }],
      ["fillText, the place changing every call, us/call", function (n) {
        for (var i = 0; i < n; i++) moving.ctx.fillText(line, placeX(i), placeY(i));
      }],
      ["fillText, the place changing every call, pixels read back, us/call", function (n) {
        for (var i = 0; i < n; i++) {
          var x = placeX(i), y = placeY(i);
          movingRead.ctx.fillText(line, x, y); movingRead.afterDraw(x, y);
        }
      }],
      ["fillText, a new string and place every call, pixels read back, us/call", function (n) {
        for (var i = 0; i < n; i++) {
          var text = words[i % 6] + " " + i + " of " + (n * 7 + i) + " / " + (i * 31 % 1000) + " points";
          var x = placeX(i), y = placeY(i);
          fresh.ctx.fillText(text, x, y); fresh.afterDraw(x, y);
        }
      }],
      ["fillText, an Arabic line, one place, pixels read back, us/call", function (n) {
        for (var i = 0; i < n; i++) { shaped.ctx.fillText(arabic, 8, 266); shaped.afterDraw(8, 266); }
      }],
      ["fillText, a Hindi line, one place, pixels read back, us/call", function (n) {
        for (var i = 0; i < n; i++) { shaped.ctx.fillText(hindi, 8, 266); shaped.afterDraw(8, 266); }
      }],
    ];
    var k = 0;
    (function step() {
      if (k === rows.length) return next();
      var row = rows[k++];
      perCall(row[0], "us", 1000, 1000, row[1], step);
    })();
  }

  // --- GL calls ----------------------------------------------------------
  var gl = host.gl;
  function shader(type, text) { var s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; }
  function program(vertex, fragment, attributes) {
    var p = gl.createProgram();
    gl.attachShader(p, shader(0x8B31, vertex));
    gl.attachShader(p, shader(0x8B30, fragment));
    for (var i = 0; i < attributes.length; i++) gl.bindAttribLocation(p, i, attributes[i]);
    gl.linkProgram(p);
    return p;
  }
  function texture(side) {
    var t = gl.createTexture();
    var texels = new Uint8Array(side * side * 4);
    for (var i = 0; i < texels.length; i++) texels[i] = (i * 37) & 255;
    gl.bindTexture(0x0DE1, t);
    gl.texParameteri(0x0DE1, 0x2801, 0x2601); gl.texParameteri(0x0DE1, 0x2800, 0x2601);
    gl.texParameteri(0x0DE1, 0x2802, 0x812F); gl.texParameteri(0x0DE1, 0x2803, 0x812F);
    gl.texImage2D(0x0DE1, 0, 0x1908, side, side, 0, 0x1908, 0x1401, texels);
    return t;
  }

  var spriteVertex = "attribute vec2 a_position; attribute vec2 a_uv; uniform mat4 u_matrix; varying vec2 v_uv;\n" +
    "void main() { v_uv = a_uv; gl_Position = u_matrix * vec4(a_position, 0.0, 1.0); }";
  var spriteFragment = "precision mediump float; uniform sampler2D u_texture; varying vec2 v_uv;\n" +
    "void main() { gl_FragColor = texture2D(u_texture, v_uv); }";
  // The same sprite moved by an offset uniform, which games set per sprite.
  var offsetVertex = "attribute vec2 a_position; attribute vec2 a_uv; uniform mat4 u_matrix; uniform vec2 u_offset;\n" +
    "varying vec2 v_uv;\n" +
    "void main() { v_uv = a_uv; gl_Position = u_matrix * vec4(a_position + u_offset, 0.0, 1.0); }";
  var colourFragment = "precision mediump float; uniform vec4 u_colour; varying vec2 v_uv;\n" +
    "void main() { gl_FragColor = u_colour; }";
  // Pixels to clip space over the 1920x1080 window.
  var pixelMatrix = new Float32Array([2 / 1920, 0, 0, 0, 0, 2 / 1080, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1]);

  function glRows(next) {
    var onePixel = new Uint8Array(4), drawErrors = 0;
    gl.viewport(0, 0, 1920, 1080);
    var sprite = program(spriteVertex, spriteFragment, ["a_position", "a_uv"]);
    var colour = program(spriteVertex, colourFragment, ["a_position", "a_uv"]);
    var spriteMatrix = gl.getUniformLocation(sprite, "u_matrix");
    var spriteTexture = gl.getUniformLocation(sprite, "u_texture");
    var colourMatrix = gl.getUniformLocation(colour, "u_matrix");
    var colourValue = gl.getUniformLocation(colour, "u_colour");
    var moved = program(offsetVertex, spriteFragment, ["a_position", "a_uv"]);
    var movedTexture = gl.getUniformLocation(moved, "u_texture");
    var movedOffset = gl.getUniformLocation(moved, "u_offset");
    gl.useProgram(moved);
    gl.uniformMatrix4fv(gl.getUniformLocation(moved, "u_matrix"), false, pixelMatrix);
    var textures = [texture(32), texture(32)];
    var quads = [gl.createBuffer(), gl.createBuffer()];
    for (var q = 0; q < 2; q++) {
      gl.bindBuffer(0x8892, quads[q]);
      gl.bufferData(0x8892, new Float32Array([10, 10, 0, 0, 26, 10, 1, 0, 10, 26, 0, 1, 26, 26, 1, 1]), 0x88E4);
    }
    gl.useProgram(colour);
    gl.uniformMatrix4fv(colourMatrix, false, pixelMatrix);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, 0x1406, false, 16, 0);

    var rows = [
      ["uniform4f(location, i * 1e-5, 0.5, 0.25, 1.0), 100 000 in one frame, ns/call", 100000, function (n) {
        gl.useProgram(colour);
        for (var i = 0; i < n; i++) gl.uniform4f(colourValue, i * 1e-5, 0.5, 0.25, 1.0);
      }, 1],
      // A sprite's set-up: eleven state calls, reported per call.
      ["a sprite's set-up, eleven state calls one by one, ns/call", 20000, function (n) {
        for (var i = 0; i < n; i++) {
          var k = i & 1;
          gl.useProgram(sprite);
          gl.activeTexture(0x84C0);
          gl.bindTexture(0x0DE1, textures[k]);
          gl.uniform1i(spriteTexture, 0);
          gl.uniformMatrix4fv(spriteMatrix, false, pixelMatrix);
          gl.bindBuffer(0x8892, quads[k]);
          gl.enableVertexAttribArray(1);
          gl.vertexAttribPointer(1, 2, 0x1406, false, 16, 8);
          gl.enable(0x0BE2);
          gl.blendFunc(0x0302, 0x0303);
          gl.disable(0x0B71);
        }
      }, 11],
      // A sprite's set-up as games write it: ten calls, the offset new for
      // every sprite, 10 000 sprites in one frame, reported per call.
      ["a sprite's set-up as games write it, ten calls, a new offset every sprite, 10 000 in one frame, ns/call",
       10000, function (n) {
        for (var i = 0; i < n; i++) {
          var k = i & 1;
          gl.useProgram(moved);
          gl.enable(0x0BE2);
          gl.blendFunc(0x0302, 0x0303);
          gl.activeTexture(0x84C0);
          gl.bindTexture(0x0DE1, textures[k]);
          gl.uniform1i(movedTexture, 0);
          gl.uniform2f(movedOffset, i * 0.19, i * 0.11);
          gl.bindBuffer(0x8892, quads[k]);
          gl.enableVertexAttribArray(1);
          gl.vertexAttribPointer(1, 2, 0x1406, false, 16, 8);
        }
      }, 10],
      // The finish, then one pixel read back: the draws have been carried out
      // when the loop ends, also where finish only flushes.
      ["drawArrays of 4 vertices, 10 000 in one frame, finish and read back included, ns/call", 10000, function (n) {
        gl.useProgram(colour);
        gl.bindBuffer(0x8892, quads[0]);
        gl.vertexAttribPointer(0, 2, 0x1406, false, 16, 0);
        gl.disableVertexAttribArray(1);
        gl.uniform4f(colourValue, 0.2, 0.6, 0.9, 1.0);
        for (var i = 0; i < n; i++) gl.drawArrays(5, 0, 4);
        gl.finish();
        gl.readPixels(12, 12, 1, 1, 0x1908, 0x1401, onePixel);
        if (gl.getError() !== 0) drawErrors++;
      }, 1],
    ];
    var k = 0;
    (function step() {
      if (k === rows.length) {
        if (drawErrors) host.report("GL errors after the draws (the draw figure is void)", drawErrors);
        return next();
      }
      var row = rows[k++];
      var callsPerIteration = row[3];
      perCall(row[0], "ns", 1e6 / callsPerIteration, row[1], function (n) { row[2](n); }, step);
    })();
  }

  // --- 10 000 moving sprites ----------------------------------------------
  function spriteRow(next) {
    var count = 10000, side = 16;
    var sprite = program(spriteVertex, spriteFragment, ["a_position", "a_uv"]);
    var matrix = gl.getUniformLocation(sprite, "u_matrix");
    var sampler = gl.getUniformLocation(sprite, "u_texture");
    var tex = texture(32);
    var vertices = new Float32Array(count * 16);
    var indices = new Uint16Array(count * 6);
    var x = new Float32Array(count), y = new Float32Array(count), vx = new Float32Array(count), vy = new Float32Array(count);
    var seed = 12345;
    function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
    for (var i = 0; i < count; i++) {
      x[i] = random() * (1920 - side); y[i] = random() * (1080 - side);
      vx[i] = random() * 4 - 2; vy[i] = random() * 4 - 2;
      var v = i * 4, e = i * 6;
      indices[e] = v; indices[e + 1] = v + 1; indices[e + 2] = v + 2;
      indices[e + 3] = v + 2; indices[e + 4] = v + 1; indices[e + 5] = v + 3;
    }
    var vertexBuffer = gl.createBuffer(), indexBuffer = gl.createBuffer();
    gl.bindBuffer(0x8892, vertexBuffer);
    gl.bufferData(0x8892, vertices.byteLength, 0x88E8);
    gl.bindBuffer(0x8893, indexBuffer);
    gl.bufferData(0x8893, indices, 0x88E4);
    // What a player sees: the time from one frame's start to the next one's,
    // the program's present and the browser's compositing included.
    var frames = [], frame = 0, previous = 0;
    function draw() {
      var t0 = host.now();
      if (++frame > 10) frames.push(t0 - previous);
      previous = t0;
      for (var i = 0; i < count; i++) {
        x[i] += vx[i]; y[i] += vy[i];
        if (x[i] < 0 || x[i] > 1920 - side) vx[i] = -vx[i];
        if (y[i] < 0 || y[i] > 1080 - side) vy[i] = -vy[i];
        var o = i * 16, left = x[i], bottom = y[i], right = left + side, top = bottom + side;
        vertices[o] = left; vertices[o + 1] = bottom; vertices[o + 2] = 0; vertices[o + 3] = 0;
        vertices[o + 4] = right; vertices[o + 5] = bottom; vertices[o + 6] = 1; vertices[o + 7] = 0;
        vertices[o + 8] = left; vertices[o + 9] = top; vertices[o + 10] = 0; vertices[o + 11] = 1;
        vertices[o + 12] = right; vertices[o + 13] = top; vertices[o + 14] = 1; vertices[o + 15] = 1;
      }
      gl.viewport(0, 0, 1920, 1080);
      gl.clearColor(0.1, 0.1, 0.2, 1.0);
      gl.clear(0x4000);
      gl.useProgram(sprite);
      gl.activeTexture(0x84C0);
      gl.bindTexture(0x0DE1, tex);
      gl.uniform1i(sampler, 0);
      gl.uniformMatrix4fv(matrix, false, pixelMatrix);
      gl.enable(0x0BE2);
      gl.blendFunc(0x0302, 0x0303);
      gl.bindBuffer(0x8892, vertexBuffer);
      gl.bufferSubData(0x8892, 0, vertices);
      gl.bindBuffer(0x8893, indexBuffer);
      gl.enableVertexAttribArray(0);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(0, 2, 0x1406, false, 16, 0);
      gl.vertexAttribPointer(1, 2, 0x1406, false, 16, 8);
      gl.drawElements(4, count * 6, 0x1403, 0);
      if (frames.length < 60) host.nextFrame(draw);
      else {
        gl.disable(0x0BE2);
        host.report("10 000 moving sprites at 1920x1080, ms from frame start to frame start", median(frames), "ms");
        host.nextFrame(next);
      }
    }
    host.nextFrame(draw);
  }

  // --- frame pacing --------------------------------------------------------
  function pacingRow(next) {
    var starts = [];
    function tick() {
      starts.push(host.now());
      if (starts.length < 330) return host.nextFrame(tick);
      var deviations = [];
      for (var i = 31; i < starts.length; i++) deviations.push(Math.abs(starts[i] - starts[i - 1] - 1000 / 60));
      deviations.sort(function (a, b) { return a - b; });
      host.report("frame start deviation from 1/60 s over 300 frames, p99, ms",
                  deviations[Math.min(deviations.length - 1, Math.floor(deviations.length * 0.99))], "ms");
      host.report("frame start deviation from 1/60 s over 300 frames, max, ms", deviations[deviations.length - 1], "ms");
      host.nextFrame(next);
    }
    host.nextFrame(tick);
  }

  host.nextFrame(function () {
    textRows(function () { glRows(function () { spriteRow(function () { pacingRow(host.done); }); }); });
  });
})();
