/*
 * Parses a binary skeleton export into a SkeletonData. SkeletonBinary checks its arguments and
 * passes the bytes to a BinaryReader, which moves one cursor forward through header, string table,
 * bones, slots, constraints, skins, events and animations. The order is fixed, because later
 * sections refer to earlier items by index, and indices are checked against what has been read so
 * far. The bool read methods return false on failure and their callers stop at once, so the first
 * message is the one reported. Objects under construction sit in the SkeletonData or in a local
 * owner, which lets any step return early.
 */
#include "spine-runtime/SkeletonBinary.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "spine-runtime/Animation.h"
#include "spine-runtime/AttachmentLoader.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/ReaderSupport.h"
#include "spine-runtime/RegionAttachment.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skin.h"
#include "spine-runtime/SlotData.h"
#include "spine-runtime/Timelines.h"

namespace spine {

namespace {

// Holds an object while it is being filled, so an early return frees it; release() passes it on
// once it is complete.
template <typename T>
using Owned = std::unique_ptr<T>;

// These values, like those of the three enums below, are compared with type bytes from the data,
// so they must not be renumbered.
enum SlotTimelineType { SlotAttachment = 0, SlotColor = 1, SlotTwoColor = 2 };
enum BoneTimelineType { BoneRotate = 0, BoneTranslate = 1, BoneScale = 2, BoneShear = 3 };
enum PathTimelineType { PathPosition = 0, PathSpacing = 1, PathMix = 2 };
enum CurveType { CurveLinear = 0, CurveStepped = 1, CurveBezier = 2 };

// Reads one buffer, front to back. It keeps a reference to the loader and pointers into the
// caller's bytes, so both must outlive it.
class BinaryReader {
public:
    // The parameter data hides the member of that name: here it is the byte buffer, while the
    // member later points to the SkeletonData being filled.
    BinaryReader(AttachmentLoader& loader, float scale, const unsigned char* data, size_t length)
        : loader(loader), scale(scale), budget(reader::defaultBudget), begin(data), cursor(data), end(data + length) {}

    SkeletonData* read(std::string& error);

private:
    // Keeps the first message and ignores later ones, since follow-up failures say less about the
    // cause. It always returns false, so callers can write return fail(...). The byte position is
    // where the cursor stands, which may be just past the bad value.
    bool fail(const std::string& message) {
        if (failure.empty())
            failure = message + " (at byte " + std::to_string(static_cast<size_t>(cursor - begin)) + ")";
        return false;
    }
    // Reads test the remaining size before they advance, so the cursor does not pass the end and
    // the difference is not negative.
    size_t remaining() const { return static_cast<size_t>(end - cursor); }

    // ----- Primitives -----
    // Every primitive gives its output a value, also when it fails.
    bool readByte(uint8_t& value) {
        value = 0;
        if (cursor >= end) return fail("the data ends early");
        value = *cursor++;
        return true;
    }
    bool readSignedByte(int& value) {
        uint8_t byte;
        if (!readByte(byte)) return false;
        // Going through int8_t restores the sign: byte 255 becomes -1.
        value = static_cast<int8_t>(byte);
        return true;
    }
    bool readBool(bool& value) {
        value = false;
        uint8_t byte;
        if (!readByte(byte)) return false;
        // Being strict about flags catches data that is out of step early, instead of reading on
        // from the wrong place.
        if (byte > 1) return fail("a flag byte is neither 0 nor 1");
        value = byte != 0;
        return true;
    }
    bool readInt(int32_t& value) {
        value = 0;
        // All four bytes are checked up front, so a failed read leaves the cursor where it was.
        if (remaining() < 4) return fail("the data ends early");
        // The most significant byte comes first: 00 00 01 02 gives 258. The casts to unsigned
        // avoid shifting into the sign bit of an int.
        const uint32_t bits = (static_cast<uint32_t>(cursor[0]) << 24) | (static_cast<uint32_t>(cursor[1]) << 16) |
                              (static_cast<uint32_t>(cursor[2]) << 8) | static_cast<uint32_t>(cursor[3]);
        cursor += 4;
        // Copying the bits gives the negative number for a pattern with the top bit set, without
        // an out-of-range conversion.
        std::memcpy(&value, &bits, 4);
        return true;
    }
    bool readFloat(float& value) {
        int32_t bits;
        if (!readInt(bits)) return false;
        // A float is stored as its 32-bit pattern in the same byte order as an int, so readInt
        // does the bounds check and the byte swapping.
        std::memcpy(&value, &bits, 4);
        return true;
    }
    bool readFloats(float* values, size_t count, float factor) {
        // Zeros go in first, so the array is defined even when the read fails.
        for (size_t i = 0; i < count; ++i) values[i] = 0;
        // Dividing the remaining size, rather than multiplying the count, cannot overflow.
        if (remaining() / 4 < count) return fail("the data ends early");
        for (size_t i = 0; i < count; ++i) {
            // The result can be ignored, because the check above already covers all the values.
            readFloat(values[i]);
            values[i] *= factor;
        }
        return true;
    }
    // Little-endian groups of 7 bits; a fifth byte gives its low 7 bits at shift 28.
    bool readVarint(bool optimizePositive, int& value) {
        value = 0;
        uint32_t result = 0;
        // The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300. The loop stops at the first byte
        // without its high bit, and in any case after five bytes.
        for (int shift = 0; shift <= 28; shift += 7) {
            uint8_t byte;
            if (!readByte(byte)) return false;
            result |= static_cast<uint32_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0 || shift == 28) break;
        }
        // Signed values are stored with the sign in the lowest bit, so small negatives stay short:
        // 0, 1, 2, 3 decode to 0, -1, 1, -2.
        if (!optimizePositive) result = (result >> 1) ^ (0u - (result & 1));
        std::memcpy(&value, &result, 4);
        return true;
    }
    // A count of items that each take at least minimumBytes, at most limit of them.
    bool readCount(size_t& count, size_t minimumBytes, size_t limit, const char* what) {
        // Callers size arrays by this count, so it is held against the bytes left: at 5 bytes per
        // item and 20 bytes remaining, a count above 4 fails before anything is allocated. A
        // minimumBytes of 0 turns that test off and leaves just the limit.
        count = 0;
        int value;
        if (!readVarint(true, value)) return false;
        if (value < 0 || static_cast<size_t>(value) > limit ||
            (minimumBytes > 0 && static_cast<size_t>(value) > remaining() / minimumBytes))
            return fail(std::string("bad ") + what + " count");
        count = static_cast<size_t>(value);
        return true;
    }
    bool readIndex(size_t& index, size_t size, const char* what) {
        index = 0;
        int value;
        if (!readVarint(true, value)) return false;
        // With a size of 0 every index fails, so a reference into an empty list cannot get
        // through.
        if (value < 0 || static_cast<size_t>(value) >= size) return fail(std::string(what) + " index out of range");
        index = static_cast<size_t>(value);
        return true;
    }
    bool readString(String& value) {
        int length;
        if (!readVarint(true, length)) return false;
        // The stored number is the byte length plus one, with 0 kept for no string at all: 4 means
        // three bytes follow. That is why it may exceed the remaining bytes by one.
        if (length < 0 || static_cast<size_t>(length) > remaining() + 1) return fail("bad string length");
        if (length == 0) {
            value = String();
            return true;
        }
        // The bytes are not zero-terminated in the data, so the length is passed along.
        value = String(reinterpret_cast<const char*>(cursor), static_cast<size_t>(length - 1));
        cursor += length - 1;
        return true;
    }
    bool readStringRef(String& value) {
        int index;
        if (!readVarint(true, index)) return false;
        // References count from 1, as 0 stands for no string, so an index equal to the table size
        // is still valid: 1 is strings[0].
        if (index < 0 || static_cast<size_t>(index) > strings.size()) return fail("string reference out of range");
        value = index == 0 ? String() : strings[static_cast<size_t>(index) - 1];
        return true;
    }
    bool readColor(Color& color) {
        int32_t value;
        if (!readInt(value)) return false;
        // Red is in the top byte and alpha in the lowest, so 0xff0000ff is opaque red. Dividing by
        // 255 maps each byte to 0..1.
        const uint32_t bits = static_cast<uint32_t>(value);
        color.set(((bits >> 24) & 0xff) / 255.0f, ((bits >> 16) & 0xff) / 255.0f, ((bits >> 8) & 0xff) / 255.0f,
                  (bits & 0xff) / 255.0f);
        return true;
    }
    // 00RRGGBB, or -1 for none.
    bool readDark(Color& color, bool& present) {
        int32_t value;
        if (!readInt(value)) return false;
        present = value != -1;
        const uint32_t bits = static_cast<uint32_t>(value);
        // When there is no dark colour the output keeps what it held, and callers go by present.
        // The data has no alpha here, so 1 is set.
        if (present) color.set(((bits >> 16) & 0xff) / 255.0f, ((bits >> 8) & 0xff) / 255.0f, (bits & 0xff) / 255.0f, 1);
        return true;
    }
    bool readShortArray(Vector<unsigned short>& values, size_t limit, const char* what) {
        size_t count;
        // At two bytes per value this guarantees that the direct cursor reads in the loop stay
        // inside the buffer.
        if (!readCount(count, 2, std::numeric_limits<int>::max(), what)) return false;
        values.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const unsigned short value = static_cast<unsigned short>((cursor[0] << 8) | cursor[1]);
            cursor += 2;
            // The limit is exclusive. On failure the array stays partly filled, and the caller
            // gives up the attachment it belongs to.
            if (value >= limit) return fail(std::string(what) + " index out of range");
            values[i] = value;
        }
        return true;
    }
    bool readCurve(CurveTimeline& timeline, size_t frame) {
        uint8_t type;
        if (!readByte(type)) return false;
        // A stepped or linear curve is just the type byte; a Bezier curve has four more floats.
        // Linear changes nothing, so the timeline keeps its initial state for that frame.
        if (type == CurveStepped) {
            timeline.setStepped(frame);
        } else if (type == CurveBezier) {
            float values[4];
            if (!readFloats(values, 4, 1)) return false;
            timeline.setCurve(frame, values[0], values[1], values[2], values[3]);
        } else if (type != CurveLinear) {
            return fail("unknown curve type");
        }
        return true;
    }
    // The curve after every frame but the last.
    bool curveAfter(CurveTimeline& timeline, size_t frame, size_t frameCount) {
        // The test comes first, so no byte is read after the last frame: three frames have two
        // curves, after frames 0 and 1. Reading one too many would shift everything that follows.
        return frame + 1 >= frameCount || readCurve(timeline, frame);
    }
    bool finishTimeline(Timeline* timeline, const Vector<float>& frames, size_t entries, Vector<Timeline*>& timelines,
                        float& duration) {
        std::string message;
        // The timeline arrives already released by its owner, so callers must not touch it after
        // this call. A refusal becomes the reader's failure message, and fail supplies the false
        // result.
        return reader::addTimeline(timeline, frames, entries, timelines, duration, message) || fail(message);
    }

