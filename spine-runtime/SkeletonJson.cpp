/*
 * Turns skeleton JSON into a SkeletonData, or into null and an error text. SkeletonJson makes one
 * JsonReader per call; its read method parses the text, then runs the section readers in a fixed
 * order, because later sections look up by name what earlier ones have added. A reader that meets
 * bad input records a message through fail and returns false, which ends the whole read and frees
 * the half-built data. Linked meshes are the exception to reading in one pass: they are noted
 * while skins are read and completed after the last skin. Distances in bones, constraints,
 * attachments and timelines are multiplied by the loader's scale on the way in.
 */
#include "spine-runtime/SkeletonJson.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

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

using rapidjson::Value;

// Frees what it holds unless released: a timeline or attachment being built.
template <typename T>
using Owned = std::unique_ptr<T>;

// Holds the state of one read: the data being filled, the name lookups over its lists, the linked
// meshes that wait for their parents, the remaining budget and the first failure. The methods
// return true to go on and false to stop, and a false result goes up unchanged through the callers
// to read.
class JsonReader {
public:
    JsonReader(AttachmentLoader& loader, float scale) : loader(loader), scale(scale), budget(reader::defaultBudget) {}

    SkeletonData* read(const char* json, size_t length, std::string& error);

private:
    // Keeps the first message, so a caller that fails again while the error travels up cannot hide
    // the cause. The result is false in both cases, which lets a check end in "return fail(...)".
    // With the context "slots[2] arm" and the message "bone not found: hip" the text becomes
    // "slots[2] arm: bone not found: hip".
    bool fail(const std::string& message) {
        if (failure.empty()) failure = context.empty() ? message : context + ": " + message;
        return false;
    }

    // ----- Typed members; an absent or null member takes the default. -----
    static const Value* member(const Value& object, const char* key) {
        // Three cases end as null here: the value is not an object, the key is absent, or the
        // member is JSON null. A list entry that is a plain number therefore reads like an object
        // whose members are all absent, and is refused where a required member is asked for.
        if (!object.IsObject()) return nullptr;
        const auto found = object.FindMember(key);
        if (found == object.MemberEnd() || found->value.IsNull()) return nullptr;
        return &found->value;
    }
    // An absent member writes the fallback and succeeds. A member of the wrong type records a
    // failure and leaves out unwritten, so callers must not use it after a false result. The
    // getters for int, bool and string follow the same pattern.
    bool getFloat(const Value& object, const char* key, float fallback, float& out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            out = fallback;
            return true;
        }
        if (!value->IsNumber()) return fail(std::string("\"") + key + "\" is not a number");
        out = static_cast<float>(value->GetDouble());
        return true;
    }
    bool getInt(const Value& object, const char* key, int fallback, int& out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            out = fallback;
            return true;
        }
        return toInt(*value, key, out);
    }
    bool toInt(const Value& value, const char* what, int& out) {
        if (!value.IsNumber()) return fail(std::string("\"") + what + "\" is not a number");
        const double number = value.GetDouble();
        // The range test is negated so that NaN, for which both comparisons are false, is refused
        // as well. It has to come before the cast, because converting a double outside the range
        // of int is undefined. 3.0 passes as 3, 3.5 fails the floor test and 3000000000 fails the
        // range test.
        if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
            std::floor(number) != number)
            return fail(std::string("\"") + what + "\" is not an integer");
        out = static_cast<int>(number);
        return true;
    }
    bool getBool(const Value& object, const char* key, bool fallback, bool& out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            out = fallback;
            return true;
        }
        if (!value->IsBool()) return fail(std::string("\"") + key + "\" is not true or false");
        out = value->GetBool();
        return true;
    }
    bool getString(const Value& object, const char* key, String& out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            // An absent member gives a default String, which callers recognise with isNull and
            // then replace with a default of their own, such as the placeholder for an
            // attachment's name.
            out = String();
            return true;
        }
        if (!value->IsString()) return fail(std::string("\"") + key + "\" is not a string");
        // The parsed length is passed along because a JSON string may contain a zero byte.
        out = String(value->GetString(), value->GetStringLength());
        return true;
    }
    bool requireString(const Value& object, const char* key, String& out) {
        if (!getString(object, key, out)) return false;
        if (out.isNull()) return fail(std::string("\"") + key + "\" is missing");
        return true;
    }
    // RRGGBBAA, or RRGGBB with alpha kept.
    bool getColor(const Value& object, const char* key, Color& color) {
        String text;
        if (!getString(object, key, text)) return false;
        // Without the member the colour stays as the caller prepared it, so the default is
        // whatever the caller put there: opaque white for a colour key, the object's initial
        // colour for a bone or slot.
        if (text.isNull()) return true;
        return parseColor(text.str(), key, color);
    }
    // Reads two hex digits per channel. The channels start from the current colour, so six digits
    // replace r, g and b and keep alpha: "FF8000" over an alpha of 1 gives 1, 0.502, 0, 1. The
    // colour is written after the last digit has passed, so a failure leaves it as it was.
    bool parseColor(const std::string& text, const char* key, Color& color) {
        if (text.size() != 8 && text.size() != 6) return fail(std::string("\"") + key + "\" is not a colour");
        float channels[4] = {color.r, color.g, color.b, color.a};
        for (size_t i = 0; i < text.size() / 2; ++i) {
            int value = 0;
            for (size_t j = 0; j < 2; ++j) {
                const char c = text[i * 2 + j];
                int digit;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                else return fail(std::string("\"") + key + "\" is not a colour");
                // The first digit moves up one hex place when the second arrives: "8f" gives 8,
                // then 8 * 16 + 15 = 143, which is stored as 143 / 255, about 0.561.
                value = value * 16 + digit;
            }
            channels[i] = static_cast<float>(value) / 255.0f;
        }
        color.set(channels[0], channels[1], channels[2], channels[3]);
        return true;
    }
    // Null means either that the member is absent or that it has the wrong type, and only the
    // second records a failure. Callers tell the two apart with failure.empty(). That works
    // because reading stops at the first failure, so the message is still empty when this is
    // called.
    const Value* getArray(const Value& object, const char* key) {
        const Value* value = member(object, key);
        if (value != nullptr && !value->IsArray()) {
            fail(std::string("\"") + key + "\" is not an array");
            return nullptr;
        }
        return value;
    }
    // Uses the convention of getArray: null with an empty failure is an absent member, null with a
    // message is a wrong type.
    const Value* getObject(const Value& object, const char* key) {
        const Value* value = member(object, key);
        if (value != nullptr && !value->IsObject()) {
            fail(std::string("\"") + key + "\" is not an object");
            return nullptr;
        }
        return value;
    }
    // Replaces the contents of out and multiplies each number by factor. Callers pass scale for
    // distances and 1 for texture coordinates, which are fractions and must not change with the
    // skeleton's size.
    bool floatArray(const Value& array, Vector<float>& out, float factor, const char* what) {
        out.clear();
        out.reserve(array.Size());
        for (const Value& item : array.GetArray()) {
            if (!item.IsNumber()) return fail(std::string("\"") + what + "\" holds a value that is not a number");
            out.push_back(static_cast<float>(item.GetDouble()) * factor);
        }
        return true;
    }
    bool shortArray(const Value& array, Vector<unsigned short>& out, size_t limit, const char* what) {
        out.clear();
        out.reserve(array.Size());
        for (const Value& item : array.GetArray()) {
            int value;
            if (!toInt(item, what, value)) return false;
            // The limit is exclusive: with 4 vertices a triangle may name 0 to 3, and 4 is
            // refused. Later code can then use the stored values as indices without checking them
            // again.
            if (value < 0 || static_cast<size_t>(value) >= limit) return fail(std::string("\"") + what + "\" holds an index out of range");
            out.push_back(static_cast<unsigned short>(value));
        }
        return true;
    }

    // ----- Sections -----
    bool readSkeleton(const Value& root);
    bool readBones(const Value& root);
    bool readSlots(const Value& root);
    bool readIk(const Value& root);
    bool readTransform(const Value& root);
    bool readPath(const Value& root);
    bool readSkins(const Value& root);
    bool readSkin(const Value& map, const String& name);
    bool readSkinList(const Value& map, Skin& skin);
    bool readAttachment(const Value& map, Skin& skin, size_t slotIndex, const String& placeholder, Attachment*& out);
    bool readVertices(const Value& map, VertexAttachment& attachment, size_t verticesLength);
    bool readEvents(const Value& root);
    bool readAnimations(const Value& root);
    bool readAnimation(const Value& map, const String& name);
    bool readSlotTimelines(const Value& map, Vector<Timeline*>& timelines, float& duration);
    bool readBoneTimelines(const Value& map, Vector<Timeline*>& timelines, float& duration);
    bool readConstraintTimelines(const Value& animation, Vector<Timeline*>& timelines, float& duration);
    bool readDeformTimelines(const Value& map, Vector<Timeline*>& timelines, float& duration);
    bool readDrawOrderTimeline(const Value& keys, Vector<Timeline*>& timelines, float& duration);
    bool readEventTimeline(const Value& keys, Vector<Timeline*>& timelines, float& duration);
    bool readCurve(const Value& key, CurveTimeline& timeline, size_t frame);
    // A key that gives no time is placed at time 0.
    bool keyTime(const Value& key, float& time) { return getFloat(key, "time", 0, time); }
    // Keys of one timeline; an empty list makes no timeline.
    bool keysOf(const Value& value, const char* what) {
        if (!value.IsArray()) return fail(std::string(what) + " keys are not an array");
        // Callers cast the key count to int for the timeline constructors, and this bound keeps
        // that cast exact. An empty array passes here; the callers skip it themselves.
        if (value.Size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("too many keys");
        return true;
    }
    // Last step for a timeline of any kind. Callers release their ownership in the call, so they
    // must not free or use the timeline afterwards. The entries argument is the class's ENTRIES
    // for timelines that keep values next to the times, and 1 for attachment, deform, draw order
    // and event timelines. The duration is the running value for the whole animation.
    bool finishTimeline(Timeline* timeline, const Vector<float>& frames, size_t entries, Vector<Timeline*>& timelines,
                        float& duration) {
        std::string message;
        return reader::addTimeline(timeline, frames, entries, timelines, duration, message) || fail(message);
    }

    bool boneIndexOf(const String& name, int& index, const char* what) {
        index = names->bones.find(name);
        if (index < 0) return fail(std::string(what) + " names a bone that does not exist: " + name.str());
        return true;
    }
    // Resolves names to bones in file order and appends them. At least one name is needed; the
    // upper limit is 2 for IK constraints and the general item limit for the other kinds. The
    // pointers stay owned by the skeleton data.
    bool boneList(const Value& map, Vector<BoneData*>& bones, size_t most) {
        const Value* list = getArray(map, "bones");
        // A list of the wrong type has already recorded its message in getArray, so "missing" is
        // reported just for an absent one.
        if (list == nullptr) return failure.empty() ? fail("\"bones\" is missing") : false;
        if (list->Empty() || list->Size() > most) return fail("wrong number of bones");
        for (const Value& name : list->GetArray()) {
            if (!name.IsString()) return fail("a bone name is not a string");
            int index;
            if (!boneIndexOf(String(name.GetString(), name.GetStringLength()), index, "\"bones\"")) return false;
            bones.push_back(data->getBones()[static_cast<size_t>(index)]);
        }
        return true;
    }
    bool readConstraintCommon(const Value& map, ConstraintData& constraint) {
        int order;
        bool skinRequired;
        if (!getInt(map, "order", 0, order) || !getBool(map, "skin", false, skinRequired)) return false;
        // The sign has to be checked before the cast below, since -1 would turn into a huge size_t
        // and put the constraint far behind the others.
        if (order < 0) return fail("\"order\" is negative");
        constraint.setOrder(static_cast<size_t>(order));
        constraint.setSkinRequired(skinRequired);
        return true;
    }
    // An absent section succeeds with a null array. Callers stop on false or on null and return
    // failure.empty(), which is true for the absent section and false for the broken one.
    bool section(const Value& root, const char* key, const Value*& array) {
        array = getArray(root, key);
        if (array == nullptr) return failure.empty();
        if (array->Size() > reader::maxItems) return fail(std::string("too many entries in \"") + key + "\"");
        return true;
    }

    AttachmentLoader& loader;
    float scale;
    // One allowance for the whole file, drawn on by deform and draw order keys. A few bytes of
    // text can stand for a full array of vertex offsets or slots there, so the size of the file
    // does not bound the memory they need.
    reader::Budget budget;
    // Not owned: read keeps the object in a unique_ptr until the last section has passed.
    SkeletonData* data = nullptr;
    // The file names bones, slots, constraints, skins and events; these find them.
    struct Names {
        // Built while the lists are still empty, and used while they grow. A lookup therefore has
        // to see items added after construction: readBones finds a parent among the bones it has
        // just pushed.
        explicit Names(SkeletonData& data)
            : bones(data.getBones()), slots(data.getSlots()), ik(data.getIkConstraints()),
              transform(data.getTransformConstraints()), path(data.getPathConstraints()), skins(data.getSkins()),
              events(data.getEvents()) {}
        reader::NameIndex<BoneData> bones;
        reader::NameIndex<SlotData> slots;
        reader::NameIndex<IkConstraintData> ik;
        reader::NameIndex<TransformConstraintData> transform;
        reader::NameIndex<PathConstraintData> path;
        reader::NameIndex<Skin> skins;
        reader::NameIndex<EventData> events;
    };
    std::unique_ptr<Names> names;
    // The entries point at meshes by plain pointer, so such a mesh must stay alive until
    // resolveLinkedMeshes has run at the end of readSkins.
    Vector<reader::LinkedMesh> linkedMeshes;
    // Says where reading stands, such as "skins[1] slot arm attachment hand". Nothing restores it
    // automatically, so nested readers save the part they started with and rebuild the text from
    // it for the next item.
    std::string context;
    // Empty as long as nothing has failed; several readers return failure.empty() as their own
    // result.
    std::string failure;
};

