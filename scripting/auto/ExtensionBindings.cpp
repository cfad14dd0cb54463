/*
 * Exposes the hot-update classes to script: the assets manager, its events and the manifest. Plain
 * getters and commands run through kit forms, while constructors and callback setters are written
 * by hand because their arguments vary in number or carry script functions. A script function
 * becomes a ScriptCallback, which native lambdas copy and later use to call back into script with
 * converted arguments. Each hand-written constructor converts its arguments, asks whether the
 * object may still be bound, and only then creates the native object and stores it in the script
 * object. Registration puts these constructors into descriptions that the kit builds from the
 * constexpr tables.
 */
#include "scripting/auto/ExtensionBindings.h"

#include <string>
#include <utility>

#include "hot-update/AssetsManagerEx.h"
#include "hot-update/Manifest.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/HandAccessor.h"
#include "scripting/manual/NetworkRecordConversions.h"

using kestrel::extension::AssetsManagerEx;
using kestrel::extension::EventAssetsManagerEx;
using kestrel::extension::Manifest;
using kestrel::extension::ManifestAsset;

// Other code refers to these classes by their native names; the script names, such as
// "AssetsManager" without the suffix, are set in the descriptions further down.
KIT_BOUND_NAMES(kestrel_extension_AssetsManagerEx, AssetsManagerEx);
KIT_BOUND_NAMES(kestrel_extension_EventAssetsManagerEx, EventAssetsManagerEx);
KIT_BOUND_NAMES(kestrel_extension_Manifest, Manifest);

namespace {

using kit::form;
using kit::function;

// A script function turned into a native callback: the object it was set on
// (this of the call, held but not rooted) and the function itself.
struct ScriptCallback {
    se::Value owner;
    se::Value function;

