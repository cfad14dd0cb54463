#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/SpineSceneScript.h"
#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;

namespace {

std::string fixture(const std::string& name) {
    return kestrel::test::readWholeFile(std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/" + name);
}

// `text` as a script string literal.
std::string scriptString(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') quoted += '\\';
        if (c == '\n') quoted += "\\n";
        else if (c != '\r') quoted += c;
    }
    return quoted + "'";
}

// main.js: the scene scripts, the spineboy and goblins exports as script
// strings (BOY_JSON, BOY_ATLAS, GOBLIN_JSON, GOBLIN_ATLAS), then `script`.
std::string mainScript(const std::string& script) {
    return std::string(kestrel::test::spriteSceneScript()) + kestrel::test::spineSceneScript() +
           "var BOY_JSON = JSON.stringify(" + fixture("spineboy-pro.json") + ");\n" +
           "var BOY_ATLAS = " + scriptString(fixture("spineboy.atlas")) + ";\n" +
           "var GOBLIN_JSON = JSON.stringify(" + fixture("goblins-pro.json") + ");\n" +
           "var GOBLIN_ATLAS = " + scriptString(fixture("goblins.atlas")) + ";\n" + script;
}

// The number printed as "CHECK name value"; NaN when it was not printed.
double checked(const GameBundle::Run& run, const std::string& name) {
    const std::string key = "CHECK " + name + " ";
    const size_t at = run.output.find(key);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(run.output.c_str() + at + key.size(), nullptr);
}

void expectCleanRun(const GameBundle::Run& run) {
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* failure : {"Failed to invoke", "wrong number of arguments", "Error processing", "Invalid Native Object", "NO DATA"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << " in\n" << run.output;
}

} // namespace

// A game loads spineboy and the goblins from script-made atlas pages, draws
// them through the render flow and changes them from script. The fist region
// (red, drawn last) lies where its bone puts it and moves with the walk; an
// attachment change swaps it for the open fist (magenta); a slot colour turns
// the white goggles green; a skin change swaps the goblin's parts (blue) for
// the goblin girl's (yellow).
TEST(SpinePixelsBundle, SkeletonDrawsItsRegionsWhereItsBonesPutThem) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js", mainScript(R"JS(
var RED = [255, 0, 0], MAGENTA = [255, 0, 255], WHITE = [255, 255, 255], GREEN = [0, 255, 0];
var BLUE = [0, 0, 255], YELLOW = [255, 255, 0];
var COLOURS = { red: RED, magenta: MAGENTA, white: WHITE, green: GREEN, blue: BLUE, yellow: YELLOW };
var BOY_X = -400, BOY_Y = -380, GOBLIN_X = 450, GOBLIN_Y = -200;
var world = null, boy = null, goblin = null, frame = 0, fistThen = null, boneThen = null;
function stats() { return colourStats(world, readWindow(world), COLOURS); }
function fistError(s, attachmentName) {
  var bone = boy.findBone('front-fist');
  var centre = regionCentre(bone, boy.getAttachment('front-fist', attachmentName), BOY_X, BOY_Y);
  var seen = attachmentName === 'front-fist-closed' ? s.red : s.magenta;
  return { error: Math.max(Math.abs(seen.x - centre[0]), Math.abs(seen.y - centre[1])), seen: seen, centre: centre };
}
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    world = makeSpriteScene(2, 0, [SPINE_TEMPLATE]);
    world.place(0, BOY_X, BOY_Y);
    world.place(1, GOBLIN_X, GOBLIN_Y);
    var boyColours = { 'front-fist-closed': RED, 'front-fist-open': MAGENTA, 'goggles': WHITE };
    if (!spine.initSkeletonData('boy', BOY_JSON, BOY_ATLAS, paintAtlas(BOY_ATLAS, boyColours), 1))
      console.log('NO DATA boy');
    var goblinColours = {};
    parseAtlas(GOBLIN_ATLAS)[0].regions.forEach(function (r) {
      if (r.name.indexOf('goblin/') === 0) goblinColours[r.name] = BLUE;
      if (r.name.indexOf('goblingirl/') === 0) goblinColours[r.name] = YELLOW;
    });
    if (!spine.initSkeletonData('goblin', GOBLIN_JSON, GOBLIN_ATLAS, paintAtlas(GOBLIN_ATLAS, goblinColours), 1))
      console.log('NO DATA goblin');
    boy = new spine.SkeletonAnimation();
    boy.initWithUUID('boy');
    showSkeleton(world, 0, boy);
    boy.setAnimation(0, 'walk', true);
    goblin = new spine.SkeletonAnimation();
    goblin.initWithUUID('goblin');
    goblin.setSkin('goblin');
    goblin.setSlotsToSetupPose();
    showSkeleton(world, 1, goblin);
    // A full collection now: a native object the drawing needs that script
    // no longer holds goes before the first frame, not at a random later one.
    forceGC();
  }
  world.render();
  var s;
  if (frame === 10 || frame === 25) {
    s = stats();
    var fist = fistError(s, 'front-fist-closed'), node = world.worldPosition(0);
    check('boyNodeOff' + frame, Math.max(Math.abs(node[0] - BOY_X), Math.abs(node[1] - BOY_Y)));
    check('fistPixels' + frame, s.red.count);
    check('fistError' + frame, fist.error);
    if (frame === 10) { fistThen = fist.seen; boneThen = fist.centre; }
    else {
      check('fistMoved', Math.hypot(fist.seen.x - fistThen.x, fist.seen.y - fistThen.y));
      check('regionMoved', Math.hypot(fist.centre[0] - boneThen[0], fist.centre[1] - boneThen[1]));
    }
    check('gogglesWhite' + frame, s.white.count);
    check('goblinBlue' + frame, s.blue.count);
    check('goblinYellow' + frame, s.yellow.count);
  }
  if (frame === 26) {
    check('attached', boy.setAttachment('front-fist', 'front-fist-open') ? 1 : 0);
    var goggles = boy.findSlot('goggles').getColor();
    goggles.r = 0;
    goggles.b = 0;
    goblin.setSkin('goblingirl');
    // Null until drawing with a debug flag has made the buffer.
    check('debugDataBefore', goblin.getDebugData() === null ? 1 : 0);
    goblin.setDebugBonesEnabled(true);
  }
  if (frame === 27) {
    var debug = goblin.getDebugData();
    check('debugDataAfter', debug instanceof Float32Array && debug.length > 0 ? 1 : 0);
    s = stats();
    var open = fistError(s, 'front-fist-open');
    check('openFistPixels', s.magenta.count);
    check('closedFistPixelsAfter', s.red.count);
    check('openFistError', open.error);
    check('gogglesWhiteAfter', s.white.count);
    check('gogglesGreenAfter', s.green.count);
    check('goblinBlueAfter', s.blue.count);
    check('goblinYellowAfter', s.yellow.count);
    close();
  }
};
)JS"));
    const GameBundle::Run run = bundle.run();
    expectCleanRun(run);
    // The render flow put spineboy's node where script placed it. The fist
    // (75 x 82 pixels, drawn over everything) shows whole, centred on its
    // region's place, at both frames; the walk moves it.
    for (const char* at : {"10", "25"}) {
        EXPECT_LT(checked(run, std::string("boyNodeOff") + at), 0.01) << run.output;
        EXPECT_GT(checked(run, std::string("fistPixels") + at), 5000) << run.output;
        EXPECT_LT(checked(run, std::string("fistError") + at), 1.5) << run.output;
        EXPECT_GT(checked(run, std::string("gogglesWhite") + at), 2000) << run.output;
        EXPECT_GT(checked(run, std::string("goblinBlue") + at), 5000) << run.output;
        EXPECT_EQ(checked(run, std::string("goblinYellow") + at), 0) << run.output;
    }
    EXPECT_GT(checked(run, "regionMoved"), 10) << run.output;
    EXPECT_NEAR(checked(run, "fistMoved"), checked(run, "regionMoved"), 1.5) << run.output;
    // The open fist replaces the closed one in its own place.
    EXPECT_EQ(checked(run, "attached"), 1) << run.output;
    EXPECT_GT(checked(run, "openFistPixels"), 5000) << run.output;
    EXPECT_EQ(checked(run, "closedFistPixelsAfter"), 0) << run.output;
    EXPECT_LT(checked(run, "openFistError"), 1.5) << run.output;
    // The goggles' slot colour tints them: no white left, as many green.
    EXPECT_EQ(checked(run, "gogglesWhiteAfter"), 0) << run.output;
    EXPECT_NEAR(checked(run, "gogglesGreenAfter"), checked(run, "gogglesWhite25"), checked(run, "gogglesWhite25") * 0.1)
        << run.output;
    // The skin change swaps every goblin part for the goblin girl's.
    EXPECT_EQ(checked(run, "goblinBlueAfter"), 0) << run.output;
    EXPECT_GT(checked(run, "goblinYellowAfter"), 5000) << run.output;
    // The debug data is null until a frame drawn with debug bones made it.
    EXPECT_EQ(checked(run, "debugDataBefore"), 1) << run.output;
    EXPECT_EQ(checked(run, "debugDataAfter"), 1) << run.output;
}

