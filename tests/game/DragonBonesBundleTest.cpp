#include <gtest/gtest.h>

#include <string>

#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;

namespace {

bool printed(const GameBundle::Run& run, const std::string& line) {
    return run.output.find(line + "\n") != std::string::npos;
}

std::string fixture(const std::string& name) {
    return kestrel::test::readWholeFile(std::string(KESTREL_SOURCE_DIR) + "/tests/dragonbones-runtime/fixtures/" + name);
}

// The progress bar export: a 600 x 4 track across the origin, a bar of the
// same size growing from x = -300 (its x scale tweens 0.01 -> 1 over 100
// frames at 24 fps) and a thumb (88 x 30) sliding behind the bar's end; frame
// events at frames 0, 50 and 100. The atlas page is painted here in plain
// colours: track blue, bar red, thumb green, the rest white.
const char* armatureScript = R"JS(
function atlasPage(atlas) {
  return paintedAtlasPage(atlas, atlas.width, atlas.height,
                          { '_texture/track': [0, 0, 255], '_texture/bar': [255, 0, 0], '_texture/thrmb': [0, 255, 0] });
}

// Builds the armature on scene node `node` (its sprite replaced by a custom
// assembler) and returns its display.
function buildProgressBar(world, node) {
  var factory = dragonBones.CCFactory.getInstance();
  if (!factory.parseDragonBonesData(SKELETON, 'bar'))
    console.log('NO SKELETON');
  var page = atlasPage(JSON.parse(ATLAS));
  if (!factory.parseTextureAtlasData(ATLAS, page, 'bar'))
    console.log('NO ATLAS');
  var display = factory.buildArmatureDisplay('progress_bar', 'bar');
  var effect = meshEffect('armature');
  world.proxies[node].setAssembler(new renderer.CustomAssembler());
  display.bindNodeProxy(world.proxies[node]);
  display.setEffect(new renderer.EffectVariant(effect));
  factory.add(display.armature());
  return display;
}
)JS";

} // namespace

// A game builds the progress bar through the shared factory, attaches it to
// a node of a script-built scene and plays it five times faster than
// authored, each frame advancing 0.016 s of engine time. The window shows the
// bar as its timeline says at two times, and the animation's events reach
// the listener in order: start and its frame events, completion, then the
// fade into a second play.
TEST(DragonBonesBundle, ArmaturePlaysFadesAndDrawsAsItsTimelineSays) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) +
                                "var SKELETON = JSON.stringify(" +
                                fixture("AnimationBase_progress_bar_progress_bar_ske.json") + ");\n" +
                                "var ATLAS = JSON.stringify(" +
                                fixture("AnimationBase_progress_bar_progress_bar_tex.json") + ");\n" +
                                armatureScript + R"JS(
var world = null, display = null, frame = 0, events = [];
function sample(name, xs) {
  console.log(name + ' ' + xs.map(function (x) { return x + ':' + world.pixelAt(x, 0); }).join(' '));
}
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    world = makeSpriteScene(1, 2, [{ id: 2, name: 'armature', vert: MESH_VERTEX, frag: MESH_FRAGMENT, defines: [] }]);
    world.place(0, 0, 0);
    display = buildProgressBar(world, 1);
    var record = function (event) {
      var state = event.animationState;
      events.push(event.type + (event.type === 'frameEvent' ? ' ' + event.name : '') +
                  ' ' + (state ? state.name : '-'));
    };
    // The types are recorded per listener; the events reach the one callback.
    ['start', 'complete', 'loopComplete', 'fadeIn', 'fadeInComplete', 'fadeOut', 'fadeOutComplete', 'frameEvent']
      .forEach(function (type) { display.addDBEventListener(type, record); });
    display.setDBEventCallback(record);
    var animation = display.getAnimation();
    animation.timeScale = 5;
    animation.play('idle', 1);
  }
  world.render();
  // 3 frames: 0.24 s of the animation, frame 5.76: the bar ends near -260,
  // the thumb is still at the left end.
  if (frame === 3) sample('EARLY', [-230, -200, 100]);
  // 20 frames: frame 38.4: the bar ends near -66, the thumb sits near -100.
  if (frame === 20) sample('LATE', [-230, -200, -100, 100]);
  // Effects are placed by a bone's global position, current after each
  // update: the thumb's bone rides the bar's end.
  if (frame === 20) {
    var thumb = display.armature().getBone('thrmb');
    var global = thumb.getGlobal(), matrix = thumb.getGlobalTransformMatrix();
    console.log('THUMB AT MATRIX ' + (global.x === matrix.tx && global.y === matrix.ty) +
                ' AT BAR END ' + (Math.abs(global.x + 66) < 3));
  }
  if (frame === 60) {
    events.push('FADE');
    display.getAnimation().fadeIn('idle', 0.1, 1);
  }
  if (frame === 80) {
    console.log('EVENTS ' + events.join(', '));
    close();
  }
};
)JS");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Early, the track shows where the bar has not reached; later the bar
    // covers it up to its grown end and the thumb rides near that end.
    EXPECT_TRUE(printed(run, "EARLY -230:0,0,255,255 -200:0,0,255,255 100:0,0,255,255")) << run.output;
    EXPECT_TRUE(printed(run, "LATE -230:255,0,0,255 -200:255,0,0,255 -100:0,255,0,255 100:0,0,255,255"))
        << run.output;
    EXPECT_TRUE(printed(run, "THUMB AT MATRIX true AT BAR END true")) << run.output;
    EXPECT_EQ(run.output.find("NO SKELETON"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("NO ATLAS"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Failed to invoke"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("wrong number of arguments"), std::string::npos) << run.output;

    const size_t line = run.output.find("EVENTS ");
    ASSERT_NE(line, std::string::npos) << run.output;
    const std::string events = run.output.substr(line, run.output.find('\n', line) - line);
    // Each entry in the order it must come.
    size_t at = 0;
    for (const char* entry : {"start idle", "frameEvent startEvent idle", "frameEvent middleEvent idle",
                              "frameEvent completeEvent idle", "complete idle", "FADE", "fadeIn idle", "start idle",
                              "fadeOut idle", "fadeInComplete idle", "fadeOutComplete"}) {
        const size_t found = events.find(entry, at);
        EXPECT_NE(found, std::string::npos) << entry << " after position " << at << " in " << events;
        if (found != std::string::npos) at = found + 1;
    }
}
