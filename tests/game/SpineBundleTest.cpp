/*
 * Puts a skeleton, its atlas and a main.js into a temporary game bundle, runs the program on them,
 * and judges the result only from the text the run printed. The script does its setup while
 * loading, then steps the skeleton from gameTick, prints its findings on ticks 45 and 60 and calls
 * close(). Each finding is a labelled console line, and the C++ side searches the whole output for
 * it. A label or number format changed in the script must therefore be changed in its check too;
 * the order of the lines is not checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"

using kestrel::test::GameBundle;
using kestrel::test::readWholeFile;

// A game drives a Spine skeleton from script in the real program: a skeleton
// animation made through the class's ctor (the path its script subclasses
// take), animations played, queued and mixed, every listener called, bones,
// slots, skins and attachments read and changed.
TEST(SpineBundle, ScriptDrivesSkeletonThroughTheSpineNamespace) {
    TEST_NEEDS_DISPLAY();
    const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";
    GameBundle bundle;
    // Both files are stored under the plain names that main.js passes to initWithJsonFile. The
    // checks look at skeleton state, not at pixels.
    bundle.write("spineboy-pro.json", readWholeFile(fixtures + "spineboy-pro.json"));
    bundle.write("spineboy.atlas", readWholeFile(fixtures + "spineboy.atlas"));
    // stopSchedule() leaves the explicit boy.update(1 / 30) in gameTick to set the pace, so
    // skeleton time follows ticks and not the real frame rate: tick 45 is 1.5 s, tick 60 is 2 s.
    // The mix is set before the animations are queued, because Spine uses it to time an entry
    // added with delay 0. The listeners are in place before the first update, so no event is
    // missed.
    bundle.write("main.js", R"(
function Boy() { this.ctor(); }
Boy.prototype = Object.create(spine.SkeletonAnimation.prototype);
var boy = new Boy();
boy.initWithJsonFile('spineboy-pro.json', 'spineboy.atlas', 1);
boy.stopSchedule();
var sk = boy.getSkeleton();
var seen = {start: [], interrupt: [], end: [], dispose: [], complete: [], event: [], trackEnd: 0, trackStart: 0};
function name(e) { return e.getAnimation().getName(); }
boy.setStartListener(function (e) { seen.start.push(name(e)); });
boy.setInterruptListener(function (e) { seen.interrupt.push(name(e)); });
boy.setEndListener(function (e) { seen.end.push(name(e)); });
boy.setDisposeListener(function (e) { seen.dispose.push(name(e)); });
boy.setCompleteListenerNative(function (e) { seen.complete.push(name(e)); });
boy.setEventListener(function (e, ev) { seen.event.push(ev.getData().getName()); });
boy.setMix('walk', 'run', 0.2);
var walk = boy.setAnimation(0, 'walk', false);
boy.setTrackEndListener(walk, function () { seen.trackEnd++; });
var run = boy.addAnimation(0, 'run', true, 0);
boy.setTrackStartListener(run, function () { seen.trackStart++; });
console.log('QUEUED ' + (walk.getNext() === run) + ' MIX ' + boy.getState().getData().getMix(
    sk.getData().findAnimation('walk'), sk.getData().findAnimation('run')).toFixed(2));
var hip = sk.findBone('hip');
var hipStart = hip.getWorldY();
var boxStart = boy.getBoundingBox();
var ticks = 0;
window.gameTick = function () {
  boy.update(1 / 30);
  if (++ticks === 45) {
    var current = boy.getCurrent(0);
    console.log('CURRENT ' + name(current) + ' MIXING ' + (current.getMixingFrom() !== null || seen.end.length > 0));
    console.log('MOVED ' + (hip.getWorldY() !== hipStart));
    hip.setRotation(hip.getRotation() + 90);
    sk.updateWorldTransform();
    console.log('CHILD ' + hip.getChildren().length + ' PARENT ' + hip.getParent().getData().getName());
    var head = sk.findSlot('head');
    head.getColor().r = 0.25;
    console.log('SLOT ' + head.getBone().getData().getName() + ' R ' + sk.findSlot('head').getColor().r);
    var skin = sk.getData().getDefaultSkin();
    var names = skin.findNamesForSlot(sk.getData().findSlotIndex('eye'), []);
    console.log('EYES ' + names.sort().join(','));
    console.log('ATTACH ' + boy.setAttachment('eye', 'eye-surprised'));
    sk.setSkin(null);
    console.log('SKIN ' + (sk.getSkin() === null));
    sk.setSkin('default');
    console.log('SKIN ' + sk.getSkin().getName());
    var slots = sk.getSlots();
    slots.forEach(function (slot) { slot.setAttachment(null); });
    var boxEnd = boy.getBoundingBox();
    console.log('BOX ' + (boxStart.width > 0) + ' ' + (boxEnd.width !== boxStart.width));
  }
  if (ticks === 60) {
    boy.clearTracks();
    console.log('SEEN start=' + seen.start.join('/') + ' interrupt=' + seen.interrupt.join('/') +
                ' end=' + seen.end.join('/') + ' dispose=' + seen.dispose.join('/') +
                ' complete=' + seen.complete.join('/') + ' events=' + seen.event.length +
                ' track=' + seen.trackStart + ',' + seen.trackEnd);
    close();
  }
};
)");
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    // The strict === needs getNext() to hand back the same script object that addAnimation
    // returned. toFixed(2) hides the float rounding of 0.2.
    EXPECT_NE(run.output.find("QUEUED true MIX 0.20"), std::string::npos) << run.output;
    // MIXING also counts an end event already seen, so it holds whether the 0.2 s blend is still
    // running at tick 45 or is over.
    EXPECT_NE(run.output.find("CURRENT run MIXING true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("MOVED true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PARENT root"), std::string::npos) << run.output;
    // The colour is written through one getColor() result and read through a fresh findSlot, so a
    // getColor() returning a copy would fail here. 0.25 is exact in binary and prints unchanged.
    EXPECT_NE(run.output.find("SLOT head R 0.25"), std::string::npos) << run.output;
    // The script sorts the names, so the skin's own storage order does not matter.
    EXPECT_NE(run.output.find("EYES eye-indifferent,eye-surprised"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ATTACH true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SKIN true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SKIN default"), std::string::npos) << run.output;
    // The first box is taken before any update, the second after every slot has lost its
    // attachment.
    EXPECT_NE(run.output.find("BOX true true"), std::string::npos) << run.output;
    // walk starts, is interrupted by run and ends; run starts and completes its loops until the tracks are
    // cleared; both are disposed; footsteps arrive; each entry's own listener is called once.
    EXPECT_NE(run.output.find("SEEN start=walk/run interrupt=walk end=walk/run dispose=walk/run complete="),
              std::string::npos)
        << run.output;
    // An absent text proves something only because the check above already requires the SEEN line.
    // The number of events is left open.
    EXPECT_EQ(run.output.find("events=0 "), std::string::npos) << run.output;
    // The order is start, then end: run's start listener and walk's end listener. clearTracks()
    // also ends run, but that entry has no end listener of its own, so the second number stays 1.
    EXPECT_NE(run.output.find("track=1,1"), std::string::npos) << run.output;
}
