/*
 * Drives an asset update as a state machine. Loading picks the shipped or the cached manifest; a
 * version file and then a full manifest are fetched and compared with it. checkUpdate and update
 * start the stage that `state` names, and the downloader's callbacks move `state` on and call the
 * next stage; asset downloads lead to verified, which unzips or accepts them. `updateRequest`
 * holds what the game asked for, blocks a second request meanwhile and is cleared by
 * emitUpdateEvent, which also tells the game. A local manifest must be loaded first, and the
 * storage folder must lie inside the writable path.
 */
#include "hot-update/AssetsManagerEx.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "files/FileUtils.h"

#include <algorithm>

namespace kestrel::extension {

const char* const AssetsManagerEx::versionId = "@version";
const char* const AssetsManagerEx::manifestId = "@manifest";

namespace {

const char* const versionFileName = "version.manifest";
const char* const manifestFileName = "project.manifest";
const char* const tempManifestFileName = "project.manifest.temp";
const char* const remoteManifestFileName = "project.manifest.remote";
const char* const switchManifestFileName = "project.manifest.switch";

std::string withTrailingSlash(const std::string& path) {
    return !path.empty() && path.back() != '/' ? path + "/" : path;
}

// Takes the pointer by reference and nulls it, so a second drop of the same member does nothing.
// `tempManifest` may name the same object as another member without a reference of its own; then
// just one of the two may be dropped.
void drop(Manifest*& manifest) {
    if (manifest != nullptr) manifest->dropReference();
    manifest = nullptr;
}

} // namespace

// The first parameter, the event name, is not kept. The byte and file figures are not stored
// either but read from the manager when asked, so they show its present state rather than that at
// the time of the event.
EventAssetsManagerEx::EventAssetsManagerEx(const std::string&, AssetsManagerEx* manager, int32_t code,
                                           const std::string& assetId, const std::string& message, int32_t curlECode,
                                           int32_t curlMCode)
    : code(code), manager(manager), message(message), assetId(assetId), curlECode(curlECode), curlMCode(curlMCode) {}

float EventAssetsManagerEx::getPercent() const {
    return manager ? float(manager->getDownloadedBytes() / manager->getTotalBytes()) : 0.0f;
}

float EventAssetsManagerEx::getPercentByFile() const {
    return manager ? float(manager->getDownloadedFiles()) / float(manager->getTotalFiles()) : 0.0f;
}

double EventAssetsManagerEx::getDownloadedBytes() const { return manager ? manager->getDownloadedBytes() : 0; }
double EventAssetsManagerEx::getTotalBytes() const { return manager ? manager->getTotalBytes() : 0; }
int32_t EventAssetsManagerEx::getDownloadedFiles() const { return manager ? manager->getDownloadedFiles() : 0; }
int32_t EventAssetsManagerEx::getTotalFiles() const { return manager ? manager->getTotalFiles() : 0; }
bool EventAssetsManagerEx::isResuming() const { return manager ? manager->isResuming() : false; }

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath) {
    initialize(manifestUrl, storagePath);
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 CompareHandle handle)
    : compareHandle(std::move(handle)) {
    // The comparison handle is set before initialize runs, because loading the local manifest
    // there may already compare it with the cached one.
    initialize(manifestUrl, storagePath);
}

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath) {
    auto* manager = new AssetsManagerEx(manifestUrl, storagePath);
    manager->dropLater();
    return manager;
}

AssetsManagerEx::~AssetsManagerEx() {
    // The callbacks capture `this`, so they are cleared before anything they use is released.
    downloader->onTaskError = nullptr;
    downloader->onFileTaskSuccess = nullptr;
    downloader->onTaskProgress = nullptr;
    // A temporary manifest that is one of the other two has no reference of its own; dropping it
    // as well would release that manifest twice.
    if (tempManifest != localManifest && tempManifest != remoteManifest) drop(tempManifest);
    drop(localManifest);
    drop(remoteManifest);
    downloader.reset();
}

