/*
 * Builds a pooled DragonBonesData tree from skeleton JSON text. Parsing goes from the root to its
 * armatures, and in each armature runs in dependency order: bones, slots, IK constraints, skins,
 * meshes, actions and animations, because later parts look up earlier ones by name. The methods
 * share the data and armature being built, the scale, the version flags and the first error
 * message. Meshes met while reading skins are queued, then packed into the int and float arrays of
 * the data once the skins are done. When an error is recorded, the whole tree goes back to the
 * pool and the caller gets null.
 */
#include "dragonbones-runtime/parser/JSONDataParser.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/BoundingBoxData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"

#include "dragonbones-runtime/parser/JSONHelpers.h"

namespace dragonBones {
using namespace jsonhelpers;

namespace {

// The value as an index below limit, or -1 when it is not a number in that
// range. The range is checked on the double before any conversion, so no
// value of the file converts outside what an int holds.
int indexBelow(const Value& value, std::size_t limit) {
    // A fraction is cut off, so 2.7 below a limit of 3 gives 2, while -0.5 and 3 both give -1.
    // Writing the lower test as a negated >= also turns NaN away.
    if (!value.IsNumber()) return -1;
    const double number = value.GetDouble();
    const double bound = static_cast<double>(std::min<std::size_t>(limit, std::numeric_limits<int>::max()));
    if (!(number >= 0.0) || number >= bound) return -1;
    return static_cast<int>(number);
}

} // namespace

// Keeps the first message, since later failures are often consequences of it. It returns false so
// that bool methods can report and leave in one statement; methods that return pointers call it
// and then return null.
bool JSONDataParser::fail(const std::string& message) {
    if (_error.empty()) _error = message;
    return false;
}

// Checks the input, parses the text and hands the root to parseRoot. Every path that returns null
// logs the reason, which also stays in _error until the next call clears it. The caller receives
// the finished data and the parser keeps no pointer to it.
DragonBonesData* JSONDataParser::parseDragonBonesData(const char* rawData, std::size_t size, float scale) {
    _error.clear();
    if (!rawData || size == 0) {
        fail("empty skeleton data");
    } else if (size > MaxInputSize) {
        fail("skeleton data larger than 64 MiB");
    }
    if (!_error.empty()) {
        logMessage("Cannot parse skeleton data: %s", _error.c_str());
        return nullptr;
    }
    rapidjson::Document document;
    // The iterative parser keeps its state on the heap, so deeply nested input does not use up the
    // call stack. Stopping when done means bytes after the closing brace of the root are ignored
    // instead of being a parse error.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(rawData, size);
    if (document.HasParseError() || !document.IsObject()) {
        if (document.HasParseError()) {
            fail(std::string("JSON error: ") + rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                 std::to_string(document.GetErrorOffset()));
        } else {
            fail("the skeleton JSON is not an object");
        }
        logMessage("Cannot parse skeleton data: %s", _error.c_str());
        return nullptr;
    }
    DragonBonesData* data = parseRoot(document, scale);
    if (!data) logMessage("Cannot parse skeleton data: %s", _error.c_str());
    return data;
}

// Sets up the state that the other parse methods read, then parses the armatures and checks the
// result. It fails before borrowing any object if the version is missing or outside the accepted
// range, so those two exits have nothing to give back.
DragonBonesData* JSONDataParser::parseRoot(const Value& root, float scale) {
    // A scale that is NaN, infinite, zero or negative is replaced by 1.
    _scale = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    const std::string version = string(root, "version");
    if (version.empty()) {
        fail("no format version");
        return nullptr;
    }
    // atof stops at the second dot, so "5.6.1" is read as 5.6 and passes. Text that does not start
    // with a number gives 0 and is rejected below.
    const double versionNumber = std::atof(version.c_str());
    // The small margin keeps the limits 4.5 and 5.6 themselves inside the range whatever the
    // rounding of the decimal values.
    if (versionNumber < 4.5 - 1e-6 || versionNumber > 5.6 + 1e-6) {
        fail("unsupported format version " + version);
        return nullptr;
    }
    _version45 = versionNumber < 5.0 - 1e-6;
    // 4.x data is in armature space unless it says otherwise; later data never is.
    _globalTransforms = _version45 && boolean(root, "isGlobal", true);
    // The entries are keyed by mesh offset in the int array. Offsets repeat from one skeleton to
    // the next, so entries of an earlier parse must go.
    _influenceBinds.clear();
    _data = BaseObject::borrowObject<DragonBonesData>();
    _data->version = version;
    _data->name = string(root, "name");
    prepareData();
    // This rate is also the default for armatures that give none of their own. The lower limit of
    // 1 keeps it from being zero or negative.
    _frameRate = static_cast<unsigned>(std::clamp(integer(root, "frameRate", 24), 1, 1000));
    _data->frameRate = _frameRate;
    _data->userData = parseUserData(root, "userData");
    if (const Value* armatures = array(root, "armature")) {
        for (const Value& armature : armatures->GetArray()) {
            // The reason is already in _error, so the loop just stops and the test below releases
            // the data.
            if (!parseArmature(armature)) break;
        }
    }
    if (_error.empty() && _data->armatureNames.empty()) fail("no armature");
    std::string error;
    // The packed arrays are checked last, when all armatures have written to them, and only if
    // nothing failed before.
    if (_error.empty() && !checkPackedData(*_data, error)) fail(error);
    if (!_error.empty()) {
        // Armatures are added to the data as soon as they are created, so this one call gives up
        // the partly built tree as well.
        _data->returnToPool();
        _data = nullptr;
        return nullptr;
    }
    DragonBonesData* result = _data;
    _data = nullptr;
    return result;
}

// Returns null if the key is missing or its value is not an object, so null means no user data.
// Items of the wrong type are skipped one by one and do not fail the parse.
UserData* JSONDataParser::parseUserData(const Value& object, const char* key) {
    const Value* value = member(object, key);
    if (!value || !value->IsObject()) return nullptr;
    auto* userData = BaseObject::borrowObject<UserData>();
    if (const Value* ints = array(*value, "ints")) {
        for (const Value& item : ints->GetArray()) {
            // Clamping on the double keeps the conversion to int defined: 3e9 is stored as
            // 2000000000.
            if (item.IsNumber()) userData->addInt(static_cast<int>(std::clamp(item.GetDouble(), -2e9, 2e9)));
        }
    }
    if (const Value* floats = array(*value, "floats")) {
        for (const Value& item : floats->GetArray()) {
            if (item.IsNumber()) userData->addFloat(static_cast<float>(item.GetDouble()));
        }
    }
    if (const Value* strings = array(*value, "strings")) {
        for (const Value& item : strings->GetArray()) {
            if (item.IsString()) userData->addString(item.GetString());
        }
    }
    return userData;
}

// Reads one action in object form. Bone and slot names are looked up in the current armature, so
// actions have to be parsed after its bones and slots.
ActionData* JSONDataParser::parseAction(const Value& object, ActionType defaultType) {
    auto* action = BaseObject::borrowObject<ActionData>();
    const int type = integer(object, "type", static_cast<int>(defaultType));
    // A type other than 10 or 11 becomes Play, including numbers that are not known here.
    action->type = type == 10 ? ActionType::Frame : type == 11 ? ActionType::Sound : ActionType::Play;
    action->name = string(object, "name");
    // The name may come under any of three keys, and the first one that is not empty wins. Both
    // goto keys therefore give the same kind of action; only the name is taken from them.
    if (action->name.empty()) action->name = string(object, "gotoAndPlay");
    if (action->name.empty()) action->name = string(object, "gotoAndStop");
    const std::string boneName = string(object, "bone");
    const std::string slotName = string(object, "slot");
    if (!boneName.empty()) action->bone = _armature->getBone(boneName);
    if (!slotName.empty()) action->slot = _armature->getSlot(slotName);
    // The object is borrowed before it is known whether any list has entries, so it must go back
    // to the pool when none does.
    auto* userData = BaseObject::borrowObject<UserData>();
    bool hasData = false;
    for (const char* key : {"ints", "floats", "strings"}) {
        const Value* list = array(object, key);
        if (!list) continue;
        for (const Value& item : list->GetArray()) {
            // The three keys start with different letters, so the first letter is enough to choose
            // the item type.
            if (key[0] == 'i' && item.IsNumber()) userData->addInt(static_cast<int>(std::clamp(item.GetDouble(), -2e9, 2e9)));
            if (key[0] == 'f' && item.IsNumber()) userData->addFloat(static_cast<float>(item.GetDouble()));
            if (key[0] == 's' && item.IsString()) userData->addString(item.GetString());
            hasData = true;
        }
    }
    if (hasData) {
        action->data = userData;
    } else {
        userData->returnToPool();
    }
    return action;
}

// Appends to out and accepts either a list or a single object. Entries of any other shape are
// skipped, and the result is true in all cases.
bool JSONDataParser::parseActions(const Value& list, std::vector<ActionData*>& out) {
    if (list.IsArray()) {
        for (const Value& item : list.GetArray()) {
            if (item.IsObject()) {
                out.push_back(parseAction(item, ActionType::Play));
            } else if (item.IsArray() && item.Size() >= 2 && item[1].IsString()) {  // 4.5 ["gotoAndPlay", "name"]
                auto* action = BaseObject::borrowObject<ActionData>();
                // The verb in the first place is not read; only the second element, the animation
                // name, is used.
                action->name = item[1].GetString();
                out.push_back(action);
            }
        }
    } else if (list.IsObject()) {
        out.push_back(parseAction(list, ActionType::Play));
    }
    return true;
}

// Parses one armature into _armature, which the methods called from here use for their lookups.
// The order of the steps matters: slots need bones, IK constraints need bones, skins need slots,
// and linked meshes need all displays. A false return leaves the armature in the data, which
// parseRoot then releases as a whole.
bool JSONDataParser::parseArmature(const Value& object) {
    if (!object.IsObject()) return fail("an armature is not an object");
    const std::string name = string(object, "name");
    if (name.empty()) return fail("an armature has no name");
    if (_data->getArmature(name)) return fail("two armatures named " + name);
    _armature = BaseObject::borrowObject<ArmatureData>();
    _armature->name = name;
    _armature->scale = _scale;
    _armature->frameRate = static_cast<unsigned>(std::clamp(integer(object, "frameRate", static_cast<int>(_frameRate)), 1, 1000));
    const std::string type = string(object, "type", "Armature");
    // The type is compared without regard to case, and unknown types fall back to Armature.
    _armature->type = kestrel::equalsIgnoringAsciiCase(type, "MovieClip") ? ArmatureType::MovieClip
                      : kestrel::equalsIgnoringAsciiCase(type, "Stage") ? ArmatureType::Stage
                                                    : ArmatureType::Armature;
    if (const Value* aabb = member(object, "aabb")) {
        _armature->aabb.x = number(*aabb, "x", 0.0f) * _scale;
        _armature->aabb.y = number(*aabb, "y", 0.0f) * _scale;
        _armature->aabb.width = number(*aabb, "width", 0.0f) * _scale;
        _armature->aabb.height = number(*aabb, "height", 0.0f) * _scale;
    }
    if (const Value* canvas = member(object, "canvas")) {
        if (canvas->IsObject()) {
            _armature->canvas = BaseObject::borrowObject<CanvasData>();
            _armature->canvas->hasBackground = member(*canvas, "color") != nullptr;
            _armature->canvas->color = integer(*canvas, "color", 0);
            _armature->canvas->x = integer(*canvas, "x", 0);
            _armature->canvas->y = integer(*canvas, "y", 0);
            _armature->canvas->width = integer(*canvas, "width", 0);
            _armature->canvas->height = integer(*canvas, "height", 0);
        }
    }
    _armature->userData = parseUserData(object, "userData");
    _data->addArmature(_armature);  // owned by the data from here on

    // Parent names are kept aside and resolved after the loop, because a bone may be listed before
    // its parent.
    std::map<BoneData*, std::string> parents;
    if (const Value* bones = array(object, "bone")) {
        for (const Value& item : bones->GetArray()) {
            BoneData* bone = parseBone(item);
            if (!bone) return false;
            parents[bone] = string(item, "parent");
        }
    }
    for (auto& entry : parents) {
        if (entry.second.empty()) continue;
        entry.first->parent = _armature->getBone(entry.second);
        if (!entry.first->parent) return fail("bone " + entry.first->name + " has an unknown parent " + entry.second);
    }
    _armature->sortBones();
    // Turning armature-space poses into local ones needs the parent of each bone, so it can run
    // only after the links above are made.
    if (_globalTransforms) localiseSetupPoses();
    if (const Value* slots = array(object, "slot")) {
        // The place in the file's slot list is the z-order: the first slot gets 0, the next 1.
        int zOrder = 0;
        for (const Value& item : slots->GetArray()) {
            if (!parseSlot(item, zOrder++)) return false;
        }
    }
    if (const Value* iks = array(object, "ik")) {
        for (const Value& item : iks->GetArray()) {
            if (!parseIK(item)) return false;
        }
    }
    // Both queues hold pointers into one armature's displays and JSON, so they start empty for
    // each armature.
    _sharedMeshes.clear();
    _meshes.clear();
    if (const Value* skins = array(object, "skin")) {
        for (const Value& item : skins->GetArray()) {
            if (!parseSkin(item)) return false;
        }
    } else if (const Value* skin = member(object, "skin")) {
        if (skin->IsObject() && !parseSkin(*skin)) return false;
    }
    // Meshes are written once all displays exist, so linked meshes find their source.
    for (auto& entry : _meshes) {
        // The queued pointer leads to the display's JSON object, which stays valid because the
        // document lives until parseRoot returns.
        if (!parseMesh(*entry.second, *entry.first)) return false;
    }
    for (auto& entry : _sharedMeshes) {
        // All skins are searched by display name without stopping at the first hit, so the last
        // match is used. A mesh is not accepted as its own source.
        MeshDisplayData* source = nullptr;
        for (auto& skinEntry : _armature->skins) {
            for (auto& slotEntry : skinEntry.second->displays) {
                for (DisplayData* display : slotEntry.second) {
                    if (display && display->type == DisplayType::Mesh && display->name == entry.second &&
                        display != entry.first && !static_cast<MeshDisplayData*>(display)->vertices.isShared) {
                        source = static_cast<MeshDisplayData*>(display);
                    }
                }
            }
        }
        if (!source) return fail("linked mesh " + entry.first->name + " has no source mesh " + entry.second);
        // Whether deformation is inherited belongs to the linked mesh itself, so its value is
        // saved and put back around the sharing.
        const bool inheritDeform = entry.first->vertices.inheritDeform;
        entry.first->vertices.shareFrom(source->vertices);
        entry.first->vertices.inheritDeform = inheritDeform;
    }
    if (!parseArmatureActions(object)) return false;
    if (const Value* animations = array(object, "animation")) {
        for (const Value& item : animations->GetArray()) {
            if (!parseAnimation(item)) return false;
        }
    }
    if (const Value* defaults = member(object, "defaultActions")) parseActions(*defaults, _armature->defaultActions);
    // Some steps above do not have their result tested, so the recorded error decides and not
    // merely the fact of getting here.
    return _error.empty();
}

// Creates one bone and adds it to the armature. The parent is not set here; parseArmature links it
// once all bones are known. Names must be unique because parents, slots, constraints and actions
// refer to bones by name.
BoneData* JSONDataParser::parseBone(const Value& object) {
    if (!object.IsObject()) {
        fail("a bone is not an object");
        return nullptr;
    }
    const std::string name = string(object, "name");
    if (name.empty() || _armature->getBone(name)) {
        fail("a bone has no name or a name used twice: " + name);
        return nullptr;
    }
    auto* bone = BaseObject::borrowObject<BoneData>();
    bone->name = name;
    bone->inheritTranslation = boolean(object, "inheritTranslation", true);
    bone->inheritRotation = boolean(object, "inheritRotation", true);
    bone->inheritScale = boolean(object, "inheritScale", true);
    bone->inheritReflection = boolean(object, "inheritReflection", true);
    // Length is scaled here and the transform is given the same scale, so both end up in the same
    // units.
    bone->length = number(object, "length", 0.0f) * _scale;
    bone->type = string(object, "type") == "surface" ? BoneType::Surface : BoneType::Bone;
    parseTransform(member(object, "transform"), bone->transform, _scale);
    bone->userData = parseUserData(object, "userData");
    _armature->addBone(bone);
    return bone;
}

// Creates one slot under a bone that must already exist. All checks come before the object is
// borrowed, so a failure leaves nothing to release.
SlotData* JSONDataParser::parseSlot(const Value& object, int zOrder) {
    if (!object.IsObject()) {
        fail("a slot is not an object");
        return nullptr;
    }
    const std::string name = string(object, "name");
    if (name.empty() || _armature->getSlot(name)) {
        fail("a slot has no name or a name used twice: " + name);
        return nullptr;
    }
    BoneData* parent = _armature->getBone(string(object, "parent"));
    if (!parent) {
        fail("slot " + name + " has an unknown parent bone");
        return nullptr;
    }
    auto* slot = BaseObject::borrowObject<SlotData>();
    slot->name = name;
    slot->parent = parent;
    slot->zOrder = zOrder;
    // Anything below -1 becomes -1; there is no upper check against the number of displays, which
    // are not parsed yet.
    slot->displayIndex = std::max(integer(object, "displayIndex", 0), -1);
    slot->blendMode = blendModeOf(string(object, "blendMode"));
    // The limits are those of a signed 16-bit integer.
    slot->zIndex = std::clamp(integer(object, "zIndex", 0), -32768, 32767);
    slot->alpha = std::clamp(number(object, "alpha", 1.0f), 0.0f, 1.0f);
    // A new colour object is made only for a slot that gives a colour; the others point to the
    // default one.
    if (const Value* color = member(object, "color")) {
        slot->color = SlotData::createColor();
        parseColorTransform(color, *slot->color);
    } else {
        slot->color = SlotData::getDefaultColor();
    }
    slot->userData = parseUserData(object, "userData");
    _armature->addSlot(slot);
    return slot;
}

bool JSONDataParser::parseIK(const Value& object) {
    if (!object.IsObject()) return fail("an IK constraint is not an object");
    BoneData* bone = _armature->getBone(string(object, "bone"));
    BoneData* target = _armature->getBone(string(object, "target"));
    if (!bone || !target) return fail("an IK constraint names an unknown bone");
    auto* constraint = BaseObject::borrowObject<IKConstraintData>();
    // Without a name the constraint takes that of its bone, so two unnamed constraints on one bone
    // count as duplicates and fail below.
    constraint->name = string(object, "name", bone->name);
    constraint->bone = bone;
    constraint->target = target;
    constraint->bendPositive = boolean(object, "bendPositive", true);
    constraint->scaleEnabled = boolean(object, "scale", false);
    constraint->weight = std::clamp(number(object, "weight", 1.0f), 0.0f, 1.0f);
    const int chain = integer(object, "chain", 0);
    // Any positive chain means that the parent bone takes part too, so a chain of 3 has the same
    // root as a chain of 1. A bone without a parent is its own root.
    constraint->root = chain > 0 && bone->parent ? bone->parent : bone;
    // The order is the number of constraints added before, so it follows the file: 0, 1, 2.
    constraint->order = static_cast<int>(_armature->constraints.size());
    if (_armature->getConstraint(constraint->name)) {
        constraint->returnToPool();
        return fail("two constraints named " + constraint->name);
    }
    _armature->addConstraint(constraint);
    return true;
}

// Adds the skin to the armature before filling it, so a failure halfway needs no cleanup here.
// Each slot it names must exist in the armature.
SkinData* JSONDataParser::parseSkin(const Value& object) {
    if (!object.IsObject()) {
        fail("a skin is not an object");
        return nullptr;
    }
    std::string name = string(object, "name", "default");
    if (name.empty()) name = "default";
    if (_armature->getSkin(name)) {
        fail("two skins named " + name);
        return nullptr;
    }
    auto* skin = BaseObject::borrowObject<SkinData>();
    skin->name = name;
    _armature->addSkin(skin);
    if (const Value* slots = array(object, "slot")) {
        for (const Value& slotObject : slots->GetArray()) {
            const std::string slotName = string(slotObject, "name");
            if (!_armature->getSlot(slotName)) {
                fail("skin " + name + " names an unknown slot " + slotName);
                return nullptr;
            }
            // Indexing creates the entry, so a slot named without any displays still appears in
            // the skin with an empty list.
            skin->displays[slotName];
            if (const Value* displays = array(slotObject, "display")) {
                for (const Value& displayObject : displays->GetArray()) {
                    DisplayData* display = parseDisplay(displayObject);
                    // A null display is a legal empty place, so failure is judged by the error
                    // text. The null is passed on to keep the later displays at their file
                    // positions, which slots use as indices.
                    if (!_error.empty()) return nullptr;
                    skin->addDisplay(slotName, display);
                }
            }
        }
    }
    return skin;
}

// Creates the display that fits the type; a missing or unknown type gives an image. Meshes are
// only queued here: those with a share name wait for their source, the others for their vertices.
DisplayData* JSONDataParser::parseDisplay(const Value& object) {
    if (!object.IsObject()) return nullptr;  // an empty place in the list
    const std::string type = string(object, "type", "image");
    const std::string name = string(object, "name");
    DisplayData* display = nullptr;
    if (type == "armature") {
        auto* armatureDisplay = BaseObject::borrowObject<ArmatureDisplayData>();
        armatureDisplay->inheritAnimation = boolean(object, "inheritAnimation", true);
        if (const Value* actions = member(object, "actions")) parseActions(*actions, armatureDisplay->actions);
        display = armatureDisplay;
    } else if (type == "mesh") {
        auto* mesh = BaseObject::borrowObject<MeshDisplayData>();
        // The older key inheritFFD is used only when inheritDeform is absent, and true when both
        // are.
        mesh->vertices.inheritDeform = boolean(object, "inheritDeform", boolean(object, "inheritFFD", true));
        const std::string share = string(object, "share");
        if (!share.empty()) {
            _sharedMeshes.push_back({mesh, share});
        } else {
            _meshes.push_back({mesh, &object});
        }
        display = mesh;
    } else if (type == "boundingBox") {
        auto* box = BaseObject::borrowObject<BoundingBoxDisplayData>();
        box->boundingBox = parseBoundingBox(object);
        display = box;
    } else {
        auto* image = BaseObject::borrowObject<ImageDisplayData>();
        if (const Value* pivot = member(object, "pivot")) {
            image->pivot.x = number(*pivot, "x", 0.5f);
            image->pivot.y = number(*pivot, "y", 0.5f);
        }
        display = image;
    }
    // The queues hold the mesh pointer, so a name set now is in place when linked meshes search
    // for their source by name.
    display->name = name;
    display->path = string(object, "path", name);
    parseTransform(member(object, "transform"), display->transform, _scale);
    return display;
}

// Builds a rectangle unless the subtype is ellipse or polygon. A polygon gets its bounds from its
// points, the other two from width and height.
BoundingBoxData* JSONDataParser::parseBoundingBox(const Value& object) {
    const std::string subType = string(object, "subType", "rectangle");
    BoundingBoxData* box = nullptr;
    if (subType == "ellipse") {
        box = BaseObject::borrowObject<EllipseBoundingBoxData>();
    } else if (subType == "polygon") {
        auto* polygon = BaseObject::borrowObject<PolygonBoundingBoxData>();
        if (const Value* vertices = array(object, "vertices")) {
            float minX = std::numeric_limits<float>::max(), minY = minX;
            float maxX = -minX, maxY = -minX;
            // Takes the coordinates in pairs. A leftover single value at the end is ignored, and a
            // pair with a non-number in it is dropped whole so that x and y stay matched.
            for (rapidjson::SizeType i = 0; i + 1 < vertices->Size(); i += 2) {
                const Value& x = (*vertices)[i];
                const Value& y = (*vertices)[i + 1];
                if (!x.IsNumber() || !y.IsNumber()) continue;
                const float px = static_cast<float>(x.GetDouble()) * _scale;
                const float py = static_cast<float>(y.GetDouble()) * _scale;
                polygon->vertices.push_back(px);
                polygon->vertices.push_back(py);
                minX = std::min(minX, px);
                minY = std::min(minY, py);
                maxX = std::max(maxX, px);
                maxY = std::max(maxY, py);
            }
            // With no points the bounds would still hold the extreme starting values, so they are
            // left alone. For (0,0), (10,0), (10,5) at scale 2 the box is at 0,0 with width 20 and
            // height 10.
            if (!polygon->vertices.empty()) {
                polygon->x = minX;
                polygon->y = minY;
                polygon->width = maxX - minX;
                polygon->height = maxY - minY;
            }
        }
        box = polygon;
    } else {
        box = BaseObject::borrowObject<RectangleBoundingBoxData>();
    }
    if (box->type != BoundingBoxType::Polygon) {
        // Negative sizes become 0 before scaling.
        box->width = std::max(number(object, "width", 0.0f), 0.0f) * _scale;
        box->height = std::max(number(object, "height", 0.0f), 0.0f) * _scale;
    }
    box->color = static_cast<unsigned>(std::max(integer(object, "color", 0), 0));
    return box;
}

bool JSONDataParser::parseMesh(const Value& object, MeshDisplayData& mesh) { return writeMeshFromJSON(object, mesh); }

// Appends one mesh to the shared arrays. The ints get a four-value header and the triangle
// indices, the floats get all positions and then all uvs. A quad of 4 vertices and 2 triangles
// takes 10 ints and 16 floats. If there are weights, a second record follows in both arrays and
// the header is made to point to it. Values are stored as the file gives them, without _scale.
bool JSONDataParser::writeMeshFromJSON(const Value& object, MeshDisplayData& mesh) {
    const Value* vertices = array(object, "vertices");
    const Value* uvs = array(object, "uvs");
    const Value* triangles = array(object, "triangles");
    if (!vertices || !uvs || !triangles) return fail("mesh " + mesh.name + " lacks vertices, uvs or triangles");
    const rapidjson::SizeType vertexCount = vertices->Size() / 2;
    const rapidjson::SizeType triangleCount = triangles->Size() / 3;
    // The uv list must be as long as the vertex list because both hold two numbers per vertex. The
    // upper limits let both counts, and every vertex index, fit a signed 16-bit value.
    if (vertices->Size() % 2 != 0 || uvs->Size() != vertices->Size() || triangles->Size() % 3 != 0 || vertexCount == 0 ||
        vertexCount > static_cast<unsigned>(Int16Max) || triangleCount > static_cast<unsigned>(Int16Max / 3)) {
        return fail("mesh " + mesh.name + " has inconsistent vertex, uv or triangle counts");
    }
    auto& ints = _data->intArray;
    auto& floats = _data->floatArray;
    const size_t meshOffset = ints.size();
    const size_t floatOffset = floats.size();
    // The int offset must fit a signed value but the float offset may use all 16 bits unsigned.
    // The 4 per vertex are two position and two uv numbers.
    if (meshOffset > static_cast<size_t>(Int16Max) || floatOffset + 4u * vertexCount > 65535u) {
        return fail("mesh data exceeds the 16-bit offsets of the packed format");
    }
    mesh.vertices.offset = static_cast<unsigned>(meshOffset);
    mesh.vertices.data = _data;
    ints.push_back(static_cast<int16_t>(vertexCount));
    ints.push_back(static_cast<int16_t>(triangleCount));
    // Offsets above 32767 turn negative in the array: 40000 is stored as -25536, so a reader has
    // to convert back to unsigned.
    ints.push_back(static_cast<int16_t>(static_cast<uint16_t>(floatOffset)));
    // Marks the mesh as having no weights; it is replaced below once the place of the weight
    // record is known.
    ints.push_back(-1);
    for (rapidjson::SizeType i = 0; i < triangleCount * 3; ++i) {
        const Value& index = (*triangles)[i];
        const int value = indexBelow(index, vertexCount);
        if (value < 0) return fail("mesh " + mesh.name + " has a bad triangle index");
        ints.push_back(static_cast<int16_t>(value));
    }
    // Positions go first, so vertex i has its x at floatOffset + 2 * i, which the weighting code
    // below relies on.
    for (const Value* list : {vertices, uvs}) {
        for (const Value& item : list->GetArray()) {
            if (!item.IsNumber()) return fail("mesh " + mesh.name + " has a vertex that is not a number");
            floats.push_back(static_cast<float>(item.GetDouble()));
        }
    }
    const Value* weights = array(object, "weights");
    if (!weights || weights->Size() == 0) return true;

    // Weighted: the vertex in the bind space of each weighting bone,
    // bonePose^-1 * slotPose * v, stored per influence with its weight.
    const Value* slotPoseValue = array(object, "slotPose");
    const Matrix slotPose = slotPoseValue ? poseAt(*slotPoseValue, 0, _version45) : Matrix();
    std::map<int, Matrix> bonePoses;
    if (const Value* poses = array(object, "bonePose")) {
        // Each record is a bone index followed by six matrix numbers. An incomplete record at the
        // end is ignored.
        for (rapidjson::SizeType i = 0; i + 6 < poses->Size(); i += 7) {
            if (!(*poses)[i].IsNumber()) return fail("mesh " + mesh.name + " has a bad bone pose");
            Matrix pose = poseAt(*poses, i + 1, _version45);
            pose.invert();
            // A pose of a bone the file does not list can never be used.
            const int boneIndex = indexBelow((*poses)[i], _armature->bonesInFileOrder.size());
            if (boneIndex >= 0) bonePoses[boneIndex] = pose;
        }
    }
    // Each vertex's (bone index in the file's bone list, weight) pairs. 5.x
    // lists the vertices in order; 4.5 numbers each vertex's record.
    const auto& fileBones = _armature->bonesInFileOrder;
    std::vector<std::vector<std::pair<int, float>>> perVertex(vertexCount);
    std::vector<bool> seen(vertexCount, false);
    rapidjson::SizeType cursor = 0;
    // A 5.x record is a count and then that many bone and weight pairs: 2, 0, 0.5, 3, 0.5, 1, 3, 1
    // gives vertex 0 half to bone 0 and half to bone 3, and vertex 1 fully to bone 3.
    for (rapidjson::SizeType record = 0; record < vertexCount; ++record) {
        rapidjson::SizeType vertex = record;
        if (_version45) {
            if (cursor >= weights->Size() || !(*weights)[cursor].IsNumber()) return fail("mesh " + mesh.name + " has short weights");
            const double number = (*weights)[cursor++].GetDouble();
            // The range is tested before the value is used as an index into seen. As there are as
            // many records as vertices and none may repeat, passing all of them means each vertex
            // is covered once.
            if (!(number >= 0.0) || number >= static_cast<double>(vertexCount) || seen[static_cast<size_t>(number)]) {
                return fail("mesh " + mesh.name + " has a weight record of a bad vertex");
            }
            vertex = static_cast<rapidjson::SizeType>(number);
            seen[vertex] = true;
        }
        if (cursor >= weights->Size() || !(*weights)[cursor].IsNumber()) return fail("mesh " + mesh.name + " has short weights");
        // Allows 0 to 64 influences per vertex. The room left in the list is checked next, so the
        // loop below can read its pairs without further tests.
        const int count = indexBelow((*weights)[cursor++], 65);
        if (count < 0 || cursor + 2u * static_cast<unsigned>(count) > weights->Size()) {
            return fail("mesh " + mesh.name + " has bad weights");
        }
        for (int k = 0; k < count; ++k) {
            const Value& boneValue = (*weights)[cursor++];
            const Value& weightValue = (*weights)[cursor++];
            const int boneIndex = indexBelow(boneValue, fileBones.size());
            if (boneIndex < 0 || !weightValue.IsNumber()) {
                return fail("mesh " + mesh.name + " weights an unknown bone");
            }
            perVertex[vertex].push_back({boneIndex, static_cast<float>(weightValue.GetDouble())});
        }
    }
    // The record's bone list in first-use order, then per vertex its count and
    // its bones' places in that list.
    std::vector<int> boneList;
    // For vertex 0 on bones 0 and 3 and vertex 1 on bone 3, boneList is 0, 3 and refs is 2, 0, 1,
    // 1, 1: count 2 with places 0 and 1, then count 1 with place 1.
    std::vector<int> refs;
    std::vector<float> influence;
    // Filled in the same order as the influences, four numbers for each, and found again by the
    // offset of the mesh.
    std::vector<float>& binds = _influenceBinds[static_cast<unsigned>(meshOffset)];
    binds.clear();
    for (rapidjson::SizeType vertex = 0; vertex < vertexCount; ++vertex) {
        refs.push_back(static_cast<int>(perVertex[vertex].size()));
        const float x = floats[floatOffset + vertex * 2], y = floats[floatOffset + vertex * 2 + 1];
        for (const auto& [boneIndex, weight] : perVertex[vertex]) {
            auto position = std::find(boneList.begin(), boneList.end(), boneIndex);
            if (position == boneList.end()) {
                boneList.push_back(boneIndex);
                // push_back may move the list's storage, which makes the old iterator invalid, so
                // it is taken anew.
                position = boneList.end() - 1;
            }
            refs.push_back(static_cast<int>(position - boneList.begin()));
            Matrix bind = slotPose;
            const auto pose = bonePoses.find(boneIndex);
            // A bone without a bind pose leaves the vertex with the slot pose alone.
            if (pose != bonePoses.end()) bind.concat(pose->second);
            Point local;
            bind.transformPoint(x, y, local);
            influence.push_back(weight);
            influence.push_back(local.x);
            influence.push_back(local.y);
            // Only the linear part is kept, without the translation, which is what is needed to
            // carry a direction or offset into the bone's space.
            binds.insert(binds.end(), {bind.a, bind.b, bind.c, bind.d});
        }
    }
    const size_t weightOffset = ints.size();
    const size_t weightFloatOffset = floats.size();
    // Tested before anything of the weight record is written. The 2 stands for the bone count and
    // the float offset at its start.
    if (weightOffset + 2 + boneList.size() + refs.size() > static_cast<size_t>(Int16Max) ||
        weightFloatOffset + influence.size() > 65535u) {
        return fail("weight data exceeds the 16-bit offsets of the packed format");
    }
    ints[meshOffset + static_cast<int>(BinaryOffset::MeshWeightOffset)] = static_cast<int16_t>(weightOffset);
    ints.push_back(static_cast<int16_t>(boneList.size()));
    ints.push_back(static_cast<int16_t>(static_cast<uint16_t>(weightFloatOffset)));
    auto* weight = BaseObject::borrowObject<WeightData>();
    weight->offset = static_cast<unsigned>(weightOffset);
    // Each influence is three floats: weight, x and y.
    weight->count = static_cast<unsigned>(influence.size() / 3);
    for (int boneIndex : boneList) {
        ints.push_back(static_cast<int16_t>(boneIndex));
        // Bones are added in boneList order, so the places stored in refs fit this list too. The
        // indices refer to the file's order of bones.
        weight->addBone(fileBones[static_cast<size_t>(boneIndex)]);
    }
    for (int value : refs) ints.push_back(static_cast<int16_t>(value));
    floats.insert(floats.end(), influence.begin(), influence.end());
    mesh.vertices.weight = weight;
    return true;
}

} // namespace dragonBones
