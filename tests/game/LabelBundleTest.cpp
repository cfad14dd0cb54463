#include <gtest/gtest.h>

#include <cstdio>


#include "tests/support/GameBundle.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;

namespace {

const char* const cjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const latinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool printed(const GameBundle::Run& run, const std::string& line) {
    return run.output.find(line + "\n") != std::string::npos;
}

// The sprite scene, label shaders that sample the glyph atlas, and
// setUpLabelScene(text, font), which makes a 32-pixel red label of the text on
// the scene's one sprite node (which carries it instead of its sprite).
// Leaves world, label, layout, cfg and cfgFields to the test; a test's
// component (with its setContentSize) must exist before the call.
std::string labelSceneScript() {
    return std::string(kestrel::test::spriteSceneScript()) + R"(
var LABEL_VERTEX = 'precision highp float;\n' +
  'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
  'uniform mat4 cc_matViewProj;\nuniform mat4 cc_matWorld;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { v_uv0 = a_uv0; v_color = a_color;\n' +
  '  gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0); }\n';
var LABEL_FRAGMENT = 'precision mediump float;\nuniform sampler2D texture;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { gl_FragColor = vec4(v_color.rgb * texture2D(texture, v_uv0).a, 1.0); }\n';
var world, label, layout, cfg, cfgFields;
function setUpLabelScene(text, font) {
  world = makeSpriteScene(1, 20, [{ id: 2, name: 'label', vert: LABEL_VERTEX, frag: LABEL_FRAGMENT, defines: [] }]);
  var effect = new renderer.EffectNative();
  effect.init([{ _passes: [{ _programName: 'label', _stage: 'opaque', _cullMode: 0,
    _properties: { texture: { name: 'texture', type: 29, value: null } } }] }]);
  label = new jsb.LabelRenderer();
  label.init(component);
  var fields = jsb.LabelRenderer._layoutFields;
  cfgFields = jsb.LabelRenderer._cfgFields;
  layout = new DataView(label._layout);
  cfg = new DataView(label._cfg);
  cfg.setFloat32(cfgFields.fontSize.offset, 32, true);
  layout.setFloat32(fields.lineHeight.offset, 40, true);
  [255, 0, 0, 255].forEach(function (v, i) { layout.setUint8(fields.color.offset + i, v); });
  label.string = text;
  label.fontPath = font;
  var assembler = new renderer.CustomAssembler();
  world.proxies[1].setAssembler(assembler);
  label.bindNodeProxy(world.proxies[1]);
  label.setEffect(new renderer.EffectVariant(effect));
}
)";
}

} // namespace

