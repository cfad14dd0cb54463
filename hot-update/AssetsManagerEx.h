#pragma once
// Hot update of the game's downloadable content: the local manifest shipped
// with the game, the cached one an earlier update left in the storage folder
// and the server's version file and manifest are compared; changed assets are
// downloaded into a temporary folder beside the storage folder (verified,
// unpacked when compressed, their progress recorded so an interrupted update
// resumes), then moved into the storage folder, which the file utilities then
// search first. Progress and outcome are told through events. Main thread.
#include "core/Ref.h"
#include "hot-update/Manifest.h"
#include "hot-update/Unzip.h"
#include "net/Downloader.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {
class FileUtils;
}

namespace kestrel::extension {

class AssetsManagerEx;

class EventAssetsManagerEx : public Ref {
public:
    enum Code : int32_t {
        LOCAL_MANIFEST_MISSING = 0,
        MANIFEST_DOWNLOAD_FAILED = 1,
        MANIFEST_PARSE_FAILED = 2,
        NEW_VERSION_AVAILABLE = 3,
        VERSION_CURRENT = 4,
        PROGRESS = 5,
        ASSET_DONE = 6,
        ASSET_FAILED = 7,
        UPDATE_COMPLETE = 8,
        UPDATE_INCOMPLETE = 9,
        UNZIP_FAILED = 10,
    };

    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, int32_t code,
                         const std::string& assetId = std::string(), const std::string& message = std::string(),
                         int32_t curlECode = 0, int32_t curlMCode = 0);

    int32_t getEventCode() const { return code; }
    AssetsManagerEx* getAssetsManagerEx() const { return manager; }
    const std::string& getMessage() const { return message; }
    const std::string& getAssetId() const { return assetId; }
    int32_t getCURLECode() const { return curlECode; }
    int32_t getCURLMCode() const { return curlMCode; }
    // Read from the manager when called; a null manager gives zeros.
    float getPercent() const;
    float getPercentByFile() const;
    double getDownloadedBytes() const;
    double getTotalBytes() const;
    int32_t getDownloadedFiles() const;
    int32_t getTotalFiles() const;
    bool isResuming() const;

private:
    int32_t code;
    AssetsManagerEx* manager;
    std::string message;
    std::string assetId;
    int32_t curlECode;
    int32_t curlMCode;
};

class AssetsManagerEx : public Ref {
public:
    enum State : int32_t {
        UNINITIALIZED = 0,
        NOT_CHECKED = 1,
        VERSION_PENDING = 2,
        VERSION_DOWNLOADING = 3,
        VERSION_RECEIVED = 4,
        MANIFEST_PENDING = 5,
        MANIFEST_DOWNLOADING = 6,
        MANIFEST_RECEIVED = 7,
        UPDATE_AVAILABLE = 8,
        UPDATE_PREPARED = 9,
        DOWNLOADING_ASSETS = 10,
        CURRENT = 12,
        FAILED = 13,
    };
    enum class UpdateRequest : uint8_t { NONE = 0, CHECK = 1, UPDATE = 2 };
    using CompareHandle = Manifest::CompareHandle;
    using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;
    using EventCallback = std::function<void(EventAssetsManagerEx* event)>;

    static const char* const versionId;   // "@version"
    static const char* const manifestId;  // "@manifest"

    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath, CompareHandle compareHandle);
    ~AssetsManagerEx() override;
    // A new manager handed to the release pool.
    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    bool loadLocalManifest(const std::string& manifestUrl);
    bool loadLocalManifest(Manifest* manifest, const std::string& storagePath);
    bool loadRemoteManifest(Manifest* manifest);
    void checkUpdate();
    void update();
    void prepareUpdate();
    void downloadFailedAssets();
    void cancelUpdate();

    int32_t getState() const { return state; }
    const std::string& getStoragePath() const { return storagePath; }
    Manifest* getLocalManifest() const { return localManifest; }
    Manifest* getRemoteManifest() const { return remoteManifest; }
    int32_t getMaxConcurrentTask() const { return maxConcurrentTasks; }
    void setMaxConcurrentTask(int32_t maximum) { maxConcurrentTasks = maximum; }
    double getTotalBytes() const { return totalBytes; }
    double getDownloadedBytes() const { return downloadedBytes; }
    int32_t getTotalFiles() const { return totalItems; }
    int32_t getDownloadedFiles() const { return totalItems - waitingItems; }
    bool isResuming() const { return resuming; }
    void setEventCallback(EventCallback callback) { eventCallback = std::move(callback); }
    void setVerifyCallback(VerifyCallback callback) { verifyCallback = std::move(callback); }
    void setVersionCompareHandle(CompareHandle handle) { compareHandle = std::move(handle); }

    // The downloader's callbacks (main thread).
    virtual void handleDownloadError(const network::DownloadTask& task, int32_t errorCode, int32_t errorCodeInternal,
                                     const std::string& errorText);
    virtual void handleDownloadProgress(double total, double downloaded, const std::string& url,
                                        const std::string& identifier);
    virtual void handleDownloadSuccess(const std::string& url, const std::string& storagePath,
                                       const std::string& identifier);