// The caller owns the returned data. On failure the result is null and error holds the reason; on
// success error is left untouched.
SkeletonData* JsonReader::read(const char* json, size_t length, std::string& error) {
    rapidjson::Document document;
    // Iterative parsing: deep nesting cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json, length);
    // No section has started yet, so the position in the text takes the place of the context.
    if (document.HasParseError()) {
        error = std::string("JSON error at byte ") + std::to_string(document.GetErrorOffset()) + ": " +
                rapidjson::GetParseError_En(document.GetParseError());
        return nullptr;
    }
    if (!document.IsObject()) {
        error = "the skeleton JSON is not an object";
        return nullptr;
    }
    // The unique_ptr frees everything read so far when a section fails, which is why the readers
    // push new objects into the data's lists before they fill them in.
    std::unique_ptr<SkeletonData> owned(new SkeletonData());
    data = owned.get();
    names.reset(new Names(*data));
    // The chain stops at the first failure, and its order matters. Bones come before the slots and
    // constraints that name them, and slots before the path constraints that target them. Skins
    // list bones and constraints and store attachments by slot. Animations come last, as they name
    // things from the other sections, including attachments in skins and events. A reader moved
    // too far forward would report valid names as not found.
    const bool ok = readSkeleton(document) && readBones(document) && readSlots(document) && readIk(document) &&
                    readTransform(document) && readPath(document) && readSkins(document) && readEvents(document) &&
                    readAnimations(document);
    if (!ok) {
        error = failure.empty() ? "the skeleton data is not valid" : failure;
        return nullptr;
    }
    // Waits until no skin or attachment will be added any more, so that those stored in the skins
    // get their origin in a single pass.
    owned->claimContents();
    return owned.release();
}

bool JsonReader::readSkeleton(const Value& root) {
    context = "skeleton";
    const Value* skeleton = getObject(root, "skeleton");
    // The section is optional; without it the data keeps its own defaults, such as 30 frames per
    // second.
    if (skeleton == nullptr) return failure.empty();
    String hash, version, images, audio;
    float x, y, width, height, fps;
    if (!getString(*skeleton, "hash", hash) || !getString(*skeleton, "spine", version) ||
        !getString(*skeleton, "images", images) || !getString(*skeleton, "audio", audio) ||
        !getFloat(*skeleton, "x", 0, x) || !getFloat(*skeleton, "y", 0, y) || !getFloat(*skeleton, "width", 0, width) ||
        !getFloat(*skeleton, "height", 0, height) || !getFloat(*skeleton, "fps", 30, fps))
        return false;
    data->setHash(hash);
    data->setVersion(version);
    data->setImagesPath(images);
    data->setAudioPath(audio);
    data->setX(x);
    data->setY(y);
    data->setWidth(width);
    data->setHeight(height);
    data->setFps(fps);
    return true;
}

// A bone's index is its place in the file. Vertex weights and bone timelines refer to bones by
// this number, so the list must not be reordered or thinned out while reading.
bool JsonReader::readBones(const Value& root) {
    const Value* bones;
    if (!section(root, "bones", bones) || bones == nullptr) return failure.empty();
    for (const Value& map : bones->GetArray()) {
        // The bone is not in the list yet, so the list's size is its index: the first one reads as
        // "bones[0]". The name is added as soon as it is known.
        context = "bones[" + std::to_string(data->getBones().size()) + "]";
        String name, parentName, transform;
        if (!requireString(map, "name", name) || !getString(map, "parent", parentName) ||
            !getString(map, "transform", transform))
            return false;
        context += " " + name.str();
        BoneData* parent = nullptr;
        if (!parentName.isNull()) {
            // Only bones already in the list can be found. A parent therefore has a lower index
            // than its children, and no bone can be its own ancestor.
            parent = names->bones.item(parentName);
            if (parent == nullptr) return fail("parent bone not found (parents come first): " + parentName.str());
        }
        auto* bone = new BoneData(static_cast<int>(data->getBones().size()), name, parent);
        // From here the data owns the bone, so the early returns below need no cleanup. Slots,
        // constraints, skins and events are pushed early for the same reason.
        data->getBones().push_back(bone);
        float length, x, y, rotation, scaleX, scaleY, shearX, shearY;
        bool skin;
        if (!getFloat(map, "length", 0, length) || !getFloat(map, "x", 0, x) || !getFloat(map, "y", 0, y) ||
            !getFloat(map, "rotation", 0, rotation) || !getFloat(map, "scaleX", 1, scaleX) ||
            !getFloat(map, "scaleY", 1, scaleY) || !getFloat(map, "shearX", 0, shearX) ||
            !getFloat(map, "shearY", 0, shearY) || !getBool(map, "skin", false, skin) ||
            !getColor(map, "color", bone->getColor()))
            return false;
        // Length and position are distances and take the scale; angles, shear and scale factors
        // have no unit of length and stay as they are. With a scale of 0.5 a length of 80 becomes
        // 40, while a rotation of 90 stays 90.
        bone->setLength(length * scale);
        bone->setX(x * scale);
        bone->setY(y * scale);
        bone->setRotation(rotation);
        bone->setScaleX(scaleX);
        bone->setScaleY(scaleY);
        bone->setShearX(shearX);
        bone->setShearY(shearY);
        bone->setSkinRequired(skin);
        // An absent or unknown text leaves the normal mode in place and is not an error. Blend
        // modes and the modes of path constraints are handled the same way.
        TransformMode mode = TransformMode_Normal;
        if (transform == "onlyTranslation") mode = TransformMode_OnlyTranslation;
        else if (transform == "noRotationOrReflection") mode = TransformMode_NoRotationOrReflection;
        else if (transform == "noScale") mode = TransformMode_NoScale;
        else if (transform == "noScaleOrReflection") mode = TransformMode_NoScaleOrReflection;
        bone->setTransformMode(mode);
    }
    return true;
}

