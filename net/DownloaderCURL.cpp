#include "net/DownloaderCURL.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "files/FileUtils.h"
#include "net/CurlSupport.h"
#include "net/ResponseHeaders.h"
#include "core/Thread.h"
#include "files/AtomicFileWrite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kestrel::network {
namespace {

constexpr long downloadRedirects = 5;
constexpr long contentBufferBytes = 256 * 1024;

// Temporary file names held by live file tasks, across all downloaders. Its own
// lock: a downloader destroyed while its worker runs lets the worker drop the
// last references of its tasks on the worker's thread, which can be while the
// exit handlers run, so the set lives until the process ends.
std::mutex tempFilesLock;
std::set<std::string>& tempFilesInUse() {
    static auto* names = new std::set<std::string>();
    return *names;
}

// The validator of the version a partial temporary file holds, kept beside it:
// a resumed download asks for the rest of that version only (If-Range), so the
// bytes of two versions are never joined. Empty when there is none.
std::string readRecordedValidator(const std::string& tempFileName) {
    std::ifstream in(DownloaderCURL::validatorFileName(tempFileName), std::ios::binary);
    if (!in) return std::string();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 1024 || text.find_first_of("\r\n") != std::string::npos) return std::string();
    return text;
}

void recordValidator(const std::string& tempFileName, const std::string& validator) {
    const std::string path = DownloaderCURL::validatorFileName(tempFileName);
    if (validator.empty()) {
        std::remove(path.c_str());
        return;
    }
    // Written beside and renamed into place: a program killed at any moment
    // leaves the old record or the new one, never half of one. (Not flushed
    // to the disk: one flush per file would cost more than small downloads.)
    const std::string fresh = path + ".new";
    bool written = false;
    if (FILE* file = std::fopen(fresh.c_str(), "wb")) {
        written = std::fwrite(validator.data(), 1, validator.size(), file) == validator.size();
        written = std::fclose(file) == 0 && written;
    }
    if (!written || std::rename(fresh.c_str(), path.c_str()) != 0) {
        // Without its validator the partial file is never resumed; it is
        // downloaded whole next time.
        std::remove(fresh.c_str());
        std::remove(path.c_str());
    }
}

} // namespace

class DownloadTaskCURL : public IDownloadTask {
public:
    ~DownloadTaskCURL() override {
        if (file != nullptr) fclose(file);
        if (rangeHeaders != nullptr) curl_slist_free_all(rangeHeaders);
        releaseTempName();
    }

    void setError(int32_t code, int32_t internalCode, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        errorCode = code;
        errorCodeInternal = internalCode;
        errorText = text;
    }

    void resetForTransfer() {
        std::lock_guard<std::mutex> guard(lock);
        acceptRanges = false;
        headerReceived = false;
        bytesSinceReport = 0;
        totalBytesReceived = 0;
        totalBytesExpected = -1;
        errorCode = 0;
        errorCodeInternal = 0;
        headerText.clear();
        headerText.reserve(384);
        conflictingLengths = false;
    }

    void releaseTempName() {
        if (!holdsTempName) return;
        std::lock_guard<std::mutex> guard(tempFilesLock);
        tempFilesInUse().erase(tempFileName);
        holdsTempName = false;
    }

