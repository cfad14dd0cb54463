/*
 * Binds a downloader class to "jsb" with a hand-written constructor and finalizer. The constructor
 * records each native in the script-owned pointer map, and the finalizer deletes only what it
 * finds there, so the two must stay in step.
 */
#include "scripting/auto/NetworkBindings.h"

#include <cstddef>

#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/HandAccessor.h"
#include "scripting/manual/NetworkRecordConversions.h"
#include "scripting/manual/ScriptDownloader.h"

using kestrel::scripting::ScriptDownloader;

se::ScriptClass* jsb_kestrel_network_Downloader_class = nullptr;
se::Object* jsb_kestrel_network_Downloader_proto = nullptr;

namespace {

// This is passed as a template argument when the class is installed, so it has to remain a
// constant with static storage.
constexpr kit::Binding constructorBinding{kit::Name("js_network_Downloader_constructor"), {__FILE__, __LINE__}};

bool js_network_Downloader_constructor(kit::Call& call, se::Object* object) {
    const se::ValueList& args = call.args();
    kestrel::network::DownloaderHints hints;
    // No argument keeps the default hints, and one argument must convert. Two or more, or one that
    // does not convert, are reported as matching no overload.
    if (args.size() > 1 || (args.size() == 1 && !seval_to_DownloaderHints(args[0], &hints))) {
        kit::reportNoOverload({__FILE__, __LINE__}, args.size());
        return false;
    }
    // This test comes before the allocation, so a refusal leaves no downloader behind to be freed.
    if (!kestrel::scripting::mayStillBind(call)) return false;
    auto* downloader = new ScriptDownloader(hints);
    object->setPrivateData(downloader);
    se::ScriptOwnedNativePtrMap::emplace(downloader);
    return true;
}

void js_kestrel_network_Downloader_finalize(void* native) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The flag stays up while the destructor runs, so code called from it can tell that a
    // collection is under way.
    engine->setCollectingGarbage(true);
    auto owned = se::ScriptOwnedNativePtrMap::find(native);
    if (owned != se::ScriptOwnedNativePtrMap::end()) {
        // The entry goes before the delete, so the map does not hold a dangling pointer while the
        // destructor runs.
        se::ScriptOwnedNativePtrMap::erase(owned);
        delete static_cast<ScriptDownloader*>(native);
    }
    engine->setCollectingGarbage(false);
}

bool js_network_Downloader_setOnTaskProgress(kit::Call& call) {
    return ScriptDownloader::setReport(call, ScriptDownloader::Report::Progress);
}

constexpr auto downloaderMembers = kit::members<ScriptDownloader>(
    "", kit::handWritten(kit::named("setOnTaskProgress", "js_network_Downloader_setOnTaskProgress", kit::here()),
                         &js_network_Downloader_setOnTaskProgress));

} // namespace

bool registerNetworkBindings(se::Object* global) {
    const se::Value jsb = kit::namespaceObject(global, "jsb");
    jsb_kestrel_network_Downloader_class =
        kestrel::scripting::installHandWrittenClass<kestrel::network::Downloader, downloaderMembers>(
            jsb.toObject(), "Downloader",
            &kestrel::scripting::handConstructorEntry<jsb_kestrel_network_Downloader_class, constructorBinding,
                                                      &js_network_Downloader_constructor,
                                                      &js_kestrel_network_Downloader_finalize>,
            &js_kestrel_network_Downloader_finalize);
    // A failed install stops here, before getProto is called on a null class.
    if (!jsb_kestrel_network_Downloader_class) return false;
    jsb_kestrel_network_Downloader_proto = jsb_kestrel_network_Downloader_class->getProto();
    return true;
}
