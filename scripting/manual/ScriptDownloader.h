#pragma once
// The downloader a script "jsb.Downloader" owns: the native downloader plus the
// script functions it reports to and the roots of its tasks under way. Each
// started task roots the script object once and gives that root back when it
// ends, whether or not a script function hears of the end, so a downloader
// lives while it has work and no longer.
#include <set>

#include "net/Downloader.h"
#include "scripting/jswrapper/v8/Value.h"

namespace kit {
class Call;
}

namespace kestrel::scripting {

class ScriptDownloader : public network::Downloader {
public:
    explicit ScriptDownloader(const network::DownloaderHints& hints);
    ~ScriptDownloader();

    enum class Report { Success, Error, Progress };
    // The setter of one report: the call's one argument, a function or
    // anything else (which clears the report's function).
    static bool setReport(kit::Call& call, Report report);

    // Called after a task was started for the script object.
    void holdForTask(const network::DownloadTask* task, se::Object* object);

private:
    struct ScriptFunction {
        se::Value owner;     // the object the setter was called on
        se::Value function;  // kept reachable by the owner's native reference
        void set(se::Object* newOwner, const se::Value& newFunction);
        void clear();
        void call(const se::ValueList& args) const;
    };
    void taskEnded(const network::DownloadTask& task);

    ScriptFunction success;
    ScriptFunction error;
    ScriptFunction progress;
    se::Object* heldObject = nullptr;
    std::set<const network::DownloadTask*> heldTasks;
};

} // namespace kestrel::scripting