    // The worker's end of a file task that has all its bytes: they reach the
    // disk, then the file takes its name, and that name reaches the disk,
    // before the task is done (DownloaderCURL::Impl::settleFiles). The disk
    // refusing any of it (full, or failing its writes) is the task's error,
    // and the earlier file keeps the name.
    //
    // First the bytes the file still buffers are written, and the disk is
    // asked to start writing them.
    void startSettling() {
        settleError = fflush(file) == 0 ? 0 : errno;
        if (settleError == 0) sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // Then they are synced and the file closed: true when the disk holds
    // them. After a failed write-back the kernel may hold pages the disk
    // lacks and report the next sync done: such bytes are never resumed
    // from, the next try downloads the file whole.
    bool syncFile() {
        if (settleError == 0 && fdatasync(fileno(file)) != 0) settleError = errno;
        // The close writes what the file still buffers: on a full disk it
        // fails, and the file is short.
        if (fclose(file) != 0 && settleError == 0) settleError = errno;
        file = nullptr;
        if (settleError == 0) return true;
        setError(DownloadTask::FILE_FAILURE, 0, "Can't write file:" + tempFileName + " (" + strerror(settleError) + ")");
        removeTempFile = true;
        return false;
    }
    // Last, the outcome of its move into place (0, or the error).
    void placed(int error) {
        if (error != 0) {
            setError(DownloadTask::FILE_FAILURE, 0,
                     "Can't renamefile from: " + tempFileName + " to: " + fileName + " (" + strerror(error) + ")");
            return;
        }
        if (validatorRecorded) FileUtils::getInstance()->removeFile(DownloaderCURL::validatorFileName(tempFileName));
        releaseTempName();
    }

    // Empties the temporary file, so the next bytes start a complete copy.
    // One that is empty already (a new one, mostly) is left as it is: on a
    // journalling file system even truncating an empty file costs a
    // metadata update.
    void restartFile() {
        if (file != nullptr) {
            struct stat status;
            const bool empty = fflush(file) == 0 && fstat(fileno(file), &status) == 0 && status.st_size == 0;
            if (!empty && ftruncate(fileno(file), 0) != 0) writeFailed = true;
        }
        totalBytesReceived = 0;
        resuming = false;
    }

    std::mutex lock;
    bool acceptRanges = false;
    bool headerReceived = false;
    int64_t totalBytesExpected = -1;
    std::string headerText;
    int64_t bytesSinceReport = 0;
    int64_t totalBytesReceived = 0;
    int32_t errorCode = 0;
    int32_t errorCodeInternal = 0;
    std::string errorText;
    std::string fileName;
    std::string tempFileName;
    bool holdsTempName = false;
    std::vector<unsigned char> buffer;
    FILE* file = nullptr;
    int settleError = 0;  // worker: what kept the finished file from the disk

    // Worker-side state of the content request.
    CURL* handle = nullptr;
    curl_slist* rangeHeaders = nullptr;
    std::string validator;         // of the version the partial file holds (If-Range)
    std::string currentValidator;  // of the version the server has now
    std::string contentHeaders;
    int64_t resumeFrom = 0;
    bool resuming = false;
    bool contentStarted = false;
    bool rangeRefused = false;   // the server answered the range with other bytes
    bool restarted = false;      // the file was already started again once
    bool removeTempFile = false; // a failed resume leaves nothing to resume from
    bool writeFailed = false;
    bool memoryTooLarge = false;
    bool conflictingLengths = false;  // an answer's Content-Length headers disagreed
    bool validatorRecorded = false;  // a validator file lies beside the temporary file
};

struct TaskEntry {
    std::shared_ptr<const DownloadTask> task;
    DownloadTaskCURL* curlTask;
    bool operator<(const TaskEntry& other) const {
        if (task.get() != other.task.get()) return task.get() < other.task.get();
        return curlTask < other.curlTask;
    }
};

class DownloaderCURL::Impl {
public:
    explicit Impl(const DownloaderHints& hints) : hints(hints) {}

    void workerLoop(ThreadId self);
    // False when no worker may start: the front is gone or the network has ended.
    bool ensureWorker(const std::shared_ptr<Impl>& shared);
    // Stops the worker (its transfers are reported as stopped) and joins it.
    // Main thread.
    void release();
    bool hasWorker() {
        std::lock_guard<std::mutex> guard(threadLock);
        return workerId != ThreadId();
    }

    void appendWaiting(const TaskEntry& entry) {
        std::lock_guard<std::mutex> guard(waitingLock);
        waiting.push_back(entry);
    }
    std::deque<TaskEntry> takeWaiting() {
        std::lock_guard<std::mutex> guard(waitingLock);
        std::deque<TaskEntry> taken;
        taken.swap(waiting);
        return taken;
    }
    void appendFinished(const TaskEntry& entry) {
        {
            std::lock_guard<std::mutex> guard(finishedLock);
            finished.push_back(entry);
        }
        postFinishedDelivery();
    }
    // Hands the finished tasks to the main thread in its next frame, instead of
    // at the next poll, so a caller that starts a task per finished one is not
    // held to ten rounds a second. One hand-over is pending at a time.
    void postFinishedDelivery();
    // Main thread; null once the front object is gone.
    DownloaderCURL* front = nullptr;
    std::weak_ptr<Impl> self;
    std::vector<TaskEntry> copyRunning() {
        std::lock_guard<std::mutex> guard(runningLock);
        return std::vector<TaskEntry>(running.begin(), running.end());
    }
    std::deque<TaskEntry> takeFinished() {
        std::lock_guard<std::mutex> guard(finishedLock);
        std::deque<TaskEntry> taken;
        taken.swap(finished);
        return taken;
    }

