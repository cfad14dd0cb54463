#pragma once
// The file and memory downloader: several URLs at a time, into a file (through
// a temporary file renamed on success) or into memory, with progress, success
// and failure reported on the main thread through four callbacks. The
// transfers are made by the curl back end (DownloaderCURL).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::network {

struct DownloaderHints {
    uint32_t countOfMaxProcessingTasks = 6;  // 0: no limit
    uint32_t timeoutInSeconds = 45;          // connect limit; 0: the library's own
    std::string tempFileNameSuffix = ".tmp";
};

class IDownloadTask {
public:
    virtual ~IDownloadTask() = default;
};

class DownloadTask {
public:
    enum ErrorCode : int32_t { NO_ERROR = 0, BAD_ARGUMENTS = -1, FILE_FAILURE = -2, TRANSFER_FAILURE = -3 };

    virtual ~DownloadTask() = default;

    std::string identifier;
    std::string requestURL;
    std::string storagePath;  // empty for a memory task
    std::unique_ptr<IDownloadTask> implementation;
};

class IDownloaderImpl {
public:
    using ProgressReport = std::function<void(const DownloadTask&, int64_t bytesReceived, int64_t totalBytesReceived,
                                              int64_t totalBytesExpected)>;
    using FinishReport = std::function<void(const DownloadTask&, int32_t errorCode, int32_t errorCodeInternal,
                                            const std::string& errorText, std::vector<unsigned char>& data)>;

    virtual ~IDownloaderImpl() = default;
    // Main thread. Makes the back end's object for the task, stores it as the
    // task's implementation and queues the transfer.
    virtual IDownloadTask* startTask(const std::shared_ptr<DownloadTask>& task) = 0;
    virtual void cancelTask(IDownloadTask* task) = 0;

    ProgressReport reportProgress;
    FinishReport reportFinish;
};

class Downloader {
public:
    using MemorySuccess = std::function<void(const DownloadTask&, std::vector<unsigned char>& data)>;
    using FileSuccess = std::function<void(const DownloadTask&)>;
    using Progress = IDownloaderImpl::ProgressReport;
    using Error = std::function<void(const DownloadTask&, int32_t errorCode, int32_t errorCodeInternal,
                                     const std::string& errorText)>;

    Downloader();
    explicit Downloader(const DownloaderHints& hints);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Main thread. Empty arguments are reported to onTaskError during the call
    // and give an empty pointer.
    std::shared_ptr<const DownloadTask> createMemoryTask(const std::string& url,
                                                         const std::string& identifier = std::string());
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& url, const std::string& storagePath,
                                                               const std::string& identifier = std::string());
    // The curl back end lets the transfer run to its end.
    void abort(const std::shared_ptr<const DownloadTask>& task);

    void setOnFileTaskSuccess(FileSuccess callback) { onFileTaskSuccess = std::move(callback); }
    void setOnTaskProgress(Progress callback) { onTaskProgress = std::move(callback); }
    void setOnTaskError(Error callback) { onTaskError = std::move(callback); }

    MemorySuccess onMemoryTaskSuccess;
    FileSuccess onFileTaskSuccess;
    Progress onTaskProgress;
    Error onTaskError;

private:
    std::unique_ptr<IDownloaderImpl> implementation;
};

} // namespace kestrel::network
