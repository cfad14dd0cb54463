/*
 * Builds armatures, slots and atlas data for the DragonBones runtime and runs the one DragonBones
 * instance that all live factories share. The factory that creates the instance joins the
 * middleware manager, whose update and render calls advance and draw it. Skeleton data is parsed
 * into a map by name; on removal disposeOrDefer frees it at once, or keeps it on a waiting list
 * while a live armature still reads it. Each display's dbClear calls armatureCleared, which frees
 * waiting data that has no user left. The state at file level has no lock.
 */
#include "dragonbones-integration/CCFactory.h"

#include "core/Data.h"
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCSlot.h"
#include "dragonbones-integration/CCTextureData.h"
#include "core/Log.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "files/FileUtils.h"
#include "middleware/MiddlewareTexture.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace dragonBones {

namespace {

CCFactory* factoryInstance = nullptr;
// Created by the first factory constructor that finds none and deleted only in destroyFactory. The
// factories hold plain copies of this pointer, which have to be updated whenever it changes.
DragonBones* dragonBonesInstance = nullptr;
// Every factory alive, the shared one among them: all use the one instance.
std::vector<CCFactory*>& liveFactories() {
    static std::vector<CCFactory*> factories;
    return factories;
}
// Set while getFactory constructs the shared factory. factoryInstance is still null then, so
// without this flag the constructor would call getFactory again without end.
bool makingSharedFactory = false;
// A destroyFactory asked for while the instance advances (from an event
// listener) waits for the end of that step.
int advancing = 0;
bool destroyAsked = false;
CCFactory::DestroyCallback& destroyCallback() {
    static CCFactory::DestroyCallback callback;
    return callback;
}

// Every armature the factories built and that is not cleared yet, and the
// skeleton data disposed while some of them still used it.
std::unordered_set<Armature*>& liveArmatures() {
    // Never deleted, so an armature cleared while static objects are being destroyed at exit still
    // finds a valid set. The list of deferred data is kept the same way.
    static auto* armatures = new std::unordered_set<Armature*>();
    return *armatures;
}
std::vector<DragonBonesData*>& deferredData() {
    static auto* data = new std::vector<DragonBonesData*>();
    return *data;
}

const DragonBonesData* dataOfArmature(const ArmatureData* armature) { return armature ? armature->parent : nullptr; }

// Climbs from the display to its skin, the skin's armature and that armature's skeleton data; a
// gap on the way gives null, which matches no data.
const DragonBonesData* dataOfDisplay(const DisplayData* display) {
    return display && display->parent ? dataOfArmature(display->parent->parent) : nullptr;
}

// Whether the armature reads the data: built from it, playing (or fading
// out) its animations, or showing (or able to show) its displays.
bool armatureUses(const Armature* armature, const DragonBonesData* data) {
    if (dataOfArmature(armature->getArmatureData()) == data) return true;
    if (const Animation* animation = armature->getAnimation()) {
        // The animations need not come from the data the armature was built from, so each one's
        // own origin is checked. The states are checked as well, since one that is fading out may
        // no longer be in this map.
        for (const auto& entry : animation->getAnimations())
            if (entry.second && dataOfArmature(entry.second->parent) == data) return true;
        for (const AnimationState* state : animation->getStates())
            if (state && state->getAnimationData() && dataOfArmature(state->getAnimationData()->parent) == data)
                return true;
    }
    // A slot can likewise hold displays from other skeleton data, so the shown display and both
    // lists of candidates are compared.
    for (const Slot* slot : armature->getSlots()) {
        if (dataOfDisplay(slot->getDisplayData()) == data) return true;
        for (const DisplayData* display : slot->_displayDatas)
            if (dataOfDisplay(display) == data) return true;
        if (const std::vector<DisplayData*>* raw = slot->getRawDisplayDatas()) {
            for (const DisplayData* display : *raw)
                if (dataOfDisplay(display) == data) return true;
        }
    }
    return false;
}

bool inUse(const DragonBonesData* data) {
    for (const Armature* armature : liveArmatures())
        if (armatureUses(armature, data)) return true;
    return false;
}

// Drops from the deferred list the data that went another way (returned to
// its pool by script or by the engine's clean-up); the addresses are compared only.
void forgetDataGoneElsewhere() {
    auto& deferred = deferredData();
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                  [](DragonBonesData* data) {
                                      // The liveness test must come first: the object may already
                                      // be deleted, and isInPool reads it.
                                      return !BaseObject::isLiveObject(data) || data->isInPool();
                                  }),
                   deferred.end());
}

