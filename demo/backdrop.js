// The evening sky behind the scene, drawn straight through "__gl" before the
// render flow: one full-window quad whose fragment shader paints the sky's
// gradient, the moon, twinkling stars and two ranges of hills. It is drawn
// either with single GL calls or with one command batch ("_flushCommands");
// B switches between the two and both give the same picture.
//
// The scene's renderer remembers the state of its last draw and sets only
// what changes. The backdrop therefore touches no texture and leaves blending
// and depth testing off, and the scene's first draw (the ground, opaque) uses
// another program than its last (a label): the renderer sets its program and
// everything that goes with it at the start of every frame.
var BACKDROP = (function () {
  var GL = {
    ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, FLOAT: 0x1406, TRIANGLE_STRIP: 0x0005, BLEND: 0x0BE2,
    DEPTH_TEST: 0x0B71, FRAMEBUFFER: 0x8D40, VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30,
    COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82
  };
  var OP = { DISABLE: 36, DRAW_ARRAYS: 38, ENABLE_ATTRIBUTE: 41, UNIFORM_1F: 67, UNIFORM_2F: 71, USE_PROGRAM: 86,
             BIND_BUFFER: 3, ATTRIBUTE_POINTER: 96, VIEWPORT: 97 };
  var gl = window.__gl;

  var FRAGMENT = [
    'precision mediump float;',
    'uniform vec2 u_size;',
    'uniform float u_time;',
    'float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }',
    // Height of a range of hills in pixels above the bottom at column x.
    'float hills(float x, float base, float a, float f, float seed) {',
    '  return base + a * (0.55 * sin(x * f + seed) + 0.3 * sin(x * f * 2.3 + seed * 1.7) + 0.15 * sin(x * f * 5.1 + seed * 0.3));',
    '}',
    'void main() {',
    '  vec2 p = gl_FragCoord.xy;',
    '  float h = p.y / u_size.y;',
    '  vec3 top = vec3(0.05, 0.07, 0.19), middle = vec3(0.24, 0.18, 0.42), low = vec3(0.93, 0.50, 0.36);',
    '  vec3 sky = h > 0.45 ? mix(middle, top, (h - 0.45) / 0.55) : mix(low, middle, h / 0.45);',
    // Stars: one in some cells of a 48-pixel grid, each twinkling at its own pace.
    '  vec2 cell = floor(p / 48.0);',
    '  float star = hash(cell);',
    '  if (star > 0.72 && h > 0.42) {',
    '    vec2 centre = (cell + 0.2 + 0.6 * vec2(hash(cell + 3.1), hash(cell + 7.7))) * 48.0;',
    '    float twinkle = 0.55 + 0.45 * sin(u_time * (1.0 + 3.0 * star) + star * 40.0);',
    '    float glow = max(0.0, 1.0 - length(p - centre) / 2.6);',
    '    sky += vec3(1.0, 0.95, 0.85) * glow * twinkle * smoothstep(0.42, 0.6, h);',
    '  }',
    // The moon and its halo.
    '  vec2 moon = vec2(0.86, 0.84) * u_size;',
    '  float d = length(p - moon);',
    '  sky += vec3(0.45, 0.42, 0.35) * exp(-d / 120.0) * 0.6;',
    '  sky = mix(sky, vec3(1.0, 0.96, 0.82), smoothstep(62.0, 60.0, d));',
    '  sky = mix(sky, vec3(0.88, 0.84, 0.72), smoothstep(22.0, 20.0, length(p - moon - vec2(-18.0, 14.0))) * 0.6);',
    // Two ranges of hills, the nearer darker.
    '  float far = hills(p.x, 0.34 * u_size.y, 60.0, 0.004, 1.3);',
    '  float near = hills(p.x, 0.27 * u_size.y, 45.0, 0.007, 4.1);',
    '  sky = mix(sky, vec3(0.20, 0.15, 0.33), smoothstep(far + 1.0, far - 1.0, p.y));',
    '  sky = mix(sky, vec3(0.11, 0.09, 0.21), smoothstep(near + 1.0, near - 1.0, p.y));',
    '  gl_FragColor = vec4(sky, 1.0);',
    '}'
  ].join('\n') + '\n';

  function compile(type, source) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, GL.COMPILE_STATUS)) console.log('backdrop: ' + gl.getShaderInfoLog(shader));
    return shader;
  }
  var program = gl.createProgram();
  gl.attachShader(program, compile(GL.VERTEX_SHADER,
    'precision mediump float;\nattribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n'));
  gl.attachShader(program, compile(GL.FRAGMENT_SHADER, FRAGMENT));
  gl.bindAttribLocation(program, 0, 'a_position');
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, GL.LINK_STATUS)) console.log('backdrop: ' + gl.getProgramInfoLog(program));
  var sizeLocation = gl.getUniformLocation(program, 'u_size');
  var timeLocation = gl.getUniformLocation(program, 'u_time');

  var quad = gl.createBuffer();
  gl.bindBuffer(GL.ARRAY_BUFFER, quad);
  gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);

  function drawWithCalls(width, height, seconds) {
    gl.viewport(0, 0, width, height);
    gl.disable(GL.BLEND);
    gl.disable(GL.DEPTH_TEST);
    gl.useProgram(program);
    gl.uniform2f(sizeLocation, width, height);
    gl.uniform1f(timeLocation, seconds);
    gl.bindBuffer(GL.ARRAY_BUFFER, quad);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0);
    gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
  }

  // The same frame as one batch: each command is its opcode and its arguments.
  var batch = new Float32Array(64);
  function drawWithBatch(width, height, seconds) {
    var commands = [
      OP.VIEWPORT, 0, 0, width, height,
      OP.DISABLE, GL.BLEND,
      OP.DISABLE, GL.DEPTH_TEST,
      OP.USE_PROGRAM, program._id,
      OP.UNIFORM_2F, sizeLocation, width, height,
      OP.UNIFORM_1F, timeLocation, seconds,
      OP.BIND_BUFFER, GL.ARRAY_BUFFER, quad._id,
      OP.ENABLE_ATTRIBUTE, 0,
      OP.ATTRIBUTE_POINTER, 0, 2, GL.FLOAT, 0, 8, 0,
      OP.DRAW_ARRAYS, GL.TRIANGLE_STRIP, 0, 4
    ];
    batch.set(commands);
    gl._flushCommands(commands.length, batch, 0);
  }

  var useBatch = false;
  return {
    draw: function (width, height, seconds) {
      gl.bindFramebuffer(GL.FRAMEBUFFER, null);
      (useBatch ? drawWithBatch : drawWithCalls)(width, height, seconds);
    },
    toggle: function () { useBatch = !useBatch; return useBatch; },
    usesBatch: function () { return useBatch; },
    // GL draw calls of one backdrop.
    drawCalls: 1
  };
})();
window.BACKDROP = BACKDROP;
