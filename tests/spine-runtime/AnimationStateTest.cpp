// Tracks, queues, crossfades and the listener events of the animation state, on
// a small skeleton whose poses are easy to work out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Bone "b" is turned 0 -> 90 by "turn" (1 s, event "half" at 0.5), held at 180
// by "flip" (1 s), and moved by "slide" on x; "loop" fires "tick" at 0.1 and 0.9;
// "swap" changes slot "s" to attachment "two".
const char* const stateProject = R"({
  "bones": [ { "name": "root" }, { "name": "b", "parent": "root", "rotation": 10 } ],
  "slots": [ { "name": "s", "bone": "b", "attachment": "one" } ],
  "skins": [ { "name": "default", "attachments": { "s": {
      "one": { "width": 2, "height": 2 }, "two": { "width": 4, "height": 4 } } } } ],
  "events": { "half": { "int": 3 }, "tick": {} },
  "animations": {
    "turn": { "bones": { "b": { "rotate": [ { "angle": 0 }, { "time": 1, "angle": 90 } ] } },
              "events": [ { "time": 0.5, "name": "half" } ] },
    "flip": { "bones": { "b": { "rotate": [ { "angle": 180 }, { "time": 1, "angle": 180 } ] } } },
    "slide": { "bones": { "b": { "translate": [ { "x": 100 }, { "time": 1, "x": 100 } ] } } },
    "loop": { "bones": { "b": { "translate": [ { "x": 0 }, { "time": 1, "x": 10 } ] } },
              "events": [ { "time": 0.1, "name": "tick" }, { "time": 0.9, "name": "tick" } ] },
    "swap": { "slots": { "s": { "attachment": [ { "time": 0.5, "name": "two" } ] } },
              "bones": { "b": { "rotate": [ { "time": 1, "angle": 0 } ] } } },
    "still": { "bones": { "root": { "rotate": [ { "angle": 0 } ] } } },
    "sweep": { "bones": { "b": { "rotate": [ { "angle": 10 }, { "time": 1, "angle": -30 } ] } } }
  }
})";

std::vector<std::string>* recorded = nullptr;

std::string describe(EventType type, TrackEntry* entry, Event* event) {
    static const char* const names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
    std::string text = std::string(names[type]) + " ";
    text += entry->getAnimation() != nullptr ? entry->getAnimation()->getName().str() : "?";
    if (event != nullptr) text += " " + event->getData().getName().str();
    return text;
}

void recordState(AnimationState*, EventType type, TrackEntry* entry, Event* event) {
    if (recorded != nullptr) recorded->push_back(describe(type, entry, event));
}

// A per-entry listener object: its lines are marked with the entry.
class EntryListener : public AnimationStateListenerObject {
public:
    void callback(AnimationState*, EventType type, TrackEntry* entry, Event* event) override {
        lines.push_back(describe(type, entry, event));
    }
    std::vector<std::string> lines;
};

class AnimationStateTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        data = readJson(stateProject, &error);
        ASSERT_TRUE(data) << error;
        skeleton = std::make_unique<Skeleton>(data.get());
        stateData = std::make_unique<AnimationStateData>(data.get());
        state = std::make_unique<AnimationState>(stateData.get());
        state->setListener(recordState);
        recorded = &events;
    }
    void TearDown() override { recorded = nullptr; }

    // One frame: update, apply and pose.
    void step(float delta) {
        state->update(delta);
        state->apply(*skeleton);
        skeleton->updateWorldTransform();
    }
    float rotation() { return skeleton->findBone("b")->getRotation(); }
    float x() { return skeleton->findBone("b")->getX(); }
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        lines.swap(events);
        return lines;
    }

    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<AnimationStateData> stateData;
    std::unique_ptr<AnimationState> state;
    std::vector<std::string> events;
};

using Lines = std::vector<std::string>;