// Buffered data is handed to the instance, which returns it to its pool while advancing, so code
// running now can still read it. Without an instance it goes back to the pool at once.
void freeData(DragonBonesData* data, bool buffered) {
    if (buffered && dragonBonesInstance) {
        dragonBonesInstance->bufferObject(data);
    } else {
        data->returnToPool();
    }
}

} // namespace

CCFactory* CCFactory::getFactory() {
    if (!factoryInstance) {
        makingSharedFactory = true;
        factoryInstance = new CCFactory();
        makingSharedFactory = false;
    }
    return factoryInstance;
}

bool CCFactory::isInit() { return factoryInstance != nullptr; }

// The factories' pointers are nulled before the instance is deleted, so none is left dangling. The
// event manager has to be fetched while the instance exists, but its reference, taken in the
// constructor, is dropped only after the instance is gone. Factories other than the shared one
// stay alive without an instance until a new one is made.
void CCFactory::destroyFactory() {
    if (advancing > 0) {
        destroyAsked = true;
        return;
    }
    if (dragonBonesInstance) {
        for (CCFactory* factory : liveFactories()) factory->_dragonBones = nullptr;
        auto* eventManager = dynamic_cast<CCArmatureDisplay*>(dragonBonesInstance->getEventManager());
        delete dragonBonesInstance;
        dragonBonesInstance = nullptr;
        if (eventManager) eventManager->dropReference();
    }
    if (factoryInstance) delete factoryInstance;  // clears the slot itself
}

void CCFactory::setDestroyCallback(DestroyCallback callback) { destroyCallback() = std::move(callback); }

DragonBones* CCFactory::getDragonBones() { return dragonBonesInstance; }

WorldClock* CCFactory::getClock() { return dragonBonesInstance ? dragonBonesInstance->getClock() : nullptr; }

CCFactory::CCFactory() {
    // The shared factory drives the one instance; a factory made on its own
    // (by a script constructor) makes the shared one first and uses its instance.
    if (!makingSharedFactory && !factoryInstance) getFactory();
    if (!dragonBonesInstance) {
        CCArmatureDisplay* eventManager = CCArmatureDisplay::create();
        // create leaves the display to the release pool, so this reference keeps it alive for as
        // long as the instance uses it.
        eventManager->addReference();
        dragonBonesInstance = new DragonBones(eventManager);
        // Factories that outlived a destroyFactory call are given the new instance here.
        for (CCFactory* factory : liveFactories()) factory->_dragonBones = dragonBonesInstance;
        // Only the factory that makes the instance is registered. If each one were, two factories
        // would advance the shared clock twice per frame.
        kestrel::middleware::MiddlewareManager::getInstance()->addMiddleware(this);
    }
    _dragonBones = dragonBonesInstance;
    liveFactories().push_back(this);
}

CCFactory::~CCFactory() {
    // Off the middleware manager first, so it never calls a factory that is gone.
    stopSchedule();
    auto& factories = liveFactories();
    factories.erase(std::remove(factories.begin(), factories.end(), this), factories.end());
    // Nulled before the callback runs, so isInit already answers false there, while the factory
    // passed to it still has its data map.
    if (factoryInstance == this) factoryInstance = nullptr;
    if (destroyCallback()) destroyCallback()(this);
    // Armatures still on the clock are left to the instance; the data stays
    // with the runtime's pools as the runtime's clear leaves it.
    clear(false);
}

