// The JSON and the binary file of one export load to equal skeleton data. The
// JSON writer rounds numbers (positions and angles to 2 decimals, scales to 4,
// UVs and vertices to 5) and drops deform noise, so floats are compared within
// that rounding and deform keys as dense arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Loads the JSON and the binary file of one export with the same atlas and walks both results side
// by side, so a reader that drops or shifts a value shows up as a difference. The compare
// functions take the JSON side first, pair items by index or by a key, and pass a label down so
// that a failure names the item it belongs to. Numbers that the JSON rounds go through expectNear
// with one of these tolerances, while indices, names and flags must match exactly. A failed ASSERT
// leaves just the function it stands in, so the test goes on with the next kind of data.
constexpr float lengthTolerance = 0.0051f;  // 2 decimals
// Half of the last kept decimal plus a little slack for float error, like the 0.005 behind the
// constant above. A scale of 1.23456 written as 1.2346 is off by 0.00004 and passes, while a full
// step of 0.0001 fails.
constexpr float fineTolerance = 0.00006f;   // 4 decimals: scales, mixes, times
// Half a step of an 8-bit channel, about 0.00196. Neighbouring byte values lie 0.0039 apart and so
// still count as different.
constexpr float colorTolerance = 0.5f / 255;
// Wider than rounding to five decimals would need, because the small offsets that the JSON writer
// drops are still in the binary's keys.
constexpr float deformTolerance = 0.001f;

// Gives null a spelling of its own, so that a null string and a non-null empty one compare as
// different. Where that difference must not count, as with event strings, the callers use str()
// directly.
std::string text(const String& value) { return value.isNull() ? std::string("<null>") : value.str(); }

void expectNear(float a, float b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a, b, tolerance) << what;
}

void expectColor(const Color& a, const Color& b, const std::string& what) {
    expectNear(a.r, b.r, colorTolerance, what + " r");
    expectNear(a.g, b.g, colorTolerance, what + " g");
    expectNear(a.b, b.b, colorTolerance, what + " b");
    expectNear(a.a, b.a, colorTolerance, what + " a");
}

// The size check has to be fatal, since the loop runs over the length of a and indexes b with it.
// It ends this comparison only; the caller carries on with its next check.
void expectFloats(const Vector<float>& a, const Vector<float>& b, float tolerance, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) expectNear(a[i], b[i], tolerance, what + " [" + std::to_string(i) + "]");
}

// Keeps the list's order, so comparing two results checks count, names and order in one step. The
// skin, event and animation functions rely on this before they pair items by index.
template <typename T>
std::vector<std::string> namesOf(const Vector<T*>& items) {
    std::vector<std::string> names;
    for (T* item : items) names.push_back(text(item->getName()));
    return names;
}

// Bones pair up by position, and their order is itself part of what must match: slots, constraints
// and skins are later compared through bone indices, which mean the same thing only if both lists
// run alike.
void compareBones(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(json.getBones().size(), binary.getBones().size());
    for (size_t i = 0; i < json.getBones().size(); ++i) {
        BoneData& a = *json.getBones()[i];
        BoneData& b = *binary.getBones()[i];
        const std::string what = "bone " + text(a.getName());
        EXPECT_EQ(text(a.getName()), text(b.getName()));
        // Each load has its own BoneData objects, so parents are compared by index and not by
        // pointer. A bone without a parent counts as -1, which no real index can equal.
        EXPECT_EQ(a.getParent() ? a.getParent()->getIndex() : -1, b.getParent() ? b.getParent()->getIndex() : -1) << what;
        expectNear(a.getLength(), b.getLength(), lengthTolerance, what + " length");
        expectNear(a.getX(), b.getX(), lengthTolerance, what + " x");
        expectNear(a.getY(), b.getY(), lengthTolerance, what + " y");
        expectNear(a.getRotation(), b.getRotation(), lengthTolerance, what + " rotation");
        expectNear(a.getScaleX(), b.getScaleX(), fineTolerance, what + " scaleX");
        expectNear(a.getScaleY(), b.getScaleY(), fineTolerance, what + " scaleY");
        expectNear(a.getShearX(), b.getShearX(), lengthTolerance, what + " shearX");
        expectNear(a.getShearY(), b.getShearY(), lengthTolerance, what + " shearY");
        EXPECT_EQ(a.getTransformMode(), b.getTransformMode()) << what;
        EXPECT_EQ(a.isSkinRequired(), b.isSkinRequired()) << what;
        expectColor(a.getColor(), b.getColor(), what + " colour");
    }
}

