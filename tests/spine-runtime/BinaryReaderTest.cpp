// The binary reader: a hand-encoded file with what the real exports do not hold
// (point and path attachments, path timelines, audio events, key strings,
// negative draw-order offsets, no nonessential data), and bad data of every
// kind giving null with an error instead of reading past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "SpineTestSupport.h"
#include "SkelBytes.h"
#include "tests/support/ReadWholeFile.h"

namespace spine::test {
namespace {

using Bytes = SkelBytes;

// The strings of the table: 1 "tip", 2 "track", 3 "boom", 4 "extra".
std::string handEncoded(const char* version = "3.8.99") {
    Bytes b;
    b.string("hash").string(version).floats({-1, -2, 30, 40}).flag(false);
    b.varint(4).string("tip").string("track").string("boom").string("extra");
    // Bones: root; a (child of root); b (child of a, noScaleOrReflection, skin required).
    b.varint(3);
    b.string("root").floats({0, 0, 0, 1, 1, 0, 0, 0}).varint(0).flag(false);
    b.string("a").varint(0).floats({15, 1, 2, 1, 1, 0, 0, 10}).varint(0).flag(false);
    b.string("b").varint(1).floats({0, 10, 0, 2, 3, 4, 5, 6}).varint(4).flag(true);
    // Slots: marker on a (screen), track on root with a dark colour.
    b.varint(2);
    b.string("marker").varint(1).integer(0xffffff80).integer(0xffffffff).varint(1).varint(3);
    b.string("track").varint(0).integer(0xffffffff).integer(0x00102030).varint(2).varint(0);
    // IK on a, aiming at root.
    b.varint(1).string("ik").varint(2).flag(false).varint(1).varint(1).varint(0);
    b.floats({0.5f, 2}).byte(0xff).flag(true).flag(true).flag(true);
    // Transform constraint, local and not relative.
    b.varint(1).string("t").varint(1).flag(false).varint(1).varint(2).varint(0).flag(true).flag(false);
    b.floats({1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f});
    // Path constraint on a and b along slot track: fixed, fixed, tangent.
    b.varint(1).string("p").varint(0).flag(false).varint(2).varint(1).varint(2).varint(1);
    b.varint(0).varint(1).varint(0).floats({5, 10, 3, 0.5f, 0.25f});
    // Default skin: a point on marker, a path on track.
    b.varint(2);
    b.varint(0).varint(1).varint(1).varint(0).byte(AttachmentType_Point).floats({30, 4, -2});
    b.varint(1).varint(1).varint(2).varint(0).byte(AttachmentType_Path).flag(true).flag(false).varint(6).flag(false);
    b.floats({-10, 0, 0, 0, 10, 0, 90, 0, 100, 0, 110, 0}).floats({100, 200});
    // Skin "extra": bone b and the IK constraint.
    b.varint(1).varint(4).varint(1).varint(2).varint(1).varint(0).varint(0).varint(0).varint(0);
    // Event "boom" with audio.
    b.varint(1).varint(3).varint(-3, false).floats({0.5f}).string("s").string("boom.ogg").floats({0.8f, -0.5f});
    // Animation "anim".
    b.varint(1).string("anim");
    b.varint(0).varint(0).varint(0).varint(0);  // slot, bone, IK, transform timelines
    b.varint(1).varint(0).varint(3);            // path constraint 0, three timelines
    b.byte(0).varint(2).floats({0, 5}).byte(0).floats({1, 20});                          // position
    b.byte(1).varint(1).floats({0.5f, 7});                                               // spacing
    b.byte(2).varint(2).floats({0, 0.25f, 0.75f}).byte(2).floats({0.25f, 0, 0.75f, 1});  // mix, Bézier
    b.floats({1, 1, 1});
    b.varint(0);                                             // deform
    b.varint(1).floats({0.5f}).varint(1).varint(1).varint(-1);  // draw order: track one place back
    b.varint(2);                                             // events
    b.floats({0.25f}).varint(0).varint(7, false).floats({1.5f}).flag(true).string("key").floats({0.3f, 0.1f});
    b.floats({0.75f}).varint(0).varint(0, false).floats({0}).flag(false).floats({1, 0});
    return b.data;
}

std::unique_ptr<SkeletonData> readBinary(const std::string& bytes, std::string* error = nullptr, float scale = 1) {
    PlainAttachmentLoader loader;
    SkeletonBinary reader(&loader);
    reader.setScale(scale);
    std::unique_ptr<SkeletonData> data(
        reader.readSkeletonData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (error != nullptr) *error = reader.getError().str();
    return data;
}

TEST(BinaryReader, ReadsTheKindsTheRealExportsLack) {
    std::string error;
    auto data = readBinary(handEncoded(), &error, 2);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->getVersion().str(), "3.8.99");
    EXPECT_FLOAT_EQ(data->getFps(), 30);  // no nonessential data: the default
    EXPECT_TRUE(data->getImagesPath().isNull());
    BoneData& b = *data->findBone("b");
    EXPECT_EQ(b.getParent(), data->findBone("a"));
    EXPECT_EQ(b.getTransformMode(), TransformMode_NoScaleOrReflection);
    EXPECT_TRUE(b.isSkinRequired());
    EXPECT_FLOAT_EQ(b.getX(), 20);  // scaled
    EXPECT_FLOAT_EQ(b.getShearY(), 5);
    EXPECT_FLOAT_EQ(b.getLength(), 12);
    EXPECT_EQ(data->findSlot("marker")->getBlendMode(), BlendMode_Screen);
    EXPECT_FALSE(data->findSlot("marker")->hasDarkColor());
    ASSERT_TRUE(data->findSlot("track")->hasDarkColor());
    EXPECT_NEAR(data->findSlot("track")->getDarkColor().g, 0x20 / 255.0f, 1e-6);
    IkConstraintData& ik = *data->findIkConstraint("ik");
    EXPECT_EQ(ik.getBendDirection(), -1);
    EXPECT_TRUE(ik.getCompress() && ik.getStretch() && ik.getUniform());
    EXPECT_FLOAT_EQ(ik.getSoftness(), 4);
    TransformConstraintData& transform = *data->findTransformConstraint("t");
    EXPECT_TRUE(transform.isLocal());
    EXPECT_FALSE(transform.isRelative());
    EXPECT_FLOAT_EQ(transform.getOffsetX(), 4);
    EXPECT_FLOAT_EQ(transform.getShearMix(), 0.4f);
    PathConstraintData& path = *data->findPathConstraint("p");
    EXPECT_EQ(path.getPositionMode(), PositionMode_Fixed);
    EXPECT_EQ(path.getSpacingMode(), SpacingMode_Fixed);
    EXPECT_EQ(path.getRotateMode(), RotateMode_Tangent);
    EXPECT_FLOAT_EQ(path.getPosition(), 20);
    EXPECT_FLOAT_EQ(path.getSpacing(), 6);
    auto* point = dynamic_cast<PointAttachment*>(data->getDefaultSkin()->getAttachment(0, "tip"));
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->getRotation(), 30);
    EXPECT_FLOAT_EQ(point->getY(), -4);
    auto* track = dynamic_cast<PathAttachment*>(data->getDefaultSkin()->getAttachment(1, "track"));
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->isClosed());
    EXPECT_FALSE(track->isConstantSpeed());
    EXPECT_EQ(track->getLengths(), Vector<float>({200, 400}));
    Skin& extra = *data->findSkin("extra");
    EXPECT_EQ(extra.getBones(), Vector<BoneData*>({&b}));
    EXPECT_EQ(extra.getConstraints(), Vector<ConstraintData*>({&ik}));
    EventData& boom = *data->findEvent("boom");
    EXPECT_EQ(boom.getIntValue(), -3);
    EXPECT_EQ(boom.getAudioPath().str(), "boom.ogg");
    EXPECT_FLOAT_EQ(boom.getBalance(), -0.5f);