    // ----- Sections -----
    bool readHeader();
    bool readBones();
    bool readSlots();
    bool readConstraints();
    bool readBoneIndices(Vector<BoneData*>& bones, size_t most);
    bool readSkin(bool defaultSkin);
    bool readAttachment(Skin& skin, size_t slotIndex, const String& placeholder, Attachment*& out);
    bool readVertices(VertexAttachment& attachment, size_t vertexCount);
    bool readEvents();
    bool readAnimation(const String& name);
    bool readSlotTimelines(Vector<Timeline*>& timelines, float& duration);
    bool readBoneTimelines(Vector<Timeline*>& timelines, float& duration);
    bool readConstraintTimelines(Vector<Timeline*>& timelines, float& duration);
    bool readDeformTimelines(Vector<Timeline*>& timelines, float& duration);
    bool readDrawOrderTimeline(Vector<Timeline*>& timelines, float& duration);
    bool readEventTimeline(Vector<Timeline*>& timelines, float& duration);
    bool readFrameCount(size_t& count, size_t bytesPerFrame) {
        // The per-frame minimum leaves out the curve byte, since the last frame has none. The int
        // limit means that the later casts of the count to int lose nothing.
        return readCount(count, bytesPerFrame, std::numeric_limits<int>::max(), "key");
    }
    bool made(Attachment* attachment) {
        // A loader may return null; its own error text is used when it has one.
        if (attachment != nullptr) return true;
        return fail(loader.getError().isEmpty() ? "the attachment loader made no attachment" : loader.getError().str());
    }

    AttachmentLoader& loader;
    float scale;
    // Limits how much memory deform and draw order keys may expand to, as a key of a few bytes can
    // stand for a full array.
    reader::Budget budget;
    const unsigned char* begin;
    const unsigned char* cursor;
    const unsigned char* end;
    // Set from the header. It decides whether the extra fields are in the data at all, so each
    // test of it must match the format or the cursor goes out of step.
    bool nonessential = false;
    Vector<String> strings;
    // Points into the object that read owns; it is not deleted through this pointer.
    SkeletonData* data = nullptr;
    // Meshes waiting for their parent, collected by readAttachment and resolved after all skins
    // are read.
    Vector<reader::LinkedMesh> linkedMeshes;
    std::string failure;
};

SkeletonData* BinaryReader::read(std::string& error) {
    // Everything read is attached to this object, so returning null on failure drops it as a whole
    // and the caller gets no half-filled data.
    std::unique_ptr<SkeletonData> owned(new SkeletonData());
    data = owned.get();
    size_t skinCount = 0, animationCount = 0;
    // The chain stops at the first section that fails. The default skin comes before the count of
    // the others, so when it exists it is the first entry in the skin list.
    bool ok = readHeader() && readBones() && readSlots() && readConstraints() && readSkin(true) &&
              readCount(skinCount, 5, reader::maxItems, "skin");
    for (size_t i = 0; ok && i < skinCount; ++i) ok = readSkin(false);
    if (ok) {
        std::string message;
        // A linked mesh may name a parent in a skin that is read later, so this waits for all
        // skins. It precedes the animations, whose deform keys ask attachments for their deform
        // length.
        ok = reader::resolveLinkedMeshes(*data, linkedMeshes, loader, message) || fail(message);
    }
    ok = ok && readEvents() && readCount(animationCount, 8, reader::maxItems, "animation");
    for (size_t i = 0; ok && i < animationCount; ++i) {
        String name;
        ok = readString(name) && readAnimation(name);
    }
    // Exports end exactly after the last animation.
    if (ok && cursor != end) ok = fail("data after the last animation");
    if (!ok) {
        // The general text covers a failure that left no message of its own.
        error = failure.empty() ? "the skeleton data is not valid" : failure;
        return nullptr;
    }
    owned->claimContents();
    // Ownership passes to the caller here, and only on this path.
    return owned.release();
}

