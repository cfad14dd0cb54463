#pragma once
// The curl back end of every Downloader: one worker thread per downloader,
// started when a task arrives and ending when nothing is left, drives libcurl's
// multi interface. Each task makes a header request (length, byte ranges,
// validator) and then the content request, resuming a partial temporary file
// when the server accepts byte ranges. A 0.1-second scheduler timer on the main
// thread reports progress, renames finished files and calls back. A worker is
// joined when its downloader goes, or at the network's end.
#include "net/Downloader.h"

#include <memory>
#include <string>

namespace kestrel {
class Scheduler;
}

namespace kestrel::network {

struct TaskEntry;

class DownloaderCURL : public IDownloaderImpl {
public:
    // Memory tasks larger than this fail rather than grow without limit.
    static constexpr size_t maxMemoryTaskBytes = size_t(64) << 20;

    explicit DownloaderCURL(const DownloaderHints& hints);
    // Stops the worker, if one runs, and joins it: what it was transferring
    // is dropped unreported.
    ~DownloaderCURL() override;

    // The network's end (main thread, after endTransfers): every downloader's
    // worker is stopped and joined. A task started later fails at once.
    static void endAll();

    IDownloadTask* startTask(const std::shared_ptr<DownloadTask>& task) override;
    // Beside a partial temporary file: the validator (entity tag or date) of
    // the version its bytes belong to.
    static std::string validatorFileName(const std::string& tempFileName);
    void cancelTask(IDownloadTask*) override {}

    class Impl;

    // Main thread: reports, renames and calls back for the tasks that ended.
    void deliverFinished();

private:
    void pollTasks();
    void report(const TaskEntry& entry);
    std::shared_ptr<Scheduler> pollingScheduler();

    std::shared_ptr<Impl> impl;
    std::string timerKey;
    std::weak_ptr<Scheduler> scheduler;
};

} // namespace kestrel::network