    const DownloaderHints hints;

private:
    void configureTransfer(CURL* handle, const TaskEntry& entry, bool headerOnly);
    bool readHeaderInfo(CURL* handle, const TaskEntry& entry);
    void finishTransfer(CURL* handle, CURLcode result);
    void settleFiles();
    bool startWaiting();
    void stopRunning(CURLM* handles, int32_t code, const std::string& text);
    static size_t appendHeader(char* data, size_t size, size_t count, void* user);
    static size_t appendContentHeader(char* data, size_t size, size_t count, void* user);
    static size_t writeContent(char* data, size_t size, size_t count, void* user);

    std::mutex threadLock;
    // The worker's thread, kept until it is joined: by the next worker's
    // start once it has ended by itself, or by release.
    Thread worker;
    ThreadId workerId;  // the worker that runs now; none once it ends
    std::atomic<bool> released{false};
    CURLM* multi = nullptr;  // published for wake-ups, under threadLock

    std::mutex waitingLock;
    std::deque<TaskEntry> waiting;
    std::mutex runningLock;
    std::set<TaskEntry> running;
    std::mutex finishedLock;
    std::deque<TaskEntry> finished;
    std::atomic<bool> deliveryPosted{false};

    // Worker thread only.
    std::unordered_map<CURL*, TaskEntry> transfers;
    std::vector<TaskEntry> settling;  // finished file tasks whose files are not yet on the disk
};

namespace {

template <typename Value>
void set(CURL* handle, CURLoption option, Value value) {
    curl_easy_setopt(handle, option, value);
}

// Opens the temporary file of a file task; an error code on failure.
void prepareTarget(DownloadTaskCURL* curlTask, const std::string& fileName, const std::string& suffix) {
    if (fileName.empty()) {
        curlTask->buffer.reserve(16384);
        return;
    }
    curlTask->fileName = fileName;
    curlTask->tempFileName = fileName + suffix;
    {
        std::lock_guard<std::mutex> guard(tempFilesLock);
        if (!tempFilesInUse().insert(curlTask->tempFileName).second) {
            curlTask->setError(DownloadTask::FILE_FAILURE, 0,
                               "More than one download file task write to same file:" + curlTask->tempFileName);
            return;
        }
    }
    curlTask->holdsTempName = true;
    const size_t separator = curlTask->tempFileName.find_last_of("/\\");
    if (separator == std::string::npos) {
        curlTask->setError(DownloadTask::BAD_ARGUMENTS, 0, "Can't find dirname in storagePath.");
        return;
    }
    FileUtils* files = FileUtils::getInstance();
    const std::string folder = curlTask->tempFileName.substr(0, separator + 1);
    if (!files->isDirectoryExist(folder) && !files->createDirectory(folder)) {
        curlTask->setError(DownloadTask::FILE_FAILURE, 0, "Can't create dir:" + folder);
        return;
    }
    curlTask->file = fopen(files->getSuitableFOpen(curlTask->tempFileName).c_str(), "ab");
    if (curlTask->file == nullptr) {
        curlTask->setError(DownloadTask::FILE_FAILURE, 0, "Can't open file:" + curlTask->tempFileName);
    }
}

int64_t currentFileSize(FILE* file) {
    if (file == nullptr || fflush(file) != 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(file);
    return size > 0 ? int64_t(size) : 0;
}

// Adds one header line to the text kept of a request's answer. At the end
// of each block its lengths are checked: an answer whose Content-Length
// headers disagree ends the transfer (its end cannot be known), told as
// `conflictingLengths`.
size_t keepHeaderLine(std::string& text, bool& conflictingLengths, const char* data, size_t bytes) {
    if (text.size() + bytes > (size_t(1) << 20)) return 0;
    text.append(data, bytes);
    if (endsHeaderBlock(std::string_view(data, bytes)) && !contentLengthsAgree(text)) {
        conflictingLengths = true;
        return 0;
    }
    return bytes;
}

// Whether a partial answer holds the rest of the file from `first` on: its
// range starts there and, where the answer names the file's size, runs to
// its end.
bool continuesAt(const std::string& headers, int64_t first) {
    const ContentRange range = parseContentRange(headerValue(headers, "Content-Range"));
    return range.valid && range.first == first && (range.total < 0 || range.last + 1 == range.total);
}

} // namespace

size_t DownloaderCURL::Impl::appendHeader(char* data, size_t size, size_t count, void* user) {
    auto* curlTask = static_cast<DownloadTaskCURL*>(user);
    return keepHeaderLine(curlTask->headerText, curlTask->conflictingLengths, data, size * count);
}

size_t DownloaderCURL::Impl::appendContentHeader(char* data, size_t size, size_t count, void* user) {
    auto* curlTask = static_cast<DownloadTaskCURL*>(user);
    return keepHeaderLine(curlTask->contentHeaders, curlTask->conflictingLengths, data, size * count);
}

size_t DownloaderCURL::Impl::writeContent(char* data, size_t size, size_t count, void* user) {
    auto* curlTask = static_cast<DownloadTaskCURL*>(user);
    const size_t bytes = size * count;
    std::lock_guard<std::mutex> guard(curlTask->lock);
    if (!curlTask->contentStarted) {
        curlTask->contentStarted = true;
        bool wholeCopy = !curlTask->resuming;
        if (curlTask->resuming) {
            long status = 0;
            curl_easy_getinfo(curlTask->handle, CURLINFO_RESPONSE_CODE, &status);
            if (status == 200) {
                // The file changed on the server (If-Range): its whole new copy follows.
                curlTask->restartFile();
                wholeCopy = true;
            } else if (status != 206 || !continuesAt(curlTask->contentHeaders, curlTask->resumeFrom)) {
                curlTask->rangeRefused = true;
                return 0;
            }
        }
        // Written before the first byte, so a partial file never exists
        // without the validator of the version it holds. A file that this one
        // write completes needs none: cut off before its rename, it is simply
        // downloaded again.
        const bool completedNow = curlTask->totalBytesExpected >= 0 &&
                                  curlTask->totalBytesReceived + int64_t(bytes) >= curlTask->totalBytesExpected;
        if (wholeCopy && curlTask->file != nullptr && (!completedNow || curlTask->validatorRecorded)) {
            std::string validator = rangeValidator(curlTask->contentHeaders);
            if (validator.empty()) validator = curlTask->currentValidator;
            recordValidator(curlTask->tempFileName, validator);
            curlTask->validatorRecorded = true;
        }
    }
    size_t written = bytes;
    if (curlTask->file != nullptr) {
        written = fwrite(data, 1, bytes, curlTask->file);
        if (written != bytes) curlTask->writeFailed = true;
    } else {
        if (curlTask->buffer.size() + bytes > maxMemoryTaskBytes) {
            curlTask->memoryTooLarge = true;
            return 0;
        }
        if (curlTask->buffer.capacity() - curlTask->buffer.size() < bytes) {
            curlTask->buffer.reserve(std::max(curlTask->buffer.size() * 2, curlTask->buffer.size() + bytes));
        }
        curlTask->buffer.insert(curlTask->buffer.end(), data, data + bytes);
    }
    curlTask->bytesSinceReport += int64_t(written);
    curlTask->totalBytesReceived += int64_t(written);
    return written;
}

void DownloaderCURL::Impl::configureTransfer(CURL* handle, const TaskEntry& entry, bool headerOnly) {
    DownloadTaskCURL* curlTask = entry.curlTask;
    curlTask->handle = handle;
    set(handle, CURLOPT_URL, entry.task->requestURL.c_str());
    if (headerOnly) {
        set(handle, CURLOPT_HEADERFUNCTION, appendHeader);
        set(handle, CURLOPT_HEADERDATA, curlTask);
        set(handle, CURLOPT_NOBODY, 1L);
    } else {
        // Large reads: fewer calls into the write function and fewer, larger
        // writes to the file for a big download.
        set(handle, CURLOPT_BUFFERSIZE, contentBufferBytes);
        set(handle, CURLOPT_WRITEFUNCTION, writeContent);
        set(handle, CURLOPT_WRITEDATA, curlTask);
        set(handle, CURLOPT_HEADERFUNCTION, appendContentHeader);
        set(handle, CURLOPT_HEADERDATA, curlTask);
    }
    set(handle, CURLOPT_NOPROGRESS, 1L);
    set(handle, CURLOPT_FAILONERROR, 1L);
    set(handle, CURLOPT_NOSIGNAL, 1L);
    stopWithoutWaitingForLookUps(handle);
    if (!headerOnly) {
        std::lock_guard<std::mutex> guard(curlTask->lock);
        curlTask->contentStarted = false;
        curlTask->contentHeaders.clear();
        if (curlTask->rangeHeaders != nullptr) {
            curl_slist_free_all(curlTask->rangeHeaders);
            curlTask->rangeHeaders = nullptr;
        }
        // A partial file continues only where the server takes byte ranges and
        // names the version it has, so a changed file is sent whole instead.
        curlTask->resuming = curlTask->file != nullptr && curlTask->acceptRanges &&
                             !curlTask->validator.empty() && curlTask->totalBytesReceived > 0;
        if (curlTask->resuming) {
            curlTask->resumeFrom = curlTask->totalBytesReceived;
            const std::string range = "Range: bytes=" + std::to_string(curlTask->resumeFrom) + "-";
            const std::string ifRange = "If-Range: " + curlTask->validator;
            curlTask->rangeHeaders = curl_slist_append(nullptr, range.c_str());
            if (curlTask->rangeHeaders != nullptr) {
                curl_slist* grown = curl_slist_append(curlTask->rangeHeaders, ifRange.c_str());
                if (grown != nullptr) curlTask->rangeHeaders = grown;
            }
            set(handle, CURLOPT_HTTPHEADER, curlTask->rangeHeaders);
        } else if (curlTask->file != nullptr) {
            curlTask->restartFile();
        }
    }
    if (hints.timeoutInSeconds != 0) set(handle, CURLOPT_CONNECTTIMEOUT, long(hints.timeoutInSeconds));
    set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(handle, CURLOPT_LOW_SPEED_TIME, 10L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    useTrustStoreOfEnvironment(handle);
    set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set(handle, CURLOPT_MAXREDIRS, downloadRedirects);
    restrictToWebProtocols(handle);
}

bool DownloaderCURL::Impl::readHeaderInfo(CURL* handle, const TaskEntry& entry) {
    DownloadTaskCURL* curlTask = entry.curlTask;
    long status = 0;
    CURLcode code = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        curlTask->setError(DownloadTask::TRANSFER_FAILURE, code, curl_easy_strerror(code));
        return false;
    }
    if (status != 200) {
        char text[256];
        snprintf(text, sizeof(text),
                 "When request url(%s) header info, return unexcept http response code(%ld)",
                 withoutCredentials(entry.task->requestURL).c_str(), status);
        curlTask->setError(DownloadTask::TRANSFER_FAILURE, 0, text);
    }
    curl_off_t length = -1;
    code = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (code != CURLE_OK) {
        curlTask->setError(DownloadTask::TRANSFER_FAILURE, code, curl_easy_strerror(code));
        return false;
    }
    const bool ranges = acceptsByteRanges(curlTask->headerText);
    const std::string current = rangeValidator(curlTask->headerText);
    // A partial file continues only under the validator it was written with;
    // without one it starts again.
    const std::string recorded = curlTask->file != nullptr ? readRecordedValidator(curlTask->tempFileName) : "";
    if (!recorded.empty()) curlTask->validatorRecorded = true;
    const int64_t existing = ranges && !recorded.empty() ? currentFileSize(curlTask->file) : 0;
    std::lock_guard<std::mutex> guard(curlTask->lock);
    curlTask->totalBytesExpected = int64_t(length);
    curlTask->acceptRanges = ranges;
    curlTask->validator = recorded;
    curlTask->currentValidator = current;
    if (existing > 0 && (length < 0 || existing <= int64_t(length))) curlTask->totalBytesReceived = existing;
    curlTask->headerReceived = true;
    return true;
}

void DownloaderCURL::Impl::finishTransfer(CURL* handle, CURLcode result) {
    auto found = transfers.find(handle);
    if (found == transfers.end()) return;
    const TaskEntry entry = found->second;
    DownloadTaskCURL* curlTask = entry.curlTask;
    curl_multi_remove_handle(multi, handle);
    bool done = true;
    if (result != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        const bool rangeFailed = curlTask->resuming && (curlTask->rangeRefused || status == 416);
        if (rangeFailed && !curlTask->restarted) {
            // The partial file cannot be continued: start it again, once.
            {
                std::lock_guard<std::mutex> guard(curlTask->lock);
                curlTask->restarted = true;
                curlTask->restartFile();
            }
            curl_easy_reset(handle);
            configureTransfer(handle, entry, false);
            done = curl_multi_add_handle(multi, handle) != CURLM_OK;
            if (done) curlTask->setError(DownloadTask::TRANSFER_FAILURE, 0, "Can't restart the download.");
        } else if (curlTask->memoryTooLarge) {
            curlTask->setError(DownloadTask::TRANSFER_FAILURE, result,
                               formatString("Download larger than %zu bytes", maxMemoryTaskBytes));
        } else if (curlTask->conflictingLengths) {
            curlTask->setError(DownloadTask::TRANSFER_FAILURE, result, conflictingLengthsText);
        } else {
            if (rangeFailed) curlTask->removeTempFile = true;
            curlTask->setError(DownloadTask::TRANSFER_FAILURE, result, curl_easy_strerror(result));
        }
    } else if (curlTask->writeFailed) {
        curlTask->setError(DownloadTask::FILE_FAILURE, 0, "Can't write file:" + curlTask->tempFileName);
    } else if (!curlTask->headerReceived) {
        if (readHeaderInfo(handle, entry)) {
            bool needContent = false;
            {
                std::lock_guard<std::mutex> guard(curlTask->lock);
                // A complete temporary file is taken as it is only when it
                // holds the version the server has now.
                needContent = curlTask->totalBytesReceived == 0 ||
                              curlTask->totalBytesReceived != curlTask->totalBytesExpected ||
                              curlTask->validator != curlTask->currentValidator;
            }
            if (needContent) {
                curl_easy_reset(handle);
                configureTransfer(handle, entry, false);
                const CURLMcode added = curl_multi_add_handle(multi, handle);
                if (added == CURLM_OK) {
                    done = false;
                } else {
                    curlTask->setError(DownloadTask::TRANSFER_FAILURE, added, curl_multi_strerror(added));
                }
            }
        }
    }
    if (!done) return;
    curlTask->handle = nullptr;
    curl_easy_cleanup(handle);
    transfers.erase(handle);
    {
        std::lock_guard<std::mutex> guard(runningLock);
        running.erase(entry);
    }
    if (curlTask->errorCode == 0 && curlTask->file != nullptr && !curlTask->fileName.empty()) {
        settling.push_back(entry);
    } else {
        appendFinished(entry);
    }
}

// The file tasks that finished together are brought to the disk together:
// the disk writes their bytes side by side, and the file system's journal
// takes their sizes and then their new names in as few commits as it can
// (one sync a file, one a folder), where settling each file on its own would
// cost two commits a file.
void DownloaderCURL::Impl::settleFiles() {
    if (settling.empty()) return;
    for (const TaskEntry& entry : settling) entry.curlTask->startSettling();
    std::vector<FileMove> moves;
    std::vector<DownloadTaskCURL*> moving;
    for (const TaskEntry& entry : settling) {
        if (!entry.curlTask->syncFile()) continue;
        moves.push_back({entry.curlTask->tempFileName, entry.curlTask->fileName});
        moving.push_back(entry.curlTask);
    }
    const std::vector<int> errors = moveIntoPlaceDurably(moves);
    for (size_t i = 0; i < moving.size(); ++i) moving[i]->placed(errors[i]);
    for (const TaskEntry& entry : settling) appendFinished(entry);
    settling.clear();
}

bool DownloaderCURL::Impl::startWaiting() {
    const uint32_t limit = hints.countOfMaxProcessingTasks;
    while (limit == 0 || transfers.size() < limit) {
        TaskEntry entry;
        {
            std::lock_guard<std::mutex> guard(waitingLock);
            if (waiting.empty()) break;
            entry = waiting.front();
            waiting.pop_front();
        }
        entry.curlTask->resetForTransfer();
        CURL* handle = curl_easy_init();
        if (handle == nullptr) {
            entry.curlTask->setError(DownloadTask::TRANSFER_FAILURE, 0, "Alloc curl handle failed.");
            appendFinished(entry);
            continue;
        }
        configureTransfer(handle, entry, true);
        const CURLMcode added = curl_multi_add_handle(multi, handle);
        if (added != CURLM_OK) {
            entry.curlTask->setError(DownloadTask::TRANSFER_FAILURE, added, curl_multi_strerror(added));
            curl_easy_cleanup(handle);
            appendFinished(entry);
            continue;
        }
        transfers[handle] = entry;
        std::lock_guard<std::mutex> guard(runningLock);
        running.insert(entry);
    }
    return !transfers.empty();
}

void DownloaderCURL::Impl::stopRunning(CURLM* handles, int32_t code, const std::string& text) {
    for (auto& transfer : transfers) {
        curl_multi_remove_handle(handles, transfer.first);
        curl_easy_cleanup(transfer.first);
        transfer.second.curlTask->handle = nullptr;
        transfer.second.curlTask->setError(DownloadTask::TRANSFER_FAILURE, code, text);
        {
            std::lock_guard<std::mutex> guard(runningLock);
            running.erase(transfer.second);
        }
        appendFinished(transfer.second);
    }
    transfers.clear();
}

void DownloaderCURL::Impl::workerLoop(ThreadId self) {
    CURLM* handles = curl_multi_init();
    {
        std::lock_guard<std::mutex> guard(threadLock);
        if (workerId != self || released || handles == nullptr) {
            if (handles != nullptr) curl_multi_cleanup(handles);
            return;
        }
        multi = handles;
    }
    // Idle, the worker waits a little before it ends, so a caller that starts
    // the next task when one is reported keeps the thread and its connections.
    constexpr auto linger = std::chrono::milliseconds(500);
    auto idleSince = std::chrono::steady_clock::now();
    bool idle = false;
    for (;;) {
        int runningCount = 0;
        CURLMcode status = curl_multi_perform(multi, &runningCount);
        if (status != CURLM_OK) {
            stopRunning(handles, status, curl_multi_strerror(status));
        } else {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) finishTransfer(message->easy_handle, message->data.result);
            }
            settleFiles();
        }
        // Released, the worker starts nothing more: it is about to end.
        const bool busy = released ? !transfers.empty() : startWaiting();
        {
            std::lock_guard<std::mutex> guard(threadLock);
            bool noneWaiting = false;
            {
                std::lock_guard<std::mutex> waitingGuard(waitingLock);
                noneWaiting = waiting.empty();
            }
            // Ending is decided under the thread lock that startTask takes after
            // queueing, so a task queued now is never left without a worker.
            const bool nothingToDo = !busy && noneWaiting;
            if (nothingToDo && !idle) idleSince = std::chrono::steady_clock::now();
            idle = nothingToDo;
            const bool lingered = nothingToDo && std::chrono::steady_clock::now() - idleSince >= linger;
            if (released || workerId != self || status != CURLM_OK || lingered) {
                // The thread stays joinable: whoever starts the next worker,
                // or releases this one, joins it.
                if (workerId == self) workerId = ThreadId();
                multi = nullptr;
                break;
            }
        }
        // Woken early by new work (curl_multi_wakeup) and by its transfers.
        curl_multi_poll(handles, nullptr, 0, busy ? 100 : 50, nullptr);
    }
    // Released or failed: whatever still runs is stopped (and reported, when
    // the downloader is still there to poll).
    stopRunning(handles, CURLM_OK, transfersEnded() ? endedTransferText : "The download was stopped.");
    curl_multi_cleanup(handles);
}

