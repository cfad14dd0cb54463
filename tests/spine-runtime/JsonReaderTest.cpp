// The JSON reader: a hand-made project with every attachment, timeline and
// constraint kind that the real exports lack, the defaults of omitted values,
// the loader scale, and a clear error (and no data) for each kind of bad file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SpineTestSupport.h"
#include "tests/support/ReadWholeFile.h"

namespace spine::test {
namespace {

// Reads the hand-made project at the given loader scale. A failure is recorded with the reader's
// message and null is returned, so callers still assert the result before using it. EXPECT is used
// because the fatal ASSERT macros need a function that returns void.
std::unique_ptr<SkeletonData> kinds(float scale = 1) {
    std::string error;
    auto data = readJson(kestrel::test::readWholeFile(fixturePath("handmade/kinds.json")), &error, scale);
    EXPECT_TRUE(data) << error;
    return data;
}

// Finds the first timeline whose dynamic type is exactly T, or null when there is none. Comparing
// typeid keeps a timeline of a class derived from T from matching, which a dynamic_cast would let
// through.
template <typename T>
T* timelineOf(Animation& animation) {
    for (Timeline* timeline : animation.getTimelines())
        if (typeid(*timeline) == typeid(T)) return static_cast<T*>(timeline);
    return nullptr;
}

// Looks attachments up by slot index and the name they have in the skin. The dynamic_cast proves
// the kind: a wrong kind gives null and stops the test before the fields are read.
TEST(JsonReader, ReadsEveryAttachmentKind) {
    auto data = kinds();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getVersion().str(), "3.8.99");
    EXPECT_FLOAT_EQ(data->getFps(), 24);
    EXPECT_EQ(data->getAudioPath().str(), "./audio/");
    Skin& skin = *data->getDefaultSkin();
    auto* point = dynamic_cast<PointAttachment*>(skin.getAttachment(1, "tip"));
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->getX(), 4);
    EXPECT_FLOAT_EQ(point->getRotation(), 30);
    auto* path = dynamic_cast<PathAttachment*>(skin.getAttachment(2, "track"));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isClosed());
    EXPECT_FALSE(path->isConstantSpeed());
    EXPECT_EQ(path->getLengths(), Vector<float>({100, 200}));
    // Twelve floats are six x, y pairs. A closed path has one curve for three vertices, so six
    // vertices go with the two lengths above.
    EXPECT_EQ(path->getWorldVerticesLength(), 12u);
    auto* box = dynamic_cast<BoundingBoxAttachment*>(skin.getAttachment(3, "hitbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->getColor().r, 0x60 / 255.0f, 1e-6);  // the default bounding-box colour
    auto* clip = dynamic_cast<ClippingAttachment*>(skin.getAttachment(4, "mask"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getEndSlot(), data->findSlot("skin"));
    auto* body = dynamic_cast<MeshAttachment*>(skin.getAttachment(0, "body"));
    ASSERT_NE(body, nullptr);
    // Each vertex is a bone count followed by that many bone indices: {1, 1}, {2, 1, 2}, {1, 1},
    // {1, 1}. That is four vertices with five bone influences in all. An influence stores x, y and
    // weight, which gives the 15 vertex values below, and deforms by x and y only, which gives the
    // deform length of 10.
    EXPECT_EQ(body->getBones(), Vector<int>({1, 1, 2, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(body->getVertices().size(), 15u);
    EXPECT_EQ(body->getDeformLength(), 10u);
    EXPECT_EQ(body->getHullLength(), 4);
    // Edges hold vertex indices times two, that is, offsets into an x, y array. The pairs 0-2,
    // 2-4, 4-6 and 6-0 join vertices 0, 1, 2, 3 and back to 0, the hull of four.
    EXPECT_EQ(body->getEdges(), Vector<unsigned short>({0, 2, 2, 4, 4, 6, 6, 0}));
    auto* parent = dynamic_cast<MeshAttachment*>(skin.getAttachment(6, "base"));
    auto* unlinked = dynamic_cast<MeshAttachment*>(skin.getAttachment(6, "copy"));
    auto* linked = dynamic_cast<MeshAttachment*>(data->findSkin("extra")->getAttachment(6, "copy"));
    ASSERT_TRUE(parent && unlinked && linked);
    EXPECT_EQ(unlinked->getParentMesh(), parent);
    EXPECT_EQ(unlinked->getDeformAttachment(), unlinked);  // "deform": false
    // This link leaves deform on, so deform keys made for the parent also move it, even though it
    // sits in another skin.
    EXPECT_EQ(linked->getDeformAttachment(), parent);
    // The skin finds the attachment under "copy" while the attachment carries a name of its own,
    // so the key and the name must be kept apart.
    EXPECT_EQ(linked->getName().str(), "copy2");
    EXPECT_EQ(linked->getTriangles(), parent->getTriangles());
    EXPECT_EQ(linked->getUVs().size(), 6u);
    EXPECT_FLOAT_EQ(unlinked->getColor().g, 1);
    EXPECT_FLOAT_EQ(unlinked->getColor().r, 0);
}

// Checks that references between parts of the file were resolved to the objects of this same data,
// by comparing pointers, next to the plain values.
TEST(JsonReader, ReadsConstraintsSkinsAndEvents) {
    auto data = kinds();
    ASSERT_TRUE(data);
    IkConstraintData& reach = *data->findIkConstraint("reach");
    EXPECT_EQ(reach.getOrder(), 2u);
    EXPECT_FLOAT_EQ(reach.getMix(), 0.75f);
    EXPECT_FLOAT_EQ(reach.getSoftness(), 3);
    // The bend direction is stored as a sign, 1 or -1, and not as a flag.
    EXPECT_EQ(reach.getBendDirection(), -1);
    EXPECT_TRUE(reach.getStretch());
    IkConstraintData& point = *data->findIkConstraint("point");
    EXPECT_TRUE(point.isSkinRequired() && point.getCompress() && point.getUniform());
    TransformConstraintData& follow = *data->findTransformConstraint("follow");
    EXPECT_TRUE(follow.isLocal() && follow.isRelative());
    EXPECT_FLOAT_EQ(follow.getOffsetScaleY(), -0.25f);
    EXPECT_FLOAT_EQ(follow.getShearMix(), 0.4f);
    PathConstraintData& ride = *data->findPathConstraint("ride");
    EXPECT_EQ(ride.getPositionMode(), PositionMode_Fixed);
    EXPECT_EQ(ride.getSpacingMode(), SpacingMode_Fixed);
    EXPECT_EQ(ride.getRotateMode(), RotateMode_ChainScale);
    // A path constraint targets a slot, because the path is an attachment shown there, whereas the
    // IK and transform constraints target a bone.
    EXPECT_EQ(ride.getTarget(), data->findSlot("track"));
    EXPECT_FLOAT_EQ(ride.getSpacing(), 4);
    Skin& extra = *data->findSkin("extra");
    EXPECT_EQ(extra.getBones(), Vector<BoneData*>({data->findBone("extra")}));
    // The skin lists the very constraint object that the data holds, not a second one made from
    // the same name.
    EXPECT_EQ(extra.getConstraints(), Vector<ConstraintData*>({&point}));
    EXPECT_EQ(data->findSlot("skin")->getBlendMode(), BlendMode_Screen);
    EXPECT_EQ(data->findSlot("copy")->getBlendMode(), BlendMode_Multiply);
    EXPECT_EQ(data->findBone("arm")->getTransformMode(), TransformMode_NoScale);
    EXPECT_EQ(data->findBone("extra")->getTransformMode(), TransformMode_OnlyTranslation);
    EventData& sound = *data->findEvent("sound");
    EXPECT_EQ(sound.getAudioPath().str(), "boom.ogg");
    EXPECT_FLOAT_EQ(sound.getBalance(), -0.5f);
    // A string left out of the file stays null, which isNull() tells apart from a string that is
    // present.
    EXPECT_TRUE(sound.getStringValue().isNull());
    EXPECT_TRUE(data->findEvent("step")->getAudioPath().isNull());
}

// Timelines store their keys as one flat float array, so the expected values below are read in
// groups: the key's time first, then its values.
TEST(JsonReader, ReadsEveryTimelineKind) {
    auto data = kinds();
    ASSERT_TRUE(data);
    Animation& all = *data->findAnimation("all");
    EXPECT_FLOAT_EQ(all.getDuration(), 2.5f);  // the last event key
    auto* two = timelineOf<TwoColorTimeline>(all);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->getCurveType(0), CurveTimeline::STEPPED);
    // A key takes eight floats: time, light red, green, blue and alpha, then dark red, green and
    // blue. Index 4 is therefore the light alpha and index 6 the dark green.
    EXPECT_NEAR(two->getFrames()[4], 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(two->getFrames()[6], 1);  // dark green
    auto* rotate = timelineOf<RotateTimeline>(all);
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->getCurveType(0), CurveTimeline::BEZIER);
    EXPECT_NEAR(rotate->getCurvePercent(0, 0.5f), 0.5f, 1e-4);  // (0.25, 0, 0.75, 1) is symmetric
    auto* translate = timelineOf<TranslateTimeline>(all);
    ASSERT_NE(translate, nullptr);
    // Three floats a key: at time 0 the offset is (1, 2) and at time 1 it is (0, 0).
    EXPECT_EQ(translate->getFrames(), Vector<float>({0, 1, 2, 1, 0, 0}));
    EXPECT_EQ(translate->getCurveType(0), CurveTimeline::BEZIER);
    auto* scale = timelineOf<ScaleTimeline>(all);
    // The same layout as translate, but here the values are factors: (2, 1) at time 0 and (1, 0.5)
    // at time 1.
    EXPECT_EQ(scale->getFrames(), Vector<float>({0, 2, 1, 1, 1, 0.5f}));
    auto* shear = timelineOf<ShearTimeline>(all);
    EXPECT_EQ(shear->getFrames(), Vector<float>({0.25f, 5, -5}));
    auto* attachment = timelineOf<AttachmentTimeline>(all);
    EXPECT_TRUE(attachment->getAttachmentNames()[0].isNull());
    EXPECT_EQ(attachment->getAttachmentNames()[1].str(), "skin");
    auto* ik = timelineOf<IkConstraintTimeline>(all);
    // Six floats a key: time, mix, softness, bend direction, compress and stretch. The first key
    // has mix 0.5, softness 1, bend 1 and compress on; the second, at time 1, has mix 1, softness
    // 0, bend -1 and stretch on.
    EXPECT_EQ(ik->getFrames(), Vector<float>({0, 0.5f, 1, 1, 1, 0, 1, 1, 0, -1, 0, 1}));
    auto* transform = timelineOf<TransformConstraintTimeline>(all);
    // Five floats a key: time, then the rotate, translate, scale and shear mixes.
    EXPECT_EQ(transform->getFrames(), Vector<float>({0, 0.5f, 1, 1, 1, 1, 1, 0, 0.25f, 0.75f}));
    auto* position = timelineOf<PathConstraintPositionTimeline>(all);
    EXPECT_EQ(position->getFrames(), Vector<float>({0, 5, 1, 20}));  // fixed: skeleton units
    auto* spacing = timelineOf<PathConstraintSpacingTimeline>(all);
    EXPECT_EQ(spacing->getFrames(), Vector<float>({0, 2, 1, 8}));
    auto* mix = timelineOf<PathConstraintMixTimeline>(all);
    // Three floats a key: time, rotate mix and translate mix.
    EXPECT_EQ(mix->getFrames(), Vector<float>({0, 0.25f, 1, 1, 1, 0.5f}));
    auto* deform = timelineOf<DeformTimeline>(all);
    ASSERT_NE(deform, nullptr);
    // A key may give only a run of values. The reader spreads it over the full deform length of
    // 10: here the values 1 to 4 start at index 2 and the rest is zero. The mesh is weighted, so
    // these are offsets and not positions.
    EXPECT_EQ(deform->getVertices()[0], Vector<float>({0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));
    // A key without vertices means no deformation, stored as ten zeros and not as an empty list.
    EXPECT_EQ(deform->getVertices()[1], Vector<float>(10, 0.0f));
    auto* drawOrder = timelineOf<DrawOrderTimeline>(all);
    // Each place in the list holds the setup index of the slot drawn there. Slot 0 has moved two
    // places later, to place 2, and slot 6 three places earlier, to place 3. The slots that did
    // not move fill the other places in their setup order: 1, 2, 3, 4, 5.
    EXPECT_EQ(drawOrder->getDrawOrders()[0], Vector<int>({1, 2, 0, 6, 3, 4, 5}));
    // An empty list stands for the setup draw order.
    EXPECT_TRUE(drawOrder->getDrawOrders()[1].empty());
    auto* events = timelineOf<EventTimeline>(all);
    ASSERT_EQ(events->getEvents().size(), 3u);
    EXPECT_EQ(events->getEvents()[0]->getIntValue(), 7);  // the event's own values
    EXPECT_EQ(events->getEvents()[0]->getStringValue().str(), "left");
    // The second key carries its own int and string, which take the place of the event's 7 and
    // "left".
    EXPECT_EQ(events->getEvents()[1]->getIntValue(), 8);
    EXPECT_EQ(events->getEvents()[1]->getStringValue().str(), "right");
    EXPECT_FLOAT_EQ(events->getEvents()[2]->getVolume(), 0.3f);
    EXPECT_FLOAT_EQ(events->getEvents()[2]->getBalance(), 0.25f);
}

// The smallest project that has one of each constraint, a slot and an event, with only the
// required values given. What is read back is therefore what the reader fills in by itself.
TEST(JsonReader, OmittedValuesTakeTheFormatsDefaults) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root" } ],
        "slots": [ { "name": "s", "bone": "b" } ],
        "ik": [ { "name": "ik", "bones": [ "b" ], "target": "root" } ],
        "transform": [ { "name": "t", "bones": [ "b" ], "target": "root" } ],
        "path": [ { "name": "p", "bones": [ "b" ], "target": "s" } ],
        "events": { "e": {} } })", &error);
    ASSERT_TRUE(data) << error;
    // The file has no header object, so the version is null while the frame rate still gets a
    // usable value.
    EXPECT_TRUE(data->getVersion().isNull());
    EXPECT_FLOAT_EQ(data->getFps(), 30);
    BoneData& bone = *data->findBone("b");
    EXPECT_FLOAT_EQ(bone.getScaleX(), 1);
    // The default bone colour is not white; its red is hex 9b, or 155 of 255.
    EXPECT_NEAR(bone.getColor().r, 0x9b / 255.0f, 1e-6);
    EXPECT_EQ(bone.getTransformMode(), TransformMode_Normal);
    SlotData& slot = *data->findSlot("s");
    EXPECT_FLOAT_EQ(slot.getColor().a, 1);
    EXPECT_FALSE(slot.hasDarkColor());
    EXPECT_TRUE(slot.getAttachmentName().isNull());
    EXPECT_EQ(data->findIkConstraint("ik")->getBendDirection(), 1);
    EXPECT_FLOAT_EQ(data->findIkConstraint("ik")->getMix(), 1);
    EXPECT_FLOAT_EQ(data->findTransformConstraint("t")->getScaleMix(), 1);
    // Offsets default to 0 while mixes default to 1, so a constraint with nothing set copies its
    // target fully and adds nothing.
    EXPECT_FLOAT_EQ(data->findTransformConstraint("t")->getOffsetScaleX(), 0);
    PathConstraintData& path = *data->findPathConstraint("p");
    EXPECT_EQ(path.getPositionMode(), PositionMode_Percent);
    EXPECT_EQ(path.getSpacingMode(), SpacingMode_Length);
    EXPECT_EQ(path.getRotateMode(), RotateMode_Tangent);
    EXPECT_FLOAT_EQ(data->findEvent("e")->getVolume(), 1);
    // Without skins in the file there is no default skin, not an empty one, so callers have to
    // check for null.
    EXPECT_EQ(data->getDefaultSkin(), nullptr);
}

// Reads the same file at scale 1 and 2. Positions, lengths, widths and softness double, while
// rotation, scale factors and weights come out as in the file.
TEST(JsonReader, TheScaleMultipliesLengthsButNotAnglesScalesOrPercents) {
    auto plain = kinds(1);
    auto doubled = kinds(2);
    ASSERT_TRUE(plain && doubled);
    EXPECT_FLOAT_EQ(doubled->findBone("hip")->getY(), 80);
    EXPECT_FLOAT_EQ(doubled->findBone("hip")->getLength(), 60);
    EXPECT_FLOAT_EQ(doubled->findBone("arm")->getRotation(), 45);
    EXPECT_FLOAT_EQ(doubled->findIkConstraint("reach")->getSoftness(), 6);
    EXPECT_FLOAT_EQ(doubled->findTransformConstraint("follow")->getOffsetX(), 6);
    EXPECT_FLOAT_EQ(doubled->findTransformConstraint("follow")->getOffsetScaleX(), 0.5f);
    // The position doubles only because this constraint's position mode is fixed, which makes it a
    // length. A percent position is a fraction of the path and has to stay as it is.
    EXPECT_FLOAT_EQ(doubled->findPathConstraint("ride")->getPosition(), 20);
    auto* mesh = static_cast<MeshAttachment*>(doubled->getDefaultSkin()->getAttachment(0, "body"));
    // A weighted mesh stores x, y and weight for each influence, so index 0 is scaled and index 2
    // must not be. Scaling the weights too would enlarge the mesh twice.
    EXPECT_FLOAT_EQ(mesh->getVertices()[0], -20);  // bind x
    EXPECT_FLOAT_EQ(mesh->getVertices()[2], 1);    // weight
    EXPECT_FLOAT_EQ(mesh->getWidth(), 40);
    auto* point = static_cast<PointAttachment*>(doubled->getDefaultSkin()->getAttachment(1, "tip"));
    EXPECT_FLOAT_EQ(point->getX(), 8);
    Animation& all = *doubled->findAnimation("all");
    EXPECT_FLOAT_EQ(timelineOf<TranslateTimeline>(all)->getFrames()[1], 2);
    // The factor is 2 at loader scale 1 as well, so it was not multiplied.
    EXPECT_FLOAT_EQ(timelineOf<ScaleTimeline>(all)->getFrames()[1], 2);
    // Index 2 is the first value of the key's run, 1 in the file. Deform offsets are lengths and
    // double to 2.
    EXPECT_FLOAT_EQ(timelineOf<DeformTimeline>(all)->getVertices()[0][2], 2);
    EXPECT_FLOAT_EQ(timelineOf<PathConstraintPositionTimeline>(all)->getFrames()[1], 10);
}

// In the older shape "skins" is an object keyed by skin name and not an array of objects with a
// name. The animation spells its key "draworder", all in lower case.
TEST(JsonReader, AcceptsTheOlderSkinShapeAndTheOtherDrawOrderName) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "a", "bone": "root" }, { "name": "b", "bone": "root" } ],
        "skins": { "default": { "a": { "x": { "width": 1, "height": 1 } } } },
        "animations": { "o": { "draworder": [ { "offsets": [ { "slot": "b", "offset": -1 } ] } ] } } })", &error);
    ASSERT_TRUE(data) << error;
    ASSERT_NE(data->getDefaultSkin(), nullptr);
    EXPECT_NE(data->getDefaultSkin()->getAttachment(0, "x"), nullptr);
    auto* order = timelineOf<DrawOrderTimeline>(*data->findAnimation("o"));
    ASSERT_NE(order, nullptr);
    // Slot b has index 1, and an offset of -1 takes it to place 0, which pushes slot a to place 1.
    EXPECT_EQ(order->getDrawOrders()[0], Vector<int>({1, 0}));
}