bool BinaryReader::readHeader() {
    String hash, version;
    // Both strings are stored in place, because the shared string table comes later in the header.
    // No bytes past them are read until the version has been accepted.
    if (!readString(hash) || !readString(version)) return false;
    // 3.8 stores the hash as text; other versions lay the data out otherwise.
    if (version.isNull() || version.str().compare(0, 4, "3.8.") != 0)
        return fail("not a Spine 3.8 binary (version " + (version.isNull() ? std::string("none") : version.str()) + ")");
    data->setHash(hash);
    data->setVersion(version);
    float bounds[4];
    // The four bounds are read with factor 1, so they stay in the units of the data and do not
    // follow the reader's scale.
    if (!readFloats(bounds, 4, 1) || !readBool(nonessential)) return false;
    data->setX(bounds[0]);
    data->setY(bounds[1]);
    data->setWidth(bounds[2]);
    data->setHeight(bounds[3]);
    if (nonessential) {
        // The frame rate and the two folders are stored just for exports with nonessential data;
        // they must be consumed even if nobody needs them, as the string table follows directly.
        float fps;
        String images, audio;
        if (!readFloat(fps) || !readString(images) || !readString(audio)) return false;
        data->setFps(fps);
        data->setImagesPath(images);
        data->setAudioPath(audio);
    }
    size_t count;
    // Each string takes at least its length byte, so the reserve below is bounded by the size of
    // the data.
    if (!readCount(count, 1, std::numeric_limits<int>::max(), "string")) return false;
    strings.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        String text;
        if (!readString(text)) return false;
        // Position matters: readStringRef addresses this table by index, so null strings are kept
        // as entries too.
        strings.push_back(text);
    }
    return true;
}

bool BinaryReader::readBones() {
    size_t count;
    // Smallest size of a bone used here: its eight floats, 32 bytes. It bounds the count before
    // any bone is made.
    if (!readCount(count, 32, reader::maxItems, "bone")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name;
        if (!readString(name)) return false;
        BoneData* parent = nullptr;
        if (i > 0) {
            size_t parentIndex;
            // The range is i, not the total, so a parent must already have been read and no cycle
            // can arise. The Skeleton constructor and updateCache rely on parents coming first.
            // The first bone has no parent index in the data.
            if (!readIndex(parentIndex, i, "parent bone")) return false;
            parent = data->getBones()[parentIndex];
        }
        auto* bone = new BoneData(static_cast<int>(i), name, parent);
        // Handing the bone over before its other fields are read means that an early return does
        // not lose it. Slots, constraints, skins and events are handled the same way.
        data->getBones().push_back(bone);
        float values[8];
        int mode;
        bool skinRequired;
        if (!readFloats(values, 8, 1) || !readVarint(true, mode) || !readBool(skinRequired)) return false;
        // The range is checked before the cast, so the enum never holds a value outside its list.
        if (mode < 0 || mode > static_cast<int>(TransformMode_NoScaleOrReflection)) return fail("unknown transform mode");
        bone->setRotation(values[0]);
        // Positions and lengths take the reader's scale; angles, shear and scale factors do not.
        // At scale 0.5 a bone at x 100 with scaleX 2 ends at x 50, still with scaleX 2.
        bone->setX(values[1] * scale);
        bone->setY(values[2] * scale);
        bone->setScaleX(values[3]);
        bone->setScaleY(values[4]);
        bone->setShearX(values[5]);
        bone->setShearY(values[6]);
        bone->setLength(values[7] * scale);
        bone->setTransformMode(static_cast<TransformMode>(mode));
        bone->setSkinRequired(skinRequired);
        if (nonessential && !readColor(bone->getColor())) return false;
    }
    return true;
}

bool BinaryReader::readSlots() {
    size_t count;
    // 12 is the smallest slot: one byte each for name, bone index, attachment reference and blend
    // mode, and four for each of the two colours.
    if (!readCount(count, 12, reader::maxItems, "slot")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name, attachment;
        size_t boneIndex;
        if (!readString(name) || !readIndex(boneIndex, data->getBones().size(), "slot bone")) return false;
        // SlotData takes a reference to its bone, which is why readIndex has to succeed first.
        auto* slot = new SlotData(static_cast<int>(i), name, *data->getBones()[boneIndex]);
        data->getSlots().push_back(slot);
        bool dark;
        int blend;
        // The operands run from left to right and each advances the cursor, so their order is the
        // order in the data and cannot be rearranged.
        if (!readColor(slot->getColor()) || !readDark(slot->getDarkColor(), dark) || !readStringRef(attachment) ||
            !readVarint(true, blend))
            return false;
        if (blend < 0 || blend > static_cast<int>(BlendMode_Screen)) return fail("unknown blend mode");
        slot->setHasDarkColor(dark);
        slot->setAttachmentName(attachment);
        slot->setBlendMode(static_cast<BlendMode>(blend));
    }
    return true;
}

bool BinaryReader::readBoneIndices(Vector<BoneData*>& bones, size_t most) {
    size_t count;
    // The caller sets the upper limit: 2 for IK, the general item limit for the other kinds.
    if (!readCount(count, 1, most, "constraint bone")) return false;
    // Later code may count on at least one bone in a constraint.
    if (count == 0) return fail("a constraint without bones");
    for (size_t i = 0; i < count; ++i) {
        size_t index;
        if (!readIndex(index, data->getBones().size(), "constraint bone")) return false;
        bones.push_back(data->getBones()[index]);
    }
    return true;
}

