/*
 * Passes download tasks to a DownloaderCURL and turns its two reports into the four public
 * callbacks. A create method fills in a task and hands it to startTask; progress and outcome come
 * back through the functions set in the constructor. Empty arguments do not reach the back end and
 * are reported straight from the create call.
 */
#include "net/Downloader.h"

#include "net/DownloaderCURL.h"

namespace kestrel::network {

Downloader::Downloader() : Downloader(DownloaderHints()) {}

Downloader::Downloader(const DownloaderHints& hints) : implementation(std::make_unique<DownloaderCURL>(hints)) {
    // Each report calls a copy of its callback, which lives through the call
    // when the callback sets another one in its place.
    implementation->reportProgress = [this](const DownloadTask& task, int64_t received, int64_t total,
                                            int64_t expected) {
        if (const Progress callback = onTaskProgress) callback(task, received, total, expected);
    };
    // The error code decides first, then the storage path: -2 on a file task goes to onTaskError,
    // 0 with a path to onFileTaskSuccess, and 0 without one to onMemoryTaskSuccess, which gets the
    // task's own buffer by reference.
    implementation->reportFinish = [this](const DownloadTask& task, int32_t code, int32_t internalCode,
                                          const std::string& text, std::vector<unsigned char>& data) {
        if (code != DownloadTask::NO_ERROR) {
            if (const Error callback = onTaskError) callback(task, code, internalCode, text);
        } else if (!task.storagePath.empty()) {
            if (const FileSuccess callback = onFileTaskSuccess) callback(task);
        } else if (const MemorySuccess callback = onMemoryTaskSuccess) {
            callback(task, data);
        }
    };
}

// The back end is the last member declared, so it is destroyed first and joins its worker while
// the callbacks still exist.
Downloader::~Downloader() = default;

std::shared_ptr<const DownloadTask> Downloader::createMemoryTask(const std::string& url,
                                                                 const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = url;
    task->identifier = identifier;
    if (url.empty()) {
        if (onTaskError) onTaskError(*task, DownloadTask::BAD_ARGUMENTS, 0, "URL or is empty.");
        return nullptr;
    }
    implementation->startTask(task);
    return task;
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& url,
                                                                       const std::string& storagePath,
                                                                       const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = url;
    task->storagePath = storagePath;
    task->identifier = identifier;
    if (url.empty() || storagePath.empty()) {
        if (onTaskError) onTaskError(*task, DownloadTask::BAD_ARGUMENTS, 0, "URL or storage path is empty.");
        return nullptr;
    }
    // A temporary file that cannot be opened still yields a task here; its error arrives through
    // the back end's finished queue.
    implementation->startTask(task);
    return task;
}

void Downloader::abort(const std::shared_ptr<const DownloadTask>& task) {
    if (task) implementation->cancelTask(task->implementation.get());
}

} // namespace kestrel::network