void compareSlots(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(json.getSlots().size(), binary.getSlots().size());
    for (size_t i = 0; i < json.getSlots().size(); ++i) {
        SlotData& a = *json.getSlots()[i];
        SlotData& b = *binary.getSlots()[i];
        const std::string what = "slot " + text(a.getName());
        EXPECT_EQ(text(a.getName()), text(b.getName()));
        EXPECT_EQ(a.getBoneData().getIndex(), b.getBoneData().getIndex()) << what;
        expectColor(a.getColor(), b.getColor(), what + " colour");
        // Checked before the dark colour is read, so a slot that has one in a single file is
        // reported here, whatever its colour values are.
        EXPECT_EQ(a.hasDarkColor(), b.hasDarkColor()) << what;
        if (a.hasDarkColor()) expectColor(a.getDarkColor(), b.getDarkColor(), what + " dark");
        EXPECT_EQ(text(a.getAttachmentName()), text(b.getAttachmentName())) << what;
        EXPECT_EQ(a.getBlendMode(), b.getBlendMode()) << what;
    }
}

// Turns one load's bone pointers into indices that can be compared with the other load's. The
// order is kept, so the same bones listed in a different order are a mismatch.
std::vector<int> boneIndices(Vector<BoneData*>& bones) {
    std::vector<int> indices;
    for (BoneData* bone : bones) indices.push_back(bone->getIndex());
    return indices;
}

void compareConstraints(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(json.getIkConstraints().size(), binary.getIkConstraints().size());
    for (size_t i = 0; i < json.getIkConstraints().size(); ++i) {
        IkConstraintData& a = *json.getIkConstraints()[i];
        IkConstraintData& b = *binary.getIkConstraints()[i];
        const std::string what = "ik " + text(a.getName());
        EXPECT_EQ(text(a.getName()), text(b.getName()));
        // The order number ranks a constraint among the constraints of every kind, so equal
        // positions within the IK list do not prove that it is equal too.
        EXPECT_EQ(a.getOrder(), b.getOrder()) << what;
        EXPECT_EQ(a.isSkinRequired(), b.isSkinRequired()) << what;
        EXPECT_EQ(boneIndices(a.getBones()), boneIndices(b.getBones())) << what;
        EXPECT_EQ(a.getTarget()->getIndex(), b.getTarget()->getIndex()) << what;
        expectNear(a.getMix(), b.getMix(), fineTolerance, what + " mix");
        // Softness is a distance and takes the two-decimal tolerance, unlike the mix above, which
        // is a fraction written with four.
        expectNear(a.getSoftness(), b.getSoftness(), lengthTolerance, what + " softness");
        EXPECT_EQ(a.getBendDirection(), b.getBendDirection()) << what;
        EXPECT_EQ(a.getCompress(), b.getCompress()) << what;
        EXPECT_EQ(a.getStretch(), b.getStretch()) << what;
        EXPECT_EQ(a.getUniform(), b.getUniform()) << what;
    }
    ASSERT_EQ(json.getTransformConstraints().size(), binary.getTransformConstraints().size());
    for (size_t i = 0; i < json.getTransformConstraints().size(); ++i) {
        TransformConstraintData& a = *json.getTransformConstraints()[i];
        TransformConstraintData& b = *binary.getTransformConstraints()[i];
        const std::string what = "transform " + text(a.getName());
        EXPECT_EQ(text(a.getName()), text(b.getName()));
        EXPECT_EQ(a.getOrder(), b.getOrder()) << what;
        EXPECT_EQ(boneIndices(a.getBones()), boneIndices(b.getBones())) << what;
        EXPECT_EQ(a.getTarget()->getIndex(), b.getTarget()->getIndex()) << what;
        expectNear(a.getOffsetRotation(), b.getOffsetRotation(), lengthTolerance, what);
        expectNear(a.getOffsetX(), b.getOffsetX(), lengthTolerance, what);
        expectNear(a.getOffsetY(), b.getOffsetY(), lengthTolerance, what);
        // The scale offsets and the mixes below are held to four decimals, while the rotation,
        // position and shear offsets are lengths or angles with two.
        expectNear(a.getOffsetScaleX(), b.getOffsetScaleX(), fineTolerance, what);
        expectNear(a.getOffsetScaleY(), b.getOffsetScaleY(), fineTolerance, what);
        expectNear(a.getOffsetShearY(), b.getOffsetShearY(), lengthTolerance, what);
        expectNear(a.getRotateMix(), b.getRotateMix(), fineTolerance, what);
        expectNear(a.getTranslateMix(), b.getTranslateMix(), fineTolerance, what);
        expectNear(a.getScaleMix(), b.getScaleMix(), fineTolerance, what);
        expectNear(a.getShearMix(), b.getShearMix(), fineTolerance, what);
        EXPECT_EQ(a.isLocal(), b.isLocal()) << what;
        EXPECT_EQ(a.isRelative(), b.isRelative()) << what;
    }
    ASSERT_EQ(json.getPathConstraints().size(), binary.getPathConstraints().size());
}

