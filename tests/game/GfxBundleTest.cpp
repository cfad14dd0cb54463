#include <gtest/gtest.h>

#include "tests/support/GameBundle.h"

using kestrel::test::GameBundle;

// A game draws through "gfx" in the real program: a device, a vertex buffer
// filled from a Float32Array, a program with a uniform set by name, one
// triangle over the viewport, and the pixel read back through __gl.
TEST(GfxBundle, TriangleDrawnThroughGfxIsReadBack) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js", R"(
window.gameTick = function () {
  var device = gfx.Device.getInstance();
  var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}]);
  var vb = new gfx.VertexBuffer();
  vb.init(device, format, 35044, new Float32Array([-1, -1, 3, -1, -1, 3]), 3);
  var program = new gfx.Program();
  program.init(device,
    'attribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n',
    'uniform vec4 u_color;\nvoid main() { gl_FragColor = u_color; }\n');
  program.link();
  device.setFrameBuffer(null);
  device.setViewport(0, 0, 32, 32);
  device.clear({color: [0, 0, 0, 1]});
  var before = new Uint8Array(4);
  __gl.readPixels(8, 8, 1, 1, 0x1908, 0x1401, before);
  device.setVertexBuffer(0, vb);
  device.setProgram(program);
  device.setUniform('u_color', new Float32Array([1, 0, 1, 1]));
  device.setPrimitiveType(4);
  device.draw(0, 3);
  var pixel = new Uint8Array(4);
  __gl.readPixels(8, 8, 1, 1, 0x1908, 0x1401, pixel);
  console.log('BEFORE ' + Array.prototype.join.call(before, ','));
  console.log('PIXEL ' + Array.prototype.join.call(pixel, ',') + ' DRAWS ' + device.getDrawCalls());
  close();
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_NE(run.output.find("BEFORE 0,0,0,255"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PIXEL 255,0,255,255 DRAWS 1"), std::string::npos) << run.output;
}
