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
using kestrel::test::PassEnd;
using kestrel::test::chainedPlays;
using kestrel::test::loopingPlay;

constexpr float kStep = 1.0f / 60;
constexpr int kUpdates = 400;
const char* const kUuid = "boy-event-order";

using Player = spine::SkeletonCacheAnimation;

// What a row's listeners see: the player, the update under way and the log.
struct Session {
    Player* player = nullptr;
    int update = 0;
    std::vector<Heard> heard;
    void hear(const std::string& event, const std::string& name) { heard.push_back({update, event + " " + name}); }
};

// The updates one plain pass of each animation takes, from its start to the
// update that reaches its last frame.
struct Passes {
    int walk;
    int run;
};

const PassEnd kPassEnd{"end", "complete"};

std::vector<Heard> chained(const std::vector<std::pair<std::string, int>>& plays) {
    return chainedPlays(plays, kPassEnd, kUpdates);
}

std::vector<Heard> looping(const std::string& name, int length, std::vector<Heard> before) {
    return loopingPlay(name, length, kPassEnd, kUpdates, std::move(before));
}

struct Row {
    const char* name;
    // Sets the listeners and starts the first play.
    std::function<void(Session&)> begin;
    std::function<std::vector<Heard>(const Passes&)> expected;
    const char* shownAfterFirstUpdate;  // the animation whose frame 1 the first update shows
};

const char* other(const std::string& name) { return name == "walk" ? "run" : "walk"; }

const Row kRows[] = {
    {"a start listener that plays the same animation again plays it once, with one start",
     [](Session& s) {
         s.player->setStartListener([&s](const std::string& name) {
             s.hear("start", name);
             s.player->setAnimation(name, true);
         });
         s.player->setEndListener([&s](const std::string& name) { s.hear("end", name); });
         s.player->setCompleteListener([&s](const std::string& name) { s.hear("complete", name); });
         s.player->setAnimation("walk", true);
     },
     [](const Passes& p) { return looping("walk", p.walk, {{1, "start walk"}}); }, "walk"},
    {"an end listener that switches to the next animation: the complete listener of that pass follows",
     [](Session& s) {
         s.player->setStartListener([&s](const std::string& name) { s.hear("start", name); });
         s.player->setEndListener([&s](const std::string& name) {
             s.hear("end", name);
             s.player->setAnimation(other(name), false);
         });
         s.player->setCompleteListener([&s](const std::string& name) { s.hear("complete", name); });
         s.player->setAnimation("walk", false);
     },
     [](const Passes& p) { return chained({{"walk", p.walk}, {"run", p.run}}); }, "walk"},
    {"a start listener that switches animation: the new play goes on in the same update, without a start",
     [](Session& s) {
         s.player->setStartListener([&s](const std::string& name) {
             s.hear("start", name);
             if (name == "walk") s.player->setAnimation("run", true);
         });
         s.player->setEndListener([&s](const std::string& name) { s.hear("end", name); });
         s.player->setCompleteListener([&s](const std::string& name) { s.hear("complete", name); });
         s.player->setAnimation("walk", false);
     },
     [](const Passes& p) { return looping("run", p.run, {{1, "start walk"}}); }, "run"},
    {"a complete listener that chains the next play",
     [](Session& s) {
         s.player->setStartListener([&s](const std::string& name) { s.hear("start", name); });
         s.player->setEndListener([&s](const std::string& name) { s.hear("end", name); });
         s.player->setCompleteListener([&s](const std::string& name) {
             s.hear("complete", name);
             s.player->setAnimation(other(name), false);
         });
         s.player->setAnimation("walk", false);
     },
     [](const Passes& p) { return chained({{"walk", p.walk}, {"run", p.run}}); }, "walk"},
    {"an end listener that plays the same animation again",
     [](Session& s) {
         s.player->setStartListener([&s](const std::string& name) { s.hear("start", name); });
         s.player->setEndListener([&s](const std::string& name) {
             s.hear("end", name);
             s.player->setAnimation(name, false);
         });
         s.player->setCompleteListener([&s](const std::string& name) { s.hear("complete", name); });
         s.player->setAnimation("walk", false);
     },
     [](const Passes& p) { return chained({{"walk", p.walk}}); }, "walk"},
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
        row.begin(session);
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
    session.player->setStartListener([&](const std::string& name) { session.hear("start", name); });
    session.player->setEndListener([&](const std::string& name) {
        session.hear("end", name);
        session.player->dropReference();
        freed = true;
    });
    session.player->setCompleteListener([&](const std::string& name) { session.hear("complete", name); });
    session.player->setAnimation("walk", true);
    for (session.update = 1; !freed && session.update <= kUpdates; ++session.update) session.player->update(kStep);
    EXPECT_TRUE(freed);
    EXPECT_EQ(session.heard, (std::vector<Heard>{{1, "start walk"}, {walk, "end walk"}, {walk, "complete walk"}}));
}

} // namespace
} // namespace spinetest
