// The pose after animating a real export matches a pose computed here, apart
// from the runtime, from the keys in the file: bone values from linear and
// Bézier keys, world transforms along a bone chain, the two-bone and one-bone IK
// results, and the world vertices of a weighted, deformed mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "SpineTestSupport.h"
#include "tests/support/ReadWholeFile.h"

namespace spine::test {
namespace {

// ----- An evaluator of the file's keys, written apart from the runtime. -----

struct Key {
    double time = 0;
    // One number per field, in the order the caller of keysOf lists them; for deform keys, an x
    // and a y per bone influence.
    std::vector<double> values;
    int curve = 0;  // 0 linear, 1 stepped, 2 Bézier
    // The handles matter only when curve is 2; the defaults are the ones used for handle numbers
    // absent from the file.
    double cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

// Gives the fallback both when the member is absent and when it is not a number, since the export
// leaves out values equal to their default.
double number(const rapidjson::Value& object, const char* key, double fallback) {
    const auto found = object.FindMember(key);
    return found != object.MemberEnd() && found->value.IsNumber() ? found->value.GetDouble() : fallback;
}

// Turns one timeline into keys, keeping the file's order. A numeric "curve" is the first handle's
// x and c2 to c4 hold the rest, so a key with curve 0.25 and c3 0.75 alone gets the handles (0.25,
// 0) and (0.75, 1).
std::vector<Key> keysOf(const rapidjson::Value& array, const std::vector<std::pair<const char*, double>>& fields) {
    std::vector<Key> keys;
    for (const auto& item : array.GetArray()) {
        Key key;
        key.time = number(item, "time", 0);
        for (const auto& [name, fallback] : fields) key.values.push_back(number(item, name, fallback));
        if (item.HasMember("curve")) {
            const auto& curve = item["curve"];
            // Any string counts as stepped; a key without "curve" stays linear.
            if (curve.IsString()) {
                key.curve = 1;
            } else {
                key.curve = 2;
                key.cx1 = curve.GetDouble();
                key.cy1 = number(item, "c2", 0);
                key.cx2 = number(item, "c3", 1);
                key.cy2 = number(item, "c4", 1);
            }
        }
        keys.push_back(key);
    }
    return keys;
}

// y of the cubic Bézier (0,0) (cx1,cy1) (cx2,cy2) (1,1) where its x is p.
double bezier(const Key& key, double p) {
    auto x = [&](double t) { return 3 * (1 - t) * (1 - t) * t * key.cx1 + 3 * (1 - t) * t * t * key.cx2 + t * t * t; };
    double low = 0, high = 1;
    // Bisection works because x rises with t while both handle x values lie in 0 to 1; 80 halvings
    // use up the precision of a double. With handles (0.25, 1) and (0.75, 1), p 0.5 is reached at
    // t 0.5 and gives y 0.875.
    for (int i = 0; i < 80; ++i) (x((low + high) / 2) < p ? low : high) = (low + high) / 2;
    const double t = (low + high) / 2;
    return 3 * (1 - t) * (1 - t) * t * key.cy1 + 3 * (1 - t) * t * t * key.cy2 + t * t * t;
}

// Samples a timeline at a time, holding the first or last values outside its range. The keys must
// be non-empty and sorted by time. It does not loop, so times compared with a looping runtime
// animation have to lie within its duration.
std::vector<double> evaluate(const std::vector<Key>& keys, double time, bool rotation = false) {
    if (time <= keys.front().time) return keys.front().values;
    if (time >= keys.back().time) return keys.back().values;
    // The search cannot run off the end, because time is already below the last key's time. A time
    // exactly on a key picks that key as the start, so p is 0 and the divisor below is positive.
    size_t i = 0;
    while (keys[i + 1].time <= time) ++i;
    const Key& from = keys[i];
    const Key& to = keys[i + 1];
    double p = (time - from.time) / (to.time - from.time);
    // The curve belongs to the key that starts the span; a stepped key holds its values until the
    // next one.
    p = from.curve == 1 ? 0 : (from.curve == 2 ? bezier(from, p) : p);
    std::vector<double> result;
    for (size_t j = 0; j < from.values.size(); ++j) {
        double change = to.values[j] - from.values[j];
        // From 350 to 10 the raw change of -340 becomes 20, so halfway is 360 and not 180. Results
        // may leave the 0 to 360 range, which is why rotations are compared modulo 360 below.
        if (rotation) change = std::remainder(change, 360.0);  // the short way round
        result.push_back(from.values[j] + change * p);
    }
    return result;
}

// Rotation and shear are in degrees, as in the file.
struct Local {
    double x, y, rotation, scaleX, scaleY, shearX, shearY;
};

// Reads expected transforms straight from the export's JSON. Check ok before calling anything
// else, since the lookups index members without testing that they exist.
class FileKeys {
public:
    explicit FileKeys(const std::string& file) {
        text = kestrel::test::readWholeFile(file);
        document.Parse(text.c_str());
    }
    bool ok() const { return !document.HasParseError() && document.IsObject(); }

