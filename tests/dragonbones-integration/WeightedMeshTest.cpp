// Weighted meshes of two real exports, skinned and deformed by the engine
// slot, against the skinning worked out here from the file itself:
//   world_i = sum_j w_ij * G_j * bonePose_j^-1 * slotPose * (v_i + ffd_i)
// with G_j the global matrix of the weighting bone at that time (the bones are
// the runtime's; only the mesh is checked) and ffd_i the file's deform keys
// of the vertex, interpolated at the frame shown.
#include "ArmatureFixture.h"

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "tests/support/ReadWholeFile.h"

#include <rapidjson/document.h>

#include <cmath>

namespace dbintegration {
namespace {

std::string fixture(const std::string& name) {
    return kestrel::test::readWholeFile(std::string(KESTREL_DRAGONBONES_FIXTURES) + "/" + name);
}

// A 2x3 affine transform in doubles, kept apart from the runtime's Matrix so the expected
// positions don't come from the code under test. The defaults form the identity.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Reads six consecutive numbers starting at `at`, so one flat array can hold several matrices;
    // the caller must leave at least six from there.
    static Affine of(const rapidjson::Value& list, rapidjson::SizeType at) {
        return {list[at].GetDouble(),     list[at + 1].GetDouble(), list[at + 2].GetDouble(),
                list[at + 3].GetDouble(), list[at + 4].GetDouble(), list[at + 5].GetDouble()};
    }
    static Affine of(const Matrix& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }
    // (this * other)(p) = this(other(p)).
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
                a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    // Inverts the 2x2 part by its determinant, then maps the translation back through it; a zero
    // determinant has no inverse, so bind poses must not be degenerate. For a=2, d=4, tx=6, ty=8
    // and no shear, det is 8 and the result is a=0.5, d=0.25, tx=-3, ty=-2.
    Affine inverse() const {
        const double det = a * d - b * c;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    void apply(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
};

// Returns the first match, or null. Items without a name are passed over before the lookup,
// because rapidjson asserts on a missing member. The pointer leads into the parsed document, so it
// is good only while that document lives unchanged.
const rapidjson::Value* findByName(const rapidjson::Value& list, const char* name) {
    for (const auto& item : list.GetArray())
        if (item.HasMember("name") && std::string(item["name"].GetString()) == name) return &item;
    return nullptr;
}

// The deform offsets of every vertex of the mesh at a frame position: the
// timeline's keys (all linear in these exports) interpolated.
std::vector<double> deformAt(const rapidjson::Value& animation, const char* slot, size_t vertexFloats, double position) {
    // Stays all zero when no timeline names the slot, which means an undeformed mesh.
    std::vector<double> result(vertexFloats, 0.0);
    for (const auto& timeline : animation["ffd"].GetArray()) {
        if (std::string(timeline["slot"].GetString()) != slot) continue;
        const auto& frames = timeline["frame"];
        auto keyValues = [&](rapidjson::SizeType key) {
            std::vector<double> values(vertexFloats, 0.0);
            const auto& frame = frames[key];
            // The offset counts floats, not vertices: 8 starts at the x of vertex 4. Floats
            // outside the stored run remain zero, and a key without vertices is all zeros. Offset
            // plus run length must fit in vertexFloats.
            const int offset = frame.HasMember("offset") ? frame["offset"].GetInt() : 0;
            if (frame.HasMember("vertices"))
                for (rapidjson::SizeType i = 0; i < frame["vertices"].Size(); ++i)
                    values[size_t(offset) + i] = frame["vertices"][i].GetDouble();
            return values;
        };
        double start = 0;
        for (rapidjson::SizeType key = 0; key < frames.Size(); ++key) {
            const double duration = frames[key].HasMember("duration") ? frames[key]["duration"].GetDouble() : 1.0;
            // Durations add up to find the key covering the position. With three keys lasting 10,
            // 5 and 1, position 12 falls in the second: start is 10 and progress (12 - 10) / 5 =
            // 0.4. The last key also takes every position beyond the end.
            if (position < start + duration || key + 1 == frames.Size()) {
                // Confirms that the key is linear, as the interpolation below assumes. It is an
                // EXPECT because gtest's ASSERT macros can't be used in a function that returns a
                // value.
                EXPECT_TRUE(key + 1 == frames.Size() || frames[key]["tweenEasing"].GetDouble() == 0.0);
                const std::vector<double> from = keyValues(key);
                // The last key has no successor, so it blends with itself and its values hold.
                const std::vector<double> to = key + 1 < frames.Size() ? keyValues(key + 1) : from;
                const double progress = duration > 0 ? std::min((position - start) / duration, 1.0) : 0.0;
                for (size_t i = 0; i < vertexFloats; ++i) result[i] = from[i] + (to[i] - from[i]) * progress;
                return result;
            }
            start += duration;
        }
    }
    return result;
}

// One mesh at one frame. The strings must match names in the export exactly, since they are used
// for lookups both in the file and in the runtime.
struct Case {
    const char* skeleton;
    const char* atlas;
    const char* armature;
    const char* animation;
    const char* slot;
    const char* mesh;
    unsigned frame;
};

class WeightedMeshTest : public ArmatureTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WeightedMeshTest, SkinnedDeformedVerticesMatchTheFilesSkinning) {
    const Case& c = GetParam();
    const std::string text = fixture(c.skeleton);
    rapidjson::Document file;
    file.Parse(text.c_str());
    ASSERT_FALSE(file.HasParseError());
    // Dereferenced at once, so the case must name an armature that the file contains.
    const rapidjson::Value& armatureData = *findByName(file["armature"], c.armature);
    const rapidjson::Value* mesh = nullptr;
    // Only the first skin is searched for the mesh.
    for (const auto& slot : armatureData["skin"][0]["slot"].GetArray()) {
        if (std::string(slot["name"].GetString()) == c.slot) mesh = findByName(slot["display"], c.mesh);
    }
    ASSERT_NE(mesh, nullptr);