float CCFactory::getTimeScale() const {
    WorldClock* clock = getClock();
    return clock ? clock->timeScale : 1.0f;
}

// The clock is shared, so the scale applies to the armatures of all factories. Without an instance
// the value is dropped, and getTimeScale answers 1.
void CCFactory::setTimeScale(float value) {
    if (WorldClock* clock = getClock()) clock->timeScale = value;
}

void CCFactory::add(Armature* armature) {
    if (armature && _dragonBones) _dragonBones->getClock()->add(armature);
}

void CCFactory::remove(Armature* armature) {
    if (armature && _dragonBones) _dragonBones->getClock()->remove(armature);
}

void CCFactory::stopSchedule() {
    if (auto* manager = kestrel::middleware::MiddlewareManager::existingInstance()) manager->removeMiddleware(this);
}

void CCFactory::update(float deltaTime) {
    if (!_dragonBones) return;
    // Counts the steps in progress. A listener that calls destroyFactory during advanceTime only
    // sets destroyAsked, and the instance is deleted once the count is back at 0, not under the
    // running step.
    ++advancing;
    _dragonBones->advanceTime(deltaTime);
    --advancing;
    if (advancing == 0 && destroyAsked) {
        // The flag outlives this factory; left set, it would destroy the next instance after its
        // first step.
        destroyAsked = false;
        destroyFactory();  // may delete this factory: nothing of it is used after
    }
}

void CCFactory::render(float) {
    if (_dragonBones) _dragonBones->render();
}

DragonBonesData* CCFactory::parseBytes(const std::string& fullPath, const std::string& name, float scale) {
    const kestrel::Data bytes = kestrel::FileUtils::getInstance()->getDataFromFile(fullPath);
    if (bytes.isEmpty()) return nullptr;
    // The sized form copies the bytes into the data it makes.
    return parseDragonBonesData(reinterpret_cast<const char*>(bytes.bytes()), std::size_t(bytes.length()), name, scale);
}

// Data already known under the name is returned unparsed, and the scale is then ignored. An
// argument containing ".dbbin" is taken as the path of a binary file, and anything else as the
// JSON text itself; readDragonBonesDataFile is the one that takes the path of a JSON file.
DragonBonesData* CCFactory::parseDragonBonesDataByPath(const std::string& pathOrText, const std::string& name,
                                                       float scale) {
    if (!name.empty()) {
        if (DragonBonesData* known = getDragonBonesData(name)) return known;
    }
    if (pathOrText.find(".dbbin") == std::string::npos) return parseDragonBonesData(pathOrText.c_str(), name, scale);
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(pathOrText);
    if (!files->isFileExist(pathOrText)) return nullptr;
    return parseBytes(fullPath, name, scale);
}

DragonBonesData* CCFactory::readDragonBonesDataFile(const std::string& path, const std::string& name, float scale) {
    if (!name.empty()) {
        if (DragonBonesData* known = getDragonBonesData(name)) return known;
    }
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(path);
    if (!files->isFileExist(path)) return nullptr;
    // The resolved path decides the format: without ".json" in it the file is parsed as binary.
    if (fullPath.find(".json") == std::string::npos) return parseBytes(fullPath, name, scale);
    const std::string text = files->getStringFromFile(path);
    return parseDragonBonesData(text.c_str(), name, scale);
}

TextureAtlasData* CCFactory::readTextureAtlasDataFile(const std::string& path, const std::string& name, float scale) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    // Must be set before parsing, because makeTextureAtlasData takes the image folder from it. No
    // texture is passed below, so the atlas has none until one is set.
    previousPath = files->fullPathForFilename(path);
    const std::string text = files->getStringFromFile(previousPath);
    if (text.empty()) return nullptr;
    return parseTextureAtlasData(text.c_str(), nullptr, name, scale);
}

CCArmatureDisplay* CCFactory::buildArmatureDisplay(const std::string& armatureName, const std::string& dragonBonesName,
                                                   const std::string& skinName, const std::string& textureAtlasName) {
    Armature* armature = buildArmature(armatureName, dragonBonesName, skinName, textureAtlasName);
    return armature ? dynamic_cast<CCArmatureDisplay*>(armature->getProxy()) : nullptr;
}

