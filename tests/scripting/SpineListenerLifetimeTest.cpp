// Script listeners of the spine classes that free, make again or restart the
// object whose event they hear, from inside the call that delivers it: a
// skeleton animation re-initialised from its start, complete or event
// listener, its state replaced, the animation itself collected from a
// listener of its entry, the cached player switched to another play. The
// call that was delivering goes on with nothing of the old state (the rest of
// its events are dropped, and the call hands back nothing of it). Run under
// the sanitizer, a use of freed memory fails the run; where a test can see
// when a native goes, it checks that in every build.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
#include "core/Ref.h"
#include "middleware/MiddlewareManager.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/manual/SpineManualBindings.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace kestrel::test {
namespace {

// The coin export stored as "coin" and played by `anim`, spineboy's as "boy"
// (its "run" raises a footstep event twice a loop) played by `boy`.
class SpineListenerLifetimeTest : public SpineScriptTest {
protected:
    void registerCallbacks() override { registerWholeSpineModule(); }
    void SetUp() override {
        SpineScriptTest::SetUp();
        setSpineboyGlobals();
        ASSERT_TRUE(eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1) !== null &&"
                         "spine.initSkeletonData('boy', boyJson, boyAtlas, {'spineboy.png': coinTexture}, 1) !== null;"
                         "var anim = new spine.SkeletonAnimation(); anim.initWithUUID('coin');"
                         "var boy = new spine.SkeletonAnimation(); boy.initWithUUID('boy');"
                         "var heard = []; anim.getSkeleton() !== null && boy.getSkeleton() !== null")
                        .toBoolean())
            << log.errorText;
    }
    void TearDown() override {
        eval("anim = boy = heard = null;");
        collect();
        SpineScriptTest::TearDown();
        spine::SkeletonCacheMgr::destroyInstance();
    }
    void collect() {
        for (int pass = 0; pass < 4; ++pass) engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
    }
};

struct ListenerCase {
    const char* name;
    const char* script;  // true when the animation came through as described
};

// Each listener frees, replaces or makes again what is delivering its event;
// afterwards the object works as a fresh one.
const ListenerCase kCases[] = {
    {"a start listener re-initialises its own animation while setAnimation dispatches",
     "anim.setStartListener(function () { heard.push('start'); anim.initWithUUID('coin'); });"
     "var entry = anim.setAnimation(0, 'animation', true);"
     // The call hands back nothing of the state it started on; the new state is empty and plays.
     "anim.setStartListener(null);"
     "entry === null && heard.join() === 'start' && anim.getCurrent(0) === null &&"
     "anim.setAnimation(0, 'animation', true) !== null && anim.getCurrent(0) !== null"},
    {"a complete listener re-initialises the animation while its update dispatches",
     "anim.setAnimation(0, 'animation', false);"
     "anim.setCompleteListenerNative(function (e) { heard.push('complete'); anim.initWithUUID('coin'); });"
     "anim.update(5); anim.update(5);"
     "heard.join() === 'complete' && anim.getCurrent(0) === null && anim.getSkeleton() !== null"},
    {"an event listener re-initialises on the first of the step's events: the rest are dropped",
     // From 0.2 s over the loop's end to 0.1 s: the footsteps at 0.367 s and at 0 s.
     "boy.setAnimation(0, 'run', true); boy.update(0.2);"
     "boy.setEventListener(function (e, ev) { heard.push(ev.getData().getName()); boy.initWithUUID('boy'); });"
     "boy.update(0.7);"
     "heard.join() === 'footstep' && boy.getCurrent(0) === null"},
    {"an entry's own listener re-initialises the animation; the entry it was given loses its animation",
     "var e = anim.setAnimation(0, 'animation', false);"
     "anim.setTrackCompleteListenerNative(e, function (entry) {"
     "  anim.initWithUUID('coin'); heard.push(entry.getAnimation() === null ? 'no animation' : 'animation'); });"
     "anim.update(5);"
     "heard.join() === 'no animation' && anim.getCurrent(0) === null"},
    {"a start listener gives the animation another state",
     "var other = new spine.SkeletonAnimation(); other.initWithUUID('coin');"
     "anim.setStartListener(function () { heard.push('start'); anim.setAnimationStateData(other.getState().getData()); });"
     "var entry = anim.setAnimation(0, 'animation', true); anim.setStartListener(null);"
     "entry === null && heard.join() === 'start' && anim.getState() !== null && anim.getCurrent(0) === null &&"
     "anim.setAnimation(0, 'animation', true) !== null"},
    {"the state's own call is the one that dispatches: the listener re-initialises",
     "var state = anim.getState();"
     "anim.setStartListener(function () { heard.push('start'); anim.initWithUUID('coin'); });"
     "var entry = state.setAnimation(0, anim.findAnimation('animation'), true);"
     // The old state went with its call: its script object lets go.
     "entry === null && heard.join() === 'start' && anim.getState() !== state"},
    {"a listener that replaces itself hears no more; the new one hears the next event",
     "anim.setStartListener(function () { heard.push('first'); anim.setStartListener(function () { heard.push('second'); }); });"
     "anim.setAnimation(0, 'animation', true); anim.setAnimation(0, 'animation', true);"
     "heard.join() === 'first,second'"},
};