// Each frame's window pixels as "FRAME <n> <hash> <covered pixels>" lines,
// while spineboy walks, played live or from its cache (CACHED), advanced by
// the render flow in steps of one cached frame (1/60 s).
const char* walkFramesScript = R"JS(
var FRAMES = 40, world = null, boy = null, frame = 0;
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    world = makeSpriteScene(1, 0, [SPINE_TEMPLATE]);
    world.place(0, 0, -380);
    var colours = { 'front-fist-closed': [255, 0, 0], 'goggles': [255, 255, 255], 'torso': [0, 0, 255],
                    'front-thigh': [0, 255, 0], 'rear-thigh': [255, 255, 0] };
    if (!spine.initSkeletonData('boy', BOY_JSON, BOY_ATLAS, paintAtlas(BOY_ATLAS, colours), 1))
      console.log('NO DATA boy');
    if (CACHED) {
      boy = new spine.SkeletonCacheAnimation('boy', false);
      boy.setAnimation('walk', true);
    } else {
      boy = new spine.SkeletonAnimation();
      boy.initWithUUID('boy');
      boy.setAnimation(0, 'walk', true);
    }
    showSkeleton(world, 0, boy);
  }
  world.flow.render(world.proxies[0], 1 / 60);
  var pixels = readWindow(world), hash = 2166136261, covered = 0;
  for (var i = 0; i < pixels.length; i += 4) {
    if (pixels[i] || pixels[i + 1] || pixels[i + 2]) ++covered;
    for (var c = 0; c < 3; ++c) hash = Math.imul(hash ^ pixels[i + c], 16777619) >>> 0;
  }
  console.log('FRAME ' + frame + ' ' + hash + ' ' + covered);
  if (frame === FRAMES) close();
};
)JS";

