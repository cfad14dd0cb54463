/*
 * Adds hand-written members to the downloader's script prototype. Creating a task goes from the
 * script arguments to the native downloader, then back as a plain object describing the task,
 * while the calling script object is handed to the downloader along with the task. The two report
 * setters share one native function and differ only in the report they name.
 */
#include "scripting/manual/NetworkManualBindings.h"

#include "scripting/auto/NetworkBindings.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/NetworkRecordConversions.h"
#include "scripting/manual/ScriptDownloader.h"

using kestrel::scripting::ScriptDownloader;

namespace {

bool js_network_Downloader_createDownloadFileTask(kit::Call& call) {
    auto* downloader = static_cast<ScriptDownloader*>(call.nativeThisObject());
    if (!downloader) {
        call.reportInvalidNative();
        return false;
    }
    const se::ValueList& args = call.args();
    if (args.size() != 2 && args.size() != 3) {
        call.reportArgumentCount(3);
        return false;
    }
    std::string url;
    std::string storagePath;
    std::string identifier;
    seval_to_std_string(args[0], &url);
    seval_to_std_string(args[1], &storagePath);
    // With two arguments the identifier stays empty.
    if (args.size() == 3) seval_to_std_string(args[2], &identifier);
    auto task = downloader->createDownloadFileTask(url, storagePath, identifier);
    // Without a task the call still succeeds, but no return value is set and nothing is held.
    if (!task) return true;
    DownloadTask_to_seval(*task, &call.rval());
    downloader->holdForTask(task.get(), call.thisObject());
    return true;
}

bool js_network_Downloader_setOnTaskError(kit::Call& call) {
    return ScriptDownloader::setReport(call, ScriptDownloader::Report::Error);
}

bool js_network_Downloader_setOnFileTaskSuccess(kit::Call& call) {
    return ScriptDownloader::setReport(call, ScriptDownloader::Report::Success);
}

// One name yields both the script name and the function: setOnTaskError binds
// js_network_Downloader_setOnTaskError, so a new member's function must follow that pattern.
#define DOWNLOADER_FUNCTION(scriptName) \
    kit::handWritten(kit::named(#scriptName, "js_network_Downloader_" #scriptName, kit::here()), \
                     &js_network_Downloader_##scriptName)

constexpr auto manualMembers = kit::members<ScriptDownloader>(
    "", DOWNLOADER_FUNCTION(createDownloadFileTask), DOWNLOADER_FUNCTION(setOnTaskError),
    DOWNLOADER_FUNCTION(setOnFileTaskSuccess));

} // namespace

bool registerNetworkManualBindings(se::Object*) {
    // The prototype has to exist first; registering too early fails here.
    if (!jsb_kestrel_network_Downloader_proto) return false;
    kit::defineMembers<manualMembers>(jsb_kestrel_network_Downloader_proto);
    return true;
}