bool JsonReader::readSlots(const Value& root) {
    const Value* slots;
    if (!section(root, "slots", slots) || slots == nullptr) return failure.empty();
    for (const Value& map : slots->GetArray()) {
        context = "slots[" + std::to_string(data->getSlots().size()) + "]";
        String name, boneName, attachment, blend, dark;
        if (!requireString(map, "name", name) || !requireString(map, "bone", boneName) ||
            !getString(map, "attachment", attachment) || !getString(map, "blend", blend) || !getString(map, "dark", dark))
            return false;
        context += " " + name.str();
        BoneData* bone = names->bones.item(boneName);
        if (bone == nullptr) return fail("bone not found: " + boneName.str());
        // The index is the slot's place in the file. Skins, slot timelines and draw order keys
        // address the slot by it.
        auto* slot = new SlotData(static_cast<int>(data->getSlots().size()), name, *bone);
        data->getSlots().push_back(slot);
        if (!getColor(map, "color", slot->getColor())) return false;
        // The mere presence of the member switches the dark colour on, so "000000" is not the same
        // as leaving it out.
        if (!dark.isNull()) {
            slot->getDarkColor().set(0, 0, 0, 1);
            if (!parseColor(dark.str(), "dark", slot->getDarkColor())) return false;
            // Six digits would keep the alpha of 1 set above, but eight digits bring their own, so
            // it is put back to 1.
            slot->getDarkColor().a = 1;
            slot->setHasDarkColor(true);
        }
        // Stored as a name and not looked up, because the skins that hold the attachments are read
        // later.
        slot->setAttachmentName(attachment);
        BlendMode mode = BlendMode_Normal;
        if (blend == "additive") mode = BlendMode_Additive;
        else if (blend == "multiply") mode = BlendMode_Multiply;
        else if (blend == "screen") mode = BlendMode_Screen;
        slot->setBlendMode(mode);
    }
    return true;
}

bool JsonReader::readIk(const Value& root) {
    const Value* list;
    if (!section(root, "ik", list) || list == nullptr) return failure.empty();
    for (const Value& map : list->GetArray()) {
        context = "ik[" + std::to_string(data->getIkConstraints().size()) + "]";
        String name, targetName;
        if (!requireString(map, "name", name) || !requireString(map, "target", targetName)) return false;
        context += " " + name.str();
        auto* constraint = new IkConstraintData(name);
        data->getIkConstraints().push_back(constraint);
        if (!readConstraintCommon(map, *constraint) || !boneList(map, constraint->getBones(), 2)) return false;
        Vector<BoneData*>& bones = constraint->getBones();
        // Two bones must be parent and direct child, in that order. If the shin's parent is the
        // thigh, "thigh, shin" passes and "shin, thigh" fails, as does a pair with another bone in
        // between.
        if (bones.size() == 2 && bones[1]->getParent() != bones[0])
            return fail("the second bone is not a child of the first");
        constraint->setTarget(names->bones.item(targetName));
        // The lookup result is stored first and checked afterwards. A null target cannot reach the
        // caller, since the failure discards the whole data.
        if (constraint->getTarget() == nullptr) return fail("target bone not found: " + targetName.str());
        float mix, softness;
        bool bendPositive, compress, stretch, uniform;
        if (!getFloat(map, "mix", 1, mix) || !getFloat(map, "softness", 0, softness) ||
            !getBool(map, "bendPositive", true, bendPositive) || !getBool(map, "compress", false, compress) ||
            !getBool(map, "stretch", false, stretch) || !getBool(map, "uniform", false, uniform))
            return false;
        constraint->setMix(mix);
        // Softness is a distance and is scaled, unlike mix, which is a proportion. The bend
        // direction becomes a sign, 1 or -1, here as in the IK timeline keys.
        constraint->setSoftness(softness * scale);
        constraint->setBendDirection(bendPositive ? 1 : -1);
        constraint->setCompress(compress);
        constraint->setStretch(stretch);
        constraint->setUniform(uniform);
    }
    return true;
}

bool JsonReader::readTransform(const Value& root) {
    const Value* list;
    if (!section(root, "transform", list) || list == nullptr) return failure.empty();
    for (const Value& map : list->GetArray()) {
        context = "transform[" + std::to_string(data->getTransformConstraints().size()) + "]";
        String name, targetName;
        if (!requireString(map, "name", name) || !requireString(map, "target", targetName)) return false;
        context += " " + name.str();
        auto* constraint = new TransformConstraintData(name);
        data->getTransformConstraints().push_back(constraint);
        if (!readConstraintCommon(map, *constraint) || !boneList(map, constraint->getBones(), reader::maxItems))
            return false;
        constraint->setTarget(names->bones.item(targetName));
        if (constraint->getTarget() == nullptr) return fail("target bone not found: " + targetName.str());
        // Slots 0 to 5 take the offsets rotation, x, y, scaleX, scaleY and shearY, and 6 to 9 the
        // mixes for rotation, translation, scale and shear. setTransformValues gets the bare
        // array, so this order must match the one it reads. Scale defaults to 0 and not 1 because
        // it is an offset here, while the mixes default to 1.
        float values[10];
        bool local, relative;
        if (!getFloat(map, "rotation", 0, values[0]) || !getFloat(map, "x", 0, values[1]) ||
            !getFloat(map, "y", 0, values[2]) || !getFloat(map, "scaleX", 0, values[3]) ||
            !getFloat(map, "scaleY", 0, values[4]) || !getFloat(map, "shearY", 0, values[5]) ||
            !getFloat(map, "rotateMix", 1, values[6]) || !getFloat(map, "translateMix", 1, values[7]) ||
            !getFloat(map, "scaleMix", 1, values[8]) || !getFloat(map, "shearMix", 1, values[9]) ||
            !getBool(map, "local", false, local) || !getBool(map, "relative", false, relative))
            return false;
        reader::setTransformValues(*constraint, values, scale);
        constraint->setLocal(local);
        constraint->setRelative(relative);
    }
    return true;
}

bool JsonReader::readPath(const Value& root) {
    const Value* list;
    if (!section(root, "path", list) || list == nullptr) return failure.empty();
    for (const Value& map : list->GetArray()) {
        context = "path[" + std::to_string(data->getPathConstraints().size()) + "]";
        String name, targetName, positionMode, spacingMode, rotateMode;
        if (!requireString(map, "name", name) || !requireString(map, "target", targetName) ||
            !getString(map, "positionMode", positionMode) || !getString(map, "spacingMode", spacingMode) ||
            !getString(map, "rotateMode", rotateMode))
            return false;
        context += " " + name.str();
        auto* constraint = new PathConstraintData(name);
        data->getPathConstraints().push_back(constraint);
        if (!readConstraintCommon(map, *constraint) || !boneList(map, constraint->getBones(), reader::maxItems))
            return false;
        // The target is a slot, where the other two kinds of constraint name a bone, so the lookup
        // goes to another index.
        constraint->setTarget(names->slots.item(targetName));
        if (constraint->getTarget() == nullptr) return fail("target slot not found: " + targetName.str());
        constraint->setPositionMode(positionMode == "fixed" ? PositionMode_Fixed : PositionMode_Percent);
        constraint->setSpacingMode(spacingMode == "fixed"     ? SpacingMode_Fixed
                                   : spacingMode == "percent" ? SpacingMode_Percent
                                                              : SpacingMode_Length);
        constraint->setRotateMode(rotateMode == "chain"        ? RotateMode_Chain
                                  : rotateMode == "chainScale" ? RotateMode_ChainScale
                                                               : RotateMode_Tangent);
        float rotation, position, spacing, rotateMix, translateMix;
        if (!getFloat(map, "rotation", 0, rotation) || !getFloat(map, "position", 0, position) ||
            !getFloat(map, "spacing", 0, spacing) || !getFloat(map, "rotateMix", 1, rotateMix) ||
            !getFloat(map, "translateMix", 1, translateMix))
            return false;
        constraint->setOffsetRotation(rotation);
        // Position is a distance only in fixed mode, and spacing is one in every mode but percent.
        // With a scale of 0.5 a fixed position of 100 becomes 50, while a percent position of 0.5
        // stays 0.5. The modes must be set before these two lines, and the path timelines repeat
        // the same test.
        constraint->setPosition(constraint->getPositionMode() == PositionMode_Fixed ? position * scale : position);
        constraint->setSpacing(constraint->getSpacingMode() != SpacingMode_Percent ? spacing * scale : spacing);
        constraint->setRotateMix(rotateMix);
        constraint->setTranslateMix(translateMix);
    }
    return true;
}