// The frame lines of one run, in order.
std::vector<std::string> frameLines(const GameBundle::Run& run) {
    std::vector<std::string> lines;
    for (size_t at = run.output.find("JS: FRAME "); at != std::string::npos; at = run.output.find("JS: FRAME ", at + 1))
        lines.push_back(run.output.substr(at + 4, run.output.find('\n', at) - at - 4));
    return lines;
}

// The same walk played live and from its cache, with the same fixed time
// steps, draws the same pixels frame for frame; the walk changes them every
// frame.
TEST(SpinePixelsBundle, CachedSkeletonDrawsTheLivePixelsFrameForFrame) {
    TEST_NEEDS_DISPLAY();
    std::vector<std::string> frames[2];
    for (int cached = 0; cached < 2; ++cached) {
        GameBundle bundle;
        bundle.write("main.js", mainScript(std::string("var CACHED = ") + (cached ? "true" : "false") + ";\n" +
                                           walkFramesScript));
        const GameBundle::Run run = bundle.run();
        expectCleanRun(run);
        frames[cached] = frameLines(run);
    }
    ASSERT_EQ(frames[0].size(), 40u);
    EXPECT_EQ(frames[0], frames[1]);
    for (size_t i = 1; i < frames[0].size(); ++i) {
        // "FRAME n hash covered": the hash moves on, the skeleton stays in view.
        std::istringstream before(frames[0][i - 1]), now(frames[0][i]);
        std::string word;
        size_t number = 0;
        unsigned long hashBefore = 0, hashNow = 0, covered = 0;
        before >> word >> number >> hashBefore;
        now >> word >> number >> hashNow >> covered;
        EXPECT_NE(hashNow, hashBefore) << frames[0][i];
        EXPECT_GT(covered, 20000u) << frames[0][i];
    }
}

