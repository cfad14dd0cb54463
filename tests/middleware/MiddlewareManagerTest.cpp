// The manager's lists: passes in list order, removals and additions from
// inside a pass, the re-sort by visit order; the module ids; the texture
// adapters.
#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"

#include "core/Ref.h"
#include "render/flow/RenderFlowMiddleware.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrel::middleware {
namespace {

// Recorder appends "u" or "r" plus its name to a log shared by the recorders of a test, so one
// vector shows which objects a pass reached and in what order. Its onRender hook runs inside the
// manager's own pass, which is how the tests add and remove objects while the list is being
// walked. The list tests then compare that log with getUpdateList, the first telling what the pass
// did and the second what it left behind. The remaining tests need no recorder: they check the
// singleton's registration with the render flow, the id counter, and the callback and reference
// counts of the texture classes.
struct Recorder : IMiddleware {
    Recorder(std::string name, std::vector<std::string>& log, uint32_t order = 0)
        : name(std::move(name)), log(log), order(order) {}
    void update(float) override { log.push_back("u" + name); }
    void render(float) override {
        log.push_back("r" + name);
        // Logged before the hook runs, so an object that removes itself still shows up in that
        // pass. The check is needed because calling an empty std::function throws.
        if (onRender) onRender();
    }
    uint32_t getVisitOrder() override { return order; }
    std::string name;
    // Held by reference: the vector must outlive the recorder.
    std::vector<std::string>& log;
    uint32_t order;
    std::function<void()> onRender;
};

class ManagerTest : public ::testing::Test {
protected:
    MiddlewareManager manager;
    std::vector<std::string> log;
    // Orders rise from a to c, so adding them in that sequence gives the manager nothing to
    // re-sort.
    Recorder a{"a", log, 1}, b{"b", log, 2}, c{"c", log, 3};
};

TEST_F(ManagerTest, RemovalFromInsideItsOwnRenderLetsTheRestRender) {
    manager.addMiddleware(&a);
    manager.addMiddleware(&b);
    manager.addMiddleware(&c);
    manager.addMiddleware(&b);  // already listed
    b.onRender = [&] { manager.removeMiddleware(&b); };
    manager.render(0.016f);
    // A single "rb" shows the second add made no duplicate, and "rc" that removing b did not make
    // the pass skip its successor.
    EXPECT_EQ(log, (std::vector<std::string>{"ra", "rb", "rc"}));
    log.clear();
    manager.update(0.016f);
    manager.render(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"ua", "uc", "ra", "rc"}));
}

TEST_F(ManagerTest, PendingRemovalIsSkippedAndReAddingAListedObjectKeepsIt) {
    manager.addMiddleware(&a);
    manager.addMiddleware(&b);
    // a renders first, so b is already marked for removal when its turn would come.
    a.onRender = [&] {
        manager.removeMiddleware(&b);
        manager.addMiddleware(&b);  // listed: changes nothing, the removal stands
        manager.addMiddleware(&c);  // appended, not visited this pass
    };
    manager.render(0);
    EXPECT_EQ(log, (std::vector<std::string>{"ra"}));
    EXPECT_EQ(manager.getUpdateList(), (std::vector<IMiddleware*>{&a, &c}));
}

TEST_F(ManagerTest, AddingAnUnlistedObjectWithAPendingRemovalCancelsIt) {
    manager.addMiddleware(&a);
    a.onRender = [&] {
        manager.removeMiddleware(&c);  // never listed: a harmless pending entry
        // Unlike b in the previous test, c is not in the list, so this add must also drop the
        // pending removal for c to remain after the pass.
        manager.addMiddleware(&c);
    };
    manager.render(0);
    EXPECT_EQ(manager.getUpdateList(), (std::vector<IMiddleware*>{&a, &c}));
}

TEST_F(ManagerTest, InvertedVisitOrdersAreSortedAfterThePass) {
    c.order = 3;
    a.order = 1;
    b.order = 2;
    // Added as 3, 1, 2: the step from 3 down to 1 is the inversion that triggers the sort.
    manager.addMiddleware(&c);
    manager.addMiddleware(&a);
    manager.addMiddleware(&b);
    manager.render(0);
    EXPECT_EQ(log, (std::vector<std::string>{"rc", "ra", "rb"})) << "this frame in the old order";
    EXPECT_EQ(manager.getUpdateList(), (std::vector<IMiddleware*>{&a, &b, &c}));

    // Equal orders are no inversion: the list is left as it stands.
    MiddlewareManager other;
    Recorder x{"x", log, 1}, y{"y", log, 1}, z{"z", log, 2};
    other.addMiddleware(&y);
    other.addMiddleware(&x);
    other.addMiddleware(&z);
    other.render(0);
    // Orders 1, 1, 2 never fall, so y stays ahead of x.
    EXPECT_EQ(other.getUpdateList(), (std::vector<IMiddleware*>{&y, &x, &z}));
}