void AssetsManagerEx::initialize(const std::string& url, const std::string& path) {
    eventName = formatString("__cc_assets_manager_%p", static_cast<void*>(this));
    files = FileUtils::getInstance();
    network::DownloaderHints hints;
    hints.countOfMaxProcessingTasks = uint32_t(maxConcurrentTasks);
    hints.timeoutInSeconds = 45;
    hints.tempFileNameSuffix = ".tmp";
    downloader = std::make_shared<network::Downloader>(hints);
    downloader->setOnTaskError([this](const network::DownloadTask& task, int32_t code, int32_t internal,
                                      const std::string& text) { handleDownloadError(task, code, internal, text); });
    downloader->setOnTaskProgress([this](const network::DownloadTask& task, int64_t, int64_t received,
                                         int64_t expected) {
        handleDownloadProgress(double(expected), double(received), task.requestURL, task.identifier);
    });
    downloader->setOnFileTaskSuccess([this](const network::DownloadTask& task) {
        handleDownloadSuccess(task.requestURL, task.storagePath, task.identifier);
    });
    useStoragePath(path);
    if (!url.empty()) loadLocalManifest(url);
}

void AssetsManagerEx::useStoragePath(const std::string& path) {
    storagePath = withTrailingSlash(path);
    // "cache/hot/" keeps its temporary folder in "cache/hot_temp/".
    tempStoragePath = storagePath.empty() ? std::string()
                                          : storagePath.substr(0, storagePath.size() - 1) + "_temp/";
    // The version file and the fetched manifest go to the temporary folder, apart from
    // `cacheManifestPath`, so fetching them does not touch the manifest in use.
    tempVersionPath = tempStoragePath + versionFileName;
    cacheManifestPath = storagePath + manifestFileName;
    switchManifestPath = storagePath + switchManifestFileName;
    tempManifestPath = tempStoragePath + tempManifestFileName;
    remoteManifestPath = tempStoragePath + remoteManifestFileName;
    if (!storageIsUsable()) {
        writeLog("AssetsManagerEx: the storage path \"%s\" is not a folder inside the writable path \"%s\"",
                 storagePath.c_str(), files->getWritablePath().c_str());
        return;
    }
    files->createDirectory(storagePath);
    files->createDirectory(tempStoragePath);
}

// Both paths end in a slash when compared, so whole folder names must match. With the writable
// path "/data/", "/data/hot/" passes, "/database/" differs at its sixth character, and "/data/"
// itself fails for not being longer: removing the storage folder would otherwise remove the
// writable folder. A remaining "/../" could lead out again and is refused.
bool AssetsManagerEx::storageIsUsable() const {
    if (storagePath.empty()) return false;
    const std::string writable = withTrailingSlash(FileUtils::normalizePath(files->getWritablePath()));
    const std::string storage = withTrailingSlash(FileUtils::normalizePath(storagePath));
    return !writable.empty() && storage.size() > writable.size() && storage.compare(0, writable.size(), writable) == 0 &&
           storage.find("/../") == std::string::npos;
}

bool AssetsManagerEx::removeUnderWritablePath(const std::string& folder) {
    // Both folders hang below the storage path's parent inside the writable
    // path; nothing is ever removed outside it.
    if (!storageIsUsable() || (folder != storagePath && folder != tempStoragePath)) return false;
    return files->removeDirectory(folder);
}

void AssetsManagerEx::removeTemporaryFolder() { removeUnderWritablePath(tempStoragePath); }

void AssetsManagerEx::readCachedManifest(Manifest*& cached) {
    cached = nullptr;
    // This comes before the file test, so that the manifest read below is the one the finished
    // switch left behind.
    finishInterruptedSwitch();
    if (!files->isFileExist(cacheManifestPath)) return;
    cached = new Manifest();
    cached->parseFile(cacheManifestPath);
    // An unreadable cached manifest is deleted so that the next start does not meet it again;
    // `cached` is then null and the shipped manifest is used.
    if (!cached->isLoaded()) {
        files->removeFile(cacheManifestPath);
        drop(cached);
        return;
    }
    // The content in use is never half-updated.
    cached->setUpdating(false);
}

// Takes over the reference to `cached`: it is either dropped or becomes `localManifest`. A shipped
// manifest newer than the cached one, as after an upgrade of the game itself, makes the stored
// assets outdated, so the whole storage folder is emptied. When it is not newer, the cached one
// wins.
void AssetsManagerEx::chooseLocalOrCached(Manifest* cached) {
    if (cached != nullptr) {
        if (localManifest->newerThan(cached, compareHandle)) {
            removeUnderWritablePath(storagePath);
            files->createDirectory(storagePath);
            drop(cached);
        } else {
            drop(localManifest);
            localManifest = cached;
        }
    }
    adoptLocalManifest();
}

