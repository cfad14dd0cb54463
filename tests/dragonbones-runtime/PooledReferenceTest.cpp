// References runtime objects keep to pooled objects that can go before them:
// the slots whose display lists hold a child armature, and the events that
// name an animation state. With the pools capped every returned object is
// deleted, so under the sanitizer a reference left behind fails the run; the
// checks below see the same in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FixtureFiles.h"
#include "HeadlessFactory.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/core/BaseObject.h"

namespace {

using namespace dbtest;

// Every returned object is deleted while a test runs.
class CappedPools : public ::testing::Test {
protected:
    void SetUp() override { BaseObject::setMaxCount(0, 0); }
    void TearDown() override {
        BaseObject::clearPool();
        BaseObject::setMaxCount(0, BaseObject::DefaultMaxCount);
    }
};

// The progress bar, whose "loading" slot shows its child armature.
Armature* buildBar(HeadlessFactory& factory) {
    if (!parse(factory, fixture("AnimationBase_progress_bar_progress_bar_ske.json"), "bar")) return nullptr;
    Armature* bar = factory.buildArmature("progress_bar", "bar");
    return bar && bar->getSlot("loading") && bar->getSlot("loading")->getChildArmature() ? bar : nullptr;
}

bool listsArmature(const Slot& slot, const Armature* child) {
    for (const auto& entry : slot.getDisplayList())
        if (entry.first == child) return true;
    return false;
}

// The bar's "loading" slot shows its child armature; "track" lists the same
// child behind its own image. Disposed of, the child leaves both lists.
TEST_F(CappedPools, AChildArmatureDisposedOfLeavesEverySlotThatListsIt) {
    HeadlessFactory factory;
    Armature* parent = buildBar(factory);
    ASSERT_NE(parent, nullptr);
    Slot* loading = parent->getSlot("loading");
    Slot* track = parent->getSlot("track");
    ASSERT_NE(track, nullptr);
    Armature* child = loading->getChildArmature();
    track->setDisplayList({{track->getRawDisplay(), DisplayType::Image}, {child, DisplayType::Armature}});
    ASSERT_EQ(track->getDisplay(), track->getRawDisplay());

    child->dispose();
    EXPECT_EQ(loading->getChildArmature(), nullptr);
    EXPECT_FALSE(listsArmature(*loading, child));
    EXPECT_FALSE(listsArmature(*track, child));
    EXPECT_EQ(child->getParent(), nullptr);

    factory.instance.advanceTime(0.1f);  // deletes the child
    parent->advanceTime(0.1f);
    track->setDisplayIndex(1);  // the emptied entry shows nothing
    EXPECT_EQ(track->getDisplay(), nullptr);
    parent->dispose();
    factory.instance.advanceTime(0.1f);
}

// Returned to its pool without being disposed of first (as the engine's
// clean-up returns every live object), the child leaves its slot too.
TEST_F(CappedPools, AChildArmatureReturnedToItsPoolLeavesItsSlot) {
    HeadlessFactory factory;
    Armature* parent = buildBar(factory);
    ASSERT_NE(parent, nullptr);
    Slot* loading = parent->getSlot("loading");
    Armature* child = loading->getChildArmature();
    child->returnToPool();
    EXPECT_EQ(loading->getChildArmature(), nullptr);
    parent->advanceTime(0.1f);
    parent->dispose();
    factory.instance.advanceTime(0.1f);
}

// Records the name and time of the state each event names, at dispatch.
class StateReadingProxy : public RecordingProxy {
public:
    std::vector<std::string> states;
    void dispatchDBEvent(const std::string& type, EventObject* value) override {
        const AnimationState* state = value ? value->getAnimationState() : nullptr;
        states.push_back(type + " " + (state ? state->getName() : std::string("none")));
    }
};

class StateReadingFactory : public HeadlessFactory {
public:
    StateReadingProxy* proxy = nullptr;

protected:
    Armature* makeArmature(const BuildArmaturePackage& package) const override {
        auto* armature = BaseObject::borrowObject<Armature>();
        auto* made = new StateReadingProxy();
        const_cast<StateReadingFactory*>(this)->proxy = made;
        armature->init(package.armature, made, nullptr, _dragonBones);
        return armature;
    }
};

// "left" is faded out at once by "right": its fade ends in the step that
// raised its fade-out events, before they are dispatched at the next step of
// the instance. Each event still names "left" when dispatched, whatever the
// animation did meanwhile.
TEST_F(CappedPools, AnEventNamesItsStateUntilItIsDispatched) {
    const std::string twoAnimations = R"({"version":"5.5","name":"f","frameRate":10,"armature":[{"name":"a",
     "bone":[{"name":"b"}],"animation":[
      {"name":"left","duration":10,"playTimes":0,"bone":[{"name":"b","translateFrame":[{"duration":10,"x":-10},{"duration":0,"x":-10}]}]},
      {"name":"right","duration":10,"playTimes":0,"bone":[{"name":"b","translateFrame":[{"duration":10,"x":30},{"duration":0,"x":30}]}]}]}]})";
    struct Case {
        const char* name;
        void (*meanwhile)(Armature&);
    };
    const Case cases[] = {
        {"nothing", [](Armature&) {}},
        {"the animation is reset", [](Armature& a) { a.getAnimation()->reset(); }},
        {"the armature advances again", [](Armature& a) { a.advanceTime(0.1f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateReadingFactory factory;
        ASSERT_NE(parse(factory, twoAnimations, "f"), nullptr);
        Armature* armature = factory.buildArmature("a", "f");
        ASSERT_NE(armature, nullptr);
        armature->getAnimation()->play("left");
        armature->advanceTime(0.05f);
        factory.instance.advanceTime(0.0f);
        factory.proxy->states.clear();

        armature->getAnimation()->fadeIn("right", 0.0f);
        armature->advanceTime(0.05f);
        ASSERT_EQ(armature->getAnimation()->getStates().size(), 1u) << "left did not leave in the step";
        c.meanwhile(*armature);
        factory.instance.advanceTime(0.0f);
        const std::vector<std::string>& states = factory.proxy->states;
        EXPECT_NE(std::find(states.begin(), states.end(), "fadeOutComplete left"), states.end())
            << ::testing::PrintToString(states);
        for (const std::string& seen : states) {
            if (seen.find("fadeOut") == 0) {
                EXPECT_EQ(seen.substr(seen.find(' ') + 1), "left") << seen;
            }
        }
        factory.instance.advanceTime(0.0f);  // returns the dispatched events, and with them the state
        armature->dispose();
        factory.instance.advanceTime(0.0f);
    }
}

} // namespace
