/*
 * Gives script a middleware manager and a texture adapter under "middleware". Most members go
 * straight through the kit's tables, but destroying the singleton first cuts its script object
 * loose, and the two texture-parameter members are written by hand. A script function set on a
 * texture is wrapped in a native callback, through which parameter changes made by native loaders
 * come back to script.
 */
#include "scripting/auto/MiddlewareBindings.h"

#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"
#include "render/gfx/Texture2D.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/OwnedFunction.h"
#include "scripting/manual/MiddlewareTypedArrays.h"

using kestrel::middleware::MiddlewareManager;
using MiddlewareTexture = kestrel::middleware::Texture2D;
using RendererTexture = kestrel::renderer::Texture2D;

KIT_BOUND_NAMES(kestrel_middleware_MiddlewareManager, MiddlewareManager);
KIT_BOUND_NAMES(kestrel_middleware_Texture2D, MiddlewareTexture);

namespace {

using kit::form;
using kit::function;
using kit::staticFunction;

// The singleton's script object forgets it before it goes, so that later
// calls on that object report an invalid native instead of reaching a
// deleted manager.
void destroyManager() {
    // When there is no singleton the unlink is skipped. Only the singleton is looked up, so
    // separate managers constructed by script keep their links.
    if (MiddlewareManager* existing = MiddlewareManager::existingInstance()) kit::unlinkScriptObject(existing);
    MiddlewareManager::destroyInstance();
}

bool js_middleware_Texture2D_setTexParamCallback(kit::Call& call) {
    auto* texture = static_cast<MiddlewareTexture*>(call.nativeThisObject());
    if (!texture) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    // The function is kept only through the texture's script object (neither
    // is rooted here); it is called with that object as this.
    auto function = kit::OwnedFunction::fromArgument(call, call.args()[0], kit::OwnedFunction::Hold::ThroughOwner);
    // An argument that yields no function is a request to clear rather than an error, so
    // setTexParamCallback(null) removes the callback and succeeds.
    if (!function) {
        texture->setTexParamCallback(nullptr);
        return true;
    }
    // The lambda copies the function holder because the local one ends with this call, while the
    // texture keeps the callback for later. The index stays signed and the four filter and wrap
    // values stay unsigned when they become script values.
    texture->setTexParamCallback([function = *function](int32_t index, uint32_t minFilter, uint32_t magFilter,
                                                        uint32_t wrapS, uint32_t wrapT) {
        function.call(
            {se::Value(index), se::Value(minFilter), se::Value(magFilter), se::Value(wrapS), se::Value(wrapT)});
    });
    return true;
}

// Scripts never set the parameters directly: the native loaders do, and so
// reach the script callback. One argument is always refused as unconvertible.
bool js_middleware_Texture2D_setTexParameters(kit::Call& call) {
    // The native is checked before the arguments, so an object whose native is gone gets the
    // invalid-native report whatever was passed. All paths return false.
    if (!call.nativeThisObject()) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    call.reportArgumentError();
    return false;
}

// Script may construct its own manager or share the one from getInstance. The destroyInstance
// entry points at destroyManager, not at the native static, because binding the native directly
// would skip the unlinking.
constexpr auto middlewareManagerClass = kit::boundClass<MiddlewareManager>(
    "MiddlewareManager", "js_middleware_MiddlewareManager_",
    kit::constructor<>(),
    function("render", form<kit::Void(kit::Float)>(&MiddlewareManager::render)),
    function("update", form<kit::Void(kit::Float)>(&MiddlewareManager::update)),
    staticFunction("destroyInstance", form<kit::Void()>(&destroyManager)),
    staticFunction("generateModuleID", form<kit::Uint()>(&MiddlewareManager::generateModuleID)),
    staticFunction("getInstance", form<kit::Ptr<MiddlewareManager>()>(&MiddlewareManager::getInstance)));

// Two native classes are called Texture2D, hence the aliases: this table binds the middleware
// adapter, while getNativeTexture and setNativeTexture exchange the renderer's texture, the class
// bound under "gfx".
constexpr auto texture2DClass = kit::boundClass<MiddlewareTexture>(
    "Texture2D", "js_middleware_Texture2D_",
    kit::constructor<>(),
    function("getRealTextureIndex", form<kit::Int()>(&MiddlewareTexture::getRealTextureIndex)),
    KIT_HAND_WRITTEN("setTexParamCallback", js_middleware_Texture2D_setTexParamCallback),
    function("setPixelsHigh", form<kit::Void(kit::Int)>(&MiddlewareTexture::setPixelsHigh)),
    function("getNativeTexture", form<kit::Ptr<RendererTexture>()>(&MiddlewareTexture::getNativeTexture)),
    function("setPixelsWide", form<kit::Void(kit::Int)>(&MiddlewareTexture::setPixelsWide)),
    function("getPixelsHigh", form<kit::Int()>(&MiddlewareTexture::getPixelsHigh)),
    function("getPixelsWide", form<kit::Int()>(&MiddlewareTexture::getPixelsWide)),
    function("setRealTextureIndex", form<kit::Void(kit::Int)>(&MiddlewareTexture::setRealTextureIndex)),
    function("setNativeTexture", form<kit::Void(kit::Ptr<RendererTexture>)>(&MiddlewareTexture::setNativeTexture)),
    KIT_HAND_WRITTEN("setTexParameters", js_middleware_Texture2D_setTexParameters));

} // namespace

bool registerEditorSupportBindings(se::Object* global) {
    // The typed arrays are installed before either class is registered, so they are in place by
    // the time script can reach a manager.
    installMiddlewareTypedArrays();
    return kit::registerModule(global, "middleware",
                               {kit::registerClass<middlewareManagerClass>, kit::registerClass<texture2DClass>});
}
