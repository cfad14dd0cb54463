#include "game/bindings/DragonBonesManualBindings.h"

#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "middleware/MiddlewareTexture.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/ScriptObjectDetach.h"

#include <typeinfo>
#include <vector>

namespace {

using dragonBones::BaseObject;

void onObjectRecycledOrDestroyed(BaseObject* object, BaseObject::RecycleKind) { detachScriptObject(object); }

void afterScriptEngineCleanup() {
    if (!dragonBones::CCFactory::isInit()) return;
    BaseObject::setPoolLimitEnabled(false);
    dragonBones::CCFactory::getFactory()->stopSchedule();

    const std::vector<BaseObject*> live = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (539): Starting to cleanup dragonbones object, count: %d\n", int(live.size()));
    for (BaseObject* object : live) {
        // An object returned earlier in this loop may have taken others with it.
        if (BaseObject::isLiveObject(object) && !object->isInPool()) object->returnToPool();
    }
    BaseObject::clearPool();
    dragonBones::CCFactory::destroyFactory();
    BaseObject::setPoolLimitEnabled(true);

    const std::vector<BaseObject*> remaining = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (555): After cleanup, dragonbones object remained count: %d\n", int(remaining.size()));
    for (BaseObject* object : remaining) {
        se::logDebug("D/jswrapper (560): Leak dragonbones object: %s, %p\n", typeid(*object).name(),
                     static_cast<void*>(object));
    }
}

// parseTextureAtlasData(atlas JSON text, texture[, name[, scale]]): the atlas
// is made through the factory's atlas hook with the texture's native object.
bool js_dragonbones_BaseFactory_parseTextureAtlasData(kit::Call& call) {
    auto* factory = call.nativeThisOrReport<dragonBones::BaseFactory>();
    if (!factory) return false;
    const se::ValueList& args = call.args();
    if (args.size() < 2 || args.size() > 4) {
        call.reportArgumentCount(4);
        return false;
    }
    using kestrel::dragonbonesbinding::Rooted;
    using kestrel::dragonbonesbinding::Plain;
    std::string text, name;
    kestrel::middleware::Texture2D* texture = nullptr;
    float scale = 1.0f;
    bool ok = args[0].isString() && Plain<kestrel::middleware::Texture2D>::fromScript(args[1], &texture);
    if (ok) text = args[0].toString();
    if (ok && args.size() > 2) ok = seval_to_std_string(args[2], &name);
    if (ok && args.size() > 3) ok = seval_to_float(args[3], &scale);
    if (!ok) {
        call.reportArgumentError();
        return false;
    }
    dragonBones::TextureAtlasData* atlas = factory->parseTextureAtlasData(text.c_str(), texture, name, scale);
    return Rooted<dragonBones::TextureAtlasData>::toScript(atlas, &call.rval());
}

constexpr auto baseFactoryMembers = kit::members<dragonBones::BaseFactory>(
    "", KIT_HAND_WRITTEN("parseTextureAtlasData", js_dragonbones_BaseFactory_parseTextureAtlasData));

} // namespace

bool registerDragonBonesManualBindings(se::Object*) {
    if (se::Object* proto = kit::Bound<dragonBones::BaseFactory>::proto) kit::defineMembers<baseFactoryMembers>(proto);
    BaseObject::setObjectRecycleOrDestroyCallback(onObjectRecycledOrDestroyed);
    se::ScriptEngine::getInstance()->addAfterCleanupHook(afterScriptEngineCleanup);
    return true;
}