bool AssetsManagerEx::loadLocalManifest(const std::string& url) {
    if (url.empty() || state != UNINITIALIZED) return false;
    if (!storageIsUsable()) {
        emitUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return false;
    }
    manifestUrl = url;
    drop(localManifest);
    localManifest = new Manifest();
    Manifest* cached = nullptr;
    readCachedManifest(cached);
    const std::vector<std::string> savedPaths = files->getSearchPaths();
    if (cached != nullptr) {
        // The shipped manifest must not be found in the storage folder.
        std::vector<std::string> paths = savedPaths;
        for (const std::string& path : cached->getSearchPaths()) {
            auto found = std::find(paths.begin(), paths.end(), path);
            if (found != paths.end()) paths.erase(found);
        }
        files->setSearchPaths(paths);
    }
    localManifest->parseFile(url);
    // The full list is restored before the result is looked at, so a failed load leaves the search
    // paths as they were saved.
    if (cached != nullptr) files->setSearchPaths(savedPaths);
    if (!localManifest->isLoaded()) {
        drop(cached);
        emitUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return false;
    }
    chooseLocalOrCached(cached);
    openWorkingManifests();
    state = NOT_CHECKED;
    return true;
}

bool AssetsManagerEx::loadLocalManifest(Manifest* manifest, const std::string& path) {
    if (state >= NOT_CHECKED || manifest == nullptr || !manifest->isLoaded()) return false;
    initialized = true;
    cancelled = false;
    if (!path.empty()) useStoragePath(path);
    if (!storageIsUsable()) {
        initialized = false;
        return false;
    }
    drop(localManifest);
    manifest->addReference();
    localManifest = manifest;
    Manifest* cached = nullptr;
    readCachedManifest(cached);
    chooseLocalOrCached(cached);
    openWorkingManifests();
    if (!initialized) return false;
    state = NOT_CHECKED;
    return true;
}

void AssetsManagerEx::dropTemporaryManifest() {
    if (tempManifest != remoteManifest && tempManifest != localManifest) drop(tempManifest);
    tempManifest = nullptr;
}

void AssetsManagerEx::openWorkingManifests() {
    initialized = true;
    cancelled = false;
    dropTemporaryManifest();
    tempManifest = new Manifest();
    tempManifest->parseFile(tempManifestPath);
    // A temporary manifest that exists but cannot be parsed gives nothing to resume from, so the
    // whole temporary folder is discarded and `tempManifest` ends null. When there is no file, it
    // stays a manifest object with nothing read into it.
    if (files->isFileExist(tempManifestPath) && !tempManifest->isLoaded()) {
        removeTemporaryFolder();
        files->createDirectory(tempStoragePath);
        drop(tempManifest);
    }
    drop(remoteManifest);
    // An empty manifest, not null: readVersionFile and readManifestFile parse into it, and update
    // takes one that is not loaded as the sign to fetch.
    remoteManifest = new Manifest();
}

void AssetsManagerEx::adoptLocalManifest() {
    if (localManifest != nullptr) localManifest->prependToSearchPaths();
}

bool AssetsManagerEx::loadRemoteManifest(Manifest* manifest) {
    if (!initialized || (state != UNINITIALIZED && state != NOT_CHECKED) || manifest == nullptr ||
        !manifest->isLoaded()) {
        return false;
    }
    // A temporary manifest that was the old remote one must not outlive it.
    if (tempManifest == remoteManifest) tempManifest = nullptr;
    drop(remoteManifest);
    manifest->addReference();
    remoteManifest = manifest;
    if (localManifest->notOlderThan(remoteManifest, compareHandle)) {
        state = CURRENT;
        removeTemporaryFolder();
        emitUpdateEvent(EventAssetsManagerEx::VERSION_CURRENT);
    } else {
        // `state` is set before the event, so a callback that calls update at once finds the stage
        // it can act on.
        state = UPDATE_AVAILABLE;
        emitUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
    }
    return true;
}

void AssetsManagerEx::checkUpdate() {
    // A request stays in force until emitUpdateEvent clears it, so a second call meanwhile is
    // ignored without an event.
    if (updateRequest != UpdateRequest::NONE) return;
    if (!initialized || localManifest == nullptr || !localManifest->isLoaded()) {
        emitUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return;
    }
    updateRequest = UpdateRequest::CHECK;
    switch (state) {
    case FAILED:
        // fetchVersionFile turns away states past VERSION_PENDING, so a check after a failure
        // starts over from NOT_CHECKED.
        state = NOT_CHECKED;
        fetchVersionFile();
        break;
    case NOT_CHECKED:
    case VERSION_PENDING: fetchVersionFile(); break;
    case UPDATE_AVAILABLE: emitUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE); break;
    case CURRENT: emitUpdateEvent(EventAssetsManagerEx::VERSION_CURRENT); break;
    default: break;
    }
}