TEST_F(ManagerTest, RemovalOutsideAPassIsImmediateAndKeepsTheOrder) {
    manager.addMiddleware(&a);
    manager.addMiddleware(&b);
    manager.addMiddleware(&c);
    manager.removeMiddleware(&b);
    // A second removal finds nothing listed and must leave a and c alone.
    manager.removeMiddleware(&b);
    EXPECT_EQ(manager.getUpdateList(), (std::vector<IMiddleware*>{&a, &c}));
    MiddlewareManager empty;
    empty.update(0);
    empty.render(0);  // no mesh buffers, nothing listed
    EXPECT_TRUE(empty.getUpdateList().empty());
}

TEST(MiddlewareManagerSingletonTest, SingletonIsTheRenderFlowsMiddlewareUntilDestroyed) {
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    EXPECT_EQ(MiddlewareManager::getInstance(), manager);
    EXPECT_EQ(renderer::getRenderFlowMiddleware(), manager);
    EXPECT_EQ(manager->acquireMeshBuffer(7), nullptr);
    MiddlewareManager::destroyInstance();
    EXPECT_EQ(renderer::getRenderFlowMiddleware(), nullptr);
    // Asked through existingInstance, since getInstance would create a new manager.
    EXPECT_EQ(MiddlewareManager::existingInstance(), nullptr);
}

TEST(MiddlewareManagerSingletonTest, ModuleIdsCountThroughEightBits) {
    // The counter is process-wide; this is its only user in the binary.
    std::vector<int> ids;
    // The id at index i is (i + 1) modulo 256, so index 255 gives 0 and index 256 repeats the
    // first id.
    for (int i = 0; i < 257; ++i) ids.push_back(MiddlewareManager::generateModuleID());
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[254], 255);
    EXPECT_EQ(ids[255], 0);
    EXPECT_EQ(ids[256], 1);
}

struct Counted : Ref {
    explicit Counted(int& deaths) : deaths(deaths) {}
    ~Counted() override { ++deaths; }
    int& deaths;
};

TEST(MiddlewareTextureTest, TexParametersReachTheCallbackOnlyWhenOneIsSet) {
    Texture2D texture;
    texture.setRealTextureIndex(4);
    texture.setTexParameters({1, 2, 3, 4});  // no callback: nothing
    std::vector<uint32_t> seen;
    texture.setTexParamCallback([&](int32_t index, uint32_t minF, uint32_t magF, uint32_t s, uint32_t t) {
        seen = {uint32_t(index), minF, magF, s, t};
    });
    texture.setTexParameters({0x2601, 0x2600, 0x812F, 0x2901});
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, 0x2601, 0x2600, 0x812F, 0x2901}));
    // An empty function clears the callback, which had captured seen by reference.
    texture.setTexParamCallback({});
    EXPECT_FALSE(texture.hasTexParamCallback());
}

TEST(MiddlewareTextureTest, SpriteFrameHoldsItsTextureAndNullGivesNone) {
    auto* texture = new Texture2D();
    SpriteFrame frame;
    frame.initFromTexture(texture, Rect(1, 2, 30, 40));
    // One reference from new and one taken by the frame.
    EXPECT_EQ(texture->referenceCount(), 2);
    EXPECT_EQ(frame.getOriginalSize().width, 30);
    // Only NaN differs from itself, so this holds just when the anchor is unset.
    EXPECT_TRUE(frame.getAnchorPoint().x != frame.getAnchorPoint().x) << "NaN";
    frame.setTexture(texture);
    EXPECT_EQ(texture->referenceCount(), 2) << "the same texture again";
    frame.setTexture(nullptr);
    EXPECT_EQ(texture->referenceCount(), 1);
    // Gives up the test's own reference, the last one left.
    texture->dropReference();

    SpriteFrame none;
    none.initFromTexture(nullptr, Rect(0, 0, 1, 1));
    EXPECT_EQ(none.getTexture(), nullptr);
}

} // namespace
} // namespace kestrel::middleware