// A queued mix reports its state events to script in the order the
// animation state fires them, and a script node attached to the hip bone
// through the real-time attach utility follows it frame after frame.
TEST(SpinePixelsBundle, ListenersReportAQueuedMixInOrderAndAnAttachedNodeFollowsItsBone) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("main.js", mainScript(R"JS(
var NODE_X = 120, NODE_Y = -300, world = null, boy = null, frame = 0, events = [];
var worstError = 0, hipLow = 1e9, hipHigh = -1e9;
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    // Sprite 0 draws the skeleton; sprites 1-3 are its attached-node tree:
    // the tree, then the nodes of the root bone and of the hip under it.
    world = makeSpriteScene(4, 0, [SPINE_TEMPLATE],
                            { 2: 'ATTACHED_NODE_TREE', 3: 'ATTACHED_NODE:root', 4: 'ATTACHED_NODE:hip' });
    world.reparent(1, 1);
    world.reparent(2, 2);
    world.reparent(3, 3);
    world.place(0, NODE_X, NODE_Y);
    if (!spine.initSkeletonData('boy', BOY_JSON, BOY_ATLAS, paintAtlas(BOY_ATLAS, {}), 1))
      console.log('NO DATA boy');
    boy = new spine.SkeletonAnimation();
    boy.initWithUUID('boy');
    showSkeleton(world, 0, boy);
    var util = new spine.RealTimeAttachUtil();
    boy.setAttachUtil(util);
    util.associateAttachedNode(boy.getSkeleton(), world.proxies[1]);
    function name(e) { return e.getAnimation().getName(); }
    boy.setStartListener(function (e) { events.push('start ' + name(e)); });
    boy.setInterruptListener(function (e) { events.push('interrupt ' + name(e)); });
    boy.setEndListener(function (e) { events.push('end ' + name(e)); });
    boy.setDisposeListener(function (e) { events.push('dispose ' + name(e)); });
    boy.setCompleteListenerNative(function (e) { events.push('complete ' + name(e)); });
    boy.setEventListener(function (e, ev) { events.push('event ' + name(e) + ' ' + ev.getData().getName()); });
    boy.setMix('walk', 'run', 0.2);
    boy.setAnimation(0, 'walk', false);
    boy.addAnimation(0, 'run', false, 0);
  }
  world.render();
  if (frame >= 3) {
    var hip = boy.findBone('hip'), at = world.worldPosition(3);
    var error = Math.max(Math.abs(at[0] - (NODE_X + hip.getWorldX())), Math.abs(at[1] - (NODE_Y + hip.getWorldY())));
    worstError = Math.max(worstError, error);
    hipLow = Math.min(hipLow, at[1]);
    hipHigh = Math.max(hipHigh, at[1]);
  }
  if (frame === 120) {
    boy.clearTracks();
    console.log('EVENTS ' + events.join(', '));
    check('attachError', worstError);
    check('hipTravel', hipHigh - hipLow);
    close();
  }
};
)JS"));
    const GameBundle::Run run = bundle.run();
    expectCleanRun(run);
    const size_t line = run.output.find("EVENTS ");
    ASSERT_NE(line, std::string::npos) << run.output;
    const std::string events = run.output.substr(line + 7, run.output.find('\n', line) - line - 7);
    // walk (0.867 s) starts when set and fires its footsteps at 0 and 0.433 s;
    // run, queued with the 0.2 s mix, enters 0.2 s before walk's end: walk is
    // interrupted, run starts and fires its first footstep; walk, mixed out
    // (its events are below its event threshold of 0, its completion is not),
    // completes at its end, where the mix is over, and then ends and is
    // disposed; run fires its second footstep, completes once (it does not
    // loop), and the clear ends and disposes it.
    EXPECT_EQ(events,
              "start walk, event walk footstep, event walk footstep, interrupt walk, start run, "
              "event run footstep, complete walk, end walk, dispose walk, event run footstep, complete run, end run, dispose run")
        << run.output;
    EXPECT_LT(checked(run, "attachError"), 0.01) << run.output;
    EXPECT_GT(checked(run, "hipTravel"), 5) << run.output;
}