// A mesh with a parent counts as a kind of its own, so a linked mesh in one file and a plain mesh
// in the other are reported as different. An attachment that matches none of the casts gives "?".
std::string kindOf(Attachment* attachment) {
    if (dynamic_cast<RegionAttachment*>(attachment)) return "region";
    if (auto* mesh = dynamic_cast<MeshAttachment*>(attachment)) return mesh->getParentMesh() ? "linkedmesh" : "mesh";
    if (dynamic_cast<BoundingBoxAttachment*>(attachment)) return "boundingbox";
    if (dynamic_cast<PathAttachment*>(attachment)) return "path";
    if (dynamic_cast<PointAttachment*>(attachment)) return "point";
    if (dynamic_cast<ClippingAttachment*>(attachment)) return "clipping";
    return "?";
}

// Shared by meshes and the other vertex attachments. The bones list is made of integers, which no
// writer rounds, so it must be identical; it is empty on both sides when the vertices carry no
// weights. Only the vertex floats get a tolerance.
void compareVertices(VertexAttachment& a, VertexAttachment& b, const std::string& what) {
    EXPECT_EQ(a.getWorldVerticesLength(), b.getWorldVerticesLength()) << what;
    EXPECT_EQ(std::vector<int>(a.getBones().begin(), a.getBones().end()),
              std::vector<int>(b.getBones().begin(), b.getBones().end()))
        << what;
    expectFloats(a.getVertices(), b.getVertices(), lengthTolerance, what + " vertices");
}

