// The scene's lists and camera order, the stage registry, and the reuse pool.
#include "render/scene/Camera.h"
#include "render/scene/DrawModel.h"
#include "render/scene/Light.h"
#include "render/scene/ReusePool.h"
#include "render/scene/Scene.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

// Priorities 2, 0, 2, 1 must come out as 0, 1, 2, 2, which is cameras 1, 3, 0, 2. Cameras 0 and 2
// tie and keep the order in which they were added, so the sort has to be stable.
TEST(SceneTest, CamerasSortByPriorityKeepingTheOrderOfEqualOnes) {
    Scene scene;
    std::vector<Camera*> cameras;
    for (int priority : {2, 0, 2, 1}) {
        auto* camera = new Camera();
        camera->setPriority(priority);
        scene.addCamera(camera);
        cameras.push_back(camera);
        // The scene took its own reference, so the pointers kept in the vector stay valid as long
        // as the scene lives.
        camera->dropReference();
    }
    scene.sortCameras();
    const std::vector<Camera*> expected = {cameras[1], cameras[3], cameras[0], cameras[2]};
    EXPECT_EQ(scene.getCameras(), expected);
}

TEST(SceneTest, RemovingAnObjectAddedTwiceRemovesOneEntry) {
    Scene scene;
    auto* camera = new Camera();
    scene.addCamera(camera);
    scene.addCamera(camera);
    // One reference from creation and one for each of the two additions.
    EXPECT_EQ(camera->referenceCount(), 3);
    scene.removeCamera(camera);
    EXPECT_EQ(scene.getCameraCount(), 1u);
    EXPECT_EQ(camera->referenceCount(), 2);
    auto* stranger = new Camera();
    // Removing a camera that was never added must leave the list and the counts of others alone.
    scene.removeCamera(stranger);
    EXPECT_EQ(scene.getCameraCount(), 1u);
    EXPECT_EQ(scene.getCamera(5), nullptr);
    stranger->dropReference();

    auto* light = new Light();
    scene.addLight(light);
    scene.setDebugCamera(camera);
    scene.setDebugCamera(camera);
    // Two references were left after the removal, and the debug camera adds one. Setting the same
    // camera a second time must not add another.
    EXPECT_EQ(camera->referenceCount(), 3);
    light->dropReference();
    camera->dropReference();
    // The test has given up its own reference, so the light is alive here through the scene's.
    EXPECT_EQ(scene.getLight(0), light);
}

TEST(SceneTest, ModelsAreListedWithoutReferenceAndResetMatchesEveryView) {
    Scene scene;
    DrawModel a;
    DrawModel b;
    a.cullingMask = 2;
    scene.addModel(&a);
    scene.addModel(&b);
    scene.reset();
    // As a signed number, -1 has all 32 bits set, so the mask matches whatever bit a view tests.
    EXPECT_EQ(a.cullingMask, -1);
    scene.clearModels();
    EXPECT_TRUE(scene.getModels().empty());
}

// The stage registry is static and outlives a single test. The final check needs it free of other
// names: a stage registered earlier under a different name would hold a bit that this test never
// collects.
TEST(StageConfigTest, NamesGetStableBitsAndAThirtyThirdIsRefused) {
    LogCapture logs;
    Config::addStage("config-test-first");
    const int32_t first = Config::getStageID("config-test-first");
    ASSERT_GT(first, 0);
    Config::addStage("config-test-first");
    EXPECT_EQ(Config::getStageID("config-test-first"), first);
    EXPECT_EQ(Config::getStageID("config-test-unknown"), -1);
    // An unknown name reports -1, which has all bits set. It must be skipped when the bits are
    // combined, or one bad name would select every stage.
    EXPECT_EQ(Config::getStageIDs({"config-test-first", "config-test-unknown"}), uint32_t(first));
    EXPECT_EQ(Config::getStageIDs({}), 0u);

    uint32_t used = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "config-test-" + std::to_string(i);
        Config::addStage(name);
        const int32_t bit = Config::getStageID(name);
        // Refused names come back as -1. The topmost bit is negative as well when read as int32_t,
        // but its value differs from -1, so it is still counted.
        if (bit == -1) continue;
        EXPECT_EQ(used & uint32_t(bit), 0u) << name << " shares a bit";
        used |= uint32_t(bit);
    }
    // The first name took a bit before the loop. Names 0 to 30 fill the other 31 bits, and names
    // 31 to 39 are refused.
    used |= uint32_t(first);
    EXPECT_EQ(used, 0xFFFFFFFFu) << "32 names fill the 32 bits";
    EXPECT_TRUE(logs.contains("stages have 32 bits, all in use")) << logs.text();
    EXPECT_EQ(Config::getStageID("config-test-39"), -1);
}

TEST(ReusePoolTest, GrowsByDoublingAndKeepsItsObjects) {
    int made = 0;
    // The factory numbers the objects as it makes them, and the pool calls it whenever it needs
    // more.
    ReusePool<int> pool(2, [&made] { return new int(made++); });
    int* first = pool.add();
    pool.add();
    pool.add();
    // The third add finds both objects taken, so the capacity goes from 2 to 4.
    EXPECT_EQ(pool.getSize(), 4u);
    pool.reset();
    // reset() marks the objects as free without replacing them, so the same pointer is handed out
    // again.
    EXPECT_EQ(pool.add(), first);
    LogCapture logs;
    // After the reset one object has been added, so index 0 is the last valid one. Index 1 is
    // refused although the pool still owns an object there.
    EXPECT_EQ(pool.getData(1), nullptr);
    EXPECT_TRUE(logs.contains("W/renderer (66): Failed to get data 1, index not found.\n"));
}

} // namespace
} // namespace kestrel::renderer