bool JsonReader::readSkins(const Value& root) {
    // Uses member and not getArray, because two shapes are accepted: a list of skins that carry a
    // name, and an object whose keys are the names. A file without the member gives data without
    // skins.
    const Value* skins = member(root, "skins");
    if (skins != nullptr && skins->IsArray()) {
        if (skins->Size() > reader::maxItems) return fail("too many skins");
        for (const Value& map : skins->GetArray()) {
            context = "skins[" + std::to_string(data->getSkins().size()) + "]";
            String name;
            if (!requireString(map, "name", name)) return false;
            if (!readSkin(map, name)) return false;
        }
    } else if (skins != nullptr && skins->IsObject()) {
        // The 3.7 shape: skin name -> slots.
        for (const auto& entry : skins->GetObject()) {
            const String name(entry.name.GetString(), entry.name.GetStringLength());
            context = "skins " + name.str();
            if (!entry.value.IsObject()) return fail("a skin is not an object");
            if (!readSkin(entry.value, name)) return false;
        }
    } else if (skins != nullptr) {
        return fail("\"skins\" is not an array");
    }
    context = "linked meshes";
    std::string message;
    // A linked mesh may name a parent in a skin that comes later in the file, so this has to wait
    // for the last skin. It must also come before animations, whose deform keys ask the
    // attachments for their length.
    if (!reader::resolveLinkedMeshes(*data, linkedMeshes, loader, message)) return fail(message);
    return true;
}

// Resolves the names of the four lists a skin may carry. Kind 0 goes to the skin's bones; kinds 1
// to 3 share one constraint list, so it holds the IK constraints first, then transform, then path.
// An absent list is skipped, an unknown name is an error.
bool JsonReader::readSkinList(const Value& map, Skin& skin) {
    static const char* const kinds[] = {"bones", "ik", "transform", "path"};
    for (int kind = 0; kind < 4; ++kind) {
        const Value* list = getArray(map, kinds[kind]);
        if (list == nullptr) {
            if (!failure.empty()) return false;
            continue;
        }
        for (const Value& value : list->GetArray()) {
            if (!value.IsString()) return fail(std::string("\"") + kinds[kind] + "\" holds a name that is not a string");
            const String name(value.GetString(), value.GetStringLength());
            if (kind == 0) {
                BoneData* bone = names->bones.item(name);
                if (bone == nullptr) return fail("skin bone not found: " + name.str());
                skin.getBones().push_back(bone);
                continue;
            }
            ConstraintData* constraint = nullptr;
            if (kind == 1) constraint = names->ik.item(name);
            else if (kind == 2) constraint = names->transform.item(name);
            else constraint = names->path.item(name);
            if (constraint == nullptr) return fail("skin constraint not found: " + name.str());
            skin.getConstraints().push_back(constraint);
        }
    }
    return true;
}

bool JsonReader::readSkin(const Value& map, const String& name) {
    auto* skin = new Skin(name);
    data->getSkins().push_back(skin);
    // The skin gets this data's origin later, in claimContents, so setDefaultSkin sees it without
    // that origin here.
    if (name == "default") data->setDefaultSkin(skin);
    // 3.8 skins carry lists and "attachments"; 3.7 skins are the attachments.
    const bool listed = map.HasMember("attachments") || map.HasMember("bones") || map.HasMember("ik") ||
                        map.HasMember("transform") || map.HasMember("path") || map.HasMember("name");
    if (listed && !readSkinList(map, *skin)) return false;
    // In the listed form the slots sit under "attachments". That member may be absent, so a skin
    // made of bones or constraints alone is valid and ends at the next line. In the other form the
    // map itself is the table of slots.
    const Value* slots = listed ? getObject(map, "attachments") : &map;
    if (slots == nullptr) return failure.empty();
    // Each slot and attachment below rebuilds the context from this copy. Appending to the current
    // text would pile up the names of earlier slots.
    const std::string skinContext = context;
    for (const auto& slotEntry : slots->GetObject()) {
        const String slotName(slotEntry.name.GetString(), slotEntry.name.GetStringLength());
        context = skinContext + " slot " + slotName.str();
        const int slotIndex = names->slots.find(slotName);
        if (slotIndex < 0) return fail("slot not found");
        if (!slotEntry.value.IsObject()) return fail("the slot's attachments are not an object");
        for (const auto& attachmentEntry : slotEntry.value.GetObject()) {
            const String placeholder(attachmentEntry.name.GetString(), attachmentEntry.name.GetStringLength());
            context = skinContext + " slot " + slotName.str() + " attachment " + placeholder.str();
            if (!attachmentEntry.value.IsObject()) return fail("the attachment is not an object");
            // A second entry of the name would free the first, which linked meshes may still name.
            if (skin->getAttachment(static_cast<size_t>(slotIndex), placeholder) != nullptr)
                return fail("the slot holds an attachment of this name twice");
            Attachment* attachment = nullptr;
            if (!readAttachment(attachmentEntry.value, *skin, static_cast<size_t>(slotIndex), placeholder, attachment))
                return false;
            // readAttachment has given up its ownership by now, and the skin takes the attachment
            // over under its placeholder, which may differ from the attachment's own name.
            skin->setAttachment(static_cast<size_t>(slotIndex), placeholder, attachment);
        }
    }
    return true;
}

// Reads one of two layouts, told apart by length alone. verticesLength counts floats, two per
// vertex; an array of exactly that length holds plain x, y pairs, and any other length is read as
// weighted. Weighted input fills two arrays: bones gets a count followed by bone indices per
// vertex, vertices gets x, y and weight per influence.
bool JsonReader::readVertices(const Value& map, VertexAttachment& attachment, size_t verticesLength) {
    const Value* values = getArray(map, "vertices");
    if (values == nullptr) return failure.empty() ? fail("\"vertices\" is missing") : false;
    attachment.setWorldVerticesLength(verticesLength);
    // For 4 vertices verticesLength is 8, so 8 numbers are plain positions. Weighted with one bone
    // each, the same vertices take 4 * (1 + 4) = 20 numbers. The plain case adds nothing to the
    // bones array.
    if (values->Size() == verticesLength) {
        return floatArray(*values, attachment.getVertices(), scale, "vertices");
    }
    // Weighted: per vertex a bone count, then bone index, x, y, weight per bone.
    Vector<int>& bones = attachment.getBones();
    Vector<float>& vertices = attachment.getVertices();
    const size_t boneCount = data->getBones().size();
    size_t i = 0;
    const size_t size = values->Size();
    const auto& array = values->GetArray();
    // Worked through for one vertex at scale 1: the values 2, 0, 10, 20, 0.75, 1, 5, 6, 0.25 put
    // 2, 0, 1 into bones and 10, 20, 0.75, 5, 6, 0.25 into vertices, and i ends at 9.
    for (size_t vertex = 0; vertex < verticesLength / 2; ++vertex) {
        if (i >= size) return fail("\"vertices\" ends early");
        int influences;
        if (!toInt(array[static_cast<rapidjson::SizeType>(i++)], "vertices", influences)) return false;
        // Dividing what is left avoids a multiplication that a huge count could overflow. With 9
        // values left at most 2 influences fit, since each takes 4. Once this has passed, the loop
        // can read i to i + 3 without another bounds check.
        if (influences < 0 || static_cast<size_t>(influences) > (size - i) / 4) return fail("\"vertices\" ends early");
        bones.push_back(influences);
        for (int b = 0; b < influences; ++b, i += 4) {
            int bone;
            if (!toInt(array[static_cast<rapidjson::SizeType>(i)], "vertices", bone)) return false;
            if (bone < 0 || static_cast<size_t>(bone) >= boneCount) return fail("a vertex names a bone that does not exist");
            bones.push_back(bone);
            for (size_t k = 1; k <= 3; ++k)
                if (!array[static_cast<rapidjson::SizeType>(i + k)].IsNumber()) return fail("\"vertices\" holds a value that is not a number");
            vertices.push_back(static_cast<float>(array[static_cast<rapidjson::SizeType>(i + 1)].GetDouble()) * scale);
            vertices.push_back(static_cast<float>(array[static_cast<rapidjson::SizeType>(i + 2)].GetDouble()) * scale);
            // The third value is the weight, a proportion, so it is stored without the scale that
            // x and y get.
            vertices.push_back(static_cast<float>(array[static_cast<rapidjson::SizeType>(i + 3)].GetDouble()));
        }
    }
    // Values left over mean that the counts in the array do not fit the number of vertices.
    // Without this test a wrong vertex count could pass unnoticed.
    if (i != size) return fail("\"vertices\" has values left over");
    return true;
}