    load(text, fixture(c.atlas), "real", 1024, 1024);
    CCArmatureDisplay* display = build(c.armature, "real");
    ASSERT_NE(display, nullptr);
    Armature* armature = display->getArmature();
    // The same frame number is later given to deformAt as its position, so the runtime's pose and
    // the expected offsets belong to the same moment.
    armature->getAnimation()->gotoAndStopByFrame(c.animation, c.frame);
    frame(0.0f);

    const auto& vertices = (*mesh)["vertices"];
    const auto& weights = (*mesh)["weights"];
    const size_t vertexCount = vertices.Size() / 2;
    const Affine slotPose = Affine::of((*mesh)["slotPose"], 0);
    std::map<int, Affine> bindInverse;
    // Each record is seven numbers: a bone index, then the six of its bind matrix. Inverses are
    // stored, as the skinning sum needs nothing else.
    for (rapidjson::SizeType i = 0; i + 6 < (*mesh)["bonePose"].Size(); i += 7) {
        bindInverse[(*mesh)["bonePose"][i].GetInt()] = Affine::of((*mesh)["bonePose"], i + 1).inverse();
    }
    const std::vector<double> deform =
        deformAt(*findByName(armatureData["animation"], c.animation), c.slot, 2 * vertexCount, c.frame);
    double largestDeform = 0;
    for (double value : deform) largestDeform = std::max(largestDeform, std::fabs(value));
    // Without a visible deform the comparison could pass even if the runtime ignored the deform
    // keys.
    ASSERT_GT(largestDeform, 2.0) << "the frame shows a deform worth checking";

    auto* slot = static_cast<CCSlot*>(armature->getSlot(c.slot));
    ASSERT_NE(slot, nullptr);
    // Must hold before the loop, which indexes the slot's vertices by the file's count.
    ASSERT_EQ(size_t(slot->getVertexCount()), vertexCount);
    const SlotVertex* local = slot->getLocalVertices();
    // Runs on through all vertices and is never reset, because the entries vary in length: a
    // vertex weighted by two bones takes five numbers, a count and two pairs of index and weight.
    rapidjson::SizeType cursor = 0;
    for (size_t i = 0; i < vertexCount; ++i) {
        const double x = vertices[rapidjson::SizeType(2 * i)].GetDouble() + deform[2 * i];
        const double y = vertices[rapidjson::SizeType(2 * i + 1)].GetDouble() + deform[2 * i + 1];
        double sumX = 0, sumY = 0;
        const int count = weights[cursor++].GetInt();
        for (int k = 0; k < count; ++k) {
            const int boneIndex = weights[cursor++].GetInt();
            const double weight = weights[cursor++].GetDouble();
            // The index refers to the file's bone list, so the bone is fetched by name and the
            // runtime's own bone order doesn't matter.
            const char* boneName = armatureData["bone"][rapidjson::SizeType(boneIndex)]["name"].GetString();
            Bone* bone = armature->getBone(boneName);
            ASSERT_NE(bone, nullptr) << boneName;
            // Every weighting bone needs a bonePose record: the map's operator[] would otherwise
            // supply an identity for it.
            double wx = 0, wy = 0;
            (Affine::of(bone->globalTransformMatrix) * bindInverse[boneIndex] * slotPose).apply(x, y, wx, wy);
            sumX += weight * wx;
            sumY += weight * wy;
        }
        // The slot keeps skinned vertices in the armature's space, y up.
        EXPECT_NEAR(local[i].x, sumX, 0.02) << c.slot << " vertex " << i;
        EXPECT_NEAR(-local[i].y, sumY, 0.02) << c.slot << " vertex " << i;
    }
}

// A character body of 5.5 (its face, weighted by two bones, deformed over 146
// floats) and an animal of 5.0 (a front leg weighted by three bones, 42
// floats from float 8), each at a keyframe and half-way to the next one.
INSTANTIATE_TEST_SUITE_P(
    RealExports, WeightedMeshTest,
    ::testing::Values(Case{"ReplaceSkin_you_xin_body_ske.json", "ReplaceSkin_you_xin_body_tex.json", "body", "angry",
                           "1046", "face/10202001", 15},
                      Case{"ReplaceSkin_you_xin_body_ske.json", "ReplaceSkin_you_xin_body_tex.json", "body", "angry",
                           "1046", "face/10202001", 20},
                      Case{"Sheep_Anim_ske.json", "Sheep_Anim_tex.json", "Armature", "goat_eat_anim", "leg_front_lt",
                           "leg_front_lt", 16},
                      Case{"Sheep_Anim_ske.json", "Sheep_Anim_tex.json", "Armature", "goat_eat_anim", "leg_front_lt",
                           "leg_front_lt", 20}));

} // namespace
} // namespace dbintegration