    // The pointer refers into the document and lives as long as this object. An unknown name gives
    // null, which parentOf and local dereference unchecked, so they need names of existing bones.
    const rapidjson::Value* bone(const std::string& name) const {
        for (const auto& bone : document["bones"].GetArray())
            if (name == bone["name"].GetString()) return &bone;
        return nullptr;
    }
    // An empty string marks the root and ends the recursion in world.
    std::string parentOf(const std::string& name) const {
        const rapidjson::Value* data = bone(name);
        return data->HasMember("parent") ? (*data)["parent"].GetString() : "";
    }

    // A bone's local transform at time in the animation: setup plus the keys.
    Local local(const std::string& animation, const std::string& name, double time) const {
        const rapidjson::Value& setup = *bone(name);
        // Scale falls back to 1 and everything else to 0, the neutral values for the multiplying
        // and adding below.
        Local local{number(setup, "x", 0), number(setup, "y", 0), number(setup, "rotation", 0), number(setup, "scaleX", 1),
                    number(setup, "scaleY", 1), number(setup, "shearX", 0), number(setup, "shearY", 0)};
        const auto& bones = document["animations"][animation.c_str()]["bones"];
        // A bone the animation does not touch keeps its setup pose.
        if (!bones.HasMember(name.c_str())) return local;
        const auto& timelines = bones[name.c_str()];
        if (timelines.HasMember("rotate"))
            local.rotation += evaluate(keysOf(timelines["rotate"], {{"angle", 0}}), time, true)[0];
        if (timelines.HasMember("translate")) {
            const auto v = evaluate(keysOf(timelines["translate"], {{"x", 0}, {"y", 0}}), time);
            local.x += v[0];
            local.y += v[1];
        }
        // Scale keys multiply the setup value where the other timelines add to it: setup 0.5 with
        // a key of 2 gives 1. Their missing fields therefore default to 1.
        if (timelines.HasMember("scale")) {
            const auto v = evaluate(keysOf(timelines["scale"], {{"x", 1}, {"y", 1}}), time);
            local.scaleX *= v[0];
            local.scaleY *= v[1];
        }
        if (timelines.HasMember("shear")) {
            const auto v = evaluate(keysOf(timelines["shear"], {{"x", 0}, {"y", 0}}), time);
            local.shearX += v[0];
            local.shearY += v[1];
        }
        return local;
    }

