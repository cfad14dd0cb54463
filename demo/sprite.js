// A textured, alpha-blended sprite that moves every frame, drawn through "__gl"
// either with single calls or with one command batch ("_flushCommands").
// Press B to switch between the two ways; both give the same picture.
var GL = {
  COLOR_BUFFER_BIT: 0x4000, TRIANGLE_STRIP: 0x0005, BLEND: 0x0BE2, SRC_ALPHA: 0x0302,
  ONE_MINUS_SRC_ALPHA: 0x0303, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, FLOAT: 0x1406,
  TEXTURE_2D: 0x0DE1, TEXTURE0: 0x84C0, TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800,
  LINEAR: 0x2601, TEXTURE_WRAP_S: 0x2802, TEXTURE_WRAP_T: 0x2803, CLAMP_TO_EDGE: 0x812F,
  VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82,
  FRAMEBUFFER: 0x8D40, UNPACK_FLIP_Y_WEBGL: 0x9240, UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241
};
var gl = window.__gl;

function compile(type, source) {
  var shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, GL.COMPILE_STATUS)) console.log('sprite: ' + gl.getShaderInfoLog(shader));
  return shader;
}

var program = gl.createProgram();
gl.attachShader(program, compile(GL.VERTEX_SHADER,
  'precision mediump float;\nattribute vec2 a_position;\nattribute vec2 a_uv;\nuniform vec2 u_offset;\n' +
  'varying vec2 v_uv;\nvoid main() { v_uv = a_uv; gl_Position = vec4(a_position + u_offset, 0.0, 1.0); }\n'));
gl.attachShader(program, compile(GL.FRAGMENT_SHADER,
  'precision mediump float;\nvarying vec2 v_uv;\nuniform sampler2D u_texture;\n' +
  'void main() { gl_FragColor = texture2D(u_texture, v_uv); }\n'));
gl.bindAttribLocation(program, 0, 'a_position');
gl.bindAttribLocation(program, 1, 'a_uv');
gl.linkProgram(program);
if (!gl.getProgramParameter(program, GL.LINK_STATUS)) console.log('sprite: ' + gl.getProgramInfoLog(program));
var offsetLocation = gl.getUniformLocation(program, 'u_offset');
var textureLocation = gl.getUniformLocation(program, 'u_texture');

// A 256x256-pixel quad in a 1920x1080 window, in clip coordinates.
var w = 256 / 1920, h = 256 / 1080;
var quad = gl.createBuffer();
gl.bindBuffer(GL.ARRAY_BUFFER, quad);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([
  -w, -h, 0, 0,   w, -h, 1, 0,   -w, h, 0, 1,   w, h, 1, 1]), GL.STATIC_DRAW);

var texture = null;
jsb.loadImage('assets/kestrel.png', function (info) {
  if (!info || !info.data) { console.log('sprite: the texture did not load'); return; }
  texture = gl.createTexture();
  gl.bindTexture(GL.TEXTURE_2D, texture);
  gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 1);
  gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, 0);
  gl.texImage2D(GL.TEXTURE_2D, 0, info.glInternalFormat, info.width, info.height, 0,
                info.glFormat, info.glType, info.data, 0);  // 0: alignment from the row bytes
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.LINEAR);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.LINEAR);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_WRAP_S, GL.CLAMP_TO_EDGE);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_WRAP_T, GL.CLAMP_TO_EDGE);
  console.log('sprite: texture ' + info.width + 'x' + info.height + ' loaded');
});

var useBatch = false;
function drawWithCalls(x, y) {
  gl.bindFramebuffer(GL.FRAMEBUFFER, null);
  gl.viewport(0, 0, window.innerWidth, window.innerHeight);
  gl.clearColor(0.1, 0.15, 0.25, 1);
  gl.clear(GL.COLOR_BUFFER_BIT);
  if (!texture) return;
  gl.useProgram(program);
  gl.enable(GL.BLEND);
  gl.blendFunc(GL.SRC_ALPHA, GL.ONE_MINUS_SRC_ALPHA);
  gl.activeTexture(GL.TEXTURE0);
  gl.bindTexture(GL.TEXTURE_2D, texture);
  gl.uniform1i(textureLocation, 0);
  gl.uniform2f(offsetLocation, x, y);
  gl.bindBuffer(GL.ARRAY_BUFFER, quad);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 16, 0);
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 16, 8);
  gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
}

// The same frame as one batch: each command is its opcode followed by its arguments.
var batch = new Float32Array(128);
function drawWithBatch(x, y) {
  var c = [97, 0, 0, window.innerWidth, window.innerHeight,   // viewport
           15, 0.1, 0.15, 0.25, 1,                            // clearColor
           14, GL.COLOR_BUFFER_BIT];                          // clear
  if (texture) {
    c.push(86, program._id,                                   // useProgram
           40, GL.BLEND,                                      // enable
           10, GL.SRC_ALPHA, GL.ONE_MINUS_SRC_ALPHA,          // blendFunc
           0, GL.TEXTURE0,                                    // activeTexture
           6, GL.TEXTURE_2D, texture._id,                     // bindTexture
           69, textureLocation, 0,                            // uniform1i
           71, offsetLocation, x, y,                          // uniform2f
           3, GL.ARRAY_BUFFER, quad._id,                      // bindBuffer
           41, 0, 96, 0, 2, GL.FLOAT, 0, 16, 0,               // attribute 0
           41, 1, 96, 1, 2, GL.FLOAT, 0, 16, 8,               // attribute 1
           38, GL.TRIANGLE_STRIP, 0, 4);                      // drawArrays
  }
  batch.set(c);
  gl.bindFramebuffer(GL.FRAMEBUFFER, null);
  gl._flushCommands(c.length, batch, 0);
}

window.drawSprite = function (seconds) {
  var x = Math.sin(seconds * 1.3) * 0.6, y = Math.cos(seconds * 0.9) * 0.4;
  (useBatch ? drawWithBatch : drawWithCalls)(x, y);
  if (window.drawLabel) window.drawLabel(program, offsetLocation, textureLocation);
};
window.toggleSpriteBatch = function () {
  useBatch = !useBatch;
  console.log('sprite: drawing with ' + (useBatch ? 'the command batch' : 'single calls'));
};
