#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/GameBundle.h"

using kestrel::test::GameBundle;

namespace {

const char* const cjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

} // namespace

// A game's TTF label in the real program: jsb.LabelRenderer bound to a
// renderer node proxy with a custom assembler and an effect, a wrapped,
// centred, outlined label of Latin and CJK text laid out in the first frame,
// and a text change written through the shared block redrawn the next frame.
// The node's content size (resize-height mode) shows each layout.
TEST(LabelBundle, LabelIsLaidOutAndRedrawnAfterATextChange) {
    if (!GameBundle::haveDisplay()) GTEST_SKIP() << "needs an X display";
    if (!std::ifstream(cjkFont)) GTEST_SKIP() << "no CJK font at " << cjkFont;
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