bool BinaryReader::readConstraints() {
    const size_t boneCount = data->getBones().size();
    size_t count;
    if (!readCount(count, 16, reader::maxItems, "IK constraint")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name;
        if (!readString(name)) return false;
        auto* constraint = new IkConstraintData(name);
        data->getIkConstraints().push_back(constraint);
        int order, bend;
        bool skinRequired, compress, stretch, uniform;
        size_t target;
        float mix, softness;
        if (!readVarint(true, order) || !readBool(skinRequired) || !readBoneIndices(constraint->getBones(), 2) ||
            !readIndex(target, boneCount, "IK target") || !readFloat(mix) || !readFloat(softness) ||
            !readSignedByte(bend) || !readBool(compress) || !readBool(stretch) || !readBool(uniform))
            return false;
        // setOrder takes a size_t, in which a negative number would turn into a huge order and
        // sort last.
        if (order < 0) return fail("negative constraint order");
        Vector<BoneData*>& bones = constraint->getBones();
        // A constraint over two bones is accepted only for a direct parent and child, listed in
        // that order.
        if (bones.size() == 2 && bones[1]->getParent() != bones[0])
            return fail("IK constraint " + name.str() + ": the second bone is not a child of the first");
        constraint->setOrder(static_cast<size_t>(order));
        constraint->setSkinRequired(skinRequired);
        constraint->setTarget(data->getBones()[target]);
        constraint->setMix(mix);
        // Softness is a distance, so it scales with the skeleton; mix is a ratio and stays.
        constraint->setSoftness(softness * scale);
        // Only the sign counts, and the result is -1 or 1; a stored 0 becomes 1.
        constraint->setBendDirection(bend < 0 ? -1 : 1);
        constraint->setCompress(compress);
        constraint->setStretch(stretch);
        constraint->setUniform(uniform);
    }
    if (!readCount(count, 44, reader::maxItems, "transform constraint")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name;
        if (!readString(name)) return false;
        auto* constraint = new TransformConstraintData(name);
        data->getTransformConstraints().push_back(constraint);
        int order;
        bool skinRequired, local, relative;
        size_t target;
        float values[10];
        // The ten floats are read raw. setTransformValues gets the scale along with them, so
        // scaling them here as well would apply it twice.
        if (!readVarint(true, order) || !readBool(skinRequired) ||
            !readBoneIndices(constraint->getBones(), reader::maxItems) || !readIndex(target, boneCount, "transform target") ||
            !readBool(local) || !readBool(relative) || !readFloats(values, 10, 1))
            return false;
        if (order < 0) return fail("negative constraint order");
        constraint->setOrder(static_cast<size_t>(order));
        constraint->setSkinRequired(skinRequired);
        constraint->setTarget(data->getBones()[target]);
        constraint->setLocal(local);
        constraint->setRelative(relative);
        reader::setTransformValues(*constraint, values, scale);
    }
    if (!readCount(count, 28, reader::maxItems, "path constraint")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name;
        if (!readString(name)) return false;
        auto* constraint = new PathConstraintData(name);
        data->getPathConstraints().push_back(constraint);
        int order, positionMode, spacingMode, rotateMode;
        bool skinRequired;
        size_t target;
        float values[5];
        // Unlike the other two kinds, the target is a slot, since a path is an attachment shown by
        // a slot.
        if (!readVarint(true, order) || !readBool(skinRequired) ||
            !readBoneIndices(constraint->getBones(), reader::maxItems) ||
            !readIndex(target, data->getSlots().size(), "path target") || !readVarint(true, positionMode) ||
            !readVarint(true, spacingMode) || !readVarint(true, rotateMode) || !readFloats(values, 5, 1))
            return false;
        if (order < 0) return fail("negative constraint order");
        // All three modes are checked before the casts and before they choose the scaling below.
        if (positionMode < 0 || positionMode > static_cast<int>(PositionMode_Percent) || spacingMode < 0 ||
            spacingMode > static_cast<int>(SpacingMode_Percent) || rotateMode < 0 ||
            rotateMode > static_cast<int>(RotateMode_ChainScale))
            return fail("unknown path constraint mode");
        constraint->setOrder(static_cast<size_t>(order));
        constraint->setSkinRequired(skinRequired);
        constraint->setTarget(data->getSlots()[target]);
        constraint->setPositionMode(static_cast<PositionMode>(positionMode));
        constraint->setSpacingMode(static_cast<SpacingMode>(spacingMode));
        constraint->setRotateMode(static_cast<RotateMode>(rotateMode));
        constraint->setOffsetRotation(values[0]);
        // Position is a distance in fixed mode and a fraction in percent mode. At scale 0.5 a
        // fixed 100 becomes 50, while a percent value of 0.25 stays. The position timeline applies
        // the same rule.
        constraint->setPosition(positionMode == static_cast<int>(PositionMode_Fixed) ? values[1] * scale : values[1]);
        // Spacing is scaled in every mode except percent. readConstraintTimelines must follow the
        // same rule, or keyed values would not match the setup value.
        constraint->setSpacing(spacingMode != static_cast<int>(SpacingMode_Percent) ? values[2] * scale : values[2]);
        constraint->setRotateMix(values[3]);
        constraint->setTranslateMix(values[4]);
    }
    return true;
}

bool BinaryReader::readSkin(bool defaultSkin) {
    Skin* skin;
    size_t slotCount;
    if (defaultSkin) {
        // The default skin is stored without name, bones or constraints: just its slots, with a
        // slot count of 0 when there is none.
        if (!readCount(slotCount, 2, reader::maxItems, "default skin slot")) return false;
        if (slotCount == 0) return true;  // no default skin
        skin = new Skin("default");
        data->getSkins().push_back(skin);
        data->setDefaultSkin(skin);
    } else {
        String name;
        if (!readStringRef(name)) return false;
        if (name.isNull()) return fail("a skin without a name");
        skin = new Skin(name);
        // The skin enters the list before its attachments are read, in the order of the data, as
        // deform timelines refer to skins by position.
        data->getSkins().push_back(skin);
        size_t count;
        if (!readCount(count, 1, reader::maxItems, "skin bone")) return false;
        for (size_t i = 0; i < count; ++i) {
            size_t index;
            if (!readIndex(index, data->getBones().size(), "skin bone")) return false;
            skin->getBones().push_back(data->getBones()[index]);
        }
        // Three lists follow each other, IK, transform and path, each with its own count and
        // indices into its own kind. All end up in the skin's single constraint list, which
        // updateCache turns into a set.
        for (int kind = 0; kind < 3; ++kind) {
            if (!readCount(count, 1, reader::maxItems, "skin constraint")) return false;
            for (size_t i = 0; i < count; ++i) {
                size_t index;
                if (kind == 0) {
                    if (!readIndex(index, data->getIkConstraints().size(), "skin IK constraint")) return false;
                    skin->getConstraints().push_back(data->getIkConstraints()[index]);
                } else if (kind == 1) {
                    if (!readIndex(index, data->getTransformConstraints().size(), "skin transform constraint")) return false;
                    skin->getConstraints().push_back(data->getTransformConstraints()[index]);
                } else {
                    if (!readIndex(index, data->getPathConstraints().size(), "skin path constraint")) return false;
                    skin->getConstraints().push_back(data->getPathConstraints()[index]);
                }
            }
        }
        if (!readCount(slotCount, 2, reader::maxItems, "skin slot")) return false;
    }
    // Both kinds of skin share this part: slot index, number of attachments, then the attachments.
    // Two bytes is the least a slot entry can take.
    for (size_t i = 0; i < slotCount; ++i) {
        size_t slotIndex, attachmentCount;
        if (!readIndex(slotIndex, data->getSlots().size(), "skin slot") ||
            !readCount(attachmentCount, 2, reader::maxItems, "attachment"))
            return false;
        for (size_t j = 0; j < attachmentCount; ++j) {
            String placeholder;
            // The placeholder is the name under which the skin files the attachment; the
            // attachment's own name may differ.
            if (!readStringRef(placeholder)) return false;
            if (placeholder.isNull()) return fail("an attachment without a name");
            // A second entry of the name would free the first, which linked meshes may still name.
            if (skin->getAttachment(slotIndex, placeholder) != nullptr)
                return fail("the slot holds an attachment of this name twice");
            Attachment* attachment = nullptr;
            // The pointer is set only when the whole attachment was read, so nothing partial
            // reaches the skin.
            if (!readAttachment(*skin, slotIndex, placeholder, attachment)) return false;
            skin->setAttachment(slotIndex, placeholder, attachment);
        }
    }
    return true;
}

bool BinaryReader::readVertices(VertexAttachment& attachment, size_t vertexCount) {
    bool weighted;
    if (!readBool(weighted)) return false;
    // Counted in floats, two for each vertex, whether or not the vertices are weighted.
    attachment.setWorldVerticesLength(vertexCount * 2);
    if (!weighted) {
        Vector<float>& vertices = attachment.getVertices();
        // The size is checked before the resize, so a large count in a short buffer allocates
        // nothing.
        if (remaining() / 8 < vertexCount) return fail("the data ends early");
        vertices.resize(vertexCount * 2);
        return readFloats(vertices.data(), vertices.size(), scale);
    }
    // Weighted vertices fill two parallel lists: bones gets a count and then the bone indices,
    // vertices gets x, y and weight per influence. A vertex with two influences adds 3 ints and 6
    // floats. Skeleton's path sorting walks the same bone list.
    Vector<int>& bones = attachment.getBones();
    Vector<float>& vertices = attachment.getVertices();
    const size_t boneCount = data->getBones().size();
    for (size_t i = 0; i < vertexCount; ++i) {
        size_t influences;
        // An influence takes at least 13 bytes, one for the bone index and twelve for three
        // floats. A vertex cannot have more influences than there are bones.
        if (!readCount(influences, 13, boneCount, "vertex bone")) return false;
        bones.push_back(static_cast<int>(influences));
        for (size_t b = 0; b < influences; ++b) {
            size_t bone;
            float values[3];
            if (!readIndex(bone, boneCount, "vertex bone") || !readFloats(values, 3, 1)) return false;
            bones.push_back(static_cast<int>(bone));
            // The position is relative to the influencing bone and takes the scale; the weight,
            // pushed last, is a ratio and does not.
            vertices.push_back(values[0] * scale);
            vertices.push_back(values[1] * scale);
            vertices.push_back(values[2]);
        }
    }
    return true;
}

