// Event callbacks of armature displays that dispose of, free or restart what
// is dispatching their event, from inside the dispatch: another armature
// whose event of the same step is still to come (with the instance advanced
// again and the pools emptied meanwhile), the cached display whose update
// raises the event, and the cached display switched to another play. The
// events of a disposed armature are dropped; run under the sanitizer, a use
// of freed memory fails the run.
#include "BindingsFixture.h"

#include "core/Ref.h"
#include "dragonbones-integration/ArmatureCache.h"
#include "middleware/MiddlewareManager.h"

#include <string>

namespace {

using dragonBones::CCFactory;
using kestrel::dbbindingtest::DragonBonesBindingsTest;

class ListenerLifetimeTest : public DragonBonesBindingsTest {
protected:
    void TearDown() override {
        eval("first = second = cached = heard = null;");
        for (int pass = 0; pass < 3; ++pass) engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
        dragonBones::ArmatureCacheMgr::destroyInstance();
        DragonBonesBindingsTest::TearDown();
    }
    // Two armatures of the progress bar, each telling `heard` of its start.
    void twoPlayingArmatures() {
        eval("var heard = [];"
             "function armature(name) { var d = factory.buildArmatureDisplay('progress_bar', 'pb');"
             "  factory.add(d.armature()); d.addDBEventListener('start', null);"
             "  d.setDBEventCallback(function (event) { heard.push(name + ' ' + event.type); }); return d; }"
             "var first = armature('first'), second = armature('second');"
             "first.getAnimation().play('idle'); second.getAnimation().play('idle');");
    }
};

// The first display's callback disposes of the second armature, whose start
// of the same step is still to come: it is dropped, even once the instance
// has advanced again (returning the armature to its pool) and the pools were
// emptied, from inside that callback.
TEST_F(ListenerLifetimeTest, AnArmatureDisposedFromAnotherOnesCallbackHearsNoMoreOfItsStep) {
    twoPlayingArmatures();
    eval("first.setDBEventCallback(function (event) { heard.push('first ' + event.type);"
         "  second.dispose(); factory.update(0); dragonBones.BaseObject.clearPool(0); });");
    advanceFrames(3);
    const std::string heard = eval("heard.join()").toString();
    EXPECT_EQ(heard.find("first start"), 0u) << heard << log.errorText;
    EXPECT_EQ(heard.find("second"), std::string::npos) << heard;
}

// Disposed of from its own callback, the armature's later events of the step
// (its play raises several) are dropped too; the other still hears its own.
TEST_F(ListenerLifetimeTest, AnArmatureDisposedFromItsOwnCallbackHearsNoMore) {
    twoPlayingArmatures();
    eval("['fadeIn', 'fadeInComplete'].forEach(function (type) { first.addDBEventListener(type, null); });"
         "first.setDBEventCallback(function (event) { heard.push('first ' + event.type); first.dispose(); });");
    advanceFrames(30);
    EXPECT_EQ(eval("heard.filter(function (h) { return h.indexOf('first') === 0; }).length").toInt32(), 1)
        << eval("heard.join()").toString();
    EXPECT_NE(eval("heard.join()").toString().find("second start"), std::string::npos) << log.errorText;
}

// The cached display raising its start event from its update: a callback that
// plays another animation has the update go on with that play (which raises
// no start of its own); one that disposes of the display ends the update
// there, and the display plays nothing more.
TEST_F(ListenerLifetimeTest, TheCachedDisplayDisposedOrSwitchedFromItsCallback) {
    EXPECT_TRUE(eval("var heard = []; var cached = new dragonBones.CCArmatureCacheDisplay('progress_bar', 'pb', '', false);"
                     "cached.addDBEventListener('start');"
                     "cached.setDBEventCallback(function (event) { heard.push(event.type);"
                     "  if (heard.length === 1) cached.playAnimation('idle', 1); else cached.dispose(); });"
                     "cached.playAnimation('idle', 1); cached.update(1 / 60);"
                     "heard.join() === 'start'")
                    .toBoolean())
        << log.errorText;
    EXPECT_TRUE(eval("cached.update(1 / 60); heard.join() === 'start'").toBoolean()) << log.errorText;
    EXPECT_TRUE(eval("cached.playAnimation('idle', 1); cached.update(1 / 60); heard.join() === 'start,start'")
                    .toBoolean())
        << log.errorText;
    EXPECT_TRUE(eval("cached.update(1 / 60); cached.playAnimation('idle', 1); cached.update(1 / 60);"
                     "heard.join() === 'start,start'")
                    .toBoolean())
        << "a disposed display plays nothing: " << eval("heard.join()").toString();
    kestrel::middleware::MiddlewareManager::getInstance()->update(1.0f / 60.0f);
}

} // namespace