void AssetsManagerEx::update() {
    if (updateRequest != UpdateRequest::NONE) return;
    if (!initialized || localManifest == nullptr || !localManifest->isLoaded()) {
        emitUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return;
    }
    // The request is recorded before any stage runs, because readManifestFile looks at it later to
    // choose between beginUpdate and prepareUpdate.
    updateRequest = UpdateRequest::UPDATE;
    switch (state) {
    case NOT_CHECKED:
        state = VERSION_PENDING;
        fetchVersionFile();
        break;
    case VERSION_PENDING: fetchVersionFile(); break;
    case VERSION_RECEIVED: readVersionFile(); break;
    case MANIFEST_PENDING: fetchManifestFile(); break;
    case MANIFEST_RECEIVED: readManifestFile(); break;
    case UPDATE_AVAILABLE:
    case UPDATE_PREPARED:
    case FAILED:
        // Without a full remote manifest there is nothing to compare with, so it is fetched even
        // after a failure; a failed update that has one carries on from it.
        if (remoteManifest == nullptr || !remoteManifest->isLoaded()) {
            state = MANIFEST_PENDING;
            fetchManifestFile();
        } else if (state == FAILED) {
            continueFailedUpdate();
        } else {
            beginUpdate();
        }
        break;
    case DOWNLOADING_ASSETS:
    case 11:
    case CURRENT: updateRequest = UpdateRequest::NONE; break;
    default: break;
    }
}

void AssetsManagerEx::fetchVersionFile() {
    if (state > VERSION_PENDING) return;
    const std::string& url = localManifest->getVersionFileUrl();
    // A local manifest without a version url skips the quick check and goes straight to the full
    // manifest.
    if (!url.empty()) {
        state = VERSION_DOWNLOADING;
        downloader->createDownloadFileTask(url, tempVersionPath, versionId);
    } else {
        state = MANIFEST_PENDING;
        fetchManifestFile();
    }
}

void AssetsManagerEx::readVersionFile() {
    if (state != VERSION_RECEIVED) return;
    // The version file serves to stop early when nothing is new. If it cannot be read, or names a
    // newer version, the full manifest decides.
    remoteManifest->parseVersionOnly(tempVersionPath);
    if (remoteManifest->isVersionLoaded() && localManifest->notOlderThan(remoteManifest, compareHandle)) {
        state = CURRENT;
        removeTemporaryFolder();
        emitUpdateEvent(EventAssetsManagerEx::VERSION_CURRENT);
    } else {
        state = MANIFEST_PENDING;
        fetchManifestFile();
    }
}

void AssetsManagerEx::fetchManifestFile() {
    if (state != MANIFEST_PENDING) return;
    const std::string& url = localManifest->getManifestFileUrl();
    if (!url.empty()) {
        state = MANIFEST_DOWNLOADING;
        // A file of its own: the progress record of an unfinished update stays.
        downloader->createDownloadFileTask(url, remoteManifestPath, manifestId);
    } else {
        emitUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED);
        state = NOT_CHECKED;
    }
}

void AssetsManagerEx::readManifestFile() {
    if (state != MANIFEST_RECEIVED) return;
    remoteManifest->parseFile(remoteManifestPath);
    if (!remoteManifest->isLoaded()) {
        state = NOT_CHECKED;
        emitUpdateEvent(EventAssetsManagerEx::MANIFEST_PARSE_FAILED);
        return;
    }
    if (localManifest->notOlderThan(remoteManifest, compareHandle)) {
        state = CURRENT;
        removeTemporaryFolder();
        emitUpdateEvent(EventAssetsManagerEx::VERSION_CURRENT);
        return;
    }
    state = UPDATE_AVAILABLE;
    // The request recorded by checkUpdate or update chooses the next step. That step may itself
    // move `state` on, hence the test after it.
    if (updateRequest == UpdateRequest::UPDATE) {
        beginUpdate();
    } else if (updateRequest == UpdateRequest::CHECK) {
        prepareUpdate();
    }
    // Once the update has completed (or failed) there is no new version to tell of.
    if (state == UPDATE_AVAILABLE || state == UPDATE_PREPARED || state == DOWNLOADING_ASSETS) {
        emitUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
    }
}

