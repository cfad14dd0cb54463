// The editor writes the setup pose's box (region and mesh vertices, constraints
// applied) into each export's header; the runtime's pose of the same export
// must give the same box, from the JSON and from the binary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <typeinfo>
#include <vector>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Puts the skeleton of each export into its setup pose, measures the axis-aligned box round its
// region and mesh vertices, and compares that with the box in the loaded header. The smallest x
// and y are the box's corner, and width and height reach from there to the largest. World vertices
// depend on the bones' world transforms, so setToSetupPose and then updateWorldTransform must run
// before the box is measured.
struct Box {
    float x, y, width, height;
};

// The limits start inverted, so the first vertex sets all four. If nothing is drawn they stay that
// way, and the resulting box cannot match a real header.
Box setupPoseBox(Skeleton& skeleton) {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    std::vector<float> world;
    for (Slot* slot : skeleton.getSlots()) {
        Attachment* attachment = slot->getAttachment();
        if (attachment == nullptr) continue;
        // typeid asks for the exact class, and the null check above must come first, since typeid
        // on a null pointer's target throws.
        if (typeid(*attachment) == typeid(RegionAttachment)) {
            world.assign(8, 0);
            static_cast<RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), world.data(), 0, 2);
        } else if (typeid(*attachment) == typeid(MeshAttachment)) {
            auto* mesh = static_cast<MeshAttachment*>(attachment);
            // The length counts floats, two per vertex, so it serves both as buffer size and as
            // the count passed on.
            world.assign(mesh->getWorldVerticesLength(), 0);
            mesh->computeWorldVertices(*slot, 0, world.size(), world.data(), 0, 2);
        } else {
            continue;
        }
        for (size_t i = 0; i + 1 < world.size(); i += 2) {
            minX = std::min(minX, world[i]);
            maxX = std::max(maxX, world[i]);
            minY = std::min(minY, world[i + 1]);
            maxY = std::max(maxY, world[i + 1]);
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

struct Export {
    const char* atlas;
    const char* skeleton;
};

class SetupPoseBox : public testing::TestWithParam<Export> {};

TEST_P(SetupPoseBox, MatchesTheEditorsHeaderBox) {
    auto project = loadProject(GetParam().atlas, GetParam().skeleton);
    ASSERT_TRUE(project->data) << project->error;
    SkeletonData& data = *project->data;
    Skeleton skeleton(&data);
    skeleton.setToSetupPose();
    skeleton.updateWorldTransform();
    const Box box = setupPoseBox(skeleton);
    // The header keeps two decimals; allow 0.1 % of the box's larger side.
    const float tolerance = std::max(0.02f, 0.001f * std::max(data.getWidth(), data.getHeight()));
    EXPECT_NEAR(box.x, data.getX(), tolerance);
    EXPECT_NEAR(box.y, data.getY(), tolerance);
    EXPECT_NEAR(box.width, data.getWidth(), tolerance);
    EXPECT_NEAR(box.height, data.getHeight(), tolerance);
}

INSTANTIATE_TEST_SUITE_P(RealExports, SetupPoseBox,
                         testing::Values(Export{"goblins.atlas", "goblins-pro.json"},
                                         Export{"goblins.atlas", "goblins-pro.skel"},
                                         Export{"spineboy.atlas", "spineboy-pro.json"},
                                         Export{"spineboy.atlas", "spineboy-pro.skel"},
                                         Export{"vine.atlas", "vine-pro.json"}, Export{"vine.atlas", "vine-pro.skel"},
                                         Export{"stretchyman.atlas", "stretchyman-pro.json"},
                                         Export{"stretchyman.atlas", "stretchyman-pro.skel"}),
                         [](const testing::TestParamInfo<Export>& info) {
                             std::string name = info.param.skeleton;
                             // Test names may hold only letters, digits and underscores, so
                             // "goblins-pro.json" becomes "goblins_pro_json". Keeping the
                             // extension makes the JSON and binary names unique.
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
} // namespace spine::test