    Animation& anim = *data->findAnimation("anim");
    EXPECT_FLOAT_EQ(anim.getDuration(), 1);
    ASSERT_EQ(anim.getTimelines().size(), 5u);
    auto* position = dynamic_cast<PathConstraintPositionTimeline*>(anim.getTimelines()[0]);
    ASSERT_TRUE(position != nullptr && typeid(*position) == typeid(PathConstraintPositionTimeline));
    EXPECT_EQ(position->getFrames(), Vector<float>({0, 10, 1, 40}));
    auto* spacing = dynamic_cast<PathConstraintSpacingTimeline*>(anim.getTimelines()[1]);
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(spacing->getFrames(), Vector<float>({0.5f, 14}));
    auto* mix = dynamic_cast<PathConstraintMixTimeline*>(anim.getTimelines()[2]);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->getCurveType(0), CurveTimeline::BEZIER);
    auto* order = dynamic_cast<DrawOrderTimeline*>(anim.getTimelines()[3]);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->getDrawOrders()[0], Vector<int>({1, 0}));
    auto* events = dynamic_cast<EventTimeline*>(anim.getTimelines()[4]);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->getEvents()[0]->getIntValue(), 7);
    EXPECT_EQ(events->getEvents()[0]->getStringValue().str(), "key");
    EXPECT_FLOAT_EQ(events->getEvents()[0]->getVolume(), 0.3f);
    EXPECT_EQ(events->getEvents()[1]->getStringValue().str(), "s");  // the event's own
}