void AssetsManagerEx::handleDownloadError(const network::DownloadTask& task, int32_t errorCode,
                                          int32_t errorCodeInternal, const std::string& errorText) {
    // A missing version file is no failure: it just saves a download, so the full manifest is
    // fetched instead.
    if (task.identifier == versionId) {
        state = MANIFEST_PENDING;
        fetchManifestFile();
    } else if (task.identifier == manifestId) {
        // Failed before the game hears of it, so a retry from its callback starts again.
        state = FAILED;
        emitUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED, manifestId, errorText, errorCode,
                        errorCodeInternal);
    } else {
        downloadingTasks.erase(task.identifier);
        itemFailed(task.identifier, errorText, errorCode, errorCodeInternal);
    }
}

void AssetsManagerEx::handleDownloadSuccess(const std::string&, const std::string& path,
                                            const std::string& identifier) {
    if (identifier == versionId) {
        state = VERSION_RECEIVED;
        readVersionFile();
        return;
    }
    if (identifier == manifestId) {
        state = MANIFEST_RECEIVED;
        readManifestFile();
        return;
    }
    // The download is over, so cancelUpdate must no longer find a task to abort for it.
    downloadingTasks.erase(identifier);
    std::string digest;
    // needsDigestCheck also fills in the expected digest. With a verifyCallback, or with no digest
    // to check, verifyDownload decides right here on the calling thread.
    if (!verifyCallback && needsDigestCheck(identifier, &digest)) {
        // The digest of a large asset takes long: it is computed on a worker
        // so frames go on, and the asset goes on from here once it is known.
        verifyDigestInBackground(identifier, path, digest);
        return;
    }
    verified(identifier, path, verifyDownload(identifier, path));
}

void AssetsManagerEx::verified(const std::string& identifier, const std::string& path, bool matches) {
    if (!matches) {
        // Nothing of the bad copy is kept to resume from.
        files->removeFile(path);
        files->removeFile(path + ".tmp");
        itemFailed(identifier, "Asset file verification failed after downloaded", 0, 0);
        return;
    }
    // An identifier that the remote manifest does not list leaves `asset` null and is treated as
    // an uncompressed file.
    const ManifestAsset* asset = nullptr;
    if (remoteManifest != nullptr) {
        auto found = remoteManifest->assetTable().find(identifier);
        if (found != remoteManifest->assetTable().end()) asset = &found->second;
    }
    if (asset != nullptr && asset->compressed) {
        scheduleUnzip(identifier, path);
    } else {
        itemSucceeded(identifier, path);
    }
}

void AssetsManagerEx::cancelUpdate() {
    if (cancelled) return;
    cancelled = true;
    // Copied before the loop, since an abort that reports back through handleDownloadError would
    // erase from `downloadingTasks` and spoil the iteration.
    const auto tasks = downloadingTasks;
    for (const auto& task : tasks) downloader->abort(task.second);
    downloadingTasks.clear();
}

void AssetsManagerEx::emitUpdateEvent(int32_t code, const std::string& assetId, const std::string& message,
                                      int32_t curlECode, int32_t curlMCode) {
    // Progress and finished assets leave the request in force. A new version ends a check but not
    // an update, which goes on to fetch the assets; the other events end both. This comes before
    // the callback, so that the game may call checkUpdate or update again from inside it.
    switch (code) {
    case EventAssetsManagerEx::PROGRESS:
    case EventAssetsManagerEx::ASSET_DONE: break;
    case EventAssetsManagerEx::NEW_VERSION_AVAILABLE:
        if (updateRequest == UpdateRequest::CHECK) updateRequest = UpdateRequest::NONE;
        break;
    default: updateRequest = UpdateRequest::NONE; break;
    }
    if (!eventCallback) return;
    // A copy: the callback may set another in its place while it runs.
    const EventCallback callback = eventCallback;
    auto* event = new EventAssetsManagerEx(eventName, this, code, assetId, message, curlECode, curlMCode);
    callback(event);
    // The manager gives up its reference here; a callback that keeps the event for later has to
    // add one of its own.
    event->dropReference();
}

} // namespace kestrel::extension