void compareAttachment(Attachment* a, Attachment* b, const std::string& what) {
    // Must stay fatal and come first: the branches below find the type of a with dynamic_cast and
    // then use static_cast on b, which is valid only because the kinds are known to be equal.
    ASSERT_EQ(kindOf(a), kindOf(b)) << what;
    EXPECT_EQ(text(a->getName()), text(b->getName())) << what;
    if (auto* ra = dynamic_cast<RegionAttachment*>(a)) {
        auto* rb = static_cast<RegionAttachment*>(b);
        EXPECT_EQ(text(ra->getPath()), text(rb->getPath())) << what;
        // Offsets come from rounded sizes times scales: compare them relatively.
        for (size_t i = 0; i < 8; ++i)
            expectNear(ra->getOffset()[i], rb->getOffset()[i], std::max(0.02f, std::fabs(ra->getOffset()[i]) * 2e-4f),
                       what + " offset");
        // Far tighter than the other limits, because a region's UVs come from the atlas and both
        // loads read the same atlas file, so the JSON's rounding does not touch them.
        expectFloats(ra->getUVs(), rb->getUVs(), 1e-6f, what + " uvs");
        expectNear(ra->getRotation(), rb->getRotation(), lengthTolerance, what + " rotation");
        expectNear(ra->getScaleX(), rb->getScaleX(), fineTolerance, what + " scaleX");
        expectNear(ra->getScaleY(), rb->getScaleY(), fineTolerance, what + " scaleY");
        expectNear(ra->getWidth(), rb->getWidth(), lengthTolerance, what + " width");
        expectNear(ra->getHeight(), rb->getHeight(), lengthTolerance, what + " height");
        expectColor(ra->getColor(), rb->getColor(), what + " colour");
    } else if (auto* ma = dynamic_cast<MeshAttachment*>(a)) {
        auto* mb = static_cast<MeshAttachment*>(b);
        EXPECT_EQ(text(ma->getPath()), text(mb->getPath())) << what;
        expectColor(ma->getColor(), mb->getColor(), what + " colour");
        compareVertices(*ma, *mb, what);
        // These are the UVs as stored in the export. Rounding to five decimals moves them by at
        // most 0.000005, so this limit leaves twice that.
        expectFloats(ma->getRegionUVs(), mb->getRegionUVs(), 0.00001f, what + " region uvs");
        // Worked out from the region UVs and the region's place in the atlas, so they carry the
        // same rounding through more arithmetic and get double the limit.
        expectFloats(ma->getUVs(), mb->getUVs(), 0.00002f, what + " uvs");
        // The iterators copy the runtime's own containers into std::vector, which compares by
        // value and which the test library can print on failure. The order of the triangle indices
        // counts as well.
        EXPECT_EQ(std::vector<unsigned short>(ma->getTriangles().begin(), ma->getTriangles().end()),
                  std::vector<unsigned short>(mb->getTriangles().begin(), mb->getTriangles().end()))
            << what;
        EXPECT_EQ(std::vector<unsigned short>(ma->getEdges().begin(), ma->getEdges().end()),
                  std::vector<unsigned short>(mb->getEdges().begin(), mb->getEdges().end()))
            << what;
        EXPECT_EQ(ma->getHullLength(), mb->getHullLength()) << what;
        expectNear(ma->getWidth(), mb->getWidth(), lengthTolerance, what + " width");
        expectNear(ma->getHeight(), mb->getHeight(), lengthTolerance, what + " height");
        // Parents are separate objects in each load, so their names stand in for them. Both sides
        // are "" for a plain mesh; a parent on one side only has already failed the check of the
        // kinds.
        EXPECT_EQ(ma->getParentMesh() ? text(ma->getParentMesh()->getName()) : "",
                  mb->getParentMesh() ? text(mb->getParentMesh()->getName()) : "")
            << what;
        // The attachment whose deform keys this mesh follows, which for a linked mesh can be its
        // parent. A wrong link here would leave the geometry equal but change how the mesh
        // animates.
        EXPECT_EQ(text(ma->getDeformAttachment()->getName()), text(mb->getDeformAttachment()->getName())) << what;
    } else if (auto* va = dynamic_cast<VertexAttachment*>(a)) {
        compareVertices(*va, *static_cast<VertexAttachment*>(b), what);
        if (auto* ca = dynamic_cast<ClippingAttachment*>(a)) {
            auto* cb = static_cast<ClippingAttachment*>(b);
            // Both end slots must exist before their indices are read in the next line.
            ASSERT_TRUE(ca->getEndSlot() && cb->getEndSlot()) << what;
            EXPECT_EQ(ca->getEndSlot()->getIndex(), cb->getEndSlot()->getIndex()) << what;
            expectColor(ca->getColor(), cb->getColor(), what + " colour");
        }
        if (auto* pa = dynamic_cast<PathAttachment*>(a)) {
            auto* pb = static_cast<PathAttachment*>(b);
            EXPECT_EQ(pa->isClosed(), pb->isClosed()) << what;
            EXPECT_EQ(pa->isConstantSpeed(), pb->isConstantSpeed()) << what;
            expectFloats(pa->getLengths(), pb->getLengths(), lengthTolerance, what + " lengths");
        }
    }
}