// Uses the reader that is built from an atlas, which looks regions up there. The attachment gives
// no path or name of its own, so the key "gone" is the region name that must appear in the error.
TEST(JsonReader, MissingAtlasRegionsAreReported) {
    PlainImageLoader textures;
    Atlas atlas(String(fixturePath("coin.atlas")), &textures);
    SkeletonJson reader(&atlas);
    const char* json = R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "s", "bone": "root" } ],
        "skins": [ { "name": "default", "attachments": { "s": { "gone": { "width": 1, "height": 1 } } } } ] })";
    EXPECT_EQ(reader.readSkeletonData(json), nullptr);
    EXPECT_NE(reader.getError().str().find("region not found in atlas: gone"), std::string::npos) << reader.getError().str();
}

// Records the order in which the reader hands over finished meshes.
class OrderLoader : public PlainAttachmentLoader {
public:
    // The reader calls this for attachments it has finished. Only meshes, linked ones included,
    // are noted, by name and in call order.
    void configureAttachment(Attachment* attachment) override {
        if (dynamic_cast<MeshAttachment*>(attachment) != nullptr) configured.push_back(attachment->getName().str());
    }
    Vector<std::string> configured;
};

TEST(JsonReader, LinkedMeshesChainedInAnyOrderGetTheirParentsFirst) {
    // c links to b, b to a, and a is a mesh; the links come before their parents,
    // and d in another skin links to c.
    const char* json = R"({ "bones": [ { "name": "r" } ], "slots": [ { "name": "s", "bone": "r" } ],
        "skins": [
            { "name": "default", "attachments": { "s": {
                "c": { "type": "linkedmesh", "parent": "b" },
                "b": { "type": "linkedmesh", "parent": "a", "deform": false },
                "a": { "type": "mesh", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 2 ], "vertices": [ 0, 0, 1, 0, 0, 1 ] } } } },
            { "name": "other", "attachments": { "s": { "d": { "type": "linkedmesh", "parent": "c", "skin": "default" } } } } ] })";
    // Without an atlas no region is needed, so the short project above can leave regions out.
    OrderLoader loader;
    SkeletonJson reader(&loader);
    std::unique_ptr<SkeletonData> data(reader.readSkeletonData(json));
    ASSERT_TRUE(data) << reader.getError().str();
    Skin& skin = *data->getDefaultSkin();
    auto* a = dynamic_cast<MeshAttachment*>(skin.getAttachment(0, "a"));
    auto* b = dynamic_cast<MeshAttachment*>(skin.getAttachment(0, "b"));
    auto* c = dynamic_cast<MeshAttachment*>(skin.getAttachment(0, "c"));
    auto* d = dynamic_cast<MeshAttachment*>(data->findSkin("other")->getAttachment(0, "d"));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(b->getParentMesh(), a);
    // With "deform": false the mesh is its own deform attachment, although its geometry still
    // comes from a.
    EXPECT_EQ(b->getDeformAttachment(), b);
    EXPECT_EQ(c->getParentMesh(), b);
    EXPECT_EQ(d->getParentMesh(), c);
    // The deform attachment is the direct parent. It is not followed further, even though c is
    // itself a link.
    EXPECT_EQ(d->getDeformAttachment(), c);
    // Each took its parent's geometry after the parent had a's.
    EXPECT_EQ(c->getTriangles(), a->getTriangles());
    EXPECT_EQ(d->getTriangles(), a->getTriangles());
    // Region UVs are copied along the chain from a, and each mesh then has its own UVs computed:
    // three vertices, six floats.
    EXPECT_EQ(d->getRegionUVs(), a->getRegionUVs());
    EXPECT_EQ(d->getUVs().size(), 6u);
    // The mesh when read, then each link after the one it links to.
    ASSERT_EQ(loader.configured.size(), 4u);
    EXPECT_EQ(loader.configured[0], "a");
    // Gives the position at which a mesh was handed over. A name that was not recorded gives 4,
    // the size of the list.
    const auto place = [&](const char* name) {
        return std::find(loader.configured.begin(), loader.configured.end(), name) - loader.configured.begin();
    };
    // Together with a at position 0 this fixes the whole order: a, b, c, d. A link finished before
    // its parent would have copied geometry that was not there yet.
    EXPECT_LT(place("b"), place("c"));
    EXPECT_LT(place("c"), place("d"));
}