// The event manager is the display made in the constructor, which was given no armature of its
// own.
CCArmatureDisplay* CCFactory::getSoundEventManager() const {
    return _dragonBones ? dynamic_cast<CCArmatureDisplay*>(_dragonBones->getEventManager()) : nullptr;
}

// Removes every entry whose name contains the uuid, so "ab12" takes out both "ab12#1" and
// "ab12#2". An entry leaves the map before its data is disposed, so a lookup cannot return data
// being freed. The data skips the instance's buffer here, unlike in removeDragonBonesData.
void CCFactory::removeDragonBonesDataByUUID(const std::string& uuid, bool disposeData) {
    if (uuid.empty()) return;  // "" is in every name: never a reason to remove them all
    for (auto it = _dragonBonesDataMap.begin(); it != _dragonBonesDataMap.end();) {
        if (it->first.find(uuid) != std::string::npos) {
            DragonBonesData* data = it->second;
            it = _dragonBonesDataMap.erase(it);
            if (disposeData && data) disposeOrDefer(data, false);
        } else {
            ++it;
        }
    }
}

void CCFactory::removeDragonBonesData(const std::string& name, bool disposeData) {
    const auto found = _dragonBonesDataMap.find(name);
    if (found == _dragonBonesDataMap.end()) return;
    DragonBonesData* data = found->second;
    _dragonBonesDataMap.erase(found);
    if (disposeData && data) disposeOrDefer(data, true);
}

void CCFactory::clear(bool disposeData) {
    if (disposeData) {
        std::map<std::string, DragonBonesData*> data;
        // Swapping empties the map first, so BaseFactory::clear finds no skeleton data to dispose
        // of itself and data still in use can be deferred.
        data.swap(_dragonBonesDataMap);
        for (auto& entry : data)
            if (entry.second) disposeOrDefer(entry.second, false);
    }
    BaseFactory::clear(disposeData);
}

void CCFactory::addDragonBonesData(DragonBonesData* data, const std::string& name) {
    // The base call may leave other data under the name, so the lookup below confirms that this
    // data was really stored before it is taken off the waiting list. An empty name stands for the
    // data's own name.
    BaseFactory::addDragonBonesData(data, name);
    // Data waiting to be freed that the factory takes again stays.
    if (data && getDragonBonesData(name.empty() ? data->name : name) == data) {
        auto& deferred = deferredData();
        deferred.erase(std::remove(deferred.begin(), deferred.end(), data), deferred.end());
    }
}

void CCFactory::disposeOrDefer(DragonBonesData* data, bool buffered) {
    forgetDataGoneElsewhere();
    auto& deferred = deferredData();
    // Data already waiting must not be listed twice, or armatureCleared would free it twice.
    if (std::find(deferred.begin(), deferred.end(), data) != deferred.end()) return;
    if (!inUse(data)) {
        freeData(data, buffered);
        return;
    }
    kestrel::writeLog("DragonBones: skeleton data %s is still used by armatures; it is freed when they go",
                      data->name.c_str());
    deferred.push_back(data);
}

// Drops only the pointers; nothing is freed here.
void CCFactory::forgetDeferredData() { deferredData().clear(); }

bool CCFactory::isDisposalDeferred(const DragonBonesData* data) {
    const auto& deferred = deferredData();
    return std::find(deferred.begin(), deferred.end(), data) != deferred.end();
}