void DownloaderCURL::Impl::postFinishedDelivery() {
    if (deliveryPosted.exchange(true)) return;
    std::shared_ptr<Scheduler> target = engineScheduler();
    if (!target) {
        deliveryPosted = false;
        return;
    }
    target->postToEngineThread([weak = self] {
        std::shared_ptr<Impl> impl = weak.lock();
        if (!impl) return;
        impl->deliveryPosted = false;
        if (impl->front != nullptr) impl->front->deliverFinished();
    });
}

bool DownloaderCURL::Impl::ensureWorker(const std::shared_ptr<Impl>& shared) {
    Thread ended;
    {
        std::lock_guard<std::mutex> guard(threadLock);
        if (released || transfersEnded()) return false;
        if (workerId != ThreadId()) {
            if (multi != nullptr) curl_multi_wakeup(multi);
            return true;
        }
        // A worker that has decided to end only finishes its clean-up now.
        ended = std::move(worker);
        worker = Thread(ThreadRole::downloader, [shared] {
            shared->workerLoop(currentThreadId());
        });
        workerId = worker.id();
    }
    if (ended.joinable()) ended.join();
    return true;
}

void DownloaderCURL::Impl::release() {
    Thread running;
    {
        std::lock_guard<std::mutex> guard(threadLock);
        released = true;
        if (multi != nullptr) curl_multi_wakeup(multi);
        running = std::move(worker);
        workerId = ThreadId();
    }
    if (running.joinable()) running.join();
}