void compareSkins(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(namesOf(json.getSkins()), namesOf(binary.getSkins()));
    ASSERT_NE(json.getDefaultSkin(), nullptr);
    // The default skin has to be the first entry in both files. The name check above has already
    // shown that the two lists are equally long.
    EXPECT_EQ(json.getSkins()[0], json.getDefaultSkin());
    EXPECT_EQ(binary.getSkins()[0], binary.getDefaultSkin());
    for (size_t s = 0; s < json.getSkins().size(); ++s) {
        Skin& a = *json.getSkins()[s];
        Skin& b = *binary.getSkins()[s];
        EXPECT_EQ(boneIndices(a.getBones()), boneIndices(b.getBones())) << text(a.getName());
        EXPECT_EQ(namesOf(a.getConstraints()), namesOf(b.getConstraints())) << text(a.getName());
        // Keyed by slot index and entry name, so the order in which a skin hands out its entries
        // does not matter. The slot is needed because the same name may be used under several
        // slots.
        std::map<std::pair<size_t, std::string>, Attachment*> left, right;
        for (const auto& entry : a.getAttachments()) left[{entry.slotIndex, entry.name.str()}] = entry.attachment;
        for (const auto& entry : b.getAttachments()) right[{entry.slotIndex, entry.name.str()}] = entry.attachment;
        // Equal sizes, together with finding each left key on the right, prove that the two key
        // sets are the same. Without this check, extra entries in the binary would go unnoticed.
        ASSERT_EQ(left.size(), right.size()) << text(a.getName());
        for (const auto& [key, attachment] : left) {
            const auto other = right.find(key);
            ASSERT_NE(other, right.end()) << key.second;
            // The key holds the name the skin uses for the entry, while compareAttachment checks
            // the attachment's own name. The two can differ, so the label is built from the skin
            // and the key.
            compareAttachment(attachment, other->second, text(a.getName()) + "/" + key.second);
        }
    }
}

void compareEvents(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(namesOf(json.getEvents()), namesOf(binary.getEvents()));
    for (size_t i = 0; i < json.getEvents().size(); ++i) {
        EventData& a = *json.getEvents()[i];
        EventData& b = *binary.getEvents()[i];
        EXPECT_EQ(a.getIntValue(), b.getIntValue());
        // Held to a few units in the last place instead of a fixed tolerance, so these default
        // values have to come through both files practically unchanged.
        EXPECT_FLOAT_EQ(a.getFloatValue(), b.getFloatValue());
        // The binary writes "" where the JSON leaves the string out.
        EXPECT_EQ(a.getStringValue().str(), b.getStringValue().str());
        EXPECT_EQ(text(a.getAudioPath()), text(b.getAudioPath()));
    }
}

