#include <gtest/gtest.h>

#include <string>

#include "tests/support/GameBundle.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;

namespace {

bool printed(const GameBundle::Run& run, const std::string& line) {
    return run.output.find(line + "\n") != std::string::npos;
}

} // namespace

// A game builds its scene from script the way an engine's script layer does
// and moves the nodes each frame by writing the shared arrays; the window's
// pixels show the sprites where the script put them, in their effect's tint.
TEST(RendererBundle, SpritesMovedFromScriptAreDrawnWhereTheScriptPutThem) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) + R"(
var world = null, frame = 0;
window.gameTick = function () {
  if (!world) {
    world = makeSpriteScene(3, 20);
    world.variant('red', [1, 0, 0, 1]);
    world.variant('green', [0, 1, 0, 1]);
    world.setVariant(0, 'red');
    world.setVariant(1, 'green');
    world.place(0, -200, 50);
    world.place(1, 150, -80);
    world.place(2, 0, 0);
  }
  // The red sprite walks 30 to the right a frame; the others stay.
  world.place(0, -200 + 30 * frame, 50);
  world.render();
  if (++frame < 5) return;
  console.log('RED ' + world.pixelAt(-200 + 30 * 4, 50));
  console.log('RED START ' + world.pixelAt(-200, 50));
  console.log('GREEN ' + world.pixelAt(150, -80));
  console.log('GREEN EDGE ' + world.pixelAt(150 + 9, -80 + 9) + ' OUTSIDE ' + world.pixelAt(150 + 12, -80));
  console.log('WHITE ' + world.pixelAt(0, 0));
  console.log('EMPTY ' + world.pixelAt(-300, -200));
  var node = world.camera.getNode();
  console.log('CAMERA NODE ' + (node === null) + ' ' + world.effect.getPasses()[0].programName);
  close();
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_TRUE(printed(run, "RED 255,0,0,255")) << run.output;
    EXPECT_TRUE(printed(run, "RED START 0,0,0,255")) << run.output;
    EXPECT_TRUE(printed(run, "GREEN 0,255,0,255")) << run.output;
    EXPECT_TRUE(printed(run, "GREEN EDGE 0,255,0,255 OUTSIDE 0,0,0,255")) << run.output;
    EXPECT_TRUE(printed(run, "WHITE 255,255,255,255")) << run.output;
    EXPECT_TRUE(printed(run, "EMPTY 0,0,0,255")) << run.output;
    // The camera's node proxy has no script node as owner.
    EXPECT_TRUE(printed(run, "CAMERA NODE true sprite")) << run.output;
    EXPECT_EQ(run.output.find("Failed to invoke"), std::string::npos) << run.output;
}