namespace {

// The worker state of every downloader, for the network's end.
std::mutex liveLock;
std::vector<std::weak_ptr<DownloaderCURL::Impl>>& liveDownloaders() {
    static auto* live = new std::vector<std::weak_ptr<DownloaderCURL::Impl>>();
    return *live;
}

void listLive(const std::shared_ptr<DownloaderCURL::Impl>& impl) {
    std::lock_guard<std::mutex> guard(liveLock);
    auto& live = liveDownloaders();
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& weak) { return weak.expired(); }),
               live.end());
    live.push_back(impl);
}

} // namespace

void DownloaderCURL::endAll() {
    std::vector<std::shared_ptr<Impl>> all;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        for (const auto& weak : liveDownloaders())
            if (std::shared_ptr<Impl> impl = weak.lock()) all.push_back(impl);
        liveDownloaders().clear();
    }
    for (const std::shared_ptr<Impl>& impl : all) impl->release();
}

DownloaderCURL::DownloaderCURL(const DownloaderHints& hints)
    : impl(std::make_shared<Impl>(hints)),
      timerKey(formatString("DownloaderCURL(%p)", static_cast<void*>(this))),
      scheduler(engineScheduler()) {
    ensureCurlReady();
    impl->front = this;
    impl->self = impl;
    listLive(impl);
    if (std::shared_ptr<Scheduler> target = scheduler.lock()) {
        target->addRepeatingTimer([this](float) { pollTasks(); }, this, 0.1f, true, timerKey);
    }
}

