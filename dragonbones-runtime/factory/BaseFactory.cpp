/*
 * Turns parsed skeleton and atlas data into live armatures. Parsed data is kept by name, one
 * skeleton but a list of atlases per name. buildArmature resolves the names into a package, makes
 * the armature and adds its bones, then slots, then constraints; a slot that shows a child
 * armature calls buildArmature again. Textures are linked into the shared display data when a slot
 * first needs them. The replace methods change the displays or animations of armatures already
 * built.
 */
#include "dragonbones-runtime/factory/BaseFactory.h"

#include <rapidjson/document.h>

#include <cstring>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Constraint.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"
#include "dragonbones-runtime/parser/JSONHelpers.h"

namespace dragonBones {
using namespace jsonhelpers;

// Drops only the maps. The data objects stay alive, since armatures still in use point into them,
// for example through TransformObject::origin.
BaseFactory::~BaseFactory() { clear(false); }

DragonBonesData* BaseFactory::parseDragonBonesData(const char* rawData, const std::string& name, float scale) {
    if (!rawData) return nullptr;
    // The length comes from strlen, which stops at the first zero byte, so binary data would be
    // cut short. It has to come through the overload that takes a size.
    if (BinaryDataParser::isBinary(rawData, std::strlen(rawData))) {
        logMessage("Binary skeleton data needs its size; it cannot be read as text");
        return nullptr;
    }
    return parseDragonBonesData(rawData, std::strlen(rawData), name, scale);
}

DragonBonesData* BaseFactory::parseDragonBonesData(const char* rawData, std::size_t size, const std::string& name,
                                                   float scale) {
    DragonBonesData* data = BinaryDataParser::isBinary(rawData, size)
                                ? _binaryParser.parseDragonBonesData(rawData, size, scale)
                                : _jsonParser.parseDragonBonesData(rawData, size, scale);
    // If the name is already taken the map keeps its older entry, yet the new data is still
    // returned to the caller.
    if (data) addDragonBonesData(data, name);
    return data;
}

TextureAtlasData* BaseFactory::parseTextureAtlasData(const char* rawData, void* textureAtlas, const std::string& name,
                                                     float scale) {
    if (!rawData) return nullptr;
    const std::size_t size = std::strlen(rawData);
    if (size == 0 || size > DataParser::MaxInputSize) {
        logMessage("Cannot parse texture atlas data: empty or too large");
        return nullptr;
    }
    // The first call, without an atlas, yields the object to fill. The second call below passes
    // the same atlas with its textures parsed, together with the texture object. A failed parse
    // returns the atlas to its pool before any list knows it.
    TextureAtlasData* atlas = makeTextureAtlasData(nullptr, nullptr);
    if (!atlas) return nullptr;
    if (!_jsonParser.parseTextureAtlasData(rawData, size, *atlas, scale)) {
        atlas->returnToPool();
        return nullptr;
    }
    makeTextureAtlasData(atlas, textureAtlas);
    addTextureAtlasData(atlas, name);
    return atlas;
}

DragonBonesData* BaseFactory::getDragonBonesData(const std::string& name) const {
    const auto found = _dragonBonesDataMap.find(name);
    return found != _dragonBonesDataMap.end() ? found->second : nullptr;
}

// The first data under a name stays: adding the same object again is silently accepted, while a
// different object is logged and refused. To replace data, remove the old entry first.
void BaseFactory::addDragonBonesData(DragonBonesData* data, const std::string& name) {
    if (!data) return;
    const std::string key = name.empty() ? data->name : name;
    const auto found = _dragonBonesDataMap.find(key);
    if (found != _dragonBonesDataMap.end()) {
        if (found->second == data) return;
        logMessage("Can not add same name data: %s", key.c_str());
        return;
    }
    _dragonBonesDataMap[key] = data;
}

void BaseFactory::removeDragonBonesData(const std::string& name, bool disposeData) {
    const auto found = _dragonBonesDataMap.find(name);
    if (found == _dragonBonesDataMap.end()) return;
    if (disposeData) {
        // With a DragonBones instance the data is only queued and goes back to its pool at the
        // start of the next advanceTime, so it stays readable for the rest of this step. Without
        // one it is cleared at once.
        if (_dragonBones) {
            _dragonBones->bufferObject(found->second);
        } else {
            found->second->returnToPool();
        }
    }
    _dragonBonesDataMap.erase(found);
}

// Points into the factory's own map, so the pointer is invalid once this name is removed or the
// factory is cleared.
std::vector<TextureAtlasData*>* BaseFactory::getTextureAtlasData(const std::string& name) {
    const auto found = _textureAtlasDataMap.find(name);
    return found != _textureAtlasDataMap.end() ? &found->second : nullptr;
}

// Unlike skeleton data, several atlases may share a name. They are searched in the order they were
// added, and adding the same object twice keeps one entry.
void BaseFactory::addTextureAtlasData(TextureAtlasData* data, const std::string& name) {
    if (!data) return;
    auto& list = _textureAtlasDataMap[name.empty() ? data->name : name];
    if (std::find(list.begin(), list.end(), data) == list.end()) list.push_back(data);
}

void BaseFactory::removeTextureAtlasData(const std::string& name, bool disposeData) {
    const auto found = _textureAtlasDataMap.find(name);
    if (found == _textureAtlasDataMap.end()) return;
    if (disposeData) {
        for (TextureAtlasData* atlas : found->second) {
            if (_dragonBones) {
                _dragonBones->bufferObject(atlas);
            } else {
                atlas->returnToPool();
            }
        }
    }
    _textureAtlasDataMap.erase(found);
}

// Uses the same lookup as buildArmature, so with autoSearch on, an armature missing from the named
// data may come from another data object.
ArmatureData* BaseFactory::getArmatureData(const std::string& name, const std::string& dragonBonesName) const {
    BuildArmaturePackage package;
    return _fillBuildArmaturePackage(package, dragonBonesName, name, "", "") ? package.armature : nullptr;
}

// Unlike the remove methods, this returns the data at once instead of queuing it, so with
// disposeData set nothing may read the data afterwards.
void BaseFactory::clear(bool disposeData) {
    if (disposeData) {
        for (auto& entry : _dragonBonesDataMap) entry.second->returnToPool();
        for (auto& entry : _textureAtlasDataMap) {
            for (TextureAtlasData* atlas : entry.second) atlas->returnToPool();
        }
    }
    _dragonBonesDataMap.clear();
    _textureAtlasDataMap.clear();
}

// Searches the atlases of the given name first, and the first match wins. If the name is unknown,
// all atlases are searched. If it is known but lacks the texture, the others are searched only
// with autoSearch on; otherwise the result is null.
TextureData* BaseFactory::_getTextureData(const std::string& textureAtlasName, const std::string& textureName) const {
    const auto found = _textureAtlasDataMap.find(textureAtlasName);
    if (found != _textureAtlasDataMap.end()) {
        for (TextureAtlasData* atlas : found->second) {
            if (TextureData* texture = atlas->getTexture(textureName)) return texture;
        }
    }
    if (autoSearch || found == _textureAtlasDataMap.end()) {
        for (const auto& entry : _textureAtlasDataMap) {
            for (TextureAtlasData* atlas : entry.second) {
                if (TextureData* texture = atlas->getTexture(textureName)) return texture;
            }
        }
    }
    return nullptr;
}

bool BaseFactory::_fillBuildArmaturePackage(BuildArmaturePackage& dataPackage, const std::string& dragonBonesName,
                                            const std::string& armatureName, const std::string& skinName,
                                            const std::string& textureAtlasName) const {
    DragonBonesData* data = nullptr;
    ArmatureData* armature = nullptr;
    std::string dataName = dragonBonesName;
    if (!dataName.empty()) {
        data = getDragonBonesData(dataName);
        armature = data ? data->getArmature(armatureName) : nullptr;
    }
    // A named data object that lacks the armature is final unless autoSearch is on. Without a data
    // name, the first data object in map order that has the armature is taken.
    if (!armature && (dataName.empty() || autoSearch)) {
        for (const auto& entry : _dragonBonesDataMap) {
            if (ArmatureData* found = entry.second->getArmature(armatureName)) {
                data = entry.second;
                armature = found;
                // The name becomes the key under which the armature was really found, because
                // child armatures and the default atlas name follow it. If "hero" lacks "hand" and
                // autoSearch finds it under "common", both dataName and the default
                // textureAtlasName become "common".
                dataName = entry.first;
                break;
            }
        }
    }
    // On failure the package is left untouched.
    if (!armature) return false;
    dataPackage.dataName = dataName;
    dataPackage.textureAtlasName = textureAtlasName.empty() ? dataName : textureAtlasName;
    dataPackage.data = data;
    dataPackage.armature = armature;
    dataPackage.skin = skinName.empty() ? armature->defaultSkin : armature->getSkin(skinName);
    // An unknown skin name falls back to the default skin instead of failing. The result may still
    // be null, in which case _buildSlots adds no slots.
    if (!dataPackage.skin) dataPackage.skin = armature->defaultSkin;
    return true;
}

void BaseFactory::_buildBones(const BuildArmaturePackage& dataPackage, Armature* armature) const {
    for (const BoneData* boneData : dataPackage.armature->sortedBones) {
        auto* bone = BaseObject::borrowObject<Bone>();
        bone->init(boneData, armature);
        // Finds only bones already added, so sortedBones must list a parent before its children;
        // otherwise the bone would be left without a parent.
        if (boneData->parent) bone->_parent = armature->getBone(boneData->parent->name);
        armature->_addBone(bone);
    }
}

void BaseFactory::_buildConstraints(const BuildArmaturePackage& dataPackage, Armature* armature) const {
    for (const ConstraintData* data : dataPackage.armature->sortedConstraints) {
        // Every entry becomes an IKConstraint, as IK is the one value ConstraintType has. A new
        // kind would need a choice here.
        auto* constraint = BaseObject::borrowObject<IKConstraint>();
        constraint->init(data, armature);
        armature->_addConstraint(constraint);
    }
}

// Gives exactly one list entry per display data, in the same order, because display indices
// address both lists. For an image, nothing and a mesh, the result is the raw display, a null
// entry and the mesh display, so the mesh keeps index 2.
std::vector<std::pair<void*, DisplayType>> BaseFactory::_getSlotDisplays(const BuildArmaturePackage& dataPackage, Slot* slot,
                                                                         const std::vector<DisplayData*>* displays) {
    std::vector<std::pair<void*, DisplayType>> list;
    if (!displays) return list;
    for (DisplayData* display : *displays) {
        if (!display) {
            list.push_back({nullptr, DisplayType::Image});
            continue;
        }
        switch (display->type) {
        case DisplayType::Image: {
            auto* image = static_cast<ImageDisplayData*>(display);
            // Linked once and stored in the shared data, so later armatures reuse it. If nothing
            // is found it stays null and is looked up again the next time.
            if (!image->texture) image->texture = _getTextureData(dataPackage.textureAtlasName, image->path);
            // All image entries of a slot repeat the same raw display object; what differs between
            // them is their display data.
            list.push_back({slot->getRawDisplay(), DisplayType::Image});
            break;
        }
        case DisplayType::Mesh: {
            auto* mesh = static_cast<MeshDisplayData*>(display);
            if (!mesh->texture) mesh->texture = _getTextureData(dataPackage.textureAtlasName, mesh->path);
            list.push_back({slot->getMeshDisplay(), DisplayType::Mesh});
            break;
        }
        case DisplayType::Armature: {
            // Reenters buildArmature one level deeper during a build. A refused or unknown child
            // gives null, but its entry keeps its place and type, so readers of the list must test
            // the pointer.
            Armature* child = buildArmature(display->path, dataPackage.dataName, "", dataPackage.textureAtlasName);
            list.push_back({child, DisplayType::Armature});
            break;
        }
        // Bounding boxes and paths have nothing to draw, yet they must fill their index.
        default: list.push_back({nullptr, display->type}); break;
        }
    }
    return list;
}

void BaseFactory::_buildSlots(const BuildArmaturePackage& dataPackage, Armature* armature) {
    SkinData* skin = dataPackage.skin;
    SkinData* defaultSkin = dataPackage.armature->defaultSkin;
    if (!skin || !defaultSkin) return;
    for (const SlotData* slotData : dataPackage.armature->sortedSlots) {
        std::vector<DisplayData*>* displays = skin->getDisplays(slotData->name);
        // A slot the chosen skin does not mention shows what the default skin gives it, so a skin
        // needs to list only the slots it changes.
        if (!displays && skin != defaultSkin) displays = defaultSkin->getDisplays(slotData->name);
        Slot* slot = makeSlot(dataPackage, slotData, armature);
        if (!slot) continue;
        slot->setRawDisplayDatas(displays);
        slot->_assignDisplayList(_getSlotDisplays(dataPackage, slot, displays));
        // Written straight to the field and only flagged as changed, since the armature is still
        // being put together.
        slot->_displayIndex = slotData->displayIndex;
        slot->_displayDirty = true;
        armature->_addSlot(slot);
    }
}

// Builds an armature with all its child armatures, or returns null. The counters are members
// shared by the nested calls, so the limits on armatures and on parts apply to the whole tree, not
// to each armature.
Armature* BaseFactory::buildArmature(const std::string& armatureName, const std::string& dragonBonesName,
                                     const std::string& skinName, const std::string& textureAtlasName) {
    BuildArmaturePackage package;
    if (!_fillBuildArmaturePackage(package, dragonBonesName, armatureName, skinName, textureAtlasName)) {
        logMessage("No armature data: %s, %s", armatureName.c_str(), dragonBonesName.c_str());
        return nullptr;
    }
    // Depth 0 marks the outermost call, the only one that may reset the counters. Nested calls
    // arrive with a depth of at least 1, because it is raised before the slots are built.
    if (_buildDepth == 0) {
        _builtInThisBuild = 0;
        _partsInThisBuild = 0;
        _buildRefused = false;
    }
    // The outermost armature is at depth 0, so with a maximum of 4 the children at depths 1 to 4
    // are built and one at depth 5 is not. Passing either limit here drops only this child, and
    // the rest of the build goes on.
    if (_buildDepth > MaxChildArmatureDepth || _builtInThisBuild >= MaxArmaturesPerBuild) {
        logMessage("Child armatures nest too deep or too many: %s, %s", armatureName.c_str(), dragonBonesName.c_str());
        return nullptr;
    }
    // Bones and slots of the whole build, child armatures included: counted
    // before each armature is made, so a refused build makes little.
    _partsInThisBuild += package.armature->sortedBones.size() + package.armature->sortedSlots.size();
    // Past this limit the whole build fails. The sum runs over the tree: an armature with 30 parts
    // that shows a child of 5 twice counts 30, 35, then 40. Once the flag is set, each further
    // child returns here at once, so the message is logged a single time.
    if (_buildRefused || _partsInThisBuild > MaxPartsPerBuild) {
        if (!_buildRefused) {
            logMessage("Armature %s makes more than %zu bones and slots with its child armatures; not built",
                       armatureName.c_str(), MaxPartsPerBuild);
        }
        _buildRefused = true;
        return nullptr;
    }
    Armature* armature = makeArmature(package);
    if (!armature) return nullptr;
    ++_builtInThisBuild;
    // Raised only after the early returns, so each increment meets its decrement below and the
    // next outermost call starts at 0 again.
    ++_buildDepth;
    _buildBones(package, armature);
    _buildSlots(package, armature);
    _buildConstraints(package, armature);
    --_buildDepth;
    // The flag stays set while the calls unwind, so each enclosing level disposes of its own
    // armature and returns null too.
    if (_buildRefused) {
        // A child went past the bound: the whole build goes.
        armature->dispose();
        return nullptr;
    }
    armature->invalidUpdate("", true);
    // The default actions are queued before the step below, so they are already waiting when the
    // armature first advances.
    for (const ActionData* action : package.armature->defaultActions) {
        auto* event = BaseObject::borrowObject<EventObject>();
        EventObject::actionDataToInstance(action, event, armature);
        armature->_bufferAction(event, true);
    }
    // A step of zero seconds updates the new armature without moving time on. A child armature
    // takes its own step earlier, while its parent's slots are being built.
    armature->advanceTime(0.0f);
    return armature;
}

void BaseFactory::replaceDisplay(Slot* slot, DisplayData* displayData, int displayIndex) {
    if (!slot) return;
    // A negative index means the display shown now, or the first one if none is shown: with -1
    // passed, a current index of 2 gives 2 and a current index of -1 gives 0.
    if (displayIndex < 0) displayIndex = std::max(slot->getDisplayIndex(), 0);
    slot->replaceDisplayData(displayData, displayIndex);
    // Null display data changes only the slot's data entry; the display list stays as it was.
    if (displayData) {
        auto list = slot->getDisplayList();
        // An index past the end grows the list with empty image entries: a list of 2 with index 4
        // becomes 5 long, entries 2 and 3 staying null.
        if (list.size() <= static_cast<size_t>(displayIndex)) list.resize(static_cast<size_t>(displayIndex) + 1, {nullptr, DisplayType::Image});
        void* display = displayData->type == DisplayType::Mesh ? slot->getMeshDisplay() : slot->getRawDisplay();
        // Other display types have their data replaced but leave the display list alone, as no
        // child armature is built here.
        if (displayData->type == DisplayType::Image || displayData->type == DisplayType::Mesh) {
            if (displayData->type == DisplayType::Image) {
                auto* image = static_cast<ImageDisplayData*>(displayData);
                if (!image->texture) image->texture = _getTextureData("", image->path);
            }
            list[static_cast<size_t>(displayIndex)] = {display, displayData->type};
            slot->setDisplayList(list);
        }
    }
}

// Takes the display from the default skin of the named armature, whichever skin the slot uses now.
// On false nothing has changed.
bool BaseFactory::replaceSlotDisplay(const std::string& dragonBonesName, const std::string& armatureName,
                                     const std::string& slotName, const std::string& displayName, Slot* slot,
                                     int displayIndex) {
    ArmatureData* armatureData = getArmatureData(armatureName, dragonBonesName);
    if (!armatureData || !armatureData->defaultSkin || !slot) return false;
    DisplayData* display = armatureData->defaultSkin->getDisplay(slotName, displayName);
    if (!display) return false;
    replaceDisplay(slot, display, displayIndex);
    return true;
}

// Slots the skin covers get its displays. For the others, isOverride decides: without it they are
// left alone; with it they take the default skin's displays or, failing that, lose their raw
// display data. The result is true once at least one slot got new displays; clearing alone does
// not count.
bool BaseFactory::replaceSkin(Armature* armature, SkinData* skin, bool isOverride, const std::vector<std::string>& exclude) {
    if (!armature || !skin) return false;
    bool success = false;
    SkinData* defaultSkin = skin->parent ? skin->parent->defaultSkin : nullptr;
    for (Slot* slot : armature->getSlots()) {
        if (std::find(exclude.begin(), exclude.end(), slot->getName()) != exclude.end()) continue;
        std::vector<DisplayData*>* displays = skin->getDisplays(slot->getName());
        if (!displays) {
            if (defaultSkin && isOverride) displays = defaultSkin->getDisplays(slot->getName());
            if (!displays) {
                if (isOverride) slot->setRawDisplayDatas(nullptr);
                continue;
            }
        }
        // Only the two names are filled in, as _getSlotDisplays reads nothing else of the package.
        // Outside a build, each child armature made from these displays starts a build of its own,
        // with fresh counters.
        BuildArmaturePackage package;
        package.dataName = skin->parent && skin->parent->parent ? skin->parent->parent->name : "";
        package.textureAtlasName = package.dataName;
        slot->setRawDisplayDatas(displays);
        slot->setDisplayList(_getSlotDisplays(package, slot, displays));
        success = true;
    }
    return success;
}

bool BaseFactory::replaceAnimation(Armature* armature, ArmatureData* armatureData, bool isReplaceAll) {
    if (!armature || !armatureData || !armature->getAnimation()) return false;
    Animation* animation = armature->getAnimation();
    // The armature plays the other data's animations (its bones and slots by
    // name), in place of its own or, merged, beside them (the other's win a shared name).
    std::map<std::string, AnimationData*> animations = armatureData->animations;
    std::vector<std::string> names = armatureData->animationNames;
    if (!isReplaceAll) {
        std::vector<std::string> merged = animation->getAnimationNames();
        // The map began as a copy of the other data's, and insert leaves existing keys alone. With
        // own idle and walk, and walk and run from the other, idle comes from the armature's own
        // set while walk and run come from the other.
        for (const auto& entry : animation->getAnimations()) animations.insert(entry);
        merged.insert(merged.end(), names.begin(), names.end());
        names.swap(merged);
    }
    animation->setAnimations(animations, names);
    // A child armature takes the animations of the armature the other data
    // shows in the same slot at the same place of its display list.
    SkinData* skin = armatureData->defaultSkin;
    DragonBonesData* data = armatureData->parent;
    for (Slot* slot : armature->getSlots()) {
        const std::vector<DisplayData*>* displays = skin ? skin->getDisplays(slot->getName()) : nullptr;
        const auto list = slot->getDisplayList();
        // Stops at the shorter of the two lists, and runs not at all if the other data has no
        // displays for this slot or no parent to look child armatures up in.
        for (size_t i = 0; displays && data && i < list.size() && i < displays->size(); ++i) {
            const DisplayData* display = (*displays)[i];
            if (list[i].second != DisplayType::Armature || !list[i].first || !display ||
                display->type != DisplayType::Armature) {
                continue;
            }
            if (ArmatureData* childData = data->getArmature(display->path)) {
                // Entries of type Armature hold an Armature pointer, as _getSlotDisplays stored
                // it, so the cast is valid. The call then goes on to the child's own children.
                replaceAnimation(static_cast<Armature*>(list[i].first), childData, isReplaceAll);
            }
        }
    }
    return true;
}

// Null when the factory has no DragonBones instance, so callers must check.
WorldClock* BaseFactory::getClock() const { return _dragonBones ? _dragonBones->getClock() : nullptr; }

// Fills an atlas the caller already made. On false the atlas may be partly filled, and the factory
// method above returns it to its pool.
bool JSONDataParser::parseTextureAtlasData(const char* rawData, std::size_t size, TextureAtlasData& atlas, float scale) {
    _error.clear();
    rapidjson::Document document;
    // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
    // call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(rawData, size);
    if (document.HasParseError() || !document.IsObject()) {
        logMessage("Cannot parse texture atlas data: not a JSON object");
        return false;
    }
    atlas.name = string(document, "name");
    atlas.imagePath = string(document, "imagePath");
    // Negative sizes become 0 before the cast; -1 would otherwise turn into a huge unsigned
    // number.
    atlas.width = static_cast<unsigned>(std::max(integer(document, "width", 0), 0));
    atlas.height = static_cast<unsigned>(std::max(integer(document, "height", 0), 0));
    const float fileScale = number(document, "scale", 1.0f);
    // A caller's scale of 1 counts as not given. So 0.5 wins over the file's value, 1 with a file
    // scale of 2 gives 2, and 1 with a file scale of 0 gives 1.
    atlas.scale = scale > 0.0f && std::isfinite(scale) && scale != 1.0f ? scale : (fileScale > 0.0f ? fileScale : 1.0f);
    if (const Value* textures = array(document, "SubTexture")) {
        for (const Value& item : textures->GetArray()) {
            // An entry that is not an object is skipped, and the rest are still read.
            if (!item.IsObject()) continue;
            TextureData* texture = atlas.createTexture();
            if (!texture) return false;
            texture->name = string(item, "name");
            texture->rotated = boolean(item, "rotated", false);
            texture->region.x = number(item, "x", 0.0f);
            texture->region.y = number(item, "y", 0.0f);
            texture->region.width = std::max(number(item, "width", 0.0f), 0.0f);
            texture->region.height = std::max(number(item, "height", 0.0f), 0.0f);
            // Without either size the texture has no frame, even if an offset is given. A missing
            // size is taken from the region: frameWidth 64 alone with a region of 50 by 40 gives a
            // frame of 64 by 40.
            if (member(item, "frameWidth") || member(item, "frameHeight")) {
                texture->frame = TextureData::createRectangle();
                texture->frame->x = number(item, "frameX", 0.0f);
                texture->frame->y = number(item, "frameY", 0.0f);
                texture->frame->width = std::max(number(item, "frameWidth", texture->region.width), 0.0f);
                texture->frame->height = std::max(number(item, "frameHeight", texture->region.height), 0.0f);
            }
            atlas.addTexture(texture);
        }
    }
    return true;
}

} // namespace dragonBones
