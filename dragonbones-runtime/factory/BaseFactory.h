#pragma once
// Loads skeleton data and texture atlases under names and builds armatures from
// them. The display layer derives from it and supplies three hooks: the atlas
// data of its own kind, the armature with its display proxy, and the slot.
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/parser/BinaryDataParser.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"

namespace dragonBones {

class Armature;
class ArmatureData;
class DisplayData;
class DragonBones;
class DragonBonesData;
class SkinData;
class Slot;
class SlotData;
class TextureAtlasData;
class TextureData;
class WorldClock;

struct BuildArmaturePackage {
    std::string dataName;
    std::string textureAtlasName;
    DragonBonesData* data = nullptr;
    ArmatureData* armature = nullptr;
    SkinData* skin = nullptr;
};

class BaseFactory {
public:
    bool autoSearch = false;

    BaseFactory() = default;
    virtual ~BaseFactory();

    // Text (JSON) data; binary data needs the sized form and is refused here.
    virtual DragonBonesData* parseDragonBonesData(const char* rawData, const std::string& name = "", float scale = 1.0f);
    // JSON or binary (".dbbin") data of the given size; the bytes are copied.
    virtual DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t size, const std::string& name,
                                                  float scale);
    virtual TextureAtlasData* parseTextureAtlasData(const char* rawData, void* textureAtlas, const std::string& name = "",
                                                    float scale = 1.0f);
    DragonBonesData* getDragonBonesData(const std::string& name) const;
    virtual void addDragonBonesData(DragonBonesData* data, const std::string& name = "");
    virtual void removeDragonBonesData(const std::string& name, bool disposeData = true);
    std::vector<TextureAtlasData*>* getTextureAtlasData(const std::string& name);
    virtual void addTextureAtlasData(TextureAtlasData* data, const std::string& name = "");
    virtual void removeTextureAtlasData(const std::string& name, bool disposeData = true);
    virtual ArmatureData* getArmatureData(const std::string& name, const std::string& dragonBonesName = "") const;
    virtual void clear(bool disposeData = true);
    virtual Armature* buildArmature(const std::string& armatureName, const std::string& dragonBonesName = "",
                                    const std::string& skinName = "", const std::string& textureAtlasName = "");
    virtual void replaceDisplay(Slot* slot, DisplayData* displayData, int displayIndex = -1);
    virtual bool replaceSlotDisplay(const std::string& dragonBonesName, const std::string& armatureName,
                                    const std::string& slotName, const std::string& displayName, Slot* slot,
                                    int displayIndex = -1);
    virtual bool replaceSkin(Armature* armature, SkinData* skin, bool isOverride = false,
                             const std::vector<std::string>& exclude = {});
    bool changeSkin(Armature* armature, SkinData* skin, const std::vector<std::string>& exclude = {}) {
        return replaceSkin(armature, skin, false, exclude);
    }
    // The armature (and its child armatures) plays the animations of another
    // armature data, in place of its own or (isReplaceAll false) merged with them.
    virtual bool replaceAnimation(Armature* armature, ArmatureData* armatureData, bool isReplaceAll = true);
    const std::map<std::string, DragonBonesData*>& getAllDragonBonesData() const { return _dragonBonesDataMap; }
    const std::map<std::string, std::vector<TextureAtlasData*>>& getAllTextureAtlasData() const { return _textureAtlasDataMap; }
    WorldClock* getClock() const;
    DragonBones* getDragonBonesInstance() const { return _dragonBones; }

protected:
    std::map<std::string, DragonBonesData*> _dragonBonesDataMap;
    std::map<std::string, std::vector<TextureAtlasData*>> _textureAtlasDataMap;
    DragonBones* _dragonBones = nullptr;
    JSONDataParser _jsonParser;
    BinaryDataParser _binaryParser;
    // Child armatures are built by name, so a file can make an armature hold
    // itself, or nest wide trees of children: one build stays within these.
    static constexpr int MaxChildArmatureDepth = 8;
    static constexpr int MaxArmaturesPerBuild = 2048;
    static constexpr std::size_t MaxPartsPerBuild = 32768;  // bones and slots
    int _buildDepth = 0;
    int _builtInThisBuild = 0;
    std::size_t _partsInThisBuild = 0;
    bool _buildRefused = false;

    // The display layer's hooks.
    virtual TextureAtlasData* makeTextureAtlasData(TextureAtlasData* textureAtlasData, void* textureAtlas) const = 0;
    virtual Armature* makeArmature(const BuildArmaturePackage& dataPackage) const = 0;
    virtual Slot* makeSlot(const BuildArmaturePackage& dataPackage, const SlotData* slotData, Armature* armature) const = 0;

    TextureData* _getTextureData(const std::string& textureAtlasName, const std::string& textureName) const;
    bool _fillBuildArmaturePackage(BuildArmaturePackage& dataPackage, const std::string& dragonBonesName,
                                   const std::string& armatureName, const std::string& skinName,
                                   const std::string& textureAtlasName) const;
    void _buildBones(const BuildArmaturePackage& dataPackage, Armature* armature) const;
    void _buildSlots(const BuildArmaturePackage& dataPackage, Armature* armature);
    void _buildConstraints(const BuildArmaturePackage& dataPackage, Armature* armature) const;
    std::vector<std::pair<void*, DisplayType>> _getSlotDisplays(const BuildArmaturePackage& dataPackage, Slot* slot,
                                                                const std::vector<DisplayData*>* displays);
};

} // namespace dragonBones