// The frames of any timeline, with their number of floats per frame.
std::pair<Vector<float>, size_t> framesOf(Timeline* timeline) {
    // ENTRIES is the stride: each frame takes that many floats, the time first and its values
    // after it. The timelines with a stride of 1 hold only times here and keep their names,
    // vertices, orders or events in separate lists.
    if (auto* t = dynamic_cast<RotateTimeline*>(timeline)) return {t->getFrames(), RotateTimeline::ENTRIES};
    if (auto* t = dynamic_cast<TranslateTimeline*>(timeline)) return {t->getFrames(), TranslateTimeline::ENTRIES};
    if (auto* t = dynamic_cast<ColorTimeline*>(timeline)) return {t->getFrames(), ColorTimeline::ENTRIES};
    if (auto* t = dynamic_cast<TwoColorTimeline*>(timeline)) return {t->getFrames(), TwoColorTimeline::ENTRIES};
    if (auto* t = dynamic_cast<AttachmentTimeline*>(timeline)) return {t->getFrames(), 1};
    if (auto* t = dynamic_cast<DeformTimeline*>(timeline)) return {t->getFrames(), 1};
    if (auto* t = dynamic_cast<EventTimeline*>(timeline)) return {t->getFrames(), 1};
    if (auto* t = dynamic_cast<DrawOrderTimeline*>(timeline)) return {t->getFrames(), 1};
    if (auto* t = dynamic_cast<IkConstraintTimeline*>(timeline)) return {t->getFrames(), IkConstraintTimeline::ENTRIES};
    if (auto* t = dynamic_cast<TransformConstraintTimeline*>(timeline))
        return {t->getFrames(), TransformConstraintTimeline::ENTRIES};
    if (auto* t = dynamic_cast<PathConstraintPositionTimeline*>(timeline))
        return {t->getFrames(), PathConstraintPositionTimeline::ENTRIES};
    if (auto* t = dynamic_cast<PathConstraintMixTimeline*>(timeline))
        return {t->getFrames(), PathConstraintMixTimeline::ENTRIES};
    // A timeline that matches no cast comes back without frames. The stride is still 1, so it
    // remains a valid divisor for the caller.
    return {{}, 1};
}

// Both timelines must have the same dynamic type, since b is cast with static_cast after only a
// has been tested. The caller ensures this by pairing them through keyOf, whose keys tell the
// types apart.
void compareTimeline(Timeline* a, Timeline* b, const std::string& what) {
    const auto [framesA, entries] = framesOf(a);
    const auto framesB = framesOf(b).first;
    ASSERT_EQ(framesA.size(), framesB.size()) << what;
    for (size_t i = 0; i < framesA.size(); ++i) {
        // Every entries-th float is a time. With a stride of 3, the indices 0, 3 and 6 are times
        // held to four decimals, and 1, 2, 4 and 5 are values with the colour or length tolerance.
        const bool time = i % entries == 0;
        const bool colour = dynamic_cast<ColorTimeline*>(a) || dynamic_cast<TwoColorTimeline*>(a);
        expectNear(framesA[i], framesB[i], time ? fineTolerance : (colour ? colorTolerance : lengthTolerance),
                   what + " frame value " + std::to_string(i));
    }
    if (auto* ca = dynamic_cast<CurveTimeline*>(a)) {
        auto* cb = static_cast<CurveTimeline*>(b);
        ASSERT_EQ(ca->getFrameCount(), cb->getFrameCount()) << what;
        // A curve leads from one frame to the next, so the last frame has none: four frames give
        // the curves 0, 1 and 2. Written as frame + 1 < count, the test also holds for a count of
        // zero, where count - 1 would wrap round.
        for (size_t frame = 0; frame + 1 < ca->getFrameCount(); ++frame) {
            EXPECT_EQ(ca->getCurveType(frame), cb->getCurveType(frame)) << what << " curve " << frame;
            // Compares what the curve yields at three points between its ends instead of its
            // stored form. The limit leaves room for control points that were rounded in the JSON.
            for (float percent : {0.2f, 0.5f, 0.8f})
                expectNear(ca->getCurvePercent(frame, percent), cb->getCurvePercent(frame, percent), 0.006f,
                           what + " curve " + std::to_string(frame));
        }
    }
    if (auto* ta = dynamic_cast<AttachmentTimeline*>(a)) {
        auto* tb = static_cast<AttachmentTimeline*>(b);
        // There is one name per frame, and the frame counts were found equal above, so indexing tb
        // with ta's length stays in range. The lists below rely on the same check.
        for (size_t i = 0; i < ta->getAttachmentNames().size(); ++i)
            EXPECT_EQ(text(ta->getAttachmentNames()[i]), text(tb->getAttachmentNames()[i])) << what;
    }
    if (auto* da = dynamic_cast<DeformTimeline*>(a)) {
        auto* db = static_cast<DeformTimeline*>(b);
        EXPECT_EQ(text(da->getAttachment()->getName()), text(db->getAttachment()->getName())) << what;
        for (size_t i = 0; i < da->getVertices().size(); ++i)
            expectFloats(da->getVertices()[i], db->getVertices()[i], deformTolerance, what + " deform key");
    }
    if (auto* oa = dynamic_cast<DrawOrderTimeline*>(a)) {
        auto* ob = static_cast<DrawOrderTimeline*>(b);
        // Draw orders are slot indices and must match exactly, so a key with an empty order
        // matches only another empty one.
        for (size_t i = 0; i < oa->getDrawOrders().size(); ++i)
            EXPECT_EQ(std::vector<int>(oa->getDrawOrders()[i].begin(), oa->getDrawOrders()[i].end()),
                      std::vector<int>(ob->getDrawOrders()[i].begin(), ob->getDrawOrders()[i].end()))
                << what;
    }
    if (auto* ea = dynamic_cast<EventTimeline*>(a)) {
        auto* eb = static_cast<EventTimeline*>(b);
        for (size_t i = 0; i < ea->getEvents().size(); ++i) {
            Event& x = *ea->getEvents()[i];
            Event& y = *eb->getEvents()[i];
            EXPECT_EQ(text(x.getData().getName()), text(y.getData().getName())) << what;
            EXPECT_EQ(x.getIntValue(), y.getIntValue()) << what;
            EXPECT_FLOAT_EQ(x.getFloatValue(), y.getFloatValue()) << what;
            // Uses str() and not text() for the reason given in compareEvents: an empty string and
            // one that was left out count as equal.
            EXPECT_EQ(x.getStringValue().str(), y.getStringValue().str()) << what;
        }
    }
}