// The engine's class system, as a game's adapter script defines it: extend
// makes a constructor that runs the prototype's ctor, with _super reaching
// the parent's member of the same name.
const char* classSystemScript = R"JS(
var cc = cc || {};
cc.Class = function () {};
cc.Class.extend = function (members) {
  var parent = this.prototype, proto = Object.create(parent);
  Object.keys(members).forEach(function (key) {
    var own = members[key], base = parent[key];
    proto[key] = typeof own === 'function' && typeof base === 'function' ? function () {
      var saved = this._super;
      this._super = base;
      try { return own.apply(this, arguments); } finally { this._super = saved; }
    } : own;
  });
  function Class() { if (this.ctor) this.ctor.apply(this, arguments); }
  Class.prototype = proto;
  proto.constructor = Class;
  Class.extend = cc.Class.extend;
  return Class;
};
)JS";

// The program registers the "spine" classes before any script runs, so no
// cc.Class.extend exists then and SkeletonAnimation gets none of its own; a
// game subclasses it with its class system's extend. The subclass's
// constructor reaches the native ctor through _super, which binds a new
// skeleton animation and calls _ctor with the constructor's arguments; a
// subclass of that subclass works the same, and its object draws its
// skeleton like any other.
TEST(SpinePixelsBundle, GameSubclassesSkeletonAnimationWithItsClassSystem) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    bundle.write("jsb-adapter/jsb-builtin.js", classSystemScript);
    bundle.write("main.js", mainScript(R"JS(
check('ownExtend', typeof spine.SkeletonAnimation.extend === 'function' ? 1 : 0);
var world = null, hero = null, frame = 0, ctorCalls = [];
var Actor = cc.Class.extend.call(spine.SkeletonAnimation, {
  ctor: function (uuid, animation) {
    ctorCalls.push('actor');
    this._super(uuid, animation);
  },
  _ctor: function (uuid, animation) {
    this.initWithUUID(uuid);
    this.setAnimation(0, animation, true);
    this.started = animation;
  },
  fistBone: function () { return this.findBone('front-fist'); }
});
var Hero = Actor.extend({
  ctor: function (uuid, animation) {
    ctorCalls.push('hero');
    this._super(uuid, animation);
  },
  getTimeScale: function () { return 'hero ' + this._super(); }
});
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    world = makeSpriteScene(1, 0, [SPINE_TEMPLATE]);
    world.place(0, 0, -380);
    if (!spine.initSkeletonData('boy', BOY_JSON, BOY_ATLAS,
                                paintAtlas(BOY_ATLAS, { 'front-fist-closed': [255, 0, 0] }), 1))
      console.log('NO DATA boy');
    hero = new Hero('boy', 'walk');
    check('instance', (hero instanceof spine.SkeletonAnimation && hero instanceof Actor) ? 1 : 0);
    check('ctorOrder', ctorCalls.join('') === 'heroactor' ? 1 : 0);
    check('started', hero.started === 'walk' ? 1 : 0);
    check('override', hero.getTimeScale() === 'hero 1' ? 1 : 0);
    check('playing', hero.getCurrent(0).getAnimation().getName() === 'walk' ? 1 : 0);
    showSkeleton(world, 0, hero);
  }
  world.render();
  if (frame === 10) {
    var s = colourStats(world, readWindow(world), { red: [255, 0, 0] });
    var centre = regionCentre(hero.fistBone(), hero.getAttachment('front-fist', 'front-fist-closed'), 0, -380);
    check('fistPixels', s.red.count);
    check('fistError', Math.max(Math.abs(s.red.x - centre[0]), Math.abs(s.red.y - centre[1])));
    close();
  }
};
)JS"));
    const GameBundle::Run run = bundle.run();
    expectCleanRun(run);
    EXPECT_EQ(checked(run, "ownExtend"), 0) << run.output;
    for (const char* flag : {"instance", "ctorOrder", "started", "override", "playing"})
        EXPECT_EQ(checked(run, flag), 1) << flag << "\n" << run.output;
    EXPECT_GT(checked(run, "fistPixels"), 5000) << run.output;
    EXPECT_LT(checked(run, "fistError"), 1.5) << run.output;
}