    // Calls the function with the owner as this; a failed call leaves the
    // result Undefined.
    se::Value call(const se::ValueList& args) const {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // An exception left pending by earlier script is dropped first, so that it cannot be
        // mistaken for a failure of this call.
        engine->clearException();
        se::Value result;
        // Native code may hold the callback longer than the script engine is usable. In that case,
        // or without a function object, the caller gets Undefined and no script runs.
        if (!engine->isValid() || !function.isObject()) return result;
        // An owner that is not an object gives a null this, and the function is still called.
        se::Object* self = owner.isObject() ? owner.toObject() : nullptr;
        if (!function.toObject()->call(args, self, &result)) {
            // The exception is cleared because the caller is native code that carries on
            // afterwards; the result is reset as well, in case the failed call had written to it.
            engine->clearException();
            result.setUndefined();
        }
        return result;
    }
};

// The record for a setter's argument, or none (false) when it is not a
// function: an empty native callback. A function is tied to the owner so it
// stays reachable for as long as the owner is.
bool makeCallback(se::Object* owner, const se::Value& argument, ScriptCallback* out) {
    // The tests run from left to right, so isFunction is only asked of an object. On false the
    // output record is left as it was, and callers must not use it.
    if (!argument.isObject() || !argument.toObject()->isFunction() || !owner) return false;
    out->owner.setObject(owner);
    out->function = argument;
    // Without this tie the garbage collector could free the function while the native side still
    // holds its callback, as the record itself does not root it.
    owner->registerNativeRef(argument.toObject());
    return true;
}

// The record is taken by value and moved into the lambda, so the returned handle does not depend
// on the caller's variable.
AssetsManagerEx::CompareHandle compareHandleFrom(ScriptCallback callback) {
    return [callback = std::move(callback)](const std::string& a, const std::string& b) {
        // The native side may call this when no script call is active, so the V8 handles made for
        // the arguments and the result need a scope of their own. The event and verify callbacks
        // open one for the same reason.
        se::ScopedHandleScope scope;
        se::Value versionA, versionB;
        std_string_to_seval(a, &versionA);
        std_string_to_seval(b, &versionB);
        const se::Value result = callback.call({versionA, versionB});
        int32_t order = 0;
        // A failed call gives Undefined and ends up here too if that cannot be converted. The
        // problem is reported and the comparison answers 0, so the native caller always receives a
        // number.
        if (!seval_to_int32(result, &order)) {
            kit::reportPrecondition({__FILE__, __LINE__}, kit::Name("lambda function"),
                                    "lambda function : Error processing return value with type int");
            return 0;
        }
        return static_cast<int>(order);
    };
}

// The three callback setters: exactly one argument; anything but a function
// clears the callback.
template <typename Install>
bool setCallback(kit::Call& call, Install install) {
    // The native pointer is missing when the script object is no longer bound to a manager; the
    // call then fails before its arguments are looked at.
    auto* manager = static_cast<AssetsManagerEx*>(call.nativeThisObject());
    if (!manager) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    ScriptCallback callback;
    // The pointer given to install refers to a local variable that is gone once this function
    // returns. An install step must therefore copy the record into its native callback, as the
    // three below do, and treat null as the request to clear.
    install(manager, makeCallback(call.thisObject(), call.args()[0], &callback) ? &callback : nullptr);
    return true;
}

bool js_extension_AssetsManagerEx_setEventCallback(kit::Call& call) {
    return setCallback(call, [](AssetsManagerEx* manager, ScriptCallback* callback) {
        if (!callback) return manager->setEventCallback(nullptr);
        // The record is captured as a copy, which keeps it valid after setCallback has returned.
        // What the script function returns is ignored.
        manager->setEventCallback([record = *callback](EventAssetsManagerEx* event) {
            se::ScopedHandleScope scope;
            se::Value argument;
            kit::Ptr<EventAssetsManagerEx>::toScript(event, &argument);
            record.call({argument});
        });
    });
}

bool js_extension_AssetsManagerEx_setVerifyCallback(kit::Call& call) {
    return setCallback(call, [](AssetsManagerEx* manager, ScriptCallback* callback) {
        if (!callback) return manager->setVerifyCallback(nullptr);
        manager->setVerifyCallback([record = *callback](const std::string& path, ManifestAsset asset) {
            se::ScopedHandleScope scope;
            se::Value pathValue, assetValue;
            std_string_to_seval(path, &pathValue);
            ManifestAsset_to_seval(asset, &assetValue);
            // Starting from false means that a conversion which writes nothing, for example after
            // a failed call, counts as not accepted.
            bool accepted = false;
            seval_to_boolean(record.call({pathValue, assetValue}), &accepted);
            return accepted;
        });
    });
}

bool js_extension_AssetsManagerEx_setVersionCompareHandle(kit::Call& call) {
    return setCallback(call, [](AssetsManagerEx* manager, ScriptCallback* callback) {
        // Clearing is done by passing nullptr in place of a handle; otherwise compareHandleFrom
        // receives its own copy of the record.
        manager->setVersionCompareHandle(callback ? compareHandleFrom(*callback) : nullptr);
    });
}

// Two arguments, or three with a version-compare function (anything else as
// the third gives none).
bool js_extension_AssetsManagerEx_constructor(kit::Call& call, se::Object* object) {
    const se::ValueList& args = call.args();
    // The count is checked before args[0] and args[1] are read, so both are known to exist.
    if (args.size() != 2 && args.size() != 3) {
        call.reportNoOverload();
        return false;
    }
    std::string manifestUrl, storagePath;
    seval_to_std_string(args[0], &manifestUrl);
    seval_to_std_string(args[1], &storagePath);
    // The check stands after the conversions and before the first new, so a refusal leaves no
    // native object to free.
    if (!kestrel::scripting::mayStillBind(call)) return false;
    AssetsManagerEx* manager = nullptr;
    ScriptCallback callback;
    // The size test comes first and protects args[2]. With (url, path, fn) the function becomes
    // the compare handle, and the new script object is its this; with (url, path, null) the second
    // branch passes an explicit nullptr; with (url, path) the two-argument native constructor
    // decides.
    if (args.size() == 3 && makeCallback(object, args[2], &callback))
        manager = new AssetsManagerEx(manifestUrl, storagePath, compareHandleFrom(callback));
    else if (args.size() == 3)
        manager = new AssetsManagerEx(manifestUrl, storagePath, nullptr);
    else
        manager = new AssetsManagerEx(manifestUrl, storagePath);
    // From here on the script object carries the manager, and the methods of the class find it
    // there.
    object->setPrivateData(manager);
    return true;
}

// None: not loaded; one: a manifest file; two: a JSON text and its root.
bool js_extension_Manifest_constructor(kit::Call& call, se::Object* object) {
    const se::ValueList& args = call.args();
    std::string first, second;
    // The guard is needed because script may pass no arguments at all; first then stays empty and
    // the one-string native constructor is used below.
    if (!args.empty()) seval_to_std_string(args[0], &first);
    if (args.size() > 2) {
        call.reportNoOverload();
        return false;
    }
    if (args.size() == 2) seval_to_std_string(args[1], &second);
    if (!kestrel::scripting::mayStillBind(call)) return false;
    // Only exactly two arguments select the two-string constructor; zero and one share the other.
    auto* manifest = args.size() == 2 ? new Manifest(first, second) : new Manifest(first);
    object->setPrivateData(manifest);
    return true;
}

// The first three arguments (missing ones read as undefined); the event does
// not hold the manager.
bool js_extension_EventAssetsManagerEx_constructor(kit::Call& call, se::Object* object) {
    const se::ValueList& args = call.args();
    se::Value values[3];
    // Both limits matter: a shorter list leaves the remaining values undefined, and arguments
    // beyond the third are ignored. With one argument only values[0] is filled.
    for (size_t i = 0; i < 3 && i < args.size(); ++i) values[i] = args[i];
    std::string name;
    AssetsManagerEx* manager = nullptr;
    int32_t code = 0;
    bool ok = seval_to_std_string(values[0], &name);
    // The conversion stands to the left of the && so that it runs even when an earlier one has
    // failed. Written the other way round, it would be skipped after the first failure. One report
    // then covers all three values.
    ok = kit::Ptr<AssetsManagerEx>::fromScript(values[1], &manager) && ok;
    ok = seval_to_int32(values[2], &code) && ok;
    if (!ok) {
        call.reportArgumentError();
        return false;
    }
    // The manager is passed together with the script value it was read from, so the check covers
    // this pair as well as the call itself. The event is created only afterwards, since it is
    // given the raw pointer.
    if (!kestrel::scripting::mayStillBind(call, {{values[1], manager}})) return false;
    object->setPrivateData(new EventAssetsManagerEx(name, manager, code));
    return true;
}

// These constants carry the name and source position of each constructor. They must stay at
// namespace scope, because constructorOf takes them as reference template arguments, which need
// static storage.
constexpr kit::Binding managerConstructor{kit::Name("js_extension_AssetsManagerEx_constructor"), {__FILE__, __LINE__}};
constexpr kit::Binding eventConstructor{kit::Name("js_extension_EventAssetsManagerEx_constructor"),
                                        {__FILE__, __LINE__}};
constexpr kit::Binding manifestConstructor{kit::Name("js_extension_Manifest_constructor"), {__FILE__, __LINE__}};

using LoadByUrl = bool (AssetsManagerEx::*)(const std::string&);
using LoadManifest = bool (AssetsManagerEx::*)(Manifest*, const std::string&);

// No kit::constructor is listed, as the hand-written one is added at registration. For
// loadLocalManifest the casts pick the native overload: one argument loads by text, two take a
// Manifest object and a text.
constexpr auto assetsManagerClass = kit::boundClass<AssetsManagerEx>(
    "AssetsManager", "js_extension_AssetsManagerEx_", kit::finalizer(),
    function("getDownloadedFiles", form<kit::Int()>(&AssetsManagerEx::getDownloadedFiles)),
    KIT_HAND_WRITTEN("setEventCallback", js_extension_AssetsManagerEx_setEventCallback),
    function("downloadFailedAssets", form<kit::Void()>(&AssetsManagerEx::downloadFailedAssets)),
    function("getTotalFiles", form<kit::Int()>(&AssetsManagerEx::getTotalFiles)),
    function("checkUpdate", form<kit::Void()>(&AssetsManagerEx::checkUpdate)),
    function("loadLocalManifest", form<kit::Bool(kit::String)>(static_cast<LoadByUrl>(&AssetsManagerEx::loadLocalManifest)),
             form<kit::Bool(kit::Ptr<Manifest>, kit::String)>(
                 static_cast<LoadManifest>(&AssetsManagerEx::loadLocalManifest))),
    function("setMaxConcurrentTask", form<kit::Void(kit::Int)>(&AssetsManagerEx::setMaxConcurrentTask)),
    function("getLocalManifest", form<kit::Ptr<Manifest>()>(&AssetsManagerEx::getLocalManifest)),
    function("getRemoteManifest", form<kit::Ptr<Manifest>()>(&AssetsManagerEx::getRemoteManifest)),
    function("cancelUpdate", form<kit::Void()>(&AssetsManagerEx::cancelUpdate)),
    function("isResuming", form<kit::Bool()>(&AssetsManagerEx::isResuming)),
    function("getState", form<kit::Int()>(&AssetsManagerEx::getState)),
    function("getMaxConcurrentTask", form<kit::Int()>(&AssetsManagerEx::getMaxConcurrentTask)),
    KIT_HAND_WRITTEN("setVersionCompareHandle", js_extension_AssetsManagerEx_setVersionCompareHandle),
    function("getTotalBytes", form<kit::Double()>(&AssetsManagerEx::getTotalBytes)),
    KIT_HAND_WRITTEN("setVerifyCallback", js_extension_AssetsManagerEx_setVerifyCallback),
    function("getStoragePath", form<kit::String()>(&AssetsManagerEx::getStoragePath)),
    function("update", form<kit::Void()>(&AssetsManagerEx::update)),
    function("getDownloadedBytes", form<kit::Double()>(&AssetsManagerEx::getDownloadedBytes)),
    function("prepareUpdate", form<kit::Void()>(&AssetsManagerEx::prepareUpdate)),
    function("loadRemoteManifest", form<kit::Bool(kit::Ptr<Manifest>)>(&AssetsManagerEx::loadRemoteManifest)),
    kit::staticFunction("create", form<kit::Created<AssetsManagerEx>(kit::String, kit::String)>(&AssetsManagerEx::create)));

// Every member here reads from the event and takes no arguments, so script can inspect an event
// but not change it through this class.
constexpr auto eventAssetsManagerClass = kit::boundClass<EventAssetsManagerEx>(
    "EventAssetsManager", "js_extension_EventAssetsManagerEx_", kit::finalizer(),
    function("getAssetsManagerEx", form<kit::Ptr<AssetsManagerEx>()>(&EventAssetsManagerEx::getAssetsManagerEx)),
    function("getDownloadedFiles", form<kit::Int()>(&EventAssetsManagerEx::getDownloadedFiles)),
    function("getTotalFiles", form<kit::Int()>(&EventAssetsManagerEx::getTotalFiles)),
    function("getAssetId", form<kit::String()>(&EventAssetsManagerEx::getAssetId)),
    function("getTotalBytes", form<kit::Double()>(&EventAssetsManagerEx::getTotalBytes)),
    function("getCURLECode", form<kit::Int()>(&EventAssetsManagerEx::getCURLECode)),
    function("getMessage", form<kit::String()>(&EventAssetsManagerEx::getMessage)),
    function("getCURLMCode", form<kit::Int()>(&EventAssetsManagerEx::getCURLMCode)),
    function("getDownloadedBytes", form<kit::Double()>(&EventAssetsManagerEx::getDownloadedBytes)),
    function("getPercentByFile", form<kit::Float()>(&EventAssetsManagerEx::getPercentByFile)),
    function("getEventCode", form<kit::Int()>(&EventAssetsManagerEx::getEventCode)),
    function("getPercent", form<kit::Float()>(&EventAssetsManagerEx::getPercent)),
    function("isResuming", form<kit::Bool()>(&EventAssetsManagerEx::isResuming)));

constexpr auto manifestClass = kit::boundClass<Manifest>(
    "Manifest", "js_extension_Manifest_", kit::finalizer(),
    function("getManifestRoot", form<kit::String()>(&Manifest::getManifestRoot)),
    function("setUpdating", form<kit::Void(kit::Bool)>(&Manifest::setUpdating)),
    function("getManifestFileUrl", form<kit::String()>(&Manifest::getManifestFileUrl)),
    function("isVersionLoaded", form<kit::Bool()>(&Manifest::isVersionLoaded)),
    function("parseFile", form<kit::Void(kit::String)>(&Manifest::parseFile)),
    function("isLoaded", form<kit::Bool()>(&Manifest::isLoaded)),
    function("getPackageUrl", form<kit::String()>(&Manifest::getPackageUrl)),
    function("isUpdating", form<kit::Bool()>(&Manifest::isUpdating)),
    function("getVersion", form<kit::String()>(&Manifest::getVersion)),
    function("parseJSONString", form<kit::Void(kit::String, kit::String)>(&Manifest::parseJSONString)),
    function("getVersionFileUrl", form<kit::String()>(&Manifest::getVersionFileUrl)),
    function("getSearchPaths", form<kit::StringArray()>(&Manifest::getSearchPaths)));

// A class of the description whose constructor is the hand-written entry.
template <const auto& Spec, v8::FunctionCallback Constructor>
bool registerWithConstructor(se::Object* jsb) {
    using T = typename std::decay_t<decltype(Spec)>::Native;
    // The index sequence has one index for each member of the table, so describe can expand all of
    // them at compile time.
    kit::ClassDescription description =
        kit::detail::describe<Spec>(std::make_index_sequence<kit::memberCount<Spec>>());
    // Has to be set before registerDescribed, which receives the finished description.
    description.constructor = Constructor;
    kit::detail::registerDescribed<T>(jsb, description);
    return true;
}

// Builds the V8 entry point for one class from four parts: its script class, the binding used to
// name it, the converter that creates the native object, and the kit's finalizer for that type. T
// must be the type that the converter stores, since the finalizer is chosen by it.
template <typename T, const kit::Binding& Binding, bool (*Converter)(kit::Call&, se::Object*)>
constexpr v8::FunctionCallback constructorOf =
    &kestrel::scripting::handConstructorEntry<kit::Bound<T>::scriptClass, Binding, Converter, &kit::finalizerEntry<T>>;

} // namespace

// Joins three things that must agree on the native type: the table, the binding constant and the
// converter. The event and manifest functions below follow the same pattern.
bool registerAssetsManagerClass(se::Object* jsb) {
    return registerWithConstructor<assetsManagerClass,
                                   constructorOf<AssetsManagerEx, managerConstructor,
                                                 &js_extension_AssetsManagerEx_constructor>>(jsb);
}

bool registerEventAssetsManagerClass(se::Object* jsb) {
    return registerWithConstructor<eventAssetsManagerClass,
                                   constructorOf<EventAssetsManagerEx, eventConstructor,
                                                 &js_extension_EventAssetsManagerEx_constructor>>(jsb);
}

bool registerManifestClass(se::Object* jsb) {
    return registerWithConstructor<manifestClass,
                                   constructorOf<Manifest, manifestConstructor, &js_extension_Manifest_constructor>>(
        jsb);
}

bool registerExtensionBindings(se::Object* global) {
    // Each entry takes only the namespace object, so a further class needs a function of that
    // shape and a place in this list.
    return kit::registerModule(global, "jsb",
                               {registerAssetsManagerClass, registerEventAssetsManagerClass, registerManifestClass});
}
