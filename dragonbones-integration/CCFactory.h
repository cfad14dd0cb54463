#pragma once
// The one DragonBones factory of the program: loads skeleton data and atlases
// (by path, text or UUID), builds armatures with engine slots and displays,
// owns the process-wide DragonBones instance and drives it once per frame as a
// renderer of the middleware manager: advance (events, then every armature on
// the world clock), then draw.
#include "dragonbones-runtime/factory/BaseFactory.h"
#include "middleware/MiddlewareManager.h"

#include <functional>
#include <string>

namespace dragonBones {

class CCArmatureDisplay;

class CCFactory : public BaseFactory, public kestrel::middleware::IMiddleware {
public:
    using DestroyCallback = std::function<void(CCFactory*)>;

    // The shared factory, made on first use; it drives the one DragonBones
    // instance from the middleware manager. Every other factory (made by a
    // script constructor) makes the shared one first and uses its instance.
    static CCFactory* getFactory();
    static bool isInit();
    // Deletes the DragonBones instance, then the shared factory, which leaves
    // the middleware manager; other factories are left without an instance
    // until a new one is made. Asked for while the instance advances (from an
    // event listener), it waits for the end of that step.
    static void destroyFactory();
    // Hears of every factory being deleted (the script bindings let go of its script object).
    static void setDestroyCallback(DestroyCallback callback);
    static DragonBones* getDragonBones();
    static WorldClock* getClock();

    CCFactory();
    ~CCFactory() override;

    float getTimeScale() const;
    void setTimeScale(float value);
    void add(Armature* armature);
    void remove(Armature* armature);
    void stopSchedule();

    void update(float deltaTime) override;
    void render(float deltaTime) override;
    uint32_t getVisitOrder() override { return 0; }

    // JSON text, or the path of a ".dbbin" file; data already registered
    // under a non-empty name is returned as it is.
    DragonBonesData* parseDragonBonesDataByPath(const std::string& pathOrText, const std::string& name = "",
                                                float scale = 1.0f);
    virtual DragonBonesData* readDragonBonesDataFile(const std::string& path, const std::string& name = "",
                                                     float scale = 1.0f);
    virtual TextureAtlasData* readTextureAtlasDataFile(const std::string& path, const std::string& name = "",
                                                       float scale = 1.0f);
    virtual CCArmatureDisplay* buildArmatureDisplay(const std::string& armatureName,
                                                    const std::string& dragonBonesName = "",
                                                    const std::string& skinName = "",
                                                    const std::string& textureAtlasName = "");
    virtual CCArmatureDisplay* getSoundEventManager() const;
    // Removes every data whose name contains the uuid; an empty uuid removes nothing.
    void removeDragonBonesDataByUUID(const std::string& uuid, bool disposeData = true);
    // Skeleton data disposed while an armature still uses it (built from it,
    // playing its animations or showing its displays) leaves the factory at
    // once but is freed only when the last such armature goes (logged).
    void removeDragonBonesData(const std::string& name, bool disposeData = true) override;
    void clear(bool disposeData = true) override;
    void addDragonBonesData(DragonBonesData* data, const std::string& name = "") override;
    // Told by an armature's display as its armature is cleared: data that
    // waited for that armature is freed now.
    static void armatureCleared();
    // Whether skeleton data waits for armatures that still use it.
    static bool isDisposalDeferred(const DragonBonesData* data);
    // The engine's clean-up returns every object itself: nothing waits any more.
    static void forgetDeferredData();
    TextureAtlasData* getTextureAtlasDataByIndex(const std::string& name, int32_t textureIndex);
    void removeTextureAtlasDataByIndex(const std::string& name, int32_t textureIndex);

protected:
    TextureAtlasData* makeTextureAtlasData(TextureAtlasData* textureAtlasData, void* textureAtlas) const override;
    Armature* makeArmature(const BuildArmaturePackage& dataPackage) const override;
    Slot* makeSlot(const BuildArmaturePackage& dataPackage, const SlotData* slotData, Armature* armature) const override;

private:
    // Frees the data now, or once no live armature uses it; `buffered` frees
    // it at the end of the instance's step, as a removal by name does.
    void disposeOrDefer(DragonBonesData* data, bool buffered);
    DragonBonesData* parseBytes(const std::string& fullPath, const std::string& name, float scale);
    std::string previousPath;
};

} // namespace dragonBones