// A game's TTF label in the real program: jsb.LabelRenderer bound to a
// renderer node proxy with a custom assembler and an effect, a wrapped,
// centred, outlined label of Latin and CJK text laid out in the first frame,
// and a text change written through the shared block redrawn the next frame.
// The node's content size (resize-height mode) shows each layout.
TEST(LabelBundle, LabelIsLaidOutAndRedrawnAfterATextChange) {
    TEST_NEEDS_DISPLAY();
    TEST_NEEDS(kestrel::test::fileReadable(cjkFont),
               std::string("the CJK font ") + cjkFont + " (tools/setup.sh installs fonts-wqy-microhei)");
    GameBundle bundle;
    bundle.write("main.js", std::string(R"(
var sizes = [];
var component = { node: { setContentSize: function (w, h) { sizes.push(w + 'x' + h); } } };
var label = new jsb.LabelRenderer();
label.init(component);
var fields = jsb.LabelRenderer._layoutFields;
var flags = jsb.LabelRenderer._cfgFields.updateFlags;
var layout = new DataView(label._layout);
var cfg = new DataView(label._cfg);
layout.setFloat32(fields.lineHeight.offset, 24, true);
layout.setFloat32(fields.width.offset, 120, true);
layout.setFloat32(fields.height.offset, 100, true);
layout.setFloat32(fields.outlineSize.offset, 2, true);
layout.setUint8(fields.outlineColor.offset + 3, 255);
layout.setUint8(fields.wrap.offset, 1);
layout.setInt8(fields.overflow.offset, 3);
label.string = 'Hello wrapped \u4e16\u754c text';
label.fontPath = ')") + cjkFont + R"(';
var assembler = new renderer.CustomAssembler();
var proxy = new renderer.NodeProxy(0, 0, 'label', 'label');
proxy.setAssembler(assembler);
label.bindNodeProxy(proxy);
label.setEffect(new renderer.EffectVariant());
var ticks = 0;
window.gameTick = function () {
  ++ticks;
  if (ticks === 1) {
    label.render();
    console.log('FIRST ' + sizes.join(';') + ' FLAGS ' + cfg.getInt32(flags.offset, true));
    label.string = 'Hi \u4e16';
    cfg.setInt32(flags.offset, 1, true);
  } else if (ticks === 2) {
    label.render();
    console.log('SECOND ' + sizes.join(';') + ' FLAGS ' + cfg.getInt32(flags.offset, true));
    label.render();
    console.log('UNCHANGED ' + sizes.length);
    close();
  }
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Wrapped at 120 into two lines of 24 (it is over 200 wide unwrapped); after the change one line.
    EXPECT_NE(run.output.find("FIRST 120x48 FLAGS 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SECOND 120x48;120x24 FLAGS 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("UNCHANGED 2"), std::string::npos) << run.output;
}

// A label drawn on screen through the render flow: jsb.LabelRenderer fills a
// custom assembler on a node of a script-built scene with an effect made by
// EffectNative.init from a template that samples the glyph atlas. The lit
// pixels read back from the window lie inside the text's own bounds (the
// content size around the node's anchor) and nearly fill them, in the
// label's colour; after the node moves through the shared arrays they move
// with it, and a second text redraws where its own, narrower bounds are.
TEST(LabelBundle, LabelIsDrawnThroughTheRenderFlowInsideItsBounds) {
    TEST_NEEDS_DISPLAY();
    TEST_NEEDS(kestrel::test::fileReadable(latinFont),
               std::string("the font ") + latinFont + " (tools/setup.sh installs fonts-dejavu-core)");
    GameBundle bundle;
    bundle.write("main.js", labelSceneScript() + R"(

var sizes = [];
var component = { node: { setContentSize: function (w, h) { sizes.push([w, h]); } } };
function setup() {
  setUpLabelScene('Kestrel', ')" + std::string(latinFont) + R"(');
}

// The lit box (r above 32, nothing in green or blue) in world coordinates.
function litBox() {
  var w = world.width, h = world.height, pixels = new Uint8Array(w * h * 4);
  __gl.readPixels(0, 0, w, h, 0x1908, 0x1401, pixels);
  var box = { left: 1e9, right: -1e9, bottom: 1e9, top: -1e9, lit: 0, other: 0 };
  for (var y = 0; y < h; ++y) for (var x = 0; x < w; ++x) {
    var i = (y * w + x) * 4;
    if (pixels[i + 1] > 16 || pixels[i + 2] > 16) ++box.other;
    if (pixels[i] <= 32) continue;
    ++box.lit;
    box.left = Math.min(box.left, x); box.right = Math.max(box.right, x + 1);
    box.bottom = Math.min(box.bottom, y); box.top = Math.max(box.top, y + 1);
  }
  box.left -= w / 2; box.right -= w / 2; box.bottom -= h / 2; box.top -= h / 2;
  return box;
}
// The lit box against the bounds of the last content size around the node
// at (x, y), anchored at its centre: inside within a pixel, filling most.
function check(name, x, y) {
  var size = sizes[sizes.length - 1], b = litBox();
  var bounds = { left: x - size[0] / 2, right: x + size[0] / 2, bottom: y - size[1] / 2, top: y + size[1] / 2 };
  var inside = b.left >= bounds.left - 1 && b.right <= bounds.right + 1 &&
               b.bottom >= bounds.bottom - 1 && b.top <= bounds.top + 1;
  var fills = b.right - b.left >= 0.85 * size[0] && b.top - b.bottom >= 0.4 * size[1];
  console.log(name + ' inside ' + inside + ' fills ' + fills + ' other ' + b.other + ' some ' + (b.lit > 100));
  console.log(name + ' DETAIL size ' + size.join('x') + ' lit ' + [b.left, b.right, b.bottom, b.top].join(',') +
              ' bounds ' + [bounds.left, bounds.right, bounds.bottom, bounds.top].join(','));
  return b;
}

var frame = 0, first = null;
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    setup();
    world.place(0, -120, 60);
    label.render();
    world.render();
    first = check('FIRST', -120, 60);
  } else if (frame === 2) {
    world.place(0, 150, -90);
    world.render();
    var moved = check('MOVED', 150, -90);
    console.log('SHIFT ' + (moved.left - first.left) + ',' + (moved.bottom - first.bottom) + ' WIDTH ' +
                (moved.right - moved.left === first.right - first.left));
  } else if (frame === 3) {
    label.string = 'Ki';
    cfg.setInt32(cfgFields.updateFlags.offset, 1, true);
    label.render();
    world.render();
    check('SHORTER', 150, -90);
    console.log('NARROWER ' + (sizes[sizes.length - 1][0] < sizes[0][0] / 2));
    close();
  }
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* step : {"FIRST", "MOVED", "SHORTER"}) {
        EXPECT_TRUE(printed(run, std::string(step) + " inside true fills true other 0 some true")) << run.output;
    }
    // The node moved by (270, -150): the glyphs move by as much and keep their width.
    EXPECT_TRUE(printed(run, "SHIFT 270,-150 WIDTH true")) << run.output;
    EXPECT_TRUE(printed(run, "NARROWER true")) << run.output;
    EXPECT_EQ(run.output.find("Failed to invoke"), std::string::npos) << run.output;
}

// A name cut for display in the middle of an emoji leaves a lone surrogate:
// the label still draws every whole character, and the broken one as at most
// a replacement character, never nothing at all.
TEST(LabelBundle, ALoneSurrogateDoesNotBlankTheLabel) {
    TEST_NEEDS_DISPLAY();
    TEST_NEEDS(kestrel::test::fileReadable(latinFont),
               std::string("the font ") + latinFont + " (tools/setup.sh installs fonts-dejavu-core)");
    GameBundle bundle;
    bundle.write("main.js", labelSceneScript() + R"(
var component = { node: { setContentSize: function () {} } };
function setup() {
  setUpLabelScene('Hi there ', ')" + std::string(latinFont) + R"(');
  world.place(0, 0, 0);
}

function litPixels() {
  var w = world.width, h = world.height, pixels = new Uint8Array(w * h * 4), lit = 0;
  __gl.readPixels(0, 0, w, h, 0x1908, 0x1401, pixels);
  for (var i = 0; i < pixels.length; i += 4) if (pixels[i] > 32) ++lit;
  return lit;
}
var texts = ['Hi there ', 'Hi there \ud83d\ude00'.substr(0, 10), 'Hi there \ufffd'], lit = [], frame = 0;
window.gameTick = function () {
  if (!world) setup();
  label.string = texts[frame];
  cfg.setInt32(cfgFields.updateFlags.offset, 1, true);
  label.render();
  world.render();
  lit.push(litPixels());
  if (++frame === texts.length) {
    console.log('CUT LENGTH ' + texts[1].length + ' LIT ' + lit.join(' '));
    close();
  }
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    int whole = 0, cut = 0, replaced = 0;
    const size_t line = run.output.find("CUT LENGTH 10 LIT ");
    ASSERT_NE(line, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + line, "CUT LENGTH 10 LIT %d %d %d", &whole, &cut, &replaced), 3);
    EXPECT_GT(whole, 200) << run.output;
    // The cut text is the whole characters and one U+FFFD in place of the half emoji.
    EXPECT_EQ(cut, replaced) << run.output;
    EXPECT_GT(cut, whole) << run.output;
}

// An outlined label in the real program, of a damaged CFF face whose digits
// are 7.6 times the size asked for (tests/text/fixtures/huge-outlines.otf):
// its layout returns at once, its digits are blank in the frame it is laid
// out in, and they show in a later frame, once the workers have made their
// distance fields and the main thread has uploaded them; an outlined label of
// an intact face shows in its first frame.
TEST(LabelBundle, AnOutlinedLabelOfHugeGlyphsShowsOnceItsFieldsAreMade) {
    TEST_NEEDS_DISPLAY();
    TEST_NEEDS(kestrel::test::fileReadable(latinFont),
               std::string("the font ") + latinFont + " (tools/setup.sh installs fonts-dejavu-core)");
    const std::string hugeOutlines = std::string(KESTREL_SOURCE_DIR) + "/tests/text/fixtures/huge-outlines.otf";
    GameBundle bundle;
    bundle.write("main.js", labelSceneScript() + R"(
var component = { node: { setContentSize: function () {} } };
var fonts = [')" + std::string(latinFont) + "', '" + hugeOutlines + R"('];
var texts = ['Ok', '20'];
function litPixels() {
  var w = world.width, h = world.height, pixels = new Uint8Array(w * h * 4), lit = 0;
  __gl.readPixels(0, 0, w, h, 0x1908, 0x1401, pixels);
  for (var i = 0; i < pixels.length; i += 4) if (pixels[i] > 32) ++lit;
  return lit;
}
var which = 0, frame = 0, first = 0;
window.gameTick = function () {
  if (frame === 0) {
    setUpLabelScene(texts[which], fonts[which]);
    layout.setFloat32(jsb.LabelRenderer._layoutFields.outlineSize.offset, 2, true);
    cfg.setFloat32(cfgFields.fontSize.offset, 62, true);
    world.place(0, 0, 0);
    label.render();
  }
  world.render();
  var lit = litPixels();
  if (frame === 0) first = lit;
  ++frame;
  if (lit > 2000 || frame === 600) {
    console.log('FONT ' + which + ' FIRST ' + first + ' SHOWN ' + (lit > 2000) + ' AFTER ' + (frame - 1));
    frame = 0;
    if (++which === fonts.length) close();
  }
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    int firstIntact = -1, afterIntact = -1, firstHuge = -1, afterHuge = -1;
    char shownIntact[8] = {}, shownHuge[8] = {};
    const size_t intact = run.output.find("FONT 0 FIRST ");
    const size_t huge = run.output.find("FONT 1 FIRST ");
    ASSERT_NE(intact, std::string::npos) << run.output;
    ASSERT_NE(huge, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + intact, "FONT 0 FIRST %d SHOWN %7s AFTER %d", &firstIntact, shownIntact,
                          &afterIntact), 3);
    ASSERT_EQ(std::sscanf(run.output.c_str() + huge, "FONT 1 FIRST %d SHOWN %7s AFTER %d", &firstHuge, shownHuge,
                          &afterHuge), 3);
    // The intact face's fields are made in the layout: it shows at once.
    EXPECT_STREQ(shownIntact, "true") << run.output;
    EXPECT_EQ(afterIntact, 0) << run.output;
    // The huge digits are blank in their first frame and show later.
    EXPECT_EQ(firstHuge, 0) << run.output;
    EXPECT_STREQ(shownHuge, "true") << run.output;
    EXPECT_GT(afterHuge, 0) << run.output;
}
