// The events of the cached skeleton player when its listeners start plays
// from inside the update that tells them, on the spineboy export: each update
// goes on with the play a listener started, the end listener is followed by
// the complete listener of the same pass, and a new play keeps its own first
// frame. The sequences are compared, update by update, with those built from
// the length of one plain pass of each animation.
#include "SkeletonRenderFixture.h"

#include "spine-integration/SkeletonCacheAnimation.h"
#include "tests/support/PlayTimeline.h"

#include <functional>

namespace spinetest {
namespace {

using kestrel::test::Heard;

constexpr float kStep = 1.0f / 60;
constexpr int kUpdates = 400;
const char* const kUuid = "boy-event-order";
const kestrel::test::PlayTimeline kTimeline{"end", "complete", kUpdates};

using Player = spine::SkeletonCacheAnimation;

// What a row's listeners see: the player, the update under way and the log.
struct Session {
    Player* player = nullptr;
    int update = 0;
    std::vector<Heard> heard;
    // A listener that logs its event and then does what `then` does.
    Player::AnimationListener listener(const char* event, std::function<void(const std::string&)> then = {}) {
        return [this, event, then](const std::string& name) {
            heard.push_back({update, event + (" " + name)});
            if (then) then(name);
        };
    }
};

// The updates one plain pass of each animation takes, from its start to the
// update that reaches its last frame.
struct Passes {
    int walk;
    int run;
};

struct Row {
    const char* name;
    // What a listener does after logging its event ("start", "end" or
    // "complete") of the named animation.
    std::function<void(Session&, const std::string& event, const std::string& name)> react;
    bool firstLoops;  // the first play, of "walk"
    std::function<std::vector<Heard>(const Passes&)> expected;
    const char* shownAfterFirstUpdate;  // the animation whose frame 1 the first update shows
};

const char* other(const std::string& name) { return name == "walk" ? "run" : "walk"; }

const Row kRows[] = {
    {"a start listener that plays the same animation again plays it once, with one start",
     [](Session& s, const std::string& event, const std::string& name) {
         if (event == "start") s.player->setAnimation(name, true);
     },
     true, [](const Passes& p) { return kTimeline.looping("walk", p.walk, {{1, "start walk"}}); }, "walk"},
    {"an end listener that switches to the next animation: the complete listener of that pass follows",
     [](Session& s, const std::string& event, const std::string& name) {
         if (event == "end") s.player->setAnimation(other(name), false);
     },
     false, [](const Passes& p) { return kTimeline.chained({{"walk", p.walk}, {"run", p.run}}); }, "walk"},
    {"a start listener that switches animation: the new play goes on in the same update, without a start",
     [](Session& s, const std::string& event, const std::string& name) {
         if (event == "start" && name == "walk") s.player->setAnimation("run", true);
     },
     false, [](const Passes& p) { return kTimeline.looping("run", p.run, {{1, "start walk"}}); }, "run"},
    {"a complete listener that chains the next play",
     [](Session& s, const std::string& event, const std::string& name) {
         if (event == "complete") s.player->setAnimation(other(name), false);
     },
     false, [](const Passes& p) { return kTimeline.chained({{"walk", p.walk}, {"run", p.run}}); }, "walk"},
    {"an end listener that plays the same animation again",
     [](Session& s, const std::string& event, const std::string& name) {
         if (event == "end") s.player->setAnimation(name, false);
     },
     false, [](const Passes& p) { return kTimeline.chained({{"walk", p.walk}}); }, "walk"},
};

class CachedPlayerEventOrderTest : public SkeletonRenderTest {
protected:
    void SetUp() override {
        SkeletonRenderTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";
        store(kUuid, fixtures + "spineboy.atlas", fixtures + "spineboy-pro.json");
    }
    void TearDown() override {
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(kUuid);
        SkeletonRenderTest::TearDown();
    }
    // The update at which a plain player, playing the animation once, hears
    // its end: with steps of one frame time, the one that reaches its last
    // recorded frame.
    static int plainPass(const std::string& name) {
        auto* plain = new Player(kUuid, false);
        int update = 0, ended = 0;
        plain->setEndListener([&](const std::string&) { ended = update; });
        plain->setAnimation(name, false);
        for (update = 1; update <= kUpdates && ended == 0; ++update) plain->update(kStep);
        const spine::SkeletonCache::CachedAnimation* recorded = plain->getCurrentCachedAnimation();
        EXPECT_TRUE(recorded && recorded->isComplete) << name;
        if (recorded) {
            EXPECT_EQ(ended, int(recorded->getFrameCount()) - 1) << name;
        }
        plain->dropReference();
        return ended;
    }
};

TEST_F(CachedPlayerEventOrderTest, ListenersThatStartPlaysKeepTheOrderOfTheUpdate) {
    const Passes passes{plainPass("walk"), plainPass("run")};
    ASSERT_GT(passes.walk, 10);
    ASSERT_GT(passes.run, 10);
    ASSERT_NE(passes.walk, passes.run) << "the rows tell the two apart by their lengths";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Session session;
        session.player = new Player(kUuid, false);
        auto reacting = [&session, &row](const char* event) {
            return session.listener(event, [&session, &row, event](const std::string& name) {
                row.react(session, event, name);
            });
        };
        session.player->setStartListener(reacting("start"));
        session.player->setEndListener(reacting("end"));
        session.player->setCompleteListener(reacting("complete"));
        session.player->setAnimation("walk", row.firstLoops);
        for (session.update = 1; session.update <= kUpdates; ++session.update) {
            session.player->update(kStep);
            if (session.update != 1) continue;
            const spine::SkeletonCache::CachedAnimation* shown = session.player->getCurrentCachedAnimation();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->name, row.shownAfterFirstUpdate);
            EXPECT_EQ(session.player->getCurrentFrameIndex(), 1) << "the first update shows frame 1 of its play";
        }
        EXPECT_EQ(session.heard, row.expected(passes));
        session.player->dropReference();
    }
}

// The end listener lets go of the last reference to its player: the player
// lasts out its update, so the complete listener of that pass still hears
// of it, and it goes when the update returns (under the sanitizer a use of
// it after that fails the run).
TEST_F(CachedPlayerEventOrderTest, APlayerFreedByItsEndListenerLastsOutTheUpdate) {
    const int walk = plainPass("walk");
    Session session;
    session.player = new Player(kUuid, false);
    bool freed = false;
    session.player->setStartListener(session.listener("start"));
    session.player->setEndListener(session.listener("end", [&](const std::string&) {
        session.player->dropReference();
        freed = true;
    }));
    session.player->setCompleteListener(session.listener("complete"));
    session.player->setAnimation("walk", true);
    for (session.update = 1; !freed && session.update <= kUpdates; ++session.update) session.player->update(kStep);
    EXPECT_TRUE(freed);
    EXPECT_EQ(session.heard, (std::vector<Heard>{{1, "start walk"}, {walk, "end walk"}, {walk, "complete walk"}}));
}

} // namespace
} // namespace spinetest