void CCFactory::armatureCleared() {
    // A cleared armature has no data any more (it may be disposed by its
    // display, which forgets it first): every such armature leaves the list.
    auto& armatures = liveArmatures();
    // These armatures have to leave the set before inUse walks it below. Data shared by two
    // armatures stays when the first is cleared and is freed when the second is.
    for (auto it = armatures.begin(); it != armatures.end();) {
        if (!(*it)->getArmatureData()) it = armatures.erase(it);
        else ++it;
    }
    forgetDataGoneElsewhere();
    auto& deferred = deferredData();
    if (deferred.empty()) return;
    // Freeing data clears no armature, so the list does not change under this walk.
    std::vector<DragonBonesData*> unused;
    // Collected first and freed afterwards, since erasing from the deferred list during this loop
    // would invalidate its iterators.
    for (DragonBonesData* data : deferred)
        if (!inUse(data)) unused.push_back(data);
    for (DragonBonesData* data : unused) {
        deferred.erase(std::remove(deferred.begin(), deferred.end(), data), deferred.end());
        // Buffered, because the caller is still inside an armature's clear.
        freeData(data, true);
    }
}

namespace {

// An atlas of another type, or one without a texture, matches no index.
bool hasTextureIndex(TextureAtlasData* atlas, int32_t textureIndex) {
    auto* engineAtlas = dynamic_cast<CCTextureAtlasData*>(atlas);
    kestrel::middleware::Texture2D* texture = engineAtlas ? engineAtlas->getRenderTexture() : nullptr;
    return texture && texture->getRealTextureIndex() == textureIndex;
}

} // namespace

TextureAtlasData* CCFactory::getTextureAtlasDataByIndex(const std::string& name, int32_t textureIndex) {
    const auto found = _textureAtlasDataMap.find(name);
    if (found == _textureAtlasDataMap.end()) return nullptr;
    for (TextureAtlasData* atlas : found->second) {
        if (hasTextureIndex(atlas, textureIndex)) return atlas;
    }
    return nullptr;
}

// Takes out the first atlas with this index and does not free it. The loop has to stop after the
// erase, which invalidates the iterator, and a name whose list has become empty is removed too.
void CCFactory::removeTextureAtlasDataByIndex(const std::string& name, int32_t textureIndex) {
    const auto found = _textureAtlasDataMap.find(name);
    if (found == _textureAtlasDataMap.end()) return;
    std::vector<TextureAtlasData*>& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (hasTextureIndex(*it, textureIndex)) {
            list.erase(it);
            break;
        }
    }
    if (list.empty()) _textureAtlasDataMap.erase(found);
}

TextureAtlasData* CCFactory::makeTextureAtlasData(TextureAtlasData* atlas, void* texture) const {
    // A null atlas is a request for a blank one from the pool.
    if (!atlas) return BaseObject::borrowObject<CCTextureAtlasData>();
    const size_t slash = previousPath.rfind('/');
    // With previousPath "res/hero/tex.json" the image "tex.png" becomes "res/hero/tex.png"; a path
    // without a slash leaves the name alone.
    if (slash != std::string::npos) atlas->imagePath = previousPath.substr(0, slash + 1) + atlas->imagePath;
    if (texture) {
        if (auto* engineAtlas = dynamic_cast<CCTextureAtlasData*>(atlas)) {
            engineAtlas->setRenderTexture(static_cast<kestrel::middleware::Texture2D*>(texture));
        }
    }
    return atlas;
}

Armature* CCFactory::makeArmature(const BuildArmaturePackage& package) const {
    auto* armature = BaseObject::borrowObject<Armature>();
    CCArmatureDisplay* display = CCArmatureDisplay::create();
    // Without this reference the release pool would destroy the display while the armature still
    // points to it.
    display->addReference();  // dropped by the armature's dbClear
    armature->init(package.armature, display, display, _dragonBones);
    // Registered after init, because armatureCleared drops any armature that has no armature data.
    // From here on inUse counts it as a user of its data.
    liveArmatures().insert(armature);
    return armature;
}

// The slot is passed as its own raw display and mesh display. CCArmatureDisplay casts slots to
// CCSlot unchecked, so another type must not be made here.
Slot* CCFactory::makeSlot(const BuildArmaturePackage&, const SlotData* slotData, Armature* armature) const {
    auto* slot = BaseObject::borrowObject<CCSlot>();
    slot->init(slotData, armature, slot, slot);
    return slot;
}

} // namespace dragonBones