private:
    void initialize(const std::string& manifestUrl, const std::string& storagePath);
    void useStoragePath(const std::string& path);
    bool storageIsUsable() const;
    bool removeUnderWritablePath(const std::string& folder);
    void removeTemporaryFolder();
    void openWorkingManifests();
    void adoptLocalManifest();
    void readCachedManifest(Manifest*& cached);
    void chooseLocalOrCached(Manifest* cached);
    void dropTemporaryManifest();
    void fetchVersionFile();
    void readVersionFile();
    void fetchManifestFile();
    void readManifestFile();
    void emitUpdateEvent(int32_t code, const std::string& assetId = std::string(),
                         const std::string& message = std::string(), int32_t curlECode = 0, int32_t curlMCode = 0);

    // The update run.
    void beginUpdate();
    void resetRun();
    void enqueueAllItems();
    void pumpDownloads();
    // Ends the run when nothing waits, or when it was cancelled and nothing runs.
    bool endRunWhenDone();
    void itemSucceeded(const std::string& key, const std::string& path);
    void itemFailed(const std::string& key, const std::string& text, int32_t code, int32_t internalCode);
    void recordFailure(const std::string& key, const std::string& text, int32_t code, int32_t internalCode);
    void onAllItemsDone();
    void endCancelledRun();
    void finishUpdate();
    // Whether the run that failed left its install to be tried again: every
    // asset arrived and the disk refused the install.
    bool installCanBeRetried() const;
    // update() after a failed run: goes on with what the run left.
    void continueFailedUpdate();
    bool moveDownloadedFiles();
    // Moves the new files in, removes what the new version drops and installs
    // the new manifest from its switch file; false when a step failed.
    bool completeSwitch(const Manifest& previous, const Manifest& next);
    // On start: a switch that a crash cut off is completed.
    void finishInterruptedSwitch();
    void downloadItems(const DownloadItems& items);
    void scheduleUnzip(const std::string& key, const std::string& zipPath);
    bool verifyDownload(const std::string& key, const std::string& path);
    // Whether the manifest gives a digest to check the asset against.
    bool needsDigestCheck(const std::string& key, std::string* digest) const;
    void verifyDigestInBackground(const std::string& key, const std::string& path, const std::string& digest);
    // The asset's check has ended: a failure, an unpacking or a success.
    void verified(const std::string& key, const std::string& path, bool matches);
    std::string temporaryRelative(const std::string& storagePathOfItem) const;

    std::string eventName;
    std::shared_ptr<network::Downloader> downloader;
    FileUtils* files = nullptr;
    int32_t state = UNINITIALIZED;
    std::string storagePath;
    std::string tempStoragePath;
    std::string tempVersionPath;
    std::string cacheManifestPath;
    std::string switchManifestPath;  // the new manifest while the switch to it runs
    std::string tempManifestPath;
    std::string remoteManifestPath;  // the downloaded manifest, beside the progress record
    std::string manifestUrl;
    Manifest* localManifest = nullptr;
    Manifest* tempManifest = nullptr;  // owns a reference unless it is the remote manifest
    Manifest* remoteManifest = nullptr;
    UpdateRequest updateRequest = UpdateRequest::NONE;
    DownloadItems downloadItemsTable;
    DownloadItems failedItems;
    std::vector<std::string> queue;
    bool resuming = false;
    int32_t maxConcurrentTasks = 32;
    int32_t concurrentTasks = 0;
    float percent = 0;
    float percentByFile = 0;
    int32_t totalKnown = 0;
    int32_t sizesCollected = 0;
    double totalBytes = 0;
    double downloadedBytes = 0;
    std::unordered_map<std::string, double> bytesPerItem;
    int32_t totalItems = 0;
    int32_t waitingItems = 0;
    float nextSavePoint = 0;
    CompareHandle compareHandle;
    VerifyCallback verifyCallback;
    EventCallback eventCallback;
    bool initialized = false;
    bool cancelled = false;
    bool installRefused = false;  // the disk refused the last run's install, every asset there
    std::unordered_map<std::string, std::shared_ptr<const network::DownloadTask>> downloadingTasks;
    // Expires with the manager, so an unpacking that ends later calls nobody.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace kestrel::extension