TEST_F(AnimationStateTest, StartComesBeforeSetReturnsThenEventsAndOneCompleteForAPlayOnce) {
    TrackEntry* entry = state->setAnimation(0, "turn", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(take(), Lines({"start turn"}));
    step(0);
    EXPECT_FLOAT_EQ(rotation(), 10);
    step(0.25f);
    EXPECT_NEAR(rotation(), 10 + 22.5f, 1e-4);
    EXPECT_TRUE(take().empty());
    step(0.5f);
    EXPECT_EQ(take(), Lines({"event turn half"}));
    step(0.5f);
    EXPECT_EQ(take(), Lines({"complete turn"}));
    EXPECT_NEAR(rotation(), 100, 1e-4);  // held at the last key
    step(1);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(entry->isComplete());
}

TEST_F(AnimationStateTest, ALoopCompletesEveryLoopBetweenTheKeysBeforeAndAfterTheWrap) {
    state->setAnimation(0, "loop", true);
    step(0);
    step(0.5f);
    step(0.5f);  // 1.0: passes 0.9, wraps
    step(0.2f);  // 1.2: passes 0.1 of the second loop
    EXPECT_EQ(take(), Lines({"start loop", "event loop tick", "event loop tick", "complete loop", "event loop tick"}));
    step(0.75f);  // 1.95: passes 0.9 and the wrap at 2.0 is not reached yet
    EXPECT_EQ(take(), Lines({"event loop tick"}));
    step(0.2f);  // 2.15: wraps and passes 0.1
    EXPECT_EQ(take(), Lines({"complete loop", "event loop tick"}));
}

TEST_F(AnimationStateTest, CrossfadeMixesLinearlyThenEndsAndDisposesTheOldEntry) {
    stateData->setMix("turn", "flip", 0.5f);
    TrackEntry* turn = state->setAnimation(0, "turn", false);
    step(0);
    step(0.5f);  // turn at 0.5: 10 + 45
    take();
    TrackEntry* flip = state->setAnimation(0, "flip", false);
    EXPECT_EQ(take(), Lines({"interrupt turn", "start flip"}));
    EXPECT_EQ(flip->getMixingFrom(), turn);
    EXPECT_EQ(turn->getMixingTo(), flip);
    EXPECT_FLOAT_EQ(flip->getMixDuration(), 0.5f);
    step(0);
    EXPECT_NEAR(rotation(), 55, 1e-3);  // mix 0: all turn
    step(0.25f);
    // Halfway: turn has moved on to 0.75 (77.5), flip holds 190; rotations mix the short way.
    const float from = 10 + 67.5f, to = 190;
    EXPECT_NEAR(rotation(), from + (to - from) * 0.5f, 1e-3);
    EXPECT_TRUE(take().empty());
    step(0.25f);  // the mix reaches its duration: applied once more at mix 1
    EXPECT_NEAR(rotation(), 190, 1e-3);
    EXPECT_EQ(take(), Lines({"complete turn"}));  // turn reached its end while mixing out
    step(0.01f);
    EXPECT_EQ(take(), Lines({"end turn", "dispose turn"}));
}

TEST_F(AnimationStateTest, TheOldEntryEndsOnceTheMixIsDone) {
    stateData->setMix("turn", "flip", 0.2f);
    state->setAnimation(0, "turn", false);
    step(0);
    state->setAnimation(0, "flip", false);
    step(0.1f);
    step(0.1f);
    EXPECT_NE(state->getCurrent(0)->getMixingFrom(), nullptr);
    take();
    step(0.1f);
    EXPECT_EQ(state->getCurrent(0)->getMixingFrom(), nullptr);
    EXPECT_EQ(take(), Lines({"end turn", "dispose turn"}));
}

TEST_F(AnimationStateTest, AnEntryNeverAppliedIsReplacedWithoutMixing) {
    stateData->setDefaultMix(0.3f);
    state->setAnimation(0, "turn", false);
    TrackEntry* flip = state->setAnimation(0, "flip", false);
    EXPECT_EQ(take(), Lines({"start turn", "interrupt turn", "end turn", "dispose turn", "start flip"}));
    EXPECT_EQ(flip->getMixingFrom(), nullptr);
    EXPECT_FLOAT_EQ(flip->getMixDuration(), 0);
}

TEST_F(AnimationStateTest, QueuedEntriesStartAfterTheirDelay) {
    state->setAnimation(0, "turn", false);
    TrackEntry* flip = state->addAnimation(0, "flip", false, 0.5f);
    EXPECT_EQ(state->getCurrent(0)->getNext(), flip);
    EXPECT_EQ(take(), Lines({"start turn"}));
    step(0);
    step(0.4f);
    EXPECT_TRUE(take().empty());
    step(0.2f);  // turn passed 0.5 at the last apply? Not yet: it was at 0.4
    EXPECT_EQ(take(), Lines({"event turn half"}));
    step(0.1f);
    EXPECT_EQ(take(), Lines({"interrupt turn", "start flip"}));
    EXPECT_EQ(state->getCurrent(0), flip);
    EXPECT_NEAR(flip->getTrackTime(), 0.2f, 1e-5);  // it started at 0.5 of turn's 0.7
}

TEST_F(AnimationStateTest, AQueuedEntryWithoutDelayStartsSoItsMixEndsWithThePreviousEntry) {
    stateData->setMix("turn", "flip", 0.25f);
    state->setAnimation(0, "turn", false);
    TrackEntry* flip = state->addAnimation(0, "flip", false, 0);
    EXPECT_FLOAT_EQ(flip->getDelay(), 0.75f);
    stateData->setMix("loop", "flip", 0.2f);
    state->setAnimation(1, "loop", true);
    step(0);
    step(1.3f);
    TrackEntry* queued = state->addAnimation(1, "flip", false, -0.1f);
    // The loop's next completion is at 2 s: minus the mix, minus 0.1.
    EXPECT_NEAR(queued->getDelay(), 2 - 0.2f - 0.1f, 1e-5);
}

TEST_F(AnimationStateTest, PlayOnceEntriesWithATrackEndClearTheirTrackAndReturnToSetup) {
    TrackEntry* entry = state->setAnimation(0, "slide", false);
    entry->setTrackEnd(0.5f);
    step(0);
    EXPECT_FLOAT_EQ(x(), 100);
    step(0.5f);  // at the end: mixed out to setup
    EXPECT_FLOAT_EQ(x(), 0);
    take();
    step(0.1f);
    EXPECT_EQ(state->getCurrent(0), nullptr);
    EXPECT_EQ(take(), Lines({"end slide", "dispose slide"}));
}

TEST_F(AnimationStateTest, EmptyAnimationsMixToTheSetupPoseAndClearTheTrack) {
    state->setAnimation(0, "slide", true);
    step(0);
    TrackEntry* empty = state->setEmptyAnimation(0, 0.4f);
    ASSERT_NE(empty, nullptr);
    step(0.2f);
    EXPECT_NEAR(x(), 50, 1e-3);
    step(0.2f);
    EXPECT_NEAR(x(), 0, 1e-3);
    step(0.1f);
    step(0.1f);
    EXPECT_EQ(state->getCurrent(0), nullptr);
    // The empty animation lasts 0 s: it completes at once.
    EXPECT_EQ(take(), Lines({"start slide", "interrupt slide", "start <empty>", "complete <empty>", "end slide",
                             "dispose slide", "end <empty>", "dispose <empty>"}));
}

TEST_F(AnimationStateTest, ClearingATrackEndsItsEntriesAndDisposesTheQueueWithoutStartingIt) {
    stateData->setDefaultMix(1);
    state->setAnimation(0, "turn", false);
    step(0.1f);
    state->setAnimation(0, "flip", false);
    state->addAnimation(0, "slide", false, 5);
    step(0.1f);
    take();
    const float posed = rotation();
    state->clearTrack(0);
    EXPECT_EQ(take(), Lines({"dispose slide", "end flip", "dispose flip", "end turn", "dispose turn"}));
    EXPECT_EQ(state->getCurrent(0), nullptr);
    step(0.1f);
    EXPECT_FLOAT_EQ(rotation(), posed);  // the pose stays as last applied
}

TEST_F(AnimationStateTest, TracksGrowToTheHighestIndexAndClearing) {
    EXPECT_TRUE(state->getTracks().empty());
    state->setAnimation(2, "turn", false);
    ASSERT_EQ(state->getTracks().size(), 3u);
    EXPECT_EQ(state->getTracks()[0], nullptr);
    state->clearTrack(2);
    EXPECT_EQ(state->getTracks().size(), 3u);
    EXPECT_EQ(state->getTracks()[2], nullptr);
    state->setAnimation(1, "turn", false);
    state->clearTracks();
    EXPECT_TRUE(state->getTracks().empty());
    EXPECT_EQ(state->getCurrent(7), nullptr);
    state->clearTrack(7);  // past the end: nothing
}

TEST_F(AnimationStateTest, UnknownAnimationsAndHugeTrackIndicesGiveNoEntry) {
    EXPECT_EQ(state->setAnimation(0, "missing", true), nullptr);
    EXPECT_EQ(state->addAnimation(0, "missing", true, 0), nullptr);
    EXPECT_EQ(state->setAnimation(0, static_cast<Animation*>(nullptr), true), nullptr);
    EXPECT_EQ(state->setAnimation(static_cast<size_t>(-1), "turn", true), nullptr);
    EXPECT_EQ(state->addEmptyAnimation(AnimationState::maxTracks, 0, 0), nullptr);
    EXPECT_TRUE(state->getTracks().empty());
    EXPECT_TRUE(take().empty());
}

TEST_F(AnimationStateTest, AHeldQueueDeliversNothingUntilEnabledAndDrained) {
    state->disableQueue();
    state->setAnimation(0, "turn", false);
    step(0.6f);
    EXPECT_TRUE(take().empty());
    state->enableQueue();
    step(0);
    EXPECT_EQ(take(), Lines({"start turn", "event turn half"}));
}

TEST_F(AnimationStateTest, EntryListenersHearTheirEntryOnlyAndBeforeTheStateListener) {
    EntryListener listener;
    TrackEntry* turn = state->setAnimation(0, "turn", false);
    turn->setListener(&listener);
    step(0);
    step(0.6f);
    state->setAnimation(0, "flip", false);
    step(0.1f);  // mixed out at once (no mix duration), applied one last time
    step(0.1f);
    EXPECT_EQ(listener.lines, Lines({"event turn half", "interrupt turn", "end turn", "dispose turn"}));
    EXPECT_EQ(take(), Lines({"start turn", "event turn half", "interrupt turn", "start flip", "end turn", "dispose turn"}));
}

TEST_F(AnimationStateTest, ListenersMayChangeTheStateWhileEventsAreDelivered) {
    // A complete listener queues the next animation; its start comes in the same pass.
    struct Chain : AnimationStateListenerObject {
        void callback(AnimationState* state, EventType type, TrackEntry*, Event*) override {
            if (type == EventType_Complete) state->setAnimation(0, "flip", false);
        }
    } chain;
    TrackEntry* turn = state->setAnimation(0, "turn", false);
    turn->setListener(&chain);
    step(0);
    step(1.01f);
    EXPECT_EQ(take(), Lines({"start turn", "event turn half", "complete turn", "interrupt turn", "start flip"}));
    EXPECT_EQ(state->getCurrent(0)->getAnimation()->getName().str(), "flip");
}

// A listener that disposes of the state it hears (its owner making itself
// anew) from inside the call that delivers: the rest of the call's events are
// dropped, the call hands back no entry, the entries the listener was given
// let go of their animation, and the state goes as the call returns. The
// extension's record of freed blocks shows when: not yet while the listener
// still uses the state, and by the time the call has returned.
TEST_F(AnimationStateTest, AStateDisposedOfByItsListenerGoesWhenTheDeliveringCallReturns) {
    struct Disposer : AnimationStateListenerObject {
        void callback(AnimationState* heard, EventType type, TrackEntry* entry, Event*) override {
            lines.push_back(describe(type, entry, nullptr));
            if (type != EventType_Start || !armed || disposed) return;
            disposed = true;
            AnimationState::dispose(heard);
            freedInsideListener = testExtension().freed.count(heard) != 0;
            if (freedInsideListener) return;  // using it now would read freed memory
            animationAfter = entry->getAnimation();
            dataAfter = heard->getData();
            entryAfter = heard->setAnimation(1, "flip", false);
        }
        std::vector<std::string> lines;
        bool armed = false;
        bool disposed = false;
        bool freedInsideListener = true;
        Animation* animationAfter = reinterpret_cast<Animation*>(1);
        AnimationStateData* dataAfter = nullptr;
        TrackEntry* entryAfter = reinterpret_cast<TrackEntry*>(1);
    } disposer;
    auto* owned = new AnimationState(stateData.get());
    owned->setListener(&disposer);
    owned->setAnimation(0, "turn", false);
    owned->update(0.1f);
    owned->apply(*skeleton);
    disposer.lines.clear();
    disposer.armed = true;
    testExtension().freed.clear();
    testExtension().recording = true;
    // Interrupt, then start of flip: the start disposes of the state; the end
    // and dispose of turn that would follow are dropped.
    EXPECT_EQ(owned->setAnimation(0, "flip", false), nullptr);
    testExtension().recording = false;
    EXPECT_FALSE(disposer.freedInsideListener) << "the state went while its listener still ran";
    EXPECT_EQ(testExtension().freed.count(owned), 1u) << "the state outlived the call that delivered its dispose";
    testExtension().freed.clear();
    EXPECT_EQ(disposer.lines, Lines({"interrupt turn", "start flip"}));
    EXPECT_EQ(disposer.animationAfter, nullptr);
    EXPECT_EQ(disposer.dataAfter, nullptr);
    EXPECT_EQ(disposer.entryAfter, nullptr);
}

TEST_F(AnimationStateTest, DisposedEntriesAreResetAndReused) {
    TrackEntry* turn = state->setAnimation(0, "turn", false);
    state->setAnimation(0, "flip", false);  // replaces the never-applied entry
    EXPECT_EQ(turn->getAnimation(), nullptr);
    EXPECT_EQ(turn->getNext(), nullptr);
    TrackEntry* reused = state->setAnimation(1, "slide", false);
    EXPECT_EQ(reused, turn);
    EXPECT_EQ(reused->getAnimation()->getName().str(), "slide");
    EXPECT_FLOAT_EQ(reused->getAlpha(), 1);
}

TEST_F(AnimationStateTest, HigherTracksLayerByAlphaAndAddBlend) {
    state->setAnimation(0, "flip", true);
    TrackEntry* layer = state->setAnimation(1, "turn", true);
    layer->setAlpha(0.5f);
    step(0);
    step(0.5f);  // flip 190, turn 55: half way between
    EXPECT_NEAR(rotation(), 190 + (55 - 190) * 0.5f, 1e-3);
    layer->setMixBlend(MixBlend_Add);
    step(0);  // adds half of turn's offset (45) to flip's 190
    EXPECT_NEAR(rotation(), 190 + 45 * 0.5f, 1e-3);
}

TEST_F(AnimationStateTest, MixingOutOnTrackZeroReturnsUnkeyedPropertiesToSetup) {
    stateData->setMix("slide", "turn", 0.5f);
    state->setAnimation(0, "slide", true);
    step(0);
    EXPECT_FLOAT_EQ(x(), 100);
    state->setAnimation(0, "turn", true);
    step(0.25f);
    EXPECT_NEAR(x(), 50, 1e-3);  // slide fades toward setup x 0
    step(0.25f);
    EXPECT_NEAR(x(), 0, 1e-3);
}

TEST_F(AnimationStateTest, AttachmentsOfAMixingOutEntryFollowTheThreshold) {
    stateData->setDefaultMix(1);
    TrackEntry* swap = state->setAnimation(0, "swap", true);
    step(0);
    step(0.6f);
    EXPECT_EQ(skeleton->findSlot("s")->getAttachment()->getName().str(), "two");
    swap->setAttachmentThreshold(0.5f);
    state->setAnimation(0, "still", true);
    step(0.3f);  // mix 0.3: under the threshold, swap still shows "two"
    EXPECT_EQ(skeleton->findSlot("s")->getAttachment()->getName().str(), "two");
    step(0.3f);  // mix 0.6: past it, back to the setup attachment
    EXPECT_EQ(skeleton->findSlot("s")->getAttachment()->getName().str(), "one");
}

TEST_F(AnimationStateTest, EventsOfAMixingOutEntryFireOnlyUnderItsThreshold) {
    stateData->setDefaultMix(1);
    TrackEntry* loop = state->setAnimation(0, "loop", true);
    step(0);
    state->setAnimation(0, "flip", false);
    step(0.2f);  // loop passes 0.1 while mixed out with threshold 0
    loop->setEventThreshold(0.9f);
    step(0.75f);  // passes 0.9 at mix 0.95: over the threshold
    EXPECT_EQ(take(), Lines({"start loop", "interrupt loop", "start flip"}));
    state->clearTracks();
    take();
    TrackEntry* again = state->setAnimation(0, "loop", true);
    again->setEventThreshold(0.5f);
    step(0);
    state->setAnimation(0, "flip", false);
    step(0.2f);  // passes 0.1 at mix 0.2: under the threshold
    EXPECT_EQ(take(), Lines({"start loop", "interrupt loop", "start flip", "event loop tick"}));
}

TEST_F(AnimationStateTest, HoldPreviousKeepsTheOldEntryAtFullStrengthOnHigherTracks) {
    // On track 1 without holdPrevious, a crossfade between two animations that key
    // the same bone dips toward the lower track; holdPrevious prevents that.
    state->setAnimation(0, "slide", true);
    state->setAnimation(1, "slide", true);
    step(0);
    stateData->setDefaultMix(1);
    TrackEntry* next = state->setAnimation(1, "loop", true);
    next->setHoldPrevious(true);
    step(0.5f);
    // loop keys x 5 at 0.5; slide on track 1 is held at 100 under it: 100 + (5 - 100) * 0.5.
    EXPECT_NEAR(x(), 52.5f, 1e-3);
}

TEST_F(AnimationStateTest, RotationMixesKeepTheirDirectionWhenTheKeysPassTheOppositeSide) {
    // Mixing from flip (190) to sweep (20 down to -20): the short way between
    // them swaps sides a quarter into the mix; the mix keeps turning the way it
    // started instead of jumping round.
    stateData->setMix("flip", "sweep", 1);
    state->setAnimation(0, "flip", true);
    step(0);
    state->setAnimation(0, "sweep", false);
    float previous = rotation();
    for (int i = 1; i <= 10; ++i) {
        step(0.1f);
        const float change = std::remainder(rotation() - previous, 360.0f);
        EXPECT_LT(std::fabs(change), 45) << i;
        previous = rotation();
    }
}

TEST(TrackEntryTime, AnimationTimeLoopsOrHoldsAtTheEnd) {
    TrackEntry entry;
    entry.setAnimationStart(1);
    entry.setAnimationEnd(3);
    entry.setTrackTime(5.5f);
    entry.setLoop(true);
    EXPECT_FLOAT_EQ(entry.getAnimationTime(), 2.5f);
    entry.setLoop(false);
    EXPECT_FLOAT_EQ(entry.getAnimationTime(), 3);
    entry.setAnimationEnd(1);
    entry.setLoop(true);
    EXPECT_FLOAT_EQ(entry.getAnimationTime(), 1);
    entry.setAnimationLast(0.25f);
    EXPECT_FLOAT_EQ(entry.getAnimationLast(), 0.25f);
    entry.setAnimationEnd(6);
    entry.setTrackTime(4.9f);
    EXPECT_FALSE(entry.isComplete());
    entry.setTrackTime(5);
    EXPECT_TRUE(entry.isComplete());
}

} // namespace
} // namespace spine::test