// What a timeline animates; deform ids hold attachment ids, which differ per load.
std::string keyOf(Timeline* timeline) {
    // Slot index and attachment name are the same in each load, giving a key such as "deform 12
    // head".
    if (auto* deform = dynamic_cast<DeformTimeline*>(timeline))
        return "deform " + std::to_string(deform->getSlotIndex()) + " " + text(deform->getAttachment()->getName());
    // The type name keeps timelines of different classes apart even if their ids were equal, and
    // it makes the static casts in compareTimeline valid.
    return std::string(typeid(*timeline).name()) + " " + std::to_string(timeline->getPropertyId());
}

void compareAnimations(SkeletonData& json, SkeletonData& binary) {
    ASSERT_EQ(namesOf(json.getAnimations()), namesOf(binary.getAnimations()));
    for (size_t i = 0; i < json.getAnimations().size(); ++i) {
        Animation& a = *json.getAnimations()[i];
        Animation& b = *binary.getAnimations()[i];
        const std::string what = "animation " + text(a.getName());
        expectNear(a.getDuration(), b.getDuration(), fineTolerance, what + " duration");
        ASSERT_EQ(a.getTimelines().size(), b.getTimelines().size()) << what;
        // The two files may group timelines differently; match them by property.
        std::map<std::string, Timeline*> byKey;
        for (Timeline* timeline : b.getTimelines()) byKey[keyOf(timeline)] = timeline;
        // A repeated key overwrites the earlier entry, so 20 timelines of which two share a key
        // would leave 19 in the map. That would hide a timeline from the comparison, and this
        // check reports it.
        EXPECT_EQ(byKey.size(), b.getTimelines().size()) << what;
        for (Timeline* timeline : a.getTimelines()) {
            const auto found = byKey.find(keyOf(timeline));
            ASSERT_NE(found, byKey.end()) << what << " " << keyOf(timeline);
            compareTimeline(timeline, found->second, what + " " + typeid(*timeline).name());
        }
    }
}

class ReaderEquivalence : public testing::TestWithParam<const char*> {};