// Makes one attachment through the loader and hands it to the caller in out, which is written only
// on success. Until then an Owned holds it, so each early return frees it. A missing type means a
// region.
bool JsonReader::readAttachment(const Value& map, Skin& skin, size_t slotIndex, const String& placeholder,
                                Attachment*& out) {
    String name, type, path;
    if (!getString(map, "name", name) || !getString(map, "type", type) || !getString(map, "path", path)) return false;
    if (name.isNull()) name = placeholder;
    // Has to follow the line above, because the name may itself have come from the placeholder: an
    // entry "hand" with neither member uses "hand" for both, and one with the name "fist" and no
    // path looks for "fist".
    if (path.isNull()) path = name;
    if (type.isNull()) type = "region";

    if (type == "region") {
        Owned<RegionAttachment> region(loader.newRegionAttachment(skin, name, path));
        // The loader may return null. Its own error text is used when there is one, as it can say
        // more about the cause.
        if (!region) return fail(loader.getError().isEmpty() ? "the attachment loader made no region" : loader.getError().str());
        float x, y, scaleX, scaleY, rotation, width, height;
        if (!getFloat(map, "x", 0, x) || !getFloat(map, "y", 0, y) || !getFloat(map, "scaleX", 1, scaleX) ||
            !getFloat(map, "scaleY", 1, scaleY) || !getFloat(map, "rotation", 0, rotation) ||
            !getFloat(map, "width", NAN, width) || !getFloat(map, "height", NAN, height) ||
            !getColor(map, "color", region->getColor()))
            return false;
        // NAN was the fallback above, and the parser accepts no NaN in the text, so finding it
        // here means the member was absent. A width of 0 remains legal.
        if (std::isnan(width) || std::isnan(height)) return fail("\"width\" and \"height\" are required");
        region->setPath(path);
        region->setX(x * scale);
        region->setY(y * scale);
        region->setScaleX(scaleX);
        region->setScaleY(scaleY);
        region->setRotation(rotation);
        region->setWidth(width * scale);
        region->setHeight(height * scale);
        // Works from the size, position, rotation and scale set above, so it has to come after the
        // setters.
        region->updateOffset();
        loader.configureAttachment(region.get());
        out = region.release();
        return true;
    }
    if (type == "boundingbox" || type == "path" || type == "clipping") {
        int vertexCount;
        if (!getInt(map, "vertexCount", 0, vertexCount)) return false;
        // An absent count reads as 0 and is refused here as well. The lower bound is tested first,
        // so the cast sees a positive number.
        if (vertexCount <= 0 || static_cast<size_t>(vertexCount) > reader::maxVertices) return fail("bad \"vertexCount\"");
        // One owner of the base type serves all three kinds, while the typed pointers below set
        // what is particular to each. A null from the loader is reported once after the branches,
        // which is why each branch has to test its pointer before using it.
        Owned<VertexAttachment> attachment;
        if (type == "boundingbox") {
            BoundingBoxAttachment* box = loader.newBoundingBoxAttachment(skin, name);
            attachment.reset(box);
            if (box != nullptr && !getColor(map, "color", box->getColor())) return false;
        } else if (type == "path") {
            PathAttachment* pathAttachment = loader.newPathAttachment(skin, name);
            attachment.reset(pathAttachment);
            if (pathAttachment != nullptr) {
                bool closed, constantSpeed;
                if (!getBool(map, "closed", false, closed) || !getBool(map, "constantSpeed", true, constantSpeed) ||
                    !getColor(map, "color", pathAttachment->getColor()))
                    return false;
                pathAttachment->setClosed(closed);
                pathAttachment->setConstantSpeed(constantSpeed);
                const Value* lengths = getArray(map, "lengths");
                if (lengths == nullptr) return failure.empty() ? fail("\"lengths\" is missing") : false;
                // One length belongs to three vertices, so a path of 12 vertices needs exactly 4
                // lengths. They are distances and are scaled like the vertices.
                if (lengths->Size() != static_cast<size_t>(vertexCount) / 3) return fail("\"lengths\" does not match the vertex count");
                if (!floatArray(*lengths, pathAttachment->getLengths(), scale, "lengths")) return false;
            }
        } else {
            ClippingAttachment* clip = loader.newClippingAttachment(skin, name);
            attachment.reset(clip);
            if (clip != nullptr) {
                String end;
                if (!getString(map, "end", end) || !getColor(map, "color", clip->getColor())) return false;
                // The end slot is optional, but one that is named has to exist. Slots are complete
                // at this point, so a failed lookup means a wrong name and not one still to come.
                if (!end.isNull()) {
                    clip->setEndSlot(names->slots.item(end));
                    if (clip->getEndSlot() == nullptr) return fail("end slot not found: " + end.str());
                }
            }
        }
        if (!attachment) return fail(loader.getError().isEmpty() ? "the attachment loader made no attachment" : loader.getError().str());
        // The file counts points and readVertices counts floats, so 5 vertices become a length of
        // 10.
        if (!readVertices(map, *attachment, static_cast<size_t>(vertexCount) * 2)) return false;
        loader.configureAttachment(attachment.get());
        out = attachment.release();
        return true;
    }
    if (type == "point") {
        Owned<PointAttachment> point(loader.newPointAttachment(skin, name));
        if (!point) return fail(loader.getError().isEmpty() ? "the attachment loader made no point" : loader.getError().str());
        float x, y, rotation;
        if (!getFloat(map, "x", 0, x) || !getFloat(map, "y", 0, y) || !getFloat(map, "rotation", 0, rotation) ||
            !getColor(map, "color", point->getColor()))
            return false;
        point->setX(x * scale);
        point->setY(y * scale);
        point->setRotation(rotation);
        loader.configureAttachment(point.get());
        out = point.release();
        return true;
    }
    if (type == "mesh" || type == "linkedmesh") {
        Owned<MeshAttachment> mesh(loader.newMeshAttachment(skin, name, path));
        if (!mesh) return fail(loader.getError().isEmpty() ? "the attachment loader made no mesh" : loader.getError().str());
        float width, height;
        if (!getColor(map, "color", mesh->getColor()) || !getFloat(map, "width", 0, width) ||
            !getFloat(map, "height", 0, height))
            return false;
        mesh->setPath(path);
        mesh->setWidth(width * scale);
        mesh->setHeight(height * scale);
        if (type == "linkedmesh") {
            String parent, parentSkin;
            bool inheritDeform;
            if (!requireString(map, "parent", parent) || !getString(map, "skin", parentSkin) ||
                !getBool(map, "deform", true, inheritDeform))
                return false;
            if (linkedMeshes.size() >= reader::maxItems * 4) return fail("too many linked meshes");
            // The mesh goes to the skin without vertices, triangles or texture coordinates, and
            // skips the updateUVs and configureAttachment calls below. It is recorded here with
            // its parent's name, its skin's name and its slot, for resolveLinkedMeshes to
            // complete. An absent "skin" is passed on as a null String.
            linkedMeshes.push_back({mesh.get(), parentSkin, slotIndex, parent, inheritDeform});
            out = mesh.release();
            return true;
        }
        const Value* uvs = getArray(map, "uvs");
        if (uvs == nullptr) return failure.empty() ? fail("\"uvs\" is missing") : false;
        // A mesh states no vertex count, so the count comes from here: 8 numbers are 4 vertices.
        // It then decides how "vertices" is read and which indices the triangles may use, so this
        // array has to be examined first.
        if (uvs->Size() % 2 != 0 || uvs->Size() / 2 > reader::maxVertices) return fail("bad \"uvs\"");
        const size_t vertexCount = uvs->Size() / 2;
        if (!readVertices(map, *mesh, vertexCount * 2) || !floatArray(*uvs, mesh->getRegionUVs(), 1, "uvs")) return false;
        const Value* triangles = getArray(map, "triangles");
        if (triangles == nullptr) return failure.empty() ? fail("\"triangles\" is missing") : false;
        if (triangles->Size() % 3 != 0) return fail("\"triangles\" is not a list of triangles");
        if (!shortArray(*triangles, mesh->getTriangles(), vertexCount, "triangles")) return false;
        int hull;
        if (!getInt(map, "hull", 0, hull)) return false;
        mesh->setHullLength(hull);
        if (const Value* edges = getArray(map, "edges")) {
            // Edge values may go up to twice the vertex count, triangle indices only up to the
            // count itself: with 4 vertices edges may hold 0 to 7 and triangles 0 to 3.
            if (!shortArray(*edges, mesh->getEdges(), vertexCount * 2, "edges")) return false;
        } else if (!failure.empty()) {
            return false;
        }
        // Needs the region's texture coordinates read above, so it has to stay after them and
        // before the loader sees the mesh.
        mesh->updateUVs();
        loader.configureAttachment(mesh.get());
        out = mesh.release();
        return true;
    }
    return fail("unknown attachment type: " + type.str());
}