std::string DownloaderCURL::validatorFileName(const std::string& tempFileName) {
    return tempFileName + ".validator";
}

std::shared_ptr<Scheduler> DownloaderCURL::pollingScheduler() {
    std::shared_ptr<Scheduler> target = scheduler.lock();
    if (std::shared_ptr<Scheduler> current = engineScheduler(); current && current != target) {
        if (target) target->removeTimer(timerKey, this);
        target = current;
        scheduler = target;
    }
    // Made before the engine had its scheduler, or outliving an engine restart
    // that removed every timer: the poll timer joins the scheduler again.
    if (target && !target->isScheduled(timerKey, this)) {
        target->addRepeatingTimer([this](float) { pollTasks(); }, this, 0.1f, true, timerKey);
    }
    return target;
}

DownloaderCURL::~DownloaderCURL() {
    impl->front = nullptr;
    if (std::shared_ptr<Scheduler> target = scheduler.lock()) target->removeTimer(timerKey, this);
    impl->release();
}

IDownloadTask* DownloaderCURL::startTask(const std::shared_ptr<DownloadTask>& task) {
    auto* curlTask = new DownloadTaskCURL();
    task->implementation.reset(curlTask);
    prepareTarget(curlTask, task->storagePath, impl->hints.tempFileNameSuffix);
    const TaskEntry entry{task, curlTask};
    if (curlTask->errorCode == 0 && transfersEnded()) {
        curlTask->setError(DownloadTask::TRANSFER_FAILURE, 0, endedTransferText);
    }
    if (curlTask->errorCode != 0) {
        impl->appendFinished(entry);
    } else {
        impl->appendWaiting(entry);
        if (!impl->ensureWorker(impl)) {
            // Released by the network's end: nothing takes the tasks any more.
            for (const TaskEntry& left : impl->takeWaiting()) {
                left.curlTask->setError(DownloadTask::TRANSFER_FAILURE, 0, endedTransferText);
                impl->appendFinished(left);
            }
        }
    }
    if (std::shared_ptr<Scheduler> target = pollingScheduler()) target->unsuspendTarget(this);
    return curlTask;
}