TEST_P(ReaderEquivalence, JsonAndBinaryOfOneExportLoadToEqualData) {
    const std::string name = GetParam();
    const std::string atlas = name + ".atlas";
    // Both loads stay alive to the end of the test, since a and b below are references to the data
    // reached through them.
    auto json = loadProject(atlas, name + "-pro.json");
    auto binary = loadProject(atlas, name + "-pro.skel");
    // Fatal, because the data is dereferenced right below. On failure the loader's own error text
    // is printed.
    ASSERT_TRUE(json->data) << json->error;
    ASSERT_TRUE(binary->data) << binary->error;
    SkeletonData& a = *json->data;
    SkeletonData& b = *binary->data;
    // Hashes are per export run: goblins and spineboy files come from two runs.
    EXPECT_EQ(a.getHash().length(), 27u);
    EXPECT_EQ(b.getHash().length(), 27u);
    EXPECT_EQ(text(a.getVersion()), text(b.getVersion()));
    // The trailing dot counts: "3.8.99" gives "3.8." and passes, while "3.80.1" gives "3.80" and
    // fails.
    EXPECT_EQ(a.getVersion().str().substr(0, 4), "3.8.");
    expectNear(a.getX(), b.getX(), lengthTolerance, "x");
    expectNear(a.getY(), b.getY(), lengthTolerance, "y");
    expectNear(a.getWidth(), b.getWidth(), lengthTolerance, "width");
    expectNear(a.getHeight(), b.getHeight(), lengthTolerance, "height");
    EXPECT_FLOAT_EQ(a.getFps(), b.getFps());
    EXPECT_EQ(text(a.getImagesPath()), text(b.getImagesPath()));
    EXPECT_EQ(text(a.getAudioPath()), text(b.getAudioPath()));
    // Bones come first because the later comparisons speak in bone and slot indices; when several
    // fail, the first report is the likeliest cause of the rest.
    compareBones(a, b);
    compareSlots(a, b);
    compareConstraints(a, b);
    compareSkins(a, b);
    compareEvents(a, b);
    compareAnimations(a, b);
}

// Each name stands for three files: "coin" gives coin.atlas, coin-pro.json and coin-pro.skel. A
// new export needs all three under this pattern.
INSTANTIATE_TEST_SUITE_P(RealExports, ReaderEquivalence, testing::Values("coin", "goblins", "spineboy"));

// The parameterised tests carry the prefix RealExports/, so this plain test can share the suite
// name without a clash.
TEST(ReaderEquivalence, RealExportsHoldWhatTheyAreKnownFor) {
    // A few counts from the exports themselves, so that an empty load cannot pass.
    auto spineboy = loadProject("spineboy.atlas", "spineboy-pro.skel");
    ASSERT_TRUE(spineboy->data) << spineboy->error;
    EXPECT_EQ(spineboy->data->getBones().size(), 64u);
    EXPECT_EQ(spineboy->data->getAnimations().size(), 11u);
    EXPECT_EQ(spineboy->data->getIkConstraints().size(), 7u);
    EXPECT_EQ(spineboy->data->getTransformConstraints().size(), 7u);
    ASSERT_NE(spineboy->data->findIkConstraint("front-leg-ik"), nullptr);
    EXPECT_EQ(spineboy->data->findIkConstraint("front-leg-ik")->getBendDirection(), -1);
    auto goblins = loadProject("goblins.atlas", "goblins-pro.json");
    ASSERT_TRUE(goblins->data) << goblins->error;
    EXPECT_EQ(goblins->data->getSkins().size(), 3u);
    // Counts over all skins; one mesh can raise both counters. Only presence matters, as it shows
    // that the goblins export really takes the comparison above through linked and weighted
    // meshes.
    size_t linked = 0, weighted = 0;
    for (Skin* skin : goblins->data->getSkins())
        for (const auto& entry : skin->getAttachments())
            if (auto* mesh = dynamic_cast<MeshAttachment*>(entry.attachment)) {
                if (mesh->getParentMesh() != nullptr) ++linked;
                if (!mesh->getBones().empty()) ++weighted;
            }
    EXPECT_GT(linked, 0u);
    EXPECT_GT(weighted, 0u);
}

} // namespace
} // namespace spine::test