bool JsonReader::readEvents(const Value& root) {
    context = "events";
    const Value* events = getObject(root, "events");
    if (events == nullptr) return failure.empty();
    if (events->MemberCount() > reader::maxItems) return fail("too many events");
    for (const auto& entry : events->GetObject()) {
        const String name(entry.name.GetString(), entry.name.GetStringLength());
        context = "events " + name.str();
        if (!entry.value.IsObject()) return fail("the event is not an object");
        // The values read here become the defaults for this event's keys: a key in
        // readEventTimeline that leaves out a number takes it from this object.
        auto* event = new EventData(name);
        data->getEvents().push_back(event);
        int intValue;
        float floatValue, volume, balance;
        String stringValue, audio;
        if (!getInt(entry.value, "int", 0, intValue) || !getFloat(entry.value, "float", 0, floatValue) ||
            !getString(entry.value, "string", stringValue) || !getString(entry.value, "audio", audio) ||
            !getFloat(entry.value, "volume", 1, volume) || !getFloat(entry.value, "balance", 0, balance))
            return false;
        event->setIntValue(intValue);
        event->setFloatValue(floatValue);
        event->setStringValue(stringValue);
        event->setAudioPath(audio);
        event->setVolume(volume);
        event->setBalance(balance);
    }
    return true;
}

bool JsonReader::readAnimations(const Value& root) {
    context = "animations";
    const Value* animations = getObject(root, "animations");
    if (animations == nullptr) return failure.empty();
    if (animations->MemberCount() > reader::maxItems) return fail("too many animations");
    for (const auto& entry : animations->GetObject()) {
        const String name(entry.name.GetString(), entry.name.GetStringLength());
        context = "animation " + name.str();
        if (!entry.value.IsObject()) return fail("the animation is not an object");
        if (!readAnimation(entry.value, name)) return false;
    }
    return true;
}

// Sets how the key at frame runs into the next one. Without a curve the timeline keeps the setting
// it was made with. A number is the first of four control values, with the others beside it in the
// key as c2, c3 and c4: "curve" 0.25 and "c3" 0.75 give 0.25, 0, 0.75, 1. An array has to hold all
// four.
bool JsonReader::readCurve(const Value& key, CurveTimeline& timeline, size_t frame) {
    const Value* curve = member(key, "curve");
    if (curve == nullptr) return true;
    if (curve->IsString()) {
        timeline.setStepped(frame);  // "stepped"; any other text steps too
        return true;
    }
    float values[4];
    if (curve->IsNumber()) {
        values[0] = static_cast<float>(curve->GetDouble());
        if (!getFloat(key, "c2", 0, values[1]) || !getFloat(key, "c3", 1, values[2]) || !getFloat(key, "c4", 1, values[3]))
            return false;
    } else if (curve->IsArray() && curve->Size() == 4) {
        for (rapidjson::SizeType i = 0; i < 4; ++i) {
            if (!(*curve)[i].IsNumber()) return fail("\"curve\" holds a value that is not a number");
            values[i] = static_cast<float>((*curve)[i].GetDouble());
        }
    } else {
        return fail("bad \"curve\"");
    }
    timeline.setCurve(frame, values[0], values[1], values[2], values[3]);
    return true;
}

// Collects the timelines of all sections in one list, in the order slots, bones, constraints,
// deform, draw order, events. The duration goes through the readers by reference along with the
// list and becomes the animation's own at the end. The animation is made after the last section
// has passed, so a failure leaves none in the data.
bool JsonReader::readAnimation(const Value& map, const String& name) {
    Vector<Timeline*> timelines;
    float duration = 0;
    // Frees the timelines collected so far on every early return. Until the Animation is made
    // nothing else owns them.
    struct Cleanup {
        Vector<Timeline*>& timelines;
        ~Cleanup() {
            for (Timeline* timeline : timelines) delete timeline;
        }
    } cleanup{timelines};
    const std::string animationContext = context;
    if (const Value* slots = getObject(map, "slots")) {
        if (!readSlotTimelines(*slots, timelines, duration)) return false;
    } else if (!failure.empty()) {
        return false;
    }
    // The section readers leave their own text in the context, so it is put back before each
    // section; otherwise an error in a bone timeline would also name the last slot.
    context = animationContext;
    if (const Value* bones = getObject(map, "bones")) {
        if (!readBoneTimelines(*bones, timelines, duration)) return false;
    } else if (!failure.empty()) {
        return false;
    }
    context = animationContext;
    if (!readConstraintTimelines(map, timelines, duration)) return false;
    context = animationContext;
    if (const Value* deform = getObject(map, "deform")) {
        if (!readDeformTimelines(*deform, timelines, duration)) return false;
    } else if (!failure.empty()) {
        return false;
    }
    context = animationContext;
    // Uses member and not getArray, because the readers for draw order and events check the type
    // themselves through keysOf.
    const Value* drawOrder = member(map, "drawOrder");
    // Two spellings of the key are accepted; the second is tried only when the first is absent.
    if (drawOrder == nullptr) drawOrder = member(map, "draworder");
    if (drawOrder != nullptr && !readDrawOrderTimeline(*drawOrder, timelines, duration)) return false;
    context = animationContext;
    if (const Value* events = member(map, "events")) {
        if (!readEventTimeline(*events, timelines, duration)) return false;
    }
    data->getAnimations().push_back(new Animation(name, std::move(timelines), duration));
    // The animation owns the timelines now. Clearing the list leaves Cleanup nothing to delete,
    // whatever the move left in it; otherwise they could be freed twice.
    timelines.clear();
    return true;
}

bool JsonReader::readSlotTimelines(const Value& slots, Vector<Timeline*>& timelines, float& duration) {
    const std::string base = context;
    for (const auto& slotEntry : slots.GetObject()) {
        const String slotName(slotEntry.name.GetString(), slotEntry.name.GetStringLength());
        context = base + " slot " + slotName.str();
        const int slotIndex = names->slots.find(slotName);
        if (slotIndex < 0) return fail("slot not found");
        if (!slotEntry.value.IsObject()) return fail("the slot's timelines are not an object");
        for (const auto& timelineEntry : slotEntry.value.GetObject()) {
            const std::string type(timelineEntry.name.GetString(), timelineEntry.name.GetStringLength());
            const Value& keys = timelineEntry.value;
            if (!keysOf(keys, type.c_str())) return false;
            // Comes before the type is looked at, so an empty list is skipped even when its type
            // is unknown. Bone and path timelines do the same.
            if (keys.Empty()) continue;
            const int frameCount = static_cast<int>(keys.Size());
            if (type == "attachment") {
                auto* timeline = new AttachmentTimeline(frameCount);
                Owned<AttachmentTimeline> owned(timeline);
                timeline->setSlotIndex(static_cast<size_t>(slotIndex));
                int frame = 0;
                for (const Value& key : keys.GetArray()) {
                    float time;
                    String attachmentName;
                    if (!keyTime(key, time) || !getString(key, "name", attachmentName)) return false;
                    // A key without a name is not an error; it stores a null String.
                    timeline->setFrame(frame++, time, attachmentName);
                }
                // The plain pointer is needed because owned gives up its pointer in this very
                // call. The two arguments may be evaluated in either order, and both orders work,
                // as the timeline still exists until finishTimeline runs.
                if (!finishTimeline(owned.release(), timeline->getFrames(), 1, timelines, duration)) return false;
            } else if (type == "color" || type == "twoColor") {
                const bool two = type == "twoColor";
                // The two kinds share one loop. The base pointer frees the timeline and serves
                // readCurve, while exactly one of the typed pointers below is set, chosen by two;
                // each use of them has to make the same choice.
                Owned<CurveTimeline> owned;
                ColorTimeline* color = nullptr;
                TwoColorTimeline* twoColor = nullptr;
                if (two) owned.reset(twoColor = new TwoColorTimeline(frameCount));
                else owned.reset(color = new ColorTimeline(frameCount));
                if (two) twoColor->setSlotIndex(slotIndex);
                else color->setSlotIndex(slotIndex);
                int frame = 0;
                for (const Value& key : keys.GetArray()) {
                    float time;
                    // Made anew for each key, so a colour left out falls back on opaque white or
                    // black and not on the previous key. The dark colour's alpha may be given in
                    // the file but is not passed on.
                    Color light(1, 1, 1, 1), dark(0, 0, 0, 1);
                    if (!keyTime(key, time) || !getColor(key, two ? "light" : "color", light)) return false;
                    if (two && !getColor(key, "dark", dark)) return false;
                    if (two) twoColor->setFrame(frame, time, light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b);
                    else color->setFrame(frame, time, light.r, light.g, light.b, light.a);
                    if (!readCurve(key, *owned, static_cast<size_t>(frame))) return false;
                    ++frame;
                }
                // Bound before the release below, and refers to the array inside the timeline
                // itself.
                const Vector<float>& frames = two ? twoColor->getFrames() : color->getFrames();
                if (!finishTimeline(owned.release(), frames, two ? TwoColorTimeline::ENTRIES : ColorTimeline::ENTRIES,
                                    timelines, duration))
                    return false;
            } else {
                return fail("unknown slot timeline: " + type);
            }
        }
    }
    return true;
}