TEST_F(SpineListenerLifetimeTest, ListenersThatFreeOrRemakeTheirDispatcher) {
    for (const ListenerCase& c : kCases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_TRUE(eval(c.script).toBoolean()) << log.errorText << eval("heard.join()").toString();
        // Collected and done with, the old objects leave nothing behind.
        eval("anim.setStartListener(null); anim.setCompleteListenerNative(null); boy.setEventListener(null);"
             "heard = []; anim.initWithUUID('coin'); boy.initWithUUID('boy');");
        collect();
        EXPECT_TRUE(eval("anim.update(0.1); boy.update(0.1); true").toBoolean());
    }
}

// The stored data given back from a start listener, and the animation then
// made over other data: the coin data goes at once, under the state that was
// delivering the event.
TEST_F(SpineListenerLifetimeTest, TheStoredDataFreedFromAListenerOfItsLastRenderer) {
    EXPECT_TRUE(eval("anim.setStartListener(function () { heard.push('start'); spine.disposeSkeletonData('coin');"
                     "  anim.initWithUUID('boy'); });"
                     "anim.setAnimation(0, 'animation', true) === null && heard.join() === 'start' &&"
                     "anim.findBone('head') !== null && spine.retainSkeletonData('coin') === undefined")
                    .toBoolean())
        << log.errorText;
}

int32_t coinReferencesInListener = -1;
bool noteCoinReferences(se::CallContext&) {
    coinReferencesInListener = spine::SkeletonDataMgr::getInstance()->referenceCount("coin");
    return true;
}

// A listener of one animation's entry set through another (its owner) drops
// the last reference to the animation and collects it while the middleware
// manager's frame updates it: the animation stays until its update is done.
// The stored coin data counts a reference for each animation drawing it: the
// listener, after the collection, still sees the animation's, and it is gone
// once the update has returned.
TEST_F(SpineListenerLifetimeTest, AnAnimationCollectedFromAListenerOfItsEntryLastsOutItsUpdate) {
    global()->defineFunction("noteCoinReferences", &se::nativeFunctionEntry<noteCoinReferences>);
    coinReferencesInListener = -1;
    const int32_t withoutVictim = spine::SkeletonDataMgr::getInstance()->referenceCount("coin");
    EXPECT_TRUE(eval("var victim = new spine.SkeletonAnimation(); victim.initWithUUID('coin');"
                     "var e = victim.setAnimation(0, 'animation', false);"
                     "anim.setTrackCompleteListenerNative(e, function () { heard.push('complete'); victim = null;"
                     "  forceGC(); forceGC(); noteCoinReferences(); });"
                     "e = null; true")
                    .toBoolean());
    ASSERT_EQ(spine::SkeletonDataMgr::getInstance()->referenceCount("coin"), withoutVictim + 1);
    middleware::MiddlewareManager::getInstance()->update(5);
    EXPECT_TRUE(eval("heard.join() === 'complete'").toBoolean()) << log.errorText;
    EXPECT_EQ(coinReferencesInListener, withoutVictim + 1) << "the animation went while its own update ran";
    EXPECT_EQ(spine::SkeletonDataMgr::getInstance()->referenceCount("coin"), withoutVictim)
        << "the collected animation outlived its update";
    collect();
    middleware::MiddlewareManager::getInstance()->update(5);
}

// The cached player: a start listener that switches to another play (here
// one its cache lacks, then the same again) ends the play it heard of; the
// update goes on with the new play, which has no start event of its own.
TEST_F(SpineListenerLifetimeTest, TheCachedPlayerSwitchedFromItsStartListenerGoesOnWithTheNewPlay) {
    EXPECT_TRUE(eval("var cached = new spine.SkeletonCacheAnimation('coin', false);"
                     "cached.setStartListener(function (name) { heard.push(name);"
                     "  if (heard.length === 1) cached.setAnimation('no such animation', false);"
                     "  else if (heard.length === 2) cached.setAnimation('animation', false); });"
                     "cached.setAnimation('animation', false); cached.update(0.1);"
                     "heard.join() === 'animation'")
                    .toBoolean())
        << log.errorText;
    EXPECT_TRUE(eval("cached.update(0.1); heard.join() === 'animation'").toBoolean()) << "nothing plays now";
    EXPECT_TRUE(eval("cached.setAnimation('animation', false); cached.update(0.1); cached.update(0.1);"
                     "cached.update(0.1); heard.join() === 'animation,animation'")
                    .toBoolean())
        << eval("heard.join()").toString();
    eval("cached = null;");
}

} // namespace
} // namespace kestrel::test