bool BinaryReader::readAttachment(Skin& skin, size_t slotIndex, const String& placeholder, Attachment*& out) {
    String name;
    uint8_t type;
    if (!readStringRef(name) || !readByte(type)) return false;
    // A missing name means that it equals the placeholder. This must precede the switch, since the
    // path in turn falls back to the name.
    if (name.isNull()) name = placeholder;
    switch (type) {
    case AttachmentType_Region: {
        String path;
        float values[7];
        Color color;
        if (!readStringRef(path) || !readFloats(values, 7, 1) || !readColor(color)) return false;
        if (path.isNull()) path = name;
        // The loader creates the object and may refuse. The owner frees it if a later step fails.
        Owned<RegionAttachment> region(loader.newRegionAttachment(skin, name, path));
        if (!made(region.get())) return false;
        region->setPath(path);
        region->setRotation(values[0]);
        region->setX(values[1] * scale);
        region->setY(values[2] * scale);
        region->setScaleX(values[3]);
        region->setScaleY(values[4]);
        region->setWidth(values[5] * scale);
        region->setHeight(values[6] * scale);
        region->getColor().set(color);
        // The corner offsets are computed from size, scale, rotation and position, so this comes
        // after all of those setters.
        region->updateOffset();
        // The loader sees the attachment again once its fields are filled in, just before it
        // leaves the owner.
        loader.configureAttachment(region.get());
        out = region.release();
        return true;
    }
    case AttachmentType_Boundingbox: {
        size_t vertexCount;
        // One byte per vertex is only a first bound on the count; readVertices makes the exact
        // check once it knows whether the vertices are weighted.
        if (!readCount(vertexCount, 1, reader::maxVertices, "vertex")) return false;
        Owned<BoundingBoxAttachment> box(loader.newBoundingBoxAttachment(skin, name));
        if (!made(box.get()) || !readVertices(*box, vertexCount)) return false;
        // The colour follows the vertices and is present only in exports with nonessential data.
        if (nonessential && !readColor(box->getColor())) return false;
        loader.configureAttachment(box.get());
        out = box.release();
        return true;
    }
    case AttachmentType_Mesh: {
        String path;
        Color color;
        size_t vertexCount;
        // Each vertex has two texture coordinates, 8 bytes, so this check also bounds the resize
        // of the coordinates below.
        if (!readStringRef(path) || !readColor(color) || !readCount(vertexCount, 8, reader::maxVertices, "vertex"))
            return false;
        if (path.isNull()) path = name;
        Owned<MeshAttachment> mesh(loader.newMeshAttachment(skin, name, path));
        if (!made(mesh.get())) return false;
        mesh->setPath(path);
        mesh->getColor().set(color);
        Vector<float>& uvs = mesh->getRegionUVs();
        uvs.resize(vertexCount * 2);
        int hull;
        // The fields are stored as coordinates, triangles, vertices, hull. Triangle entries are
        // vertex numbers and must be below the vertex count.
        if (!readFloats(uvs.data(), uvs.size(), 1) || !readShortArray(mesh->getTriangles(), vertexCount, "triangle") ||
            !readVertices(*mesh, vertexCount) || !readVarint(true, hull))
            return false;
        // Three entries make one triangle, so a remainder means that the list is damaged.
        if (mesh->getTriangles().size() % 3 != 0) return fail("triangle list is not a list of triangles");
        mesh->setHullLength(hull);
        if (nonessential) {
            float size[2];
            // Edge entries may run up to twice the vertex count, unlike triangle entries. Edges,
            // width and height are in the data only for nonessential exports.
            if (!readShortArray(mesh->getEdges(), vertexCount * 2, "edge") || !readFloats(size, 2, scale)) return false;
            mesh->setWidth(size[0]);
            mesh->setHeight(size[1]);
        }
        // Works from the region coordinates read above, so it has to come after them.
        mesh->updateUVs();
        loader.configureAttachment(mesh.get());
        out = mesh.release();
        return true;
    }
    case AttachmentType_Linkedmesh: {
        String path, parentSkin, parent;
        Color color;
        bool inheritDeform;
        if (!readStringRef(path) || !readColor(color) || !readStringRef(parentSkin) || !readStringRef(parent) ||
            !readBool(inheritDeform))
            return false;
        // A linked mesh has no geometry of its own in the data, so without a parent name it could
        // not be completed.
        if (parent.isNull()) return fail("a linked mesh without a parent");
        if (path.isNull()) path = name;
        Owned<MeshAttachment> mesh(loader.newMeshAttachment(skin, name, path));
        if (!made(mesh.get())) return false;
        mesh->setPath(path);
        mesh->getColor().set(color);
        if (nonessential) {
            float size[2];
            if (!readFloats(size, 2, scale)) return false;
            mesh->setWidth(size[0]);
            mesh->setHeight(size[1]);
        }
        if (linkedMeshes.size() >= reader::maxItems * 4) return fail("too many linked meshes");
        // Keeps a plain pointer while ownership goes to the skin. The pointer must stay valid
        // until resolveLinkedMeshes has run, so the skin must not drop the mesh before then.
        // configureAttachment is not called here, as the geometry is still to come.
        linkedMeshes.push_back({mesh.get(), parentSkin, slotIndex, parent, inheritDeform});
        out = mesh.release();
        return true;
    }
    case AttachmentType_Path: {
        bool closed, constantSpeed;
        size_t vertexCount;
        if (!readBool(closed) || !readBool(constantSpeed) || !readCount(vertexCount, 1, reader::maxVertices, "vertex"))
            return false;
        Owned<PathAttachment> path(loader.newPathAttachment(skin, name));
        if (!made(path.get()) || !readVertices(*path, vertexCount)) return false;
        path->setClosed(closed);
        path->setConstantSpeed(constantSpeed);
        Vector<float>& lengths = path->getLengths();
        // One length is stored for every three vertices, so 12 vertices have 4 lengths. The number
        // is not in the data and has to be derived from the vertex count.
        lengths.resize(vertexCount / 3);
        // Lengths are distances and must scale along with the vertices, or positions along the
        // path would not fit its shape.
        if (!readFloats(lengths.data(), lengths.size(), scale)) return false;
        if (nonessential && !readColor(path->getColor())) return false;
        loader.configureAttachment(path.get());
        out = path.release();
        return true;
    }
    case AttachmentType_Point: {
        float values[3];
        // Rotation, x and y are read raw, as just the latter two take the scale.
        if (!readFloats(values, 3, 1)) return false;
        Owned<PointAttachment> point(loader.newPointAttachment(skin, name));
        if (!made(point.get())) return false;
        point->setRotation(values[0]);
        point->setX(values[1] * scale);
        point->setY(values[2] * scale);
        if (nonessential && !readColor(point->getColor())) return false;
        loader.configureAttachment(point.get());
        out = point.release();
        return true;
    }
    case AttachmentType_Clipping: {
        size_t endSlot, vertexCount;
        // Slots were read before skins, so the end slot can be turned into a pointer directly.
        if (!readIndex(endSlot, data->getSlots().size(), "clipping end slot") ||
            !readCount(vertexCount, 1, reader::maxVertices, "vertex"))
            return false;
        Owned<ClippingAttachment> clip(loader.newClippingAttachment(skin, name));
        if (!made(clip.get()) || !readVertices(*clip, vertexCount)) return false;
        clip->setEndSlot(data->getSlots()[endSlot]);
        if (nonessential && !readColor(clip->getColor())) return false;
        loader.configureAttachment(clip.get());
        out = clip.release();
        return true;
    }
    // The length of an unknown type cannot be known, so it cannot be skipped and the read has to
    // stop.
    default: return fail("unknown attachment type");
    }
}