bool JsonReader::readBoneTimelines(const Value& bones, Vector<Timeline*>& timelines, float& duration) {
    const std::string base = context;
    for (const auto& boneEntry : bones.GetObject()) {
        const String boneName(boneEntry.name.GetString(), boneEntry.name.GetStringLength());
        context = base + " bone " + boneName.str();
        int boneIndex;
        if (!boneIndexOf(boneName, boneIndex, "a bone timeline")) return false;
        if (!boneEntry.value.IsObject()) return fail("the bone's timelines are not an object");
        for (const auto& timelineEntry : boneEntry.value.GetObject()) {
            const std::string type(timelineEntry.name.GetString(), timelineEntry.name.GetStringLength());
            const Value& keys = timelineEntry.value;
            if (!keysOf(keys, type.c_str())) return false;
            if (keys.Empty()) continue;
            const int frameCount = static_cast<int>(keys.Size());
            if (type == "rotate") {
                Owned<RotateTimeline> timeline(new RotateTimeline(frameCount));
                timeline->setBoneIndex(boneIndex);
                int frame = 0;
                for (const Value& key : keys.GetArray()) {
                    float time, angle;
                    if (!keyTime(key, time) || !getFloat(key, "angle", 0, angle)) return false;
                    timeline->setFrame(frame, time, angle);
                    if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
                }
                // Kept because the Owned pointer gives up the timeline in the next call, where its
                // frames are still needed. The timelines below that use raw do so for the same
                // reason.
                RotateTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), RotateTimeline::ENTRIES, timelines, duration))
                    return false;
            } else if (type == "translate" || type == "scale" || type == "shear") {
                Owned<TranslateTimeline> timeline;
                // Only translation is a distance and takes the skeleton's scale. Missing values
                // default to 0 for translation and shear and to 1 for scale, which leave the bone
                // as it is. At a scale of 0.5 a translate x of 30 becomes 15, while a scale x of 2
                // stays 2.
                float factor = 1, fallback = 0;
                if (type == "scale") {
                    timeline.reset(new ScaleTimeline(frameCount));
                    fallback = 1;
                } else if (type == "shear") {
                    timeline.reset(new ShearTimeline(frameCount));
                } else {
                    timeline.reset(new TranslateTimeline(frameCount));
                    factor = scale;
                }
                timeline->setBoneIndex(boneIndex);
                int frame = 0;
                for (const Value& key : keys.GetArray()) {
                    float time, x, y;
                    if (!keyTime(key, time) || !getFloat(key, "x", fallback, x) || !getFloat(key, "y", fallback, y))
                        return false;
                    timeline->setFrame(frame, time, x * factor, y * factor);
                    // The frame number moves on here, after both the values and the curve have
                    // been stored under it.
                    if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
                }
                TranslateTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), TranslateTimeline::ENTRIES, timelines, duration))
                    return false;
            } else {
                return fail("unknown bone timeline: " + type);
            }
        }
    }
    return true;
}

// Reads three optional tables keyed by constraint name. Entries under ik and transform are arrays
// of keys; an entry under path is an object that may hold position, spacing and mix timelines. The
// timelines store the constraint's index in the data's list, so those lists must be complete and
// keep their order.
bool JsonReader::readConstraintTimelines(const Value& animation, Vector<Timeline*>& timelines, float& duration) {
    const std::string base = context;
    if (const Value* ik = getObject(animation, "ik")) {
        for (const auto& entry : ik->GetObject()) {
            const String name(entry.name.GetString(), entry.name.GetStringLength());
            context = base + " ik " + name.str();
            const int index = names->ik.find(name);
            if (index < 0) return fail("IK constraint not found");
            if (!keysOf(entry.value, "ik")) return false;
            if (entry.value.Empty()) continue;
            Owned<IkConstraintTimeline> timeline(new IkConstraintTimeline(static_cast<int>(entry.value.Size())));
            timeline->setIkConstraintIndex(index);
            int frame = 0;
            for (const Value& key : entry.value.GetArray()) {
                float time, mix, softness;
                bool bendPositive, compress, stretch;
                if (!keyTime(key, time) || !getFloat(key, "mix", 1, mix) || !getFloat(key, "softness", 0, softness) ||
                    !getBool(key, "bendPositive", true, bendPositive) || !getBool(key, "compress", false, compress) ||
                    !getBool(key, "stretch", false, stretch))
                    return false;
                // Softness is scaled as in readIk, so animated and setup values share one unit.
                timeline->setFrame(frame, time, mix, softness * scale, bendPositive ? 1 : -1, compress, stretch);
                if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
            }
            IkConstraintTimeline* raw = timeline.get();
            if (!finishTimeline(timeline.release(), raw->getFrames(), IkConstraintTimeline::ENTRIES, timelines, duration))
                return false;
        }
    } else if (!failure.empty()) {
        return false;
    }
    if (const Value* transform = getObject(animation, "transform")) {
        for (const auto& entry : transform->GetObject()) {
            const String name(entry.name.GetString(), entry.name.GetStringLength());
            context = base + " transform " + name.str();
            const int index = names->transform.find(name);
            if (index < 0) return fail("transform constraint not found");
            if (!keysOf(entry.value, "transform")) return false;
            if (entry.value.Empty()) continue;
            Owned<TransformConstraintTimeline> timeline(new TransformConstraintTimeline(static_cast<int>(entry.value.Size())));
            timeline->setTransformConstraintIndex(index);
            size_t frame = 0;
            for (const Value& key : entry.value.GetArray()) {
                float time, rotate, translate, scaleMix, shear;
                if (!keyTime(key, time) || !getFloat(key, "rotateMix", 1, rotate) ||
                    !getFloat(key, "translateMix", 1, translate) || !getFloat(key, "scaleMix", 1, scaleMix) ||
                    !getFloat(key, "shearMix", 1, shear))
                    return false;
                timeline->setFrame(frame, time, rotate, translate, scaleMix, shear);
                if (!readCurve(key, *timeline, frame++)) return false;
            }
            TransformConstraintTimeline* raw = timeline.get();
            if (!finishTimeline(timeline.release(), raw->getFrames(), TransformConstraintTimeline::ENTRIES, timelines,
                                duration))
                return false;
        }
    } else if (!failure.empty()) {
        return false;
    }
    if (const Value* paths = getObject(animation, "path")) {
        for (const auto& entry : paths->GetObject()) {
            const String name(entry.name.GetString(), entry.name.GetStringLength());
            context = base + " path " + name.str();
            const int index = names->path.find(name);
            if (index < 0) return fail("path constraint not found");
            // The constraint's setup modes decide below whether the keys hold distances.
            PathConstraintData* constraint = data->getPathConstraints()[static_cast<size_t>(index)];
            if (!entry.value.IsObject()) return fail("the path's timelines are not an object");
            for (const auto& timelineEntry : entry.value.GetObject()) {
                const std::string type(timelineEntry.name.GetString(), timelineEntry.name.GetStringLength());
                const Value& keys = timelineEntry.value;
                if (!keysOf(keys, type.c_str())) return false;
                if (keys.Empty()) continue;
                const int frameCount = static_cast<int>(keys.Size());
                if (type == "position" || type == "spacing") {
                    const bool spacing = type == "spacing";
                    // The spacing timeline is handled through the position timeline's type, so one
                    // loop fills both.
                    Owned<PathConstraintPositionTimeline> timeline(
                        spacing ? new PathConstraintSpacingTimeline(frameCount) : new PathConstraintPositionTimeline(frameCount));
                    timeline->setPathConstraintIndex(index);
                    // The same rule as in readPath: a fixed position and a spacing that is not a
                    // percentage are distances. If the two places differed, an animation would
                    // move the constraint in another unit than its setup pose.
                    const bool scaled = spacing ? constraint->getSpacingMode() != SpacingMode_Percent
                                                : constraint->getPositionMode() == PositionMode_Fixed;
                    int frame = 0;
                    for (const Value& key : keys.GetArray()) {
                        float time, value;
                        // The member that holds the value has the same name as the timeline,
                        // "position" or "spacing", so the type doubles as the key.
                        if (!keyTime(key, time) || !getFloat(key, type.c_str(), 0, value)) return false;
                        timeline->setFrame(frame, time, scaled ? value * scale : value);
                        if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
                    }
                    PathConstraintPositionTimeline* raw = timeline.get();
                    if (!finishTimeline(timeline.release(), raw->getFrames(), PathConstraintPositionTimeline::ENTRIES,
                                        timelines, duration))
                        return false;
                } else if (type == "mix") {
                    Owned<PathConstraintMixTimeline> timeline(new PathConstraintMixTimeline(frameCount));
                    timeline->setPathConstraintIndex(index);
                    int frame = 0;
                    for (const Value& key : keys.GetArray()) {
                        float time, rotate, translate;
                        if (!keyTime(key, time) || !getFloat(key, "rotateMix", 1, rotate) ||
                            !getFloat(key, "translateMix", 1, translate))
                            return false;
                        timeline->setFrame(frame, time, rotate, translate);
                        if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
                    }
                    PathConstraintMixTimeline* raw = timeline.get();
                    if (!finishTimeline(timeline.release(), raw->getFrames(), PathConstraintMixTimeline::ENTRIES, timelines,
                                        duration))
                        return false;
                } else {
                    return fail("unknown path timeline: " + type);
                }
            }
        }
    } else if (!failure.empty()) {
        return false;
    }
    return true;
}

