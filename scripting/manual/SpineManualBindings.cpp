/*
 * Gives script the functions that load Spine skeleton data once per uuid, share it, attach it to a
 * renderer and release it. initSkeletonData returns stored data at once, or else builds an atlas
 * from page textures passed by script, reads a JSON or binary skeleton with it and stores the
 * result in SkeletonDataMgr, which the other functions then consult. The atlas finds its textures
 * through a callback that gets only a path, so a file-level pointer carries the map during
 * construction. Registration also installs the runtime's callbacks and the cleanup hook.
 */
#include "scripting/manual/SpineManualBindings.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/Data.h"
#include "core/Log.h"
#include "files/FileUtils.h"
#include "middleware/MiddlewareTexture.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/auto/SpineConversions.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "spine-integration/SkeletonRenderer.h"

namespace {

using kestrel::middleware::Texture2D;
using TextureMap = std::unordered_map<std::string, Texture2D*>;

// The page textures of the initSkeletonData call that is building an atlas;
// each entry holds one reference for the length of the call.
class PageTextures {
public:
    PageTextures() = default;
    // A copy would drop the same references a second time in its destructor.
    PageTextures(const PageTextures&) = delete;
    PageTextures& operator=(const PageTextures&) = delete;
    ~PageTextures() {
        for (auto& entry : textures) entry.second->dropReference();
    }
    void add(const std::string& page, Texture2D* texture) {
        // Taken before an old entry is dropped, so adding the same texture again under the same
        // page cannot bring its count to zero in between: 1 goes to 2 and back to 1.
        texture->addReference();
        auto [position, inserted] = textures.emplace(page, texture);
        // emplace leaves an existing entry alone, so a repeated page is switched to the new
        // texture by hand, still with one reference per entry.
        if (!inserted) {
            position->second->dropReference();
            position->second = texture;
        }
    }
    const TextureMap& map() const { return textures; }

private:
    TextureMap textures;
};

// Null except while initSkeletonData constructs an atlas; it borrows the map of that call's local
// PageTextures.
const TextureMap* activePageTextures = nullptr;

// Matches the page by its exact path. The pointer returned carries no reference of its own.
Texture2D* pageTextureFor(const char* path) {
    if (!activePageTextures || !path) return nullptr;
    auto found = activePageTextures->find(path);
    return found == activePageTextures->end() ? nullptr : found->second;
}

bool endsWith(const std::string& text, const char* ending) {
    const std::string tail(ending);
    // The size test comes first because the subtraction would wrap for a shorter text and compare
    // would throw. For hero.skel and .skel, 9 - 5 = 4, and the five characters from position 4
    // match.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The caller must have checked the argument count, since the index is used directly. A failure is
// already reported here.
bool readUuid(kit::Call& call, size_t index, std::string* uuid) {
    if (!call.args()[index].isString()) {
        call.reportPrecondition("Invalid uuid content!");
        return false;
    }
    *uuid = call.args()[index].toString();
    return true;
}

// Every value of the object must be a bound middleware texture.
bool readTextures(const se::Value& value, PageTextures* textures) {
    if (!value.isObject()) return false;
    std::vector<std::string> keys;
    if (!value.toObject()->getAllKeys(&keys)) return false;
    // A failure part-way leaves the textures added so far in the caller's PageTextures, whose
    // destructor releases them. An object without keys succeeds and adds nothing.
    for (const std::string& key : keys) {
        se::Value texture;
        if (!value.toObject()->getProperty(key.c_str(), &texture) || !texture.isObject()) return false;
        Texture2D* native = nullptr;
        if (!kit::Ptr<Texture2D>::fromScript(texture, &native) || !native) return false;
        textures->add(key, native);
    }
    return true;
}

// Reads the skeleton data; null with the reason in error when it cannot.
spine::SkeletonData* readSkeleton(const std::string& source, spine::EngineAtlasAttachmentLoader* loader, float scale,
                                  std::string* error) {
    // The ending decides what source is: the path of a binary file for .skel and .bin, otherwise
    // the JSON text itself, which is parsed without a file lookup here.
    if (!endsWith(source, ".skel") && !endsWith(source, ".bin")) {
        spine::SkeletonJson json(loader);
        json.setScale(scale);
        spine::SkeletonData* data = json.readSkeletonData(source.c_str(), source.size());
        if (!data) *error = json.getError().str();
        return data;
    }
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    kestrel::Data bytes;
    if (!files->isFileExist(source) ||
        files->readContents(files->fullPathForFilename(source), bytes) != kestrel::FileUtils::ReadStatus::Success) {
        *error = "file not found";
        return nullptr;
    }
    spine::SkeletonBinary binary(loader);
    binary.setScale(scale);
    spine::SkeletonData* data = binary.readSkeletonData(bytes.bytes(), static_cast<int>(bytes.length()));
    if (!data) *error = binary.getError().str();
    return data;
}

bool js_register_spine_initSkeletonData(kit::Call& call) {
    if (!call.hasArgumentCount(5)) return false;
    const se::ValueList& args = call.args();
    std::string uuid;
    if (!readUuid(call, 0, &uuid)) return false;
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    // Stored data answers the call before the remaining arguments are looked at, so for a known
    // uuid a wrong atlas, texture or scale argument goes unnoticed.
    if (manager->hasSkeletonData(uuid)) {
        kestrel::spinebinding::spineObjectToScript(manager->retainSkeletonData(uuid), &call.rval());
        return true;
    }
    if (!args[1].isString()) {
        call.reportPrecondition("Invalid json path!");
        return false;
    }
    const std::string skeletonSource = args[1].toString();
    if (!args[2].isString()) {
        call.reportPrecondition("Invalid atlas content!");
        return false;
    }
    const std::string atlasText = args[2].toString();
    PageTextures textures;
    if (!readTextures(args[3], &textures)) {
        call.reportPrecondition("Invalid textures!");
        return false;
    }
    if (!args[4].isNumber()) {
        call.reportPrecondition("Invalid scale!");
        return false;
    }
    const float scale = args[4].toFloat();
    // The textures' getters may have run script that loaded the same uuid:
    // that data is the uuid's, shared as at the start of the call.
    if (manager->hasSkeletonData(uuid)) {
        kestrel::spinebinding::spineObjectToScript(manager->retainSkeletonData(uuid), &call.rval());
        return true;
    }

    // Pointer and callback are set for the constructor alone and reset right after it, because the
    // map is a local of this call and the pointer would dangle once the call returns.
    activePageTextures = &textures.map();
    spine::setTextureLoaderCallback(pageTextureFor);
    auto* atlas = new spine::Atlas(atlasText.c_str(), static_cast<int>(atlasText.size()), "",
                                   spine::EngineTextureLoader::shared(), true);
    spine::setTextureLoaderCallback(nullptr);
    activePageTextures = nullptr;

    // JSON comes as text: the uuid names it in the messages.
    const std::string source = endsWith(skeletonSource, ".skel") || endsWith(skeletonSource, ".bin")
                                   ? skeletonSource
                                   : "the skeleton JSON of " + uuid;
    std::string error;
    if (!atlas->getError().isEmpty()) error = "atlas: " + atlas->getError().str();
    auto* loader = new spine::EngineAtlasAttachmentLoader(atlas);
    // An atlas error has already filled error, so the skeleton is not read and the log keeps the
    // atlas message.
    spine::SkeletonData* data = error.empty() ? readSkeleton(skeletonSource, loader, scale, &error) : nullptr;
    if (!data) {
        kestrel::writeLog("Spine: cannot load %s: %s", source.c_str(), error.c_str());
        // Nothing has been stored yet, so both objects still belong to this call; the loader was
        // built on the atlas and goes first. Script gets null and the function returns true,
        // unlike the argument failures above.
        delete loader;
        delete atlas;
        call.rval().setNull();
        return true;
    }
    std::vector<int32_t> indices;
    // One index for each page entry, in the map's unspecified order; a texture given under two
    // page names appears twice.
    for (const auto& entry : textures.map()) indices.push_back(entry.second->getRealTextureIndex());
    manager->storeSkeletonData(uuid, data, atlas, loader, indices);
    kestrel::spinebinding::spineObjectToScript(data, &call.rval());
    return true;
}

bool js_register_spine_initSkeletonRenderer(kit::Call& call) {
    if (!call.hasArgumentCount(2)) return false;
    spine::SkeletonRenderer* renderer = nullptr;
    if (!kestrel::spinebinding::scriptToSpineObject(call.args()[0], &renderer)) {
        call.reportPrecondition("Converting SpineRenderer failed!");
        return false;
    }
    std::string uuid;
    if (!readUuid(call, 1, &uuid)) return false;
    // An unknown uuid or a null renderer is skipped and still returns true, so the data must be
    // loaded before this call can have an effect.
    if (renderer && spine::SkeletonDataMgr::getInstance()->hasSkeletonData(uuid)) renderer->initWithUUID(uuid);
    return true;
}

bool js_register_spine_retainSkeletonData(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    std::string uuid;
    if (!readUuid(call, 0, &uuid)) return false;
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    // For an unknown uuid the return value is not set here and no error is reported.
    if (manager->hasSkeletonData(uuid))
        kestrel::spinebinding::spineObjectToScript(manager->retainSkeletonData(uuid), &call.rval());
    return true;
}

bool js_register_spine_disposeSkeletonData(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    std::string uuid;
    if (!readUuid(call, 0, &uuid)) return false;
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    if (manager->hasSkeletonData(uuid)) manager->releaseSkeletonData(uuid);
    return true;
}

// constexpr because registerSpineManualBindings passes the table to defineMembers as a template
// argument.
constexpr auto spineManualFunctions =
    kit::members("", KIT_HAND_WRITTEN("initSkeletonData", js_register_spine_initSkeletonData),
                 KIT_HAND_WRITTEN("initSkeletonRenderer", js_register_spine_initSkeletonRenderer),
                 KIT_HAND_WRITTEN("retainSkeletonData", js_register_spine_retainSkeletonData),
                 KIT_HAND_WRITTEN("disposeSkeletonData", js_register_spine_disposeSkeletonData));

// What the runtime has alive at an address, for the audit of the object map.
const std::type_info* liveRuntimeObject(const void* address, bool*) { return spine::liveObjectType(address); }

void onSpineEngineCleanup() {
    // Shared data and shared caches belong to the run that made them.
    destroySpineCacheManager();
    spine::SkeletonDataMgr::destroyInstance();
    kestrel::spinebinding::clearEmbeddedRecords();
}

} // namespace

bool registerSpineManualBindings(se::Object* global) {
    const se::Value spineNamespace = kit::namespaceObject(global, "spine");
    kit::defineMembers<spineManualFunctions>(spineNamespace.toObject());
    spine::installEngineExtension();
    // Every runtime object destroyed lets go of its script object: those made
    // with new and those inside another object (a state's empty animation).
    spine::setObjectDestroyedCallback([](spine::SpineObject* object) { kestrel::spinebinding::detachSpineObject(object); });
    kit::addNativeFamily({kestrel::spinebinding::kSpineFamily, &liveRuntimeObject});
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(onSpineEngineCleanup);
    return true;
}