bool BinaryReader::readEvents() {
    size_t count;
    // 8 bytes is the smallest event: one each for name, integer, text and audio path, and four for
    // the float.
    if (!readCount(count, 8, reader::maxItems, "event")) return false;
    for (size_t i = 0; i < count; ++i) {
        String name, stringValue, audio;
        int intValue;
        float floatValue;
        // The integer may be negative, so it is read in the signed form; the other varints of this
        // section are not.
        if (!readStringRef(name) || !readVarint(false, intValue) || !readFloat(floatValue) || !readString(stringValue) ||
            !readString(audio))
            return false;
        if (name.isNull()) return fail("an event without a name");
        auto* event = new EventData(name);
        data->getEvents().push_back(event);
        event->setIntValue(intValue);
        event->setFloatValue(floatValue);
        event->setStringValue(stringValue);
        event->setAudioPath(audio);
        // Volume and balance are in the data only when there is an audio path. readEventTimeline
        // tests the same path for its keys, and the two must agree.
        if (!audio.isNull()) {
            float values[2];
            if (!readFloats(values, 2, 1)) return false;
            event->setVolume(values[0]);
            event->setBalance(values[1]);
        }
    }
    return true;
}

bool BinaryReader::readAnimation(const String& name) {
    Vector<Timeline*> timelines;
    // Deletes the timelines collected so far if any section fails, since until the end they belong
    // to no Animation.
    struct Cleanup {
        Vector<Timeline*>& timelines;
        ~Cleanup() {
            for (Timeline* timeline : timelines) delete timeline;
        }
    } cleanup{timelines};
    float duration = 0;
    // The sections follow in a fixed order. They share one duration, which each finished timeline
    // is given to update.
    if (!readSlotTimelines(timelines, duration) || !readBoneTimelines(timelines, duration) ||
        !readConstraintTimelines(timelines, duration) || !readDeformTimelines(timelines, duration) ||
        !readDrawOrderTimeline(timelines, duration) || !readEventTimeline(timelines, duration)) {
        // Appended directly, because fail keeps only the first message and would drop the name of
        // the animation.
        failure += " in animation " + name.str();
        return false;
    }
    data->getAnimations().push_back(new Animation(name, std::move(timelines), duration));
    // A moved-from vector is not certain to be empty. Clearing it keeps Cleanup from deleting
    // timelines that the Animation now has.
    timelines.clear();
    return true;
}

bool BinaryReader::readSlotTimelines(Vector<Timeline*>& timelines, float& duration) {
    size_t slotCount;
    // The outer count is the number of slots with timelines, not of timelines; each slot then has
    // its own count.
    if (!readCount(slotCount, 2, std::numeric_limits<int>::max(), "slot timeline")) return false;
    for (size_t i = 0; i < slotCount; ++i) {
        size_t slotIndex, timelineCount;
        if (!readIndex(slotIndex, data->getSlots().size(), "timeline slot") ||
            !readCount(timelineCount, 2, std::numeric_limits<int>::max(), "slot timeline"))
            return false;
        for (size_t j = 0; j < timelineCount; ++j) {
            uint8_t type;
            size_t frameCount;
            if (!readByte(type)) return false;
            if (type == SlotAttachment) {
                // A key is a four-byte time and a string reference of at least one byte. No curve
                // follows, as one attachment replaces another without blending.
                if (!readFrameCount(frameCount, 5)) return false;
                Owned<AttachmentTimeline> timeline(new AttachmentTimeline(static_cast<int>(frameCount)));
                timeline->setSlotIndex(slotIndex);
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float time;
                    String attachmentName;
                    // A reference of 0 gives a null name, which is passed on as it is instead of
                    // being refused.
                    if (!readFloat(time) || !readStringRef(attachmentName)) return false;
                    timeline->setFrame(static_cast<int>(frame), time, attachmentName);
                }
                // The raw pointer is fetched in its own statement, because the order in which
                // arguments are evaluated is not fixed: timeline could be empty before getFrames
                // is called on it.
                AttachmentTimeline* raw = timeline.get();
                // The third argument is the number of floats that one key takes in the frame list:
                // 1 here, where it holds just times, and ENTRIES where values stand beside the
                // time.
                if (!finishTimeline(timeline.release(), raw->getFrames(), 1, timelines, duration)) return false;
            } else if (type == SlotColor) {
                // Four bytes of time and four of colour.
                if (!readFrameCount(frameCount, 8)) return false;
                Owned<ColorTimeline> timeline(new ColorTimeline(static_cast<int>(frameCount)));
                timeline->setSlotIndex(static_cast<int>(slotIndex));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float time;
                    Color color;
                    if (!readFloat(time) || !readColor(color)) return false;
                    timeline->setFrame(static_cast<int>(frame), time, color.r, color.g, color.b, color.a);
                    // The curve is stored straight after its key, so it has to be read inside the
                    // loop and not in a second pass.
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                ColorTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), ColorTimeline::ENTRIES, timelines, duration))
                    return false;
            } else if (type == SlotTwoColor) {
                // Time, light colour and dark colour take four bytes each.
                if (!readFrameCount(frameCount, 12)) return false;
                Owned<TwoColorTimeline> timeline(new TwoColorTimeline(static_cast<int>(frameCount)));
                timeline->setSlotIndex(static_cast<int>(slotIndex));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float time;
                    Color light, dark;
                    bool present;
                    if (!readFloat(time) || !readColor(light) || !readDark(dark, present)) return false;
                    timeline->setFrame(static_cast<int>(frame), time, light.r, light.g, light.b, light.a, dark.r,
                                       dark.g, dark.b);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                TwoColorTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), TwoColorTimeline::ENTRIES, timelines, duration))
                    return false;
            } else {
                // The size of an unknown timeline is not stored, so there is no way to step over
                // it.
                return fail("unknown slot timeline type");
            }
        }
    }
    return true;
}