// Walks skin, slot and attachment by name down to the arrays of keys. The attachment is taken from
// the finished skins, after linked meshes have been resolved, and its deform length sets the size
// of each key.
bool JsonReader::readDeformTimelines(const Value& deform, Vector<Timeline*>& timelines, float& duration) {
    const std::string base = context;
    for (const auto& skinEntry : deform.GetObject()) {
        const String skinName(skinEntry.name.GetString(), skinEntry.name.GetStringLength());
        context = base + " deform skin " + skinName.str();
        Skin* skin = names->skins.item(skinName);
        if (skin == nullptr) return fail("skin not found");
        if (!skinEntry.value.IsObject()) return fail("the skin's deforms are not an object");
        for (const auto& slotEntry : skinEntry.value.GetObject()) {
            const String slotName(slotEntry.name.GetString(), slotEntry.name.GetStringLength());
            const int slotIndex = names->slots.find(slotName);
            context = base + " deform slot " + slotName.str();
            if (slotIndex < 0) return fail("slot not found");
            if (!slotEntry.value.IsObject()) return fail("the slot's deforms are not an object");
            for (const auto& timelineEntry : slotEntry.value.GetObject()) {
                const String attachmentName(timelineEntry.name.GetString(), timelineEntry.name.GetStringLength());
                context = base + " deform attachment " + attachmentName.str();
                // The cast gives null both for a name the skin does not hold and for an attachment
                // without vertices to deform, so one message covers the two cases.
                auto* attachment =
                    dynamic_cast<VertexAttachment*>(skin->getAttachment(static_cast<size_t>(slotIndex), attachmentName));
                if (attachment == nullptr) return fail("vertex attachment not found");
                const Value& keys = timelineEntry.value;
                if (!keysOf(keys, "deform")) return false;
                if (keys.Empty()) continue;
                const size_t deformLength = attachment->getDeformLength();
                // Each key is stored at full length however few values it lists, so the charge is
                // the deform length times the keys: 100 floats and 50 keys take 5000. It is made
                // before the timeline is allocated.
                if (!budget.take(deformLength * keys.Size())) return fail("deform keys hold too much data");
                Owned<DeformTimeline> timeline(new DeformTimeline(static_cast<int>(keys.Size())));
                timeline->setSlotIndex(slotIndex);
                timeline->setAttachment(attachment);
                int frame = 0;
                Vector<float> dense;
                for (const Value& key : keys.GetArray()) {
                    float time;
                    int offset;
                    if (!keyTime(key, time) || !getInt(key, "offset", 0, offset)) return false;
                    // Vertices a key does not list get an offset of 0. The array is reused from
                    // key to key, so this also wipes the values of the previous one; a key without
                    // "vertices" stays all zeros.
                    dense.assign(deformLength, 0.0f);
                    if (const Value* vertices = getArray(key, "vertices")) {
                        // The space left is found by subtraction, so no sum of offset and size can
                        // overflow, and the offset is tested first so that the subtraction cannot
                        // wrap. With a deform length of 8 and an offset of 6 at most 2 values fit.
                        if (offset < 0 || static_cast<size_t>(offset) > deformLength ||
                            vertices->Size() > deformLength - static_cast<size_t>(offset))
                            return fail("deform values outside the attachment's vertices");
                        // The offset counts floats and not vertices. On a deform length of 6 at
                        // scale 1, the offset 2 with the values 5, 7 gives 0, 0, 5, 7, 0, 0.
                        size_t i = static_cast<size_t>(offset);
                        for (const Value& value : vertices->GetArray()) {
                            if (!value.IsNumber()) return fail("a deform value is not a number");
                            dense[i++] = static_cast<float>(value.GetDouble()) * scale;
                        }
                    } else if (!failure.empty()) {
                        return false;
                    }
                    timeline->setFrame(frame, time, dense);
                    if (!readCurve(key, *timeline, static_cast<size_t>(frame++))) return false;
                }
                DeformTimeline* raw = timeline.get();
                if (!finishTimeline(timeline.release(), raw->getFrames(), 1, timelines, duration)) return false;
            }
        }
    }
    return true;
}

bool JsonReader::readDrawOrderTimeline(const Value& keys, Vector<Timeline*>& timelines, float& duration) {
    context += " draw order";
    if (!keysOf(keys, "draw order")) return false;
    if (keys.Empty()) return true;
    const size_t slotCount = data->getSlots().size();
    // A key may need an entry for every slot although it lists only the slots that move, so the
    // charge is slots times keys: 40 slots and 10 keys take 400.
    if (!budget.take(slotCount * keys.Size())) return fail("draw order keys hold too much data");
    Owned<DrawOrderTimeline> timeline(new DrawOrderTimeline(static_cast<int>(keys.Size())));
    size_t frame = 0;
    Vector<std::pair<int, int>> offsets;
    Vector<int> order;
    for (const Value& key : keys.GetArray()) {
        float time;
        if (!keyTime(key, time)) return false;
        // A key without "offsets" passes this empty order on to the timeline. A list that is
        // present, even an empty one, goes through drawOrderFromOffsets instead.
        order.clear();
        if (const Value* list = getArray(key, "offsets")) {
            offsets.clear();
            for (const Value& entry : list->GetArray()) {
                String slotName;
                int offset;
                if (!requireString(entry, "slot", slotName) || !getInt(entry, "offset", 0, offset)) return false;
                const int slotIndex = names->slots.find(slotName);
                if (slotIndex < 0) return fail("slot not found: " + slotName.str());
                // Pairs are collected in file order as slot index and offset, and the whole list
                // is turned into an order at once, since one slot's final place depends on the
                // others that move.
                offsets.push_back({slotIndex, offset});
            }
            std::string message;
            if (!reader::drawOrderFromOffsets(slotCount, offsets, order, message)) return fail(message);
        } else if (!failure.empty()) {
            return false;
        }
        timeline->setFrame(frame++, time, order);
    }
    DrawOrderTimeline* raw = timeline.get();
    return finishTimeline(timeline.release(), raw->getFrames(), 1, timelines, duration);
}

bool JsonReader::readEventTimeline(const Value& keys, Vector<Timeline*>& timelines, float& duration) {
    context += " events";
    if (!keysOf(keys, "event")) return false;
    if (keys.Empty()) return true;
    Owned<EventTimeline> timeline(new EventTimeline(static_cast<int>(keys.Size())));
    size_t frame = 0;
    for (const Value& key : keys.GetArray()) {
        float time;
        String name;
        if (!keyTime(key, time) || !requireString(key, "name", name)) return false;
        EventData* eventData = names->events.item(name);
        if (eventData == nullptr) return fail("event not found: " + name.str());
        auto* event = new Event(time, *eventData);
        // Frees the event when one of the values below is bad; the timeline takes it over in
        // setFrame.
        Owned<Event> owned(event);
        int intValue;
        float floatValue, volume, balance;
        String stringValue;
        // The fallbacks come from the event's definition, so a key lists only what differs: with
        // "int" 3 in the definition and none in the key, the event gets 3.
        if (!getInt(key, "int", eventData->getIntValue(), intValue) ||
            !getFloat(key, "float", eventData->getFloatValue(), floatValue) || !getString(key, "string", stringValue) ||
            !getFloat(key, "volume", eventData->getVolume(), volume) ||
            !getFloat(key, "balance", eventData->getBalance(), balance))
            return false;
        event->setIntValue(intValue);
        event->setFloatValue(floatValue);
        // getString takes no fallback, so an absent string is left alone and the event keeps the
        // one it was made with.
        if (!stringValue.isNull()) event->setStringValue(stringValue);
        // Volume and balance are set only when the event's definition names an audio file. They
        // are read before this test, so a value of the wrong type fails even for an event without
        // sound.
        if (!eventData->getAudioPath().isNull()) {
            event->setVolume(volume);
            event->setBalance(balance);
        }
        timeline->setFrame(frame++, owned.release());
    }
    EventTimeline* raw = timeline.get();
    // Copied, so the times passed on do not depend on the timeline once its ownership has been
    // given away.
    const Vector<float> frames = raw->getFrames();
    return finishTimeline(timeline.release(), frames, 1, timelines, duration);
}

} // namespace

// The file's content takes the same path as text in memory, so both report problems through the
// same error text.
SkeletonData* SkeletonJson::readSkeletonDataFile(const String& path) {
    return readFileWith(path, [this](const char* json, int length) { return readSkeletonData(json, static_cast<size_t>(length)); });
}

SkeletonData* SkeletonJson::readSkeletonData(const char* json) {
    // strlen must not see a null pointer; null goes on with length 0 and is reported by the
    // overload below.
    return readSkeletonData(json, json != nullptr ? std::strlen(json) : 0);
}

SkeletonData* SkeletonJson::readSkeletonData(const char* json, size_t length) {
    // Cleared first, so that a successful read does not leave the message of an earlier failure
    // behind.
    error = String("");
    if (json == nullptr || loader == nullptr) {
        // When both are null, the missing JSON is the one reported.
        error = json == nullptr ? "no skeleton JSON" : "no attachment loader";
        return nullptr;
    }
    std::string message;
    // Made anew for each call, because a reader does not reset its failure, its linked meshes or
    // its budget.
    JsonReader reader(*loader, scale);
    SkeletonData* data = reader.read(json, length, message);
    if (data == nullptr) error = message;
    // The caller owns the data; null means that error holds the reason.
    return data;
}

} // namespace spine
