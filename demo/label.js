// A text label drawn by the 2D canvas in a font the game loads, uploaded with
// "__gl".texImage2D and shown as a quad at the top of the window.
var gl = window.__gl;
var family = jsb.loadFont('DemoTitle', "url('/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf')") || 'sans-serif';

var W = 640, H = 96;
var canvas = new jsb.CanvasRenderingContext2D(W, H);
var labelTexture = gl.createTexture();
canvas._setPremultiply(false);
canvas._setCanvasBufferUpdatedCallback(function (pixels) {
  gl.bindTexture(0x0DE1, labelTexture);
  gl.pixelStorei(0x9240, 1);  // flip: the canvas rows run top-down, GL's bottom-up
  gl.texImage2D(0x0DE1, 0, 0x1908, W, H, 0, 0x1908, 0x1401, pixels, 0);
  gl.texParameteri(0x0DE1, 0x2801, 0x2601);
  gl.texParameteri(0x0DE1, 0x2800, 0x2601);
});

window.drawLabelText = function (text) {
  canvas.clearRect(0, 0, W, H);
  canvas.font = '56px ' + family;
  canvas.fillStyle = '#ffe080';
  canvas.textAlign = 'center';
  canvas.textBaseline = 'middle';
  canvas.fillText(text, W / 2, H / 2);
};

// The quad, in clip coordinates, near the top of a 1920x1080 window.
var w = W / 1920, h = H / 1080;
var labelQuad = gl.createBuffer();
gl.bindBuffer(0x8892, labelQuad);
gl.bufferData(0x8892, new Float32Array([-w, -h, 0, 0,  w, -h, 1, 0,  -w, h, 0, 1,  w, h, 1, 1]), 0x88E4);

// Draws with the sprite's program (position offset + texture).
window.drawLabel = function (program, offsetLocation, textureLocation) {
  gl.useProgram(program);
  gl.enable(0x0BE2);
  gl.blendFunc(0x0302, 0x0303);
  gl.activeTexture(0x84C0);
  gl.bindTexture(0x0DE1, labelTexture);
  gl.uniform1i(textureLocation, 0);
  gl.uniform2f(offsetLocation, 0, 0.75);
  gl.bindBuffer(0x8892, labelQuad);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, 0x1406, false, 16, 0);
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 2, 0x1406, false, 16, 8);
  gl.drawArrays(0x0005, 0, 4);
};