bool BinaryReader::readBoneTimelines(Vector<Timeline*>& timelines, float& duration) {
    size_t boneCount;
    if (!readCount(boneCount, 2, std::numeric_limits<int>::max(), "bone timeline")) return false;
    for (size_t i = 0; i < boneCount; ++i) {
        size_t boneIndex, timelineCount;
        if (!readIndex(boneIndex, data->getBones().size(), "timeline bone") ||
            !readCount(timelineCount, 2, std::numeric_limits<int>::max(), "bone timeline"))
            return false;
        for (size_t j = 0; j < timelineCount; ++j) {
            uint8_t type;
            size_t frameCount;
            if (!readByte(type)) return false;
            if (type == BoneRotate) {
                // A rotation key is a time and an angle, neither of which takes the scale.
                if (!readFrameCount(frameCount, 8)) return false;
                Owned<RotateTimeline> timeline(new RotateTimeline(static_cast<int>(frameCount)));
                timeline->setBoneIndex(static_cast<int>(boneIndex));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float values[2];
                    if (!readFloats(values, 2, 1)) return false;
                    timeline->setFrame(static_cast<int>(frame), values[0], values[1]);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                RotateTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), RotateTimeline::ENTRIES, timelines, duration))
                    return false;
            } else if (type == BoneTranslate || type == BoneScale || type == BoneShear) {
                if (!readFrameCount(frameCount, 12)) return false;
                // Scale and shear timelines are kinds of TranslateTimeline with the same key of
                // time and two values, so one loop fills all three. Only the object created and
                // the factor differ.
                Owned<TranslateTimeline> timeline;
                float factor = 1;
                if (type == BoneScale) {
                    timeline.reset(new ScaleTimeline(static_cast<int>(frameCount)));
                } else if (type == BoneShear) {
                    timeline.reset(new ShearTimeline(static_cast<int>(frameCount)));
                } else {
                    timeline.reset(new TranslateTimeline(static_cast<int>(frameCount)));
                    // Translation is a distance; scale and shear keep the factor 1.
                    factor = scale;
                }
                timeline->setBoneIndex(static_cast<int>(boneIndex));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float values[3];
                    if (!readFloats(values, 3, 1)) return false;
                    // The time in values[0] is left out of the factor, which is why the floats are
                    // read raw and multiplied here.
                    timeline->setFrame(static_cast<int>(frame), values[0], values[1] * factor, values[2] * factor);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                TranslateTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), TranslateTimeline::ENTRIES, timelines, duration))
                    return false;
            } else {
                return fail("unknown bone timeline type");
            }
        }
    }
    return true;
}

bool BinaryReader::readConstraintTimelines(Vector<Timeline*>& timelines, float& duration) {
    size_t count;
    if (!readCount(count, 2, std::numeric_limits<int>::max(), "IK timeline")) return false;
    for (size_t i = 0; i < count; ++i) {
        size_t index, frameCount;
        // 15 bytes a key: three floats, the bend byte and two flags.
        if (!readIndex(index, data->getIkConstraints().size(), "IK timeline") || !readFrameCount(frameCount, 15))
            return false;
        Owned<IkConstraintTimeline> timeline(new IkConstraintTimeline(static_cast<int>(frameCount)));
        timeline->setIkConstraintIndex(static_cast<int>(index));
        for (size_t frame = 0; frame < frameCount; ++frame) {
            float values[3];
            int bend;
            bool compress, stretch;
            if (!readFloats(values, 3, 1) || !readSignedByte(bend) || !readBool(compress) || !readBool(stretch))
                return false;
            // Softness is scaled and the bend reduced to its sign just as in readConstraints, so
            // keyed and setup values mean the same.
            timeline->setFrame(static_cast<int>(frame), values[0], values[1], values[2] * scale, bend < 0 ? -1 : 1,
                               compress, stretch);
            if (!curveAfter(*timeline, frame, frameCount)) return false;
        }
        IkConstraintTimeline* raw = timeline.get();
        if (!finishTimeline(timeline.release(), raw->getFrames(), IkConstraintTimeline::ENTRIES, timelines, duration))
            return false;
    }
    if (!readCount(count, 2, std::numeric_limits<int>::max(), "transform timeline")) return false;
    for (size_t i = 0; i < count; ++i) {
        size_t index, frameCount;
        // Five floats a key, the time and four mixes. These are ratios, so the scale does not
        // apply.
        if (!readIndex(index, data->getTransformConstraints().size(), "transform timeline") ||
            !readFrameCount(frameCount, 20))
            return false;
        Owned<TransformConstraintTimeline> timeline(new TransformConstraintTimeline(static_cast<int>(frameCount)));
        timeline->setTransformConstraintIndex(static_cast<int>(index));
        for (size_t frame = 0; frame < frameCount; ++frame) {
            float values[5];
            if (!readFloats(values, 5, 1)) return false;
            timeline->setFrame(frame, values[0], values[1], values[2], values[3], values[4]);
            if (!curveAfter(*timeline, frame, frameCount)) return false;
        }
        TransformConstraintTimeline* raw = timeline.get();
        if (!finishTimeline(timeline.release(), raw->getFrames(), TransformConstraintTimeline::ENTRIES, timelines,
                            duration))
            return false;
    }
    if (!readCount(count, 2, std::numeric_limits<int>::max(), "path timeline")) return false;
    for (size_t i = 0; i < count; ++i) {
        size_t index, timelineCount;
        // Path constraints have one more level than IK and transform: each lists several
        // timelines, with a type byte in front of each.
        if (!readIndex(index, data->getPathConstraints().size(), "path timeline") ||
            !readCount(timelineCount, 2, std::numeric_limits<int>::max(), "path timeline"))
            return false;
        PathConstraintData* constraint = data->getPathConstraints()[index];
        for (size_t j = 0; j < timelineCount; ++j) {
            uint8_t type;
            size_t frameCount;
            if (!readByte(type)) return false;
            if (type == PathPosition || type == PathSpacing) {
                if (!readFrameCount(frameCount, 8)) return false;
                // The spacing timeline is a kind of position timeline with the same key, so one
                // pointer and one loop serve both.
                Owned<PathConstraintPositionTimeline> timeline(
                    type == PathSpacing ? new PathConstraintSpacingTimeline(static_cast<int>(frameCount))
                                        : new PathConstraintPositionTimeline(static_cast<int>(frameCount)));
                timeline->setPathConstraintIndex(static_cast<int>(index));
                // Uses the mode of the constraint to decide about the scale, by the same rules as
                // the setup values in readConstraints. The mode is already known, since
                // constraints precede animations.
                const bool scaled = type == PathSpacing ? constraint->getSpacingMode() != SpacingMode_Percent
                                                        : constraint->getPositionMode() == PositionMode_Fixed;
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float values[2];
                    if (!readFloats(values, 2, 1)) return false;
                    timeline->setFrame(static_cast<int>(frame), values[0], scaled ? values[1] * scale : values[1]);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                PathConstraintPositionTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), PathConstraintPositionTimeline::ENTRIES,
                                    timelines, duration))
                    return false;
            } else if (type == PathMix) {
                // Time and two mixes, four bytes each.
                if (!readFrameCount(frameCount, 12)) return false;
                Owned<PathConstraintMixTimeline> timeline(new PathConstraintMixTimeline(static_cast<int>(frameCount)));
                timeline->setPathConstraintIndex(static_cast<int>(index));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float values[3];
                    if (!readFloats(values, 3, 1)) return false;
                    timeline->setFrame(static_cast<int>(frame), values[0], values[1], values[2]);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                PathConstraintMixTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), PathConstraintMixTimeline::ENTRIES, timelines,
                                    duration))
                    return false;
            } else {
                return fail("unknown path timeline type");
            }
        }
    }
    return true;
}

