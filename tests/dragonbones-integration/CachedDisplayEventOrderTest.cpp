// The events of the cached armature display when its callback starts plays
// from inside the update that raises them, on the Sheep export: "complete" is
// followed by "loopComplete" at the end of every loop, an update goes on with
// the play a callback started, a new play keeps its own first frame, and a
// display disposed of from its callback raises nothing more. The sequences
// are compared, update by update, with those built from the length of one
// plain play of each animation.
#include "ArmatureFixture.h"

#include "dragonbones-integration/ArmatureCache.h"
#include "dragonbones-integration/CCArmatureCacheDisplay.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "tests/support/PlayTimeline.h"
#include "tests/support/ReadWholeFile.h"

#include <functional>

namespace dbintegration {
namespace {

using kestrel::test::Heard;

constexpr float kStep = 1.0f / 60;
constexpr int kUpdates = 300;
const char* const kTrot = "goat_trot_anim";
const char* const kWalk = "goat_walk_anim";
const kestrel::test::PlayTimeline kTimeline{"complete", "loopComplete", kUpdates};

// What a row's callback sees: the display, the play it last started, the
// update under way and the log. Events are logged with the play that was
// under way when their update began.
struct Session {
    CCArmatureCacheDisplay* display = nullptr;
    std::string playing;
    std::string updating;
    int update = 0;
    std::vector<Heard> heard;
    void play(const std::string& name, int32_t times) {
        playing = name;
        display->playAnimation(name, times);
    }
};

// The updates one plain play of each animation takes, from its start to the
// update that reaches its last frame.
struct Plays {
    int trot;
    int walk;
};

const char* other(const std::string& name) { return name == kTrot ? kWalk : kTrot; }

struct Row {
    const char* name;
    // What the callback does after logging the event.
    std::function<void(Session&, const std::string& type)> react;
    int32_t firstPlayTimes;
    std::function<std::vector<Heard>(const Plays&)> expected;
    const char* shownAfterFirstUpdate;  // the animation whose frame 1 the first update shows
};

const Row kRows[] = {
    {"a complete handler that chains the next play: loopComplete still follows",
     [](Session& s, const std::string& type) {
         if (type == EventObject::COMPLETE) s.play(other(s.playing), 1);
     },
     1, [](const Plays& p) { return kTimeline.chained({{kTrot, p.trot}, {kWalk, p.walk}}); }, kTrot},
    {"a loopComplete handler that chains the next play",
     [](Session& s, const std::string& type) {
         if (type == EventObject::LOOP_COMPLETE) s.play(other(s.playing), 1);
     },
     1, [](const Plays& p) { return kTimeline.chained({{kTrot, p.trot}, {kWalk, p.walk}}); }, kTrot},
    {"a start handler that plays the same animation again plays it, with one start",
     [](Session& s, const std::string& type) {
         if (type == EventObject::START) s.play(s.playing, 0);
     },
     0, [](const Plays& p) { return kTimeline.looping(kTrot, p.trot, {{1, std::string("start ") + kTrot}}); }, kTrot},
    {"a start handler that switches animation: the new play goes on in the same update, without a start",
     [](Session& s, const std::string& type) {
         if (type == EventObject::START && s.playing == kTrot) s.play(kWalk, 0);
     },
     1, [](const Plays& p) { return kTimeline.looping(kWalk, p.walk, {{1, std::string("start ") + kTrot}}); }, kWalk},
    {"a complete handler that disposes of the display: nothing more is raised",
     [](Session& s, const std::string& type) {
         if (type == EventObject::COMPLETE) s.display->dispose();
     },
     0,
     [](const Plays& p) {
         return std::vector<Heard>{{1, std::string("start ") + kTrot}, {p.trot, std::string("complete ") + kTrot}};
     },
     kTrot},
};

class CachedDisplayEventOrderTest : public ArmatureTest {
protected:
    void SetUp() override {
        ArmatureTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string dir = KESTREL_DRAGONBONES_FIXTURES;
        const std::string skeleton = kestrel::test::readWholeFile(dir + "/Sheep_Anim_ske.json");
        const std::string atlas = kestrel::test::readWholeFile(dir + "/Sheep_Anim_tex.json");
        ASSERT_NE(factory->parseDragonBonesData(skeleton.c_str(), "sheep"), nullptr);
        auto* data = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(atlas.c_str(), nullptr, "sheep"));
        ASSERT_NE(data, nullptr);
        data->setRenderTexture(atlasTexture(int(data->width), int(data->height)));
    }
    void TearDown() override {
        ArmatureCacheMgr::destroyInstance();
        kestrel::drainCurrentReleasePool();
        ArmatureTest::TearDown();
    }
    static CCArmatureCacheDisplay* display() {
        auto* made = new CCArmatureCacheDisplay("Armature", "sheep", "", false);
        for (const char* type : {EventObject::START, EventObject::COMPLETE, EventObject::LOOP_COMPLETE})
            made->addDBEventListener(type);
        return made;
    }
    // The update at which a plain display, playing the animation once, raises
    // "complete": the one whose time reaches the last computed frame.
    static int plainPlay(const std::string& name) {
        CCArmatureCacheDisplay* plain = display();
        int update = 0, completed = 0;
        plain->setDBEventCallback([&](EventObject* event) {
            if (event->type == EventObject::COMPLETE) completed = update;
        });
        plain->playAnimation(name, 1);
        for (update = 1; update <= kUpdates && completed == 0; ++update) plain->update(kStep);
        const ArmatureCache::AnimationData* record = plain->getArmatureCache()->findAnimationData(name);
        EXPECT_TRUE(record && record->complete) << name;
        // A step of one frame time lands on the frame's start or just below it.
        if (record) {
            EXPECT_GE(completed, int(record->getFrameCount()) - 1) << name;
            EXPECT_LE(completed, int(record->getFrameCount())) << name;
        }
        plain->dropReference();
        return completed;
    }
};

TEST_F(CachedDisplayEventOrderTest, CallbacksThatStartPlaysKeepTheOrderOfTheUpdate) {
    const Plays plays{plainPlay(kTrot), plainPlay(kWalk)};
    ASSERT_GT(plays.trot, 10);
    ASSERT_GT(plays.walk, plays.trot) << "the rows tell the two apart by their lengths";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Session session;
        session.display = display();
        session.display->setDBEventCallback([&session, &row](EventObject* event) {
            const std::string type = event->type;
            session.heard.push_back({session.update, type + " " + session.updating});
            row.react(session, type);
        });
        session.play(kTrot, row.firstPlayTimes);
        for (session.update = 1; session.update <= kUpdates; ++session.update) {
            session.updating = session.playing;
            session.display->update(kStep);
            if (session.update != 1) continue;
            EXPECT_EQ(session.display->getCurrentFrameIndex(), 1) << "the first update shows frame 1 of its play";
            const ArmatureCache::AnimationData* shown =
                session.display->getArmatureCache()->findAnimationData(row.shownAfterFirstUpdate);
            ASSERT_NE(shown, nullptr);
            EXPECT_GE(shown->getFrameCount(), 2u) << "its frames are computed up to the one shown";
        }
        EXPECT_EQ(session.heard, row.expected(plays));
        session.display->dropReference();
    }
}

} // namespace
} // namespace dbintegration