void DownloaderCURL::report(const TaskEntry& entry) {
    int64_t sinceReport = 0;
    int64_t total = 0;
    int64_t expected = 0;
    {
        std::lock_guard<std::mutex> guard(entry.curlTask->lock);
        sinceReport = entry.curlTask->bytesSinceReport;
        total = entry.curlTask->totalBytesReceived;
        expected = entry.curlTask->totalBytesExpected;
        entry.curlTask->bytesSinceReport = 0;
    }
    if (sinceReport != 0 && reportProgress) reportProgress(*entry.task, sinceReport, total, expected);
}

void DownloaderCURL::pollTasks() {
    for (const TaskEntry& entry : impl->copyRunning()) report(entry);
    if (!impl->hasWorker()) {
        if (std::shared_ptr<Scheduler> target = scheduler.lock()) target->suspendTarget(this);
    }
    deliverFinished();
}

void DownloaderCURL::deliverFinished() {
    std::deque<TaskEntry> done = impl->takeFinished();
    FileUtils* files = FileUtils::getInstance();
    for (const TaskEntry& entry : done) {
        report(entry);
        DownloadTaskCURL* curlTask = entry.curlTask;
        // A task that succeeded has its file in place (settleFile); one that
        // failed keeps its bytes for a later resume.
        if (curlTask->file != nullptr) {
            fclose(curlTask->file);
            curlTask->file = nullptr;
        }
        if (curlTask->errorCode != 0 && curlTask->removeTempFile) {
            files->removeFile(curlTask->tempFileName);
            files->removeFile(validatorFileName(curlTask->tempFileName));
        }
        if (reportFinish) {
            reportFinish(*entry.task, curlTask->errorCode, curlTask->errorCodeInternal, curlTask->errorText,
                         curlTask->buffer);
        }
    }
}

} // namespace kestrel::network