bool BinaryReader::readDeformTimelines(Vector<Timeline*>& timelines, float& duration) {
    size_t skinCount;
    if (!readCount(skinCount, 2, std::numeric_limits<int>::max(), "deform skin")) return false;
    for (size_t i = 0; i < skinCount; ++i) {
        size_t skinIndex, slotCount;
        // The index counts all skins in the order they were read, so the default skin, when
        // present, is number 0.
        if (!readIndex(skinIndex, data->getSkins().size(), "deform skin") ||
            !readCount(slotCount, 2, std::numeric_limits<int>::max(), "deform slot"))
            return false;
        Skin* skin = data->getSkins()[skinIndex];
        for (size_t j = 0; j < slotCount; ++j) {
            size_t slotIndex, timelineCount;
            if (!readIndex(slotIndex, data->getSlots().size(), "deform slot") ||
                !readCount(timelineCount, 2, std::numeric_limits<int>::max(), "deform timeline"))
                return false;
            for (size_t k = 0; k < timelineCount; ++k) {
                String placeholder;
                size_t frameCount;
                if (!readStringRef(placeholder) || !readFrameCount(frameCount, 5)) return false;
                // The attachment is found by its placeholder, not by its own name. The cast gives
                // null both for a missing entry and for an attachment without vertices.
                auto* attachment = dynamic_cast<VertexAttachment*>(skin->getAttachment(slotIndex, placeholder));
                if (attachment == nullptr) return fail("deform attachment not found: " + placeholder.str());
                const size_t deformLength = attachment->getDeformLength();
                // Each key grows to a full array however few values it stores, so the total is
                // charged before anything is made: 100 keys for a length of 2000 take 200000.
                if (!budget.take(deformLength * frameCount)) return fail("deform keys hold too much data");
                Owned<DeformTimeline> timeline(new DeformTimeline(static_cast<int>(frameCount)));
                timeline->setSlotIndex(static_cast<int>(slotIndex));
                timeline->setAttachment(attachment);
                Vector<float> dense;
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    float time;
                    size_t stored;
                    if (!readFloat(time) || !readCount(stored, 4, deformLength, "deform value")) return false;
                    // Refilled for every key, so components that the key does not store are 0 and
                    // do not carry over from the key before.
                    dense.assign(deformLength, 0.0f);
                    // A key with no values stores no start either, so reading one here would shift
                    // the rest of the data.
                    if (stored > 0) {
                        // A count of values for components start .. start + count - 1.
                        size_t start;
                        // The limit keeps the run inside the array: with length 10 and 4 values
                        // the start is at most 6. The minimum of 0 bytes is used because start is
                        // a position, not a number of items to follow.
                        if (!readCount(start, 0, deformLength - stored, "deform start") ||
                            !readFloats(dense.data() + start, stored, scale))
                            return false;
                    }
                    timeline->setFrame(static_cast<int>(frame), time, dense);
                    if (!curveAfter(*timeline, frame, frameCount)) return false;
                }
                DeformTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), 1, timelines, duration)) return false;
            }
        }
    }
    return true;
}

bool BinaryReader::readDrawOrderTimeline(Vector<Timeline*>& timelines, float& duration) {
    size_t frameCount;
    if (!readFrameCount(frameCount, 5)) return false;
    // Without keys there is nothing to play, so no timeline is made; the count has been consumed
    // and the read goes on.
    if (frameCount == 0) return true;
    const size_t slotCount = data->getSlots().size();
    // Every key may grow to an entry for each slot, so slots times keys is charged in advance.
    if (!budget.take(slotCount * frameCount)) return fail("draw order keys hold too much data");
    Owned<DrawOrderTimeline> timeline(new DrawOrderTimeline(static_cast<int>(frameCount)));
    Vector<std::pair<int, int>> offsets;
    Vector<int> order;
    for (size_t frame = 0; frame < frameCount; ++frame) {
        float time;
        size_t offsetCount;
        if (!readFloat(time) || !readCount(offsetCount, 2, slotCount, "draw order offset")) return false;
        // Both lists are reused from key to key and must start empty, or the moves of the previous
        // key would be applied again.
        offsets.clear();
        order.clear();
        for (size_t i = 0; i < offsetCount; ++i) {
            size_t slotIndex;
            int offset;
            // The offset is a plain varint: negative ones take five bytes.
            if (!readIndex(slotIndex, slotCount, "draw order slot") || !readVarint(true, offset)) return false;
            offsets.push_back({static_cast<int>(slotIndex), offset});
        }
        // The data lists just the slots that move, and the helper works out the full order or
        // rejects the offsets. A key without offsets passes an empty order to the timeline.
        if (offsetCount > 0) {
            std::string message;
            if (!reader::drawOrderFromOffsets(slotCount, offsets, order, message)) return fail(message);
        }
        timeline->setFrame(frame, time, order);
    }
    DrawOrderTimeline* raw = timeline.get();
    return finishTimeline(timeline.release(), raw->getFrames(), 1, timelines, duration);
}

bool BinaryReader::readEventTimeline(Vector<Timeline*>& timelines, float& duration) {
    size_t frameCount;
    // 11 bytes is the smallest key: four for the time, one for the event index, one for the
    // integer, four for the float and one for the flag.
    if (!readFrameCount(frameCount, 11)) return false;
    if (frameCount == 0) return true;
    Owned<EventTimeline> timeline(new EventTimeline(static_cast<int>(frameCount)));
    for (size_t frame = 0; frame < frameCount; ++frame) {
        float time, floatValue;
        size_t eventIndex;
        int intValue;
        bool hasString;
        if (!readFloat(time) || !readIndex(eventIndex, data->getEvents().size(), "event") ||
            !readVarint(false, intValue) || !readFloat(floatValue) || !readBool(hasString))
            return false;
        EventData& eventData = *data->getEvents()[eventIndex];
        // The event has its own owner, as the optional fields below can still fail before the
        // timeline takes it.
        Owned<Event> event(new Event(time, eventData));
        event->setIntValue(intValue);
        event->setFloatValue(floatValue);
        if (hasString) {
            String text;
            if (!readString(text)) return false;
            event->setStringValue(text);
        }
        // The key itself does not say whether volume and balance follow; that depends on the audio
        // path of the event it names, as in readEvents.
        if (!eventData.getAudioPath().isNull()) {
            float values[2];
            if (!readFloats(values, 2, 1)) return false;
            event->setVolume(values[0]);
            event->setBalance(values[1]);
        }
        // release() hands the event to the timeline, so the local owner does not free it at the
        // end of the pass.
        timeline->setFrame(frame, event.release());
    }
    EventTimeline* raw = timeline.get();
    const Vector<float> frames = raw->getFrames();
    return finishTimeline(timeline.release(), frames, 1, timelines, duration);
}

} // namespace

SkeletonData* SkeletonBinary::readSkeletonDataFile(const String& path) {
    // Loading the file is left to readFileWith; the lambda hands the bytes to the method below, so
    // both ways in share the same checks and error reporting.
    return readFileWith(path, [this](const char* binary, int length) {
        return readSkeletonData(reinterpret_cast<const unsigned char*>(binary), length);
    });
}

SkeletonData* SkeletonBinary::readSkeletonData(const unsigned char* binary, int length) {
    // Clears the message of an earlier call, so that after a success no old error remains.
    error = String("");
    // A missing loader is reported ahead of missing data when both apply.
    if (binary == nullptr || length <= 0 || loader == nullptr) {
        error = loader == nullptr ? "no attachment loader" : "no skeleton data";
        return nullptr;
    }
    std::string message;
    // The reader lives just for this call and does not keep the buffer, so the caller may free the
    // bytes afterwards.
    BinaryReader reader(*loader, scale, binary, static_cast<size_t>(length));
    SkeletonData* data = reader.read(message);
    // A null result always comes with a message, since read sets one whenever it fails. On success
    // the caller receives ownership of the data.
    if (data == nullptr) error = message;
    return data;
}

} // namespace spine
