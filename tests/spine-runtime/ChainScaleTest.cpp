// Path constraints in chain-scale mode, checked on real exports against a
// calculation of their own: the points along the path measured over chords
// (four per curve for the path's length, ten per curve for a place within a
// curve), each bone set on its point with its tip on the next point, and the
// last bone's tip on the point its own length further along.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

struct Point {
    double x, y;
};

struct Cubic {
    Point p0, p1, p2, p3;
    Point at(double t) const {
        const double u = 1 - t;
        return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
    }
    double chords(int count) const { return chordsUpTo(count, count); }
    // The length over the first `upTo` of `count` equal parameter steps.
    double chordsUpTo(int count, int upTo) const {
        double length = 0;
        Point previous = p0;
        for (int j = 1; j <= upTo; ++j) {
            const Point next = at(double(j) / count);
            length += std::hypot(next.x - previous.x, next.y - previous.y);
            previous = next;
        }
        return length;
    }
};

// An open path through its world vertices (in-handle, knot, out-handle per knot).
struct OpenPath {
    std::vector<Cubic> curves;

    explicit OpenPath(const std::vector<float>& world) {
        const size_t knots = world.size() / 6;
        auto vertex = [&](size_t i) { return Point{world[i * 2], world[i * 2 + 1]}; };
        for (size_t k = 0; k + 1 < knots; ++k)
            curves.push_back({vertex(3 * k + 1), vertex(3 * k + 2), vertex(3 * k + 3), vertex(3 * k + 4)});
    }
    double length() const {
        double total = 0;
        for (const Cubic& curve : curves) total += curve.chords(4);
        return total;
    }
    // The point at a distance from the start, within the path's length.
    Point at(double distance) const {
        for (const Cubic& curve : curves) {
            const double length = curve.chords(4);
            if (distance > length && &curve != &curves.back()) {
                distance -= length;
                continue;
            }
            // The share of the curve's length, walked along its ten chords.
            const double fine = curve.chords(10);
            const double along = length > 0 ? distance / length * fine : 0;
            int step = 0;
            while (step < 9 && curve.chordsUpTo(10, step + 1) < along) ++step;
            const double before = curve.chordsUpTo(10, step), span = curve.chordsUpTo(10, step + 1) - before;
            const double within = span > 0 ? (along - before) / span : 0;
            return curve.at((step + std::fmin(std::fmax(within, 0.0), 1.0)) / 10);
        }
        return {0, 0};
    }
};

struct ChainCase {
    const char* atlas;
    const char* skeleton;
    const char* constraint;
};

class ChainScale : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainScale, EachBoneSpansFromItsPointToTheNext) {
    const ChainCase c = GetParam();
    auto project = loadProject(c.atlas, c.skeleton);
    ASSERT_TRUE(project->data) << project->error;
    Skeleton skeleton(project->data.get());
    skeleton.setToSetupPose();
    // The bones' world lengths before the constraint, for length spacing.
    PathConstraint& constraint = *skeleton.findPathConstraint(c.constraint);
    ASSERT_EQ(constraint.getData().getRotateMode(), RotateMode_ChainScale);
    ASSERT_EQ(constraint.getData().getPositionMode(), PositionMode_Percent);
    const float rotateMix = constraint.getRotateMix(), translateMix = constraint.getTranslateMix();
    constraint.setRotateMix(0);
    constraint.setTranslateMix(0);
    skeleton.updateWorldTransform();
    std::vector<double> worldLengths;
    for (Bone* bone : constraint.getBones())
        worldLengths.push_back(bone->getData().getLength() * std::hypot(bone->getA(), bone->getC()));
    constraint.setRotateMix(rotateMix);
    constraint.setTranslateMix(translateMix);
    ASSERT_EQ(rotateMix, 1);
    ASSERT_EQ(translateMix, 1);
    skeleton.updateWorldTransform();

    Slot& slot = *constraint.getTarget();
    auto* attachment = dynamic_cast<PathAttachment*>(slot.getAttachment());
    ASSERT_NE(attachment, nullptr);
    ASSERT_FALSE(attachment->isClosed());
    ASSERT_TRUE(attachment->isConstantSpeed());
    std::vector<float> world(attachment->getWorldVerticesLength());
    attachment->computeWorldVertices(slot, 0, world.size(), world.data(), 0, 2);
    const OpenPath path(world);
    const double total = path.length();

    double distance = constraint.getPosition() * total;
    const Vector<Bone*>& bones = constraint.getBones();
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& bone = *bones[i];
        const std::string name = bone.getData().getName().str();
        const Point start = path.at(distance);
        distance += constraint.getData().getSpacingMode() == SpacingMode_Percent
                        ? constraint.getSpacing() * total
                        : worldLengths[i] + constraint.getSpacing();
        const Point tip = path.at(distance);
        EXPECT_NEAR(bone.getWorldX(), start.x, 0.05) << name;
        EXPECT_NEAR(bone.getWorldY(), start.y, 0.05) << name;
        const double length = bone.getData().getLength();
        EXPECT_NEAR(bone.getWorldX() + length * bone.getA(), tip.x, 0.05) << name << " tip";
        EXPECT_NEAR(bone.getWorldY() + length * bone.getC(), tip.y, 0.05) << name << " tip";
    }
}

INSTANTIATE_TEST_SUITE_P(RealExports, ChainScale,
                         testing::Values(ChainCase{"vine.atlas", "vine-pro.json", "vine-path"},
                                         ChainCase{"vine.atlas", "vine-pro.skel", "vine-path"},
                                         ChainCase{"stretchyman.atlas", "stretchyman-pro.json", "front-arm-path"},
                                         ChainCase{"stretchyman.atlas", "stretchyman-pro.skel", "back-leg-path"}));

} // namespace
} // namespace spine::test