// One broken file and a part of the message it must give. The JSON is a std::string because some
// cases are put together by the helpers below.
struct BadJson {
    // Becomes the end of the test's name, so googletest needs it to be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::string json;
    // Only searched for within the message, so the reader may add where the fault was found.
    const char* error;
};

// Wraps an animation in a project that is otherwise valid, so an error can only come from the
// animation. The mesh "m" has three unweighted vertices, which makes six deform values.
std::string withAnimation(const std::string& animation) {
    return R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root" } ],
        "slots": [ { "name": "s", "bone": "b", "attachment": "m" } ],
        "skins": [ { "name": "default", "attachments": { "s": { "m": { "type": "mesh", "uvs": [ 0, 0, 1, 0, 0, 1 ],
            "triangles": [ 0, 1, 2 ], "vertices": [ 0, 0, 1, 0, 0, 1 ] } } } } ],
        "events": { "e": {} },
        "animations": { "a": )" + animation + " } }";
}

// Wraps one attachment, "x" on slot "s", in a project that is otherwise valid. It has two bones,
// so only bone indices 0 and 1 exist.
std::string withAttachment(const std::string& attachment) {
    return R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root" } ], "slots": [ { "name": "s", "bone": "b" } ],
        "skins": [ { "name": "default", "attachments": { "s": { "x": )" + attachment + " } } } ] }";
}