TEST(BinaryReader, RefusesOtherVersionsAndTrailingData) {
    std::string error;
    EXPECT_EQ(readBinary(handEncoded("4.0.31"), &error), nullptr);
    EXPECT_NE(error.find("not a Spine 3.8 binary (version 4.0.31)"), std::string::npos) << error;
    EXPECT_EQ(readBinary(handEncoded() + '\0', &error), nullptr);
    EXPECT_NE(error.find("data after the last animation"), std::string::npos) << error;
    EXPECT_EQ(readBinary("", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(BinaryReader, EveryTruncationGivesAnErrorAndNoData) {
    for (const std::string& whole :
         {handEncoded(), kestrel::test::readWholeFile(fixturePath("coin-pro.skel"))}) {
        ASSERT_GT(whole.size(), 100u);
        ASSERT_TRUE(readBinary(whole));
        for (size_t length = 1; length < whole.size(); ++length) {
            std::string error;
            EXPECT_EQ(readBinary(whole.substr(0, length), &error), nullptr) << length;
            EXPECT_FALSE(error.empty()) << length;
        }
    }
}

TEST(BinaryReader, ChangedBytesNeverReadPastTheData) {
    // Under the sanitizer build this also proves no read outside the buffer.
    std::mt19937 random(7);
    const std::string whole = kestrel::test::readWholeFile(fixturePath("spineboy-pro.skel"));
    ASSERT_FALSE(whole.empty());
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::string bytes = whole;
        for (int change = 0; change < 3; ++change)
            bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
        std::string error;
        auto data = readBinary(bytes, &error);
        if (!data) {
            ++refused;
            EXPECT_FALSE(error.empty());
        } else {
            Skeleton skeleton(data.get());
            skeleton.updateWorldTransform();
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(BinaryReader, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
    Bytes header;
    header.string("h").string("3.8.55").floats({0, 0, 0, 0}).flag(false);
    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {Bytes(header).varint(0x7fffffff).data, "bad string count"},
        {Bytes(header).varint(0).varint(1 << 20).data, "bad bone count"},
        {Bytes(header).varint(-5).data, "bad string count"},
        {Bytes(header).varint(1).varint(0x7ffffff0).data, "bad string length"},
        {Bytes(header).varint(1).varint(2).data, "string reference out of range"},
    };
    // The last: a string table with one reference past its end, as a slot's attachment.
    cases[4].bytes = Bytes(header).varint(0).varint(1).string("r").floats({0, 0, 0, 1, 1, 0, 0, 0}).varint(0).flag(false)
                         .varint(1).string("s").varint(0).integer(0xffffffff).integer(0xffffffff).varint(9).data;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(readBinary(c.bytes, &error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(BinaryReader, ASecondAttachmentOfTheSameNameInASlotIsRefused) {
    // A linked mesh "m", then a point also named "m" in the same slot: storing the
    // point would free the mesh while it still waits for its parent.
    Bytes b;
    b.string("h").string("3.8.55").floats({0, 0, 0, 0}).flag(false);
    b.varint(1).string("m");
    b.varint(1).string("root").floats({0, 0, 0, 1, 1, 0, 0, 0}).varint(0).flag(false);
    b.varint(1).string("s").varint(0).integer(0xffffffff).integer(0xffffffff).varint(0).varint(0);
    b.varint(0).varint(0).varint(0);
    b.varint(1).varint(0).varint(2);
    b.varint(1).varint(0).byte(AttachmentType_Linkedmesh).varint(0).integer(0xffffffff).varint(0).varint(1).flag(true);
    b.varint(1).varint(0).byte(AttachmentType_Point).floats({0, 0, 0});
    b.varint(0).varint(0).varint(0);
    std::string error;
    EXPECT_EQ(readBinary(b.data, &error), nullptr);
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

TEST(BinaryReader, VarintsOfFiveBytesHoldNegativeValues) {
    // -1 as a draw-order offset is ff ff ff ff 0f.
    Bytes bytes;
    bytes.varint(-1);
    EXPECT_EQ(bytes.data, std::string("\xff\xff\xff\xff\x0f", 5));
    Bytes zigzag;
    zigzag.varint(1, false);
    EXPECT_EQ(zigzag.data, std::string("\x02", 1));
}

} // namespace
} // namespace spine::test