    // World matrix by composing the chain from the root (normal inheritance only).
    World world(const std::string& animation, const std::string& name, double time) const {
        // Works up to the root and multiplies matrices on the way back. Constraints are not
        // evaluated, so the result is only comparable for bones that no constraint moves.
        const std::string parent = parentOf(name);
        const Local l = local(animation, name, time);
        const double rad = M_PI / 180;
        // The columns (la, lc) and (lb, ld) are the bone's x and y axes; shearX turns the first
        // and shearY the second. A rotation of 90 with scale 1 and no shear gives la 0, lb -1, lc
        // 1, ld 0.
        const double la = std::cos((l.rotation + l.shearX) * rad) * l.scaleX;
        const double lb = std::cos((l.rotation + 90 + l.shearY) * rad) * l.scaleY;
        const double lc = std::sin((l.rotation + l.shearX) * rad) * l.scaleX;
        const double ld = std::sin((l.rotation + 90 + l.shearY) * rad) * l.scaleY;
        if (parent.empty()) return {la, lb, lc, ld, l.x, l.y};
        const World p = world(animation, parent, time);
        // Parent matrix times local matrix, then the local position carried through the parent. A
        // parent at (10, 0) turned by 90 puts a child with x 5 at (10, 5).
        return {p.a * la + p.b * lc, p.a * lb + p.b * ld, p.c * la + p.d * lc, p.c * lb + p.d * ld,
                p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
    }

    rapidjson::Document document;

private:
    std::string text;
};

// ----- The runtime's pose -----

struct Posed {
    // Declaration order matters: members are destroyed in reverse, so the state and skeleton go
    // before the project whose data they point into.
    std::unique_ptr<Project> project;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<AnimationStateData> stateData;
    std::unique_ptr<AnimationState> state;
};

// Loads a fresh project and poses it once, so no two calls share state.
Posed pose(const std::string& atlas, const std::string& file, const std::string& animation, float time) {
    Posed posed;
    posed.project = loadProject(atlas, file);
    // On a failed load the skeleton stays null while the project is kept, so a test can assert on
    // the skeleton and print the project's error.
    if (!posed.project->data) return posed;
    posed.skeleton = std::make_unique<Skeleton>(posed.project->data.get());
    posed.stateData = std::make_unique<AnimationStateData>(posed.project->data.get());
    posed.state = std::make_unique<AnimationState>(posed.stateData.get());
    // The animation loops on track 0, so a time past its duration wraps round.
    posed.state->setAnimation(0, animation, true);
    // The order is fixed: update advances the track time, apply writes local bone values for that
    // time, and updateWorldTransform then runs the constraints and computes the world matrices.
    posed.state->update(time);
    posed.state->apply(*posed.skeleton);
    posed.skeleton->updateWorldTransform();
    return posed;
}

// The expected poses come from the JSON; the binary is compared with it below.
const char* const spineboyJson = "spineboy-pro.json";

TEST(SpineboyRun, EveryAnimatedBoneHasTheLocalTransformOfTheFileKeys) {
    const FileKeys keys(fixturePath("spineboy-pro.json"));
    ASSERT_TRUE(keys.ok());
    for (float time : {0.03f, 0.25f, 0.52f, 0.7f}) {
        Posed posed = pose("spineboy.atlas", spineboyJson, "run", time);
        ASSERT_TRUE(posed.skeleton) << posed.project->error;
        // Walks only the bones that have timelines in the file. The getters below return local
        // values from before the constraints, so bones driven by IK can be checked too.
        for (const auto& entry : keys.document["animations"]["run"]["bones"].GetObject()) {
            const std::string name = entry.name.GetString();
            const Local expected = keys.local("run", name, time);
            Bone* bone = posed.skeleton->findBone(name.c_str());
            ASSERT_NE(bone, nullptr) << name;
            const std::string where = name + " at " + std::to_string(time);
            EXPECT_NEAR(bone->getX(), expected.x, 0.01) << where;
            EXPECT_NEAR(bone->getY(), expected.y, 0.01) << where;
            // Taking the remainder makes angles such as 359.995 and -0.005 count as equal.
            EXPECT_NEAR(std::remainder(bone->getRotation() - expected.rotation, 360.0), 0, 0.01) << where;
            EXPECT_NEAR(bone->getScaleX(), expected.scaleX, 1e-3) << where;
            EXPECT_NEAR(bone->getScaleY(), expected.scaleY, 1e-3) << where;
            EXPECT_NEAR(bone->getShearX(), expected.shearX, 0.01) << where;
            EXPECT_NEAR(bone->getShearY(), expected.shearY, 0.01) << where;
        }
    }
}

TEST(SpineboyRun, BezierKeysAreEasedAlongTheirCurve) {
    // front-thigh's first key eases with a Bézier (0.196, 0.86, 0.75, 1); halfway
    // through that key pair the value is far from the linear midpoint.
    const FileKeys keys(fixturePath("spineboy-pro.json"));
    const auto thigh = keysOf(keys.document["animations"]["run"]["bones"]["front-thigh"]["rotate"], {{"angle", 0}});
    // Guards the premise: with another kind of first key the test would say nothing about easing.
    ASSERT_EQ(thigh[0].curve, 2);
    // Half the second key's time is the middle of the pair when the first key is at time 0.
    const float time = static_cast<float>(thigh[1].time / 2);
    Posed posed = pose("spineboy.atlas", spineboyJson, "run", time);
    ASSERT_TRUE(posed.skeleton);
    const double setup = number(*keys.bone("front-thigh"), "rotation", 0);
    const double eased = evaluate(thigh, time, true)[0];
    const double linear = thigh[0].values[0] + (thigh[1].values[0] - thigh[0].values[0]) / 2;
    // Makes sure the curve moves the value far more than the 0.01 tolerance below, so a runtime
    // that interpolated linearly could not pass.
    EXPECT_GT(std::fabs(eased - linear), 0.5);
    EXPECT_NEAR(posed.skeleton->findBone("front-thigh")->getRotation(), setup + eased, 0.01);
}

TEST(SpineboyRun, WorldTransformsFollowTheBoneChain) {
    const FileKeys keys(fixturePath("spineboy-pro.json"));
    const float time = 0.37f;
    Posed posed = pose("spineboy.atlas", spineboyJson, "run", time);
    ASSERT_TRUE(posed.skeleton);
    // Each name is checked through its whole chain of parents. Positions get a wider tolerance
    // than the matrix entries because offsets scaled by bone lengths magnify small angle errors.
    for (const char* name : {"hip", "torso", "torso2", "torso3", "neck", "head", "front-upper-arm", "front-bracer", "front-fist"}) {
        const World expected = keys.world("run", name, time);
        const World actual = worldOf(*posed.skeleton->findBone(name));
        EXPECT_NEAR(actual.a, expected.a, 2e-4) << name;
        EXPECT_NEAR(actual.b, expected.b, 2e-4) << name;
        EXPECT_NEAR(actual.c, expected.c, 2e-4) << name;
        EXPECT_NEAR(actual.d, expected.d, 2e-4) << name;
        EXPECT_NEAR(actual.x, expected.x, 0.03) << name;
        EXPECT_NEAR(actual.y, expected.y, 0.03) << name;
    }
}

TEST(SpineboyRun, TwoBoneIkPutsTheShinTipOnTheTargetWithTheKneeForward) {
    for (float time : {0.1f, 0.3f, 0.55f, 0.75f}) {
        Posed posed = pose("spineboy.atlas", spineboyJson, "run", time);
        ASSERT_TRUE(posed.skeleton);
        Skeleton& skeleton = *posed.skeleton;
        for (const char* constraintName : {"front-leg-ik", "rear-leg-ik"}) {
            IkConstraint* ik = skeleton.findIkConstraint(constraintName);
            ASSERT_NE(ik, nullptr);
            // With a lower mix the tip would stop short of the target and the checks below would
            // not hold.
            ASSERT_FLOAT_EQ(ik->getMix(), 1);
            Bone& thigh = *ik->getBones()[0];
            Bone& shin = *ik->getBones()[1];
            Bone& target = *ik->getTarget();
            const double length = shin.getData().getLength();
            // The tip is the shin's origin moved by its length along its world x axis, the column
            // (a, c).
            const double tipX = shin.getWorldX() + length * shin.getA(), tipY = shin.getWorldY() + length * shin.getC();
            // Full leg length in world units: hip to knee as posed, plus the shin's length times
            // the scale in its x axis.
            const double reach = std::hypot(shin.getWorldX() - thigh.getWorldX(), shin.getWorldY() - thigh.getWorldY()) +
                                 length * std::hypot(shin.getA(), shin.getC());
            const double distance = std::hypot(target.getWorldX() - thigh.getWorldX(), target.getWorldY() - thigh.getWorldY());
            const std::string where = std::string(constraintName) + " at " + std::to_string(time);
            // The margin of 0.5 keeps nearly stretched legs out of the exact position check; the
            // direction check in the other branch holds for them whether or not they quite reach.
            if (distance < reach - 0.5) {
                EXPECT_NEAR(tipX, target.getWorldX(), 0.05) << where;
                EXPECT_NEAR(tipY, target.getWorldY(), 0.05) << where;
            } else {
                // Out of reach: the leg is straight and points at the target.
                const double direction = std::atan2(target.getWorldY() - thigh.getWorldY(), target.getWorldX() - thigh.getWorldX());
                const double pointing = std::atan2(tipY - thigh.getWorldY(), tipX - thigh.getWorldX());
                EXPECT_NEAR(std::remainder(direction - pointing, 2 * M_PI), 0, 1e-3) << where;
            }
            // bendPositive false: the knee lies on the counter-clockwise side of hip -> foot.
            const double cross = (tipX - thigh.getWorldX()) * (shin.getWorldY() - thigh.getWorldY()) -
                                 (tipY - thigh.getWorldY()) * (shin.getWorldX() - thigh.getWorldX());
            // For a foot at (0, -10) and a knee at (2, -5) from the hip, the cross product is 0 *
            // -5 - (-10 * 2) = 20, so the knee is on the expected side.
            EXPECT_GT(cross, 0) << where;
        }
    }
}

TEST(SpineboyRun, OneBoneIkPointsTheFootAtItsTarget) {
    Posed posed = pose("spineboy.atlas", spineboyJson, "run", 0.45f);
    ASSERT_TRUE(posed.skeleton);
    for (const char* constraintName : {"front-foot-ik", "rear-foot-ik"}) {
        IkConstraint* ik = posed.skeleton->findIkConstraint(constraintName);
        Bone& foot = *ik->getBones()[0];
        Bone& target = *ik->getTarget();
        // The foot's world x axis, the column (a, c), has to point from the foot's origin to the
        // target. The remainder below handles directions on either side of the jump from pi to
        // -pi.
        const double expected = std::atan2(target.getWorldY() - foot.getWorldY(), target.getWorldX() - foot.getWorldX());
        EXPECT_NEAR(std::remainder(std::atan2(foot.getC(), foot.getA()) - expected, 2 * M_PI), 0, 1e-4) << constraintName;
    }
}

TEST(SpineboyRun, WeightedDeformedMeshVerticesAreTheWeightedBonePositions) {
    // The torso mesh is weighted to several bones and deformed by the run keys.
    const FileKeys keys(fixturePath("spineboy-pro.json"));
    const double time = 0.27;
    Posed posed = pose("spineboy.atlas", spineboyJson, "run", static_cast<float>(time));
    ASSERT_TRUE(posed.skeleton);
    Skeleton& skeleton = *posed.skeleton;
    Slot* slot = skeleton.findSlot("torso");
    auto* mesh = dynamic_cast<MeshAttachment*>(slot->getAttachment());
    ASSERT_NE(mesh, nullptr);

    const rapidjson::Value* attachment = nullptr;
    for (const auto& skin : keys.document["skins"].GetArray())
        if (std::string(skin["name"].GetString()) == "default") attachment = &skin["attachments"]["torso"]["torso"];
    ASSERT_NE(attachment, nullptr);
    // Weighted vertices are packed one after another: an influence count, then a bone index, x, y
    // and weight for each influence.
    const auto& vertices = (*attachment)["vertices"];
    const size_t vertexCount = (*attachment)["uvs"].Size() / 2;
    // An unweighted mesh stores exactly two numbers per vertex, so a longer array has to be
    // weighted.
    ASSERT_GT(vertices.Size(), vertexCount * 2);  // weighted

    // Deform offsets at the time: two per influence, interpolated between keys.
    std::vector<Key> deformKeys;
    size_t influences = 0;
    // Vertices have no fixed size, so the array must be walked to count influences: one with two
    // influences takes 1 + 2 * 4 = 9 numbers.
    for (size_t i = 0, v = 0; v < vertexCount; ++v) {
        const size_t count = static_cast<size_t>(vertices[static_cast<rapidjson::SizeType>(i)].GetDouble());
        influences += count;
        i += 1 + count * 4;
    }
    for (const auto& item : keys.document["animations"]["run"]["deform"]["default"]["torso"]["torso"].GetArray()) {
        Key key;
        key.time = number(item, "time", 0);
        // A key stores only the span it changes. The rest stays 0, and a key without "vertices"
        // means no deformation at all; an offset of 4 with 6 numbers fills entries 4 to 9.
        key.values.assign(influences * 2, 0.0);
        const size_t offset = static_cast<size_t>(number(item, "offset", 0));
        if (item.HasMember("vertices"))
            for (rapidjson::SizeType j = 0; j < item["vertices"].Size(); ++j) key.values[offset + j] = item["vertices"][j].GetDouble();
        if (item.HasMember("curve")) {
            key.curve = item["curve"].IsString() ? 1 : 2;
            if (key.curve == 2) {
                key.cx1 = item["curve"].GetDouble();
                key.cy1 = number(item, "c2", 0);
                key.cx2 = number(item, "c3", 1);
                key.cy2 = number(item, "c4", 1);
            }
        }
        deformKeys.push_back(key);
    }
    const std::vector<double> deform = evaluate(deformKeys, time);

    std::vector<float> world(vertexCount * 2);
    // Writes x and y pairs without gaps, for vertexCount * 2 numbers starting at the first vertex.
    mesh->computeWorldVertices(*slot, 0, vertexCount * 2, world.data(), 0, 2);
    Vector<Bone*>& bones = skeleton.getBones();
    // i walks the packed vertices and f the deform offsets. Neither is reset between vertices,
    // because both arrays run on through the whole mesh.
    for (size_t i = 0, v = 0, f = 0; v < vertexCount; ++v) {
        const size_t count = static_cast<size_t>(vertices[static_cast<rapidjson::SizeType>(i++)].GetDouble());
        double x = 0, y = 0;
        for (size_t b = 0; b < count; ++b, i += 4, f += 2) {
            // The file's bone index is used directly on the runtime's list, so both must keep the
            // same bone order.
            const Bone& bone = *bones[static_cast<size_t>(vertices[static_cast<rapidjson::SizeType>(i)].GetDouble())];
            const double bx = vertices[static_cast<rapidjson::SizeType>(i + 1)].GetDouble() + deform[f];
            const double by = vertices[static_cast<rapidjson::SizeType>(i + 2)].GetDouble() + deform[f + 1];
            const double weight = vertices[static_cast<rapidjson::SizeType>(i + 3)].GetDouble();
            // Each influence has its own position in its bone's space. The deform offset is added
            // there, before the bone's matrix, and the results are blended: x 10 at weight 0.75
            // and x 14 at 0.25 give 11.
            x += (bx * bone.getA() + by * bone.getB() + bone.getWorldX()) * weight;
            y += (bx * bone.getC() + by * bone.getD() + bone.getWorldY()) * weight;
        }
        EXPECT_NEAR(world[v * 2], x, 0.02) << "vertex " << v;
        EXPECT_NEAR(world[v * 2 + 1], y, 0.02) << "vertex " << v;
    }
}

TEST(SpineboyPoses, JsonAndBinaryPoseEveryAnimationAlike) {
    // The binary keeps the full floats that the JSON rounds (key times to 4
    // decimals, values and curves to 2 or 3), so the two poses agree within what
    // that rounding moves: compared bone by bone on the transforms constraints
    // produced, which does not add up along the chains.
    auto project = loadProject("spineboy.atlas", "spineboy-pro.json");
    ASSERT_TRUE(project->data);
    for (Animation* animation : project->data->getAnimations()) {
        // Only the name is taken from this project; pose loads its own data from each file.
        const std::string name = animation->getName().str();
        // Animations shorter than a sample time wrap in both poses alike, so the comparison still
        // holds.
        for (float time : {0.05f, 0.4f, 1.1f}) {
            Posed a = pose("spineboy.atlas", "spineboy-pro.json", name, time);
            Posed b = pose("spineboy.atlas", "spineboy-pro.skel", name, time);
            ASSERT_TRUE(a.skeleton && b.skeleton);
            for (size_t i = 0; i < a.skeleton->getBones().size(); ++i) {
                // Bones are paired by index, which relies on both files listing them in the same
                // order.
                Bone& x = *a.skeleton->getBones()[i];
                Bone& y = *b.skeleton->getBones()[i];
                // Brings the applied local values in line with the world matrix after the
                // constraints, relative to the parent, so an error in one bone is not counted
                // again in its children.
                x.updateAppliedTransform();
                y.updateAppliedTransform();
                const std::string where = name + " " + x.getData().getName().str() + " at " + std::to_string(time);
                EXPECT_NEAR(std::remainder(x.getAppliedRotation() - y.getAppliedRotation(), 360.0), 0, 0.6) << where;
                EXPECT_NEAR(x.getAX(), y.getAX(), 0.5) << where;
                EXPECT_NEAR(x.getAY(), y.getAY(), 0.5) << where;
                EXPECT_NEAR(x.getAScaleX(), y.getAScaleX(), 0.01) << where;
                EXPECT_NEAR(x.getAScaleY(), y.getAScaleY(), 0.01) << where;
            }
            for (size_t i = 0; i < a.skeleton->getSlots().size(); ++i) {
                Attachment* x = a.skeleton->getSlots()[i]->getAttachment();
                Attachment* y = b.skeleton->getSlots()[i]->getAttachment();
                // An empty slot counts as an empty name, so two empty slots match and no null
                // attachment is dereferenced.
                EXPECT_EQ(x ? x->getName().str() : "", y ? y->getName().str() : "") << name;
            }
        }
    }
}

} // namespace
} // namespace spine::test