class BadJsonFiles : public testing::TestWithParam<BadJson> {};

// A failed read has to return null and not data that is partly filled, and the message must name
// the cause.
TEST_P(BadJsonFiles, GiveNoDataAndSayWhy) {
    const BadJson& c = GetParam();
    std::string error;
    auto data = readJson(c.json, &error);
    EXPECT_EQ(data, nullptr);
    EXPECT_NE(error.find(c.error), std::string::npos) << "error was: " << error;
}

// Some cases turn on their numbers. Six values for two vertices are not the four of plain x, y
// pairs, so they are read as weighted: the first vertex takes 1, 0, 0, 0, 1 and the second has a
// bone count but nothing after it. Deform offset 4 plus three values reaches 7, past the mesh's 6.
// A path of six vertices needs two lengths, not one. The time 1e39 is a valid double but exceeds
// the float range. The 200000 brackets must end in an error and not use up the stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadJsonFiles,
    testing::Values(
        BadJson{"NotJson", "{ \"bones\": [", "JSON error"},
        BadJson{"Empty", "", "JSON error"},
        BadJson{"DeepNesting", std::string(200000, '['), "JSON error"},
        BadJson{"NotAnObject", "[1, 2]", "not an object"},
        BadJson{"BoneWithoutName", R"({ "bones": [ { "x": 1 } ] })", "\"name\" is missing"},
        BadJson{"UnknownParent", R"({ "bones": [ { "name": "a", "parent": "z" } ] })", "parent bone not found"},
        BadJson{"WrongType", R"({ "bones": [ { "name": "a", "x": "1" } ] })", "\"x\" is not a number"},
        BadJson{"SlotOnUnknownBone", R"({ "bones": [ { "name": "a" } ], "slots": [ { "name": "s", "bone": "z" } ] })", "bone not found"},
        BadJson{"BadColour", R"({ "bones": [ { "name": "a" } ], "slots": [ { "name": "s", "bone": "a", "color": "12345z78" } ] })", "is not a colour"},
        BadJson{"ThreeIkBones", R"({ "bones": [ { "name": "a" }, { "name": "b", "parent": "a" }, { "name": "c", "parent": "b" } ],
            "ik": [ { "name": "i", "bones": [ "a", "b", "c" ], "target": "a" } ] })", "wrong number of bones"},
        BadJson{"IkChildNotAChild", R"({ "bones": [ { "name": "a" }, { "name": "b", "parent": "a" }, { "name": "c", "parent": "a" } ],
            "ik": [ { "name": "i", "bones": [ "b", "c" ], "target": "a" } ] })", "not a child"},
        BadJson{"NegativeOrder", R"({ "bones": [ { "name": "a" } ], "transform": [ { "name": "t", "order": -1, "bones": [ "a" ], "target": "a" } ] })", "negative"},
        BadJson{"WeightedVerticesEndEarly", withAttachment(R"({ "type": "boundingbox", "vertexCount": 2, "vertices": [ 1, 0, 0, 0, 1, 1 ] })"), "ends early"},
        BadJson{"WeightedVertexBoneOutOfRange", withAttachment(R"({ "type": "boundingbox", "vertexCount": 1, "vertices": [ 1, 9, 0, 0, 1 ] })"), "does not exist"},
        BadJson{"WeightedVerticesLeftOver", withAttachment(R"({ "type": "boundingbox", "vertexCount": 1, "vertices": [ 1, 0, 0, 0, 1, 5 ] })"), "left over"},
        BadJson{"HugeVertexCount", withAttachment(R"({ "type": "clipping", "vertexCount": 99999999, "vertices": [] })"), "bad \"vertexCount\""},
        BadJson{"TriangleOutOfRange", withAttachment(R"({ "type": "mesh", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 3 ], "vertices": [ 0, 0, 1, 0, 0, 1 ] })"), "out of range"},
        BadJson{"OddUvs", withAttachment(R"({ "type": "mesh", "uvs": [ 0, 0, 1 ], "triangles": [], "vertices": [ 0, 0, 1 ] })"), "bad \"uvs\""},
        BadJson{"RegionWithoutSize", withAttachment(R"({ "x": 1 })"), "required"},
        BadJson{"UnknownAttachmentType", withAttachment(R"({ "type": "sprite" })"), "unknown attachment type"},
        BadJson{"PathLengthsMismatch", withAttachment(R"({ "type": "path", "vertexCount": 6, "vertices": [ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 ], "lengths": [ 1 ] })"), "\"lengths\""},
        BadJson{"LinkedMeshWithoutParentMesh", withAttachment(R"({ "type": "linkedmesh", "parent": "nothing" })"), "parent mesh not found"},
        BadJson{"LinkedMeshCycle", R"({ "bones": [ { "name": "r" } ], "slots": [ { "name": "s", "bone": "r" } ],
            "skins": [ { "name": "default", "attachments": { "s": { "a": { "type": "linkedmesh", "parent": "b" }, "b": { "type": "linkedmesh", "parent": "a" } } } } ] })", "cycle"},
        BadJson{"LinkedMeshReplacedBySameName", R"({ "bones": [ { "name": "r" } ], "slots": [ { "name": "s", "bone": "r" } ],
            "skins": [ { "name": "default", "attachments": { "s": {
                "m": { "type": "mesh", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 2 ], "vertices": [ 0, 0, 1, 0, 0, 1 ] },
                "a": { "type": "linkedmesh", "parent": "m" }, "a": { "width": 1, "height": 1 } } } } ] })", "twice"},
        BadJson{"UnknownClipEnd", withAttachment(R"({ "type": "clipping", "end": "nowhere", "vertexCount": 3, "vertices": [ 0, 0, 1, 0, 0, 1 ] })"), "end slot not found"},
        BadJson{"DeformOutsideTheVertices", withAnimation(R"({ "deform": { "default": { "s": { "m": [ { "offset": 4, "vertices": [ 1, 2, 3 ] } ] } } } })"), "outside"},
        BadJson{"DeformOfUnknownAttachment", withAnimation(R"({ "deform": { "default": { "s": { "zz": [ {} ] } } } })"), "vertex attachment not found"},
        BadJson{"DeformOfUnknownSkin", withAnimation(R"({ "deform": { "other": {} } })"), "skin not found"},
        BadJson{"DrawOrderSlotTwice", withAnimation(R"({ "drawOrder": [ { "offsets": [ { "slot": "s", "offset": 0 }, { "slot": "s", "offset": 0 } ] } ] })"), "draw order"},
        BadJson{"DrawOrderOutOfRange", withAnimation(R"({ "drawOrder": [ { "offsets": [ { "slot": "s", "offset": 5 } ] } ] })"), "draw order"},
        BadJson{"UnknownBoneTimeline", withAnimation(R"({ "bones": { "b": { "twist": [ {} ] } } })"), "unknown bone timeline"},
        BadJson{"UnknownSlotTimeline", withAnimation(R"({ "slots": { "s": { "rgba": [ {} ] } } })"), "unknown slot timeline"},
        BadJson{"TimelineOfUnknownBone", withAnimation(R"({ "bones": { "zz": { "rotate": [ {} ] } } })"), "does not exist"},
        BadJson{"KeysOutOfOrder", withAnimation(R"({ "bones": { "b": { "rotate": [ { "time": 1 }, { "time": 0.5 } ] } } })"), "increasing order"},
        BadJson{"KeyTimeNotFinite", withAnimation(R"({ "bones": { "b": { "rotate": [ { "time": 1e39 } ] } } })"), "finite"},
        BadJson{"BadCurve", withAnimation(R"({ "bones": { "b": { "rotate": [ { "curve": [ 1, 2 ] }, { "time": 1 } ] } } })"), "bad \"curve\""},
        BadJson{"UnknownEvent", withAnimation(R"({ "events": [ { "name": "zz" } ] })"), "event not found"},
        BadJson{"UnknownConstraint", withAnimation(R"({ "ik": { "zz": [ {} ] } })"), "IK constraint not found"}),
    [](const testing::TestParamInfo<BadJson>& info) { return std::string(info.param.name); });

} // namespace
} // namespace spine::test
