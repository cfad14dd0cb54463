// The update run of the assets manager: listing the changed assets, keeping up
// to the maximum number of downloads running, verifying and unpacking what
// arrives, recording progress in the temporary manifest, and the final move of
// the new content into the storage folder.
#include "hot-update/AssetsManagerEx.h"

#include "core/AsciiText.h"
#include "core/FormatString.h"
#include "core/Log.h"
#include "core/ThreadPool.h"
#include "files/FileUtils.h"
#include "hot-update/Md5.h"
#include "hot-update/RelativePath.h"

#include <set>

namespace kestrel::extension {
namespace {

const char* const md5Query = "?md5=";
constexpr int digestTaskKind = 1;
constexpr int unzipTaskKind = 2;

// Keeps the trailing separator and accepts both slash styles: "/tmp/a/b.png" gives "/tmp/a/". A
// path with no separator gives an empty string.
std::string directoryOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Carries one digest check to the pool and back. The worker writes matches, and the completion
// callback reads it and deletes the job.
struct DigestJob {
    std::string assetKey;
    std::string path;
    std::string openPath;
    std::string digest;
    bool matches = false;
};

// Carries one unpacking to the pool and back. succeeded stays false until the worker stores the
// result of unzipArchive, and the completion callback deletes the job.
struct UnzipJob {
    std::string assetKey;
    std::string zipPath;
    bool succeeded = false;
};

} // namespace

// Clears the counters and tables of the previous run before prepareUpdate fills them. It leaves
// queue, concurrentTasks, cancelled and the manifests alone; enqueueAllItems empties the queue
// later.
void AssetsManagerEx::resetRun() {
    failedItems.clear();
    downloadItemsTable.clear();
    nextSavePoint = 0;
    percent = 0;
    percentByFile = 0;
    totalItems = 0;
    waitingItems = 0;
    totalBytes = 0;
    downloadedBytes = 0;
    sizesCollected = 0;
    resuming = false;
    bytesPerItem.clear();
    totalKnown = 0;
    installRefused = false;
}

// Builds downloadItemsTable from one of two sources: the unfinished entries of a usable record, or
// the difference between the local and the remote manifest. It ends in UPDATE_PREPARED, except
// when the difference is empty: then finishUpdate runs at once and sets its own state.
void AssetsManagerEx::prepareUpdate() {
    if (state != UPDATE_AVAILABLE) return;
    resetRun();
    // A temporary manifest that is the remote manifest itself holds no record of
    // an earlier run: the difference decides.
    const bool resumable = tempManifest != nullptr && tempManifest != remoteManifest && tempManifest->isLoaded() &&
                           tempManifest->isUpdating() && tempManifest->sameVersionAs(remoteManifest);
    if (resumable) {
        tempManifest->saveJson(tempManifestPath);
        tempManifest->collectUnfinished(downloadItemsTable);
        totalItems = waitingItems = int32_t(downloadItemsTable.size());
        resuming = true;
        for (const auto& item : downloadItemsTable) {
            if (item.second.size > 0) totalBytes += item.second.size;
        }
    } else {
        // The record cannot be resumed, so the folder is emptied before new downloads go in.
        // moveDownloadedFiles installs whatever it finds there apart from the update's own
        // records, so leftovers of another run would end up in the storage folder.
        if (tempManifest != nullptr && tempManifest != remoteManifest) {
            removeTemporaryFolder();
            dropTemporaryManifest();
            files->createDirectory(tempStoragePath);
        }
        // From here both pointers name the same manifest, so the asset states and the updating
        // flag are written into the remote manifest itself. No second reference is taken, which
        // finishUpdate has to allow for.
        tempManifest = remoteManifest;
        const AssetDiff diff = localManifest->diffAgainst(remoteManifest);
        if (diff.empty()) {
            finishUpdate();
            return;
        }
        const std::string& packageUrl = remoteManifest->getPackageUrl();
        for (const auto& [key, change] : diff) {
            if (change.kind == AssetChange::REMOVED) continue;
            const ManifestAsset& asset = change.asset;
            // For path "img/a.png" and digest "ab12" the URL ends in "img/a.png?md5=ab12". A
            // changed digest therefore changes the URL, and a cache keyed by URL does not answer
            // with the older content.
            DownloadItem item{packageUrl + asset.path + md5Query + asset.md5, tempStoragePath + asset.path, key,
                              asset.size};
            downloadItemsTable.emplace(key, item);
            tempManifest->markAssetState(key, ManifestAsset::NOT_STARTED);
            totalBytes += asset.size;
        }
        // The flag must be set before the save: isUpdating() on the stored record is one of the
        // conditions for resuming after a restart.
        tempManifest->setUpdating(true);
        tempManifest->saveJson(tempManifestPath);
        totalItems = waitingItems = int32_t(downloadItemsTable.size());
    }
    state = UPDATE_PREPARED;
}

// Starts the run from UPDATE_AVAILABLE or from an earlier prepareUpdate. The second state check
// also stops here when prepareUpdate found no difference and has already finished the update.
void AssetsManagerEx::beginUpdate() {
    if (state == UPDATE_AVAILABLE) prepareUpdate();
    if (state != UPDATE_PREPARED) return;
    state = DOWNLOADING_ASSETS;
    // prepareUpdate has already added up the sizes, and enqueueAllItems adds them again. Without
    // this reset two assets of 100 bytes would count as 400, and the percentage would stop at
    // half.
    totalBytes = 0;
    const std::string message =
        resuming ? formatString("Resuming from previous unfinished update, %d files remains to be finished.",
                                totalItems)
                 : formatString("Start to update %d files from remote package.", totalItems);
    emitUpdateEvent(EventAssetsManagerEx::PROGRESS, "", message);
    enqueueAllItems();
}

void AssetsManagerEx::enqueueAllItems() {
    queue.clear();
    // A size of zero means the manifest gives none; handleDownloadProgress then adds the total
    // that the downloader reports. totalKnown becomes 1 once sizesCollected reaches totalItems,
    // and until then no byte percentage is sent for assets.
    for (const auto& [key, item] : downloadItemsTable) {
        if (item.size > 0) {
            totalBytes += item.size;
            ++sizesCollected;
        }
        queue.push_back(key);
    }
    if (sizesCollected == totalItems) totalKnown = 1;
    pumpDownloads();
}

// Compares text and resolves nothing: with the temporary folder "/t/", "/t/../x" gives "../x",
// which is left for isContainedRelativePath to judge. A path that does not begin with the folder
// gives an empty string.
std::string AssetsManagerEx::temporaryRelative(const std::string& itemPath) const {
    if (itemPath.compare(0, tempStoragePath.size(), tempStoragePath) != 0) return std::string();
    return itemPath.substr(tempStoragePath.size());
}

// The order of the checks matters: a cancel that arrives after the last item has ended does not
// hold back the outcome, because waitingItems is already zero. Otherwise a cancelled run waits
// here until the running tasks have given back their slots.
bool AssetsManagerEx::endRunWhenDone() {
    if (waitingItems == 0) {
        onAllItemsDone();
        return true;
    }
    if (cancelled && concurrentTasks == 0) {
        endCancelledRun();
        return true;
    }
    return false;
}

// Refills the free download slots and is called again whenever an item succeeds or fails, which is
// what keeps the run going. Callers update waitingItems and concurrentTasks first, since both
// decide here whether the run is over. An empty table ends the run on the first check.
void AssetsManagerEx::pumpDownloads() {
    if (endRunWhenDone()) return;
    while (concurrentTasks < maxConcurrentTasks && !queue.empty() && !cancelled) {
        const std::string key = queue.back();
        queue.pop_back();
        DownloadItem& item = downloadItemsTable[key];
        // Only a path that stays inside the temporary folder is ever joined to it.
        if (!isContainedRelativePath(temporaryRelative(item.storagePath))) {
            writeLog("AssetsManagerEx: asset %s has a path outside the storage folder", key.c_str());
            // recordFailure and not itemFailed: this item never took a slot, and itemFailed would
            // give one back and call pumpDownloads from inside its own loop.
            recordFailure(key, "", 0, 0);
            continue;
        }
        ++concurrentTasks;
        files->createDirectory(directoryOf(item.storagePath));
        auto task = downloader->createDownloadFileTask(item.url, item.storagePath, key);
        if (task) downloadingTasks.emplace(key, task);
        if (tempManifest != nullptr) tempManifest->markAssetState(key, ManifestAsset::IN_PROGRESS);
    }
    // Checked again because the loop may have refused the last waiting items. No download callback
    // would follow for them, so the run would never end.
    if (endRunWhenDone()) return;
    // Saves the record about once per tenth of the items rather than after each one. With 40 items
    // the first success gives 0.025, above 0, so it saves and the next point is 0.1; the fifth
    // gives 0.125 and saves again.
    if (percentByFile / 100.0f > nextSavePoint) {
        if (tempManifest != nullptr) tempManifest->saveJson(tempManifestPath);
        nextSavePoint += 0.1f;
    }
}

// Reached with items still waiting and nothing running. Failed items send it through
// onAllItemsDone, which also saves the record, sets FAILED and reports the update as incomplete,
// and keeps failedItems for a retry.
void AssetsManagerEx::endCancelledRun() {
    if (!failedItems.empty()) {
        onAllItemsDone();
        return;
    }
    // Items are still waiting: nothing is merged, and the record stays for a resume.
    if (tempManifest != nullptr) tempManifest->saveJson(tempManifestPath);
    state = FAILED;
    emitUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE);
}

// Version and manifest downloads report their own percentage directly. Asset downloads are summed
// over bytesPerItem, which holds the latest byte count by asset, so a new report replaces the old
// count instead of adding to it.
void AssetsManagerEx::handleDownloadProgress(double total, double downloaded, const std::string&,
                                             const std::string& identifier) {
    if (identifier == versionId || identifier == manifestId) {
        percent = float(downloaded * 100.0 / total);
        emitUpdateEvent(EventAssetsManagerEx::PROGRESS, identifier, "");
        return;
    }
    auto found = bytesPerItem.find(identifier);
    if (found != bytesPerItem.end()) {
        found->second = downloaded;
    } else {
        if (tempManifest != nullptr) tempManifest->markAssetState(identifier, ManifestAsset::IN_PROGRESS);
        bytesPerItem.emplace(identifier, downloaded);
        DownloadItem& item = downloadItemsTable[identifier];
        // Sizes given by the manifest were counted in enqueueAllItems. Only an item without one
        // adds its reported total here, and just on its first report, so that it is not counted
        // twice.
        if (item.size == 0) {
            totalBytes += total;
            ++sizesCollected;
            if (sizesCollected == totalItems) totalKnown = 1;
        }
    }
    downloadedBytes = 0;
    for (const auto& bytes : bytesPerItem) downloadedBytes += bytes.second;
    if (found == bytesPerItem.end()) {
        // The first report of an item is counted from its next one on.
        downloadedBytes -= downloaded;
    }
    if (totalKnown == 1 && state == DOWNLOADING_ASSETS) {
        const float newPercent = float(downloadedBytes * 100.0 / totalBytes);
        // Compares whole percents to limit the number of events: going from 12.3 to 12.9 sends
        // nothing, and reaching 13.0 sends one.
        if (int(newPercent) != int(percent)) {
            percent = newPercent;
            emitUpdateEvent(EventAssetsManagerEx::PROGRESS, identifier, "");
        }
    }
}

// A verify callback replaces the digest check: its answer is returned and no digest is computed.
// The check passes when there is no remote manifest, no entry for the key or no digest. The file
// is read on the calling thread, unlike in verifyDigestInBackground.
bool AssetsManagerEx::verifyDownload(const std::string& key, const std::string& path) {
    if (remoteManifest == nullptr) return true;
    auto found = remoteManifest->assetTable().find(key);
    if (found == remoteManifest->assetTable().end()) return true;
    if (verifyCallback) return verifyCallback(path, found->second);
    // Without a script check the manifest's digest decides.
    if (found->second.md5.empty()) return true;
    return equalsIgnoringAsciiCase(Md5::ofFile(files->getSuitableFOpen(path)), found->second.md5);
}

// Writes *digest only when it returns true; otherwise the caller's string is unchanged.
bool AssetsManagerEx::needsDigestCheck(const std::string& key, std::string* digest) const {
    if (remoteManifest == nullptr) return false;
    auto found = remoteManifest->assetTable().find(key);
    if (found == remoteManifest->assetTable().end() || found->second.md5.empty()) return false;
    *digest = found->second.md5;
    return true;
}

// Hashes the file on the pool and hands the result to verified(). The path to open is resolved
// before the job is queued, so the worker touches nothing but the job.
void AssetsManagerEx::verifyDigestInBackground(const std::string& key, const std::string& path,
                                               const std::string& digest) {
    auto* job = new DigestJob{key, path, files->getSuitableFOpen(path), digest};
    std::weak_ptr<bool> owner = alive;
    BackgroundTaskPool::getInstance()->enqueue(
        digestTaskKind,
        [this, owner](void* parameter) {
            auto* done = static_cast<DigestJob*>(parameter);
            // The job outlives the manager if need be: the result is then dropped, but the job is
            // still deleted. The token is tested and not held, which relies on this callback
            // running on the thread that destroys the manager.
            if (!owner.expired()) verified(done->assetKey, done->path, done->matches);
            delete done;
        },
        job,
        [job] { job->matches = equalsIgnoringAsciiCase(Md5::ofFile(job->openPath), job->digest); });
}

// Marks the asset in the record, updates the counts, sends the events and then frees the slot.
// pumpDownloads comes last because it may end the run and change the state.
void AssetsManagerEx::itemSucceeded(const std::string& key, const std::string&) {
    if (tempManifest != nullptr) tempManifest->markAssetState(key, ManifestAsset::DOWNLOADED);
    failedItems.erase(key);
    if (downloadItemsTable.count(key) != 0) {
        --waitingItems;
        // With 8 items and 6 still waiting this gives 25. The division is sound because the key
        // was found in the table, so the run has at least one item.
        percentByFile = float(totalItems - waitingItems) * 100.0f / float(totalItems);
        emitUpdateEvent(EventAssetsManagerEx::PROGRESS, "", "");
    }
    emitUpdateEvent(EventAssetsManagerEx::ASSET_DONE, key);
    concurrentTasks = std::max(0, concurrentTasks - 1);
    pumpDownloads();
}

// A failed item also leaves waitingItems, otherwise a run with failures would never reach zero and
// end. It is marked NOT_STARTED so that a resumed run fetches it again. The slot count is not
// touched: that is up to the caller.
void AssetsManagerEx::recordFailure(const std::string& key, const std::string& text, int32_t code,
                                    int32_t internalCode) {
    auto item = downloadItemsTable.find(key);
    if (item != downloadItemsTable.end()) {
        --waitingItems;
        failedItems.emplace(key, item->second);
    }
    emitUpdateEvent(EventAssetsManagerEx::ASSET_FAILED, key, text, code, internalCode);
    if (tempManifest != nullptr) tempManifest->markAssetState(key, ManifestAsset::NOT_STARTED);
}

void AssetsManagerEx::itemFailed(const std::string& key, const std::string& text, int32_t code,
                                 int32_t internalCode) {
    recordFailure(key, text, code, internalCode);
    concurrentTasks = std::max(0, concurrentTasks - 1);
    pumpDownloads();
}

// The record is saved before the outcome is decided, so the asset states survive a restart. A
// single failed item keeps the whole update from being installed.
void AssetsManagerEx::onAllItemsDone() {
    if (tempManifest != nullptr) tempManifest->saveJson(tempManifestPath);
    if (!failedItems.empty()) {
        state = FAILED;
        emitUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE);
    } else if (state == DOWNLOADING_ASSETS) {
        finishUpdate();
    }
}

void AssetsManagerEx::downloadFailedAssets() {
    if (failedItems.empty()) {
        // Nothing to retry never means a finished update, unless every asset
        // is here and only their install was refused.
        if (installCanBeRetried()) finishUpdate();
        return;
    }
    // failedItems is not cleared for the retry: an entry leaves it when its asset succeeds, so
    // what remains at the end is what still fails.
    downloadItems(DownloadItems(failedItems));
}

bool AssetsManagerEx::installCanBeRetried() const {
    return installRefused && state == FAILED && remoteManifest != nullptr && remoteManifest->isLoaded();
}

void AssetsManagerEx::continueFailedUpdate() {
    if (failedItems.empty() && !installCanBeRetried()) {
        // Nothing left to go on with (a cancelled run): the game is told the
        // update is still incomplete, and nothing waits for an event.
        emitUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE);
        return;
    }
    downloadFailedAssets();
}

// Starts a run over the given items without preparing again. It returns without an event when a
// run is already going, a manifest is not loaded or the list is empty. The items must not be
// downloadItemsTable itself, which is cleared before they are copied.
void AssetsManagerEx::downloadItems(const DownloadItems& items) {
    if (!initialized) {
        emitUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return;
    }
    if (state == DOWNLOADING_ASSETS || localManifest == nullptr || !localManifest->isLoaded() ||
        remoteManifest == nullptr || !remoteManifest->isLoaded() || items.empty()) {
        return;
    }
    state = DOWNLOADING_ASSETS;
    downloadItemsTable.clear();
    bytesPerItem.clear();
    percentByFile = percent = 0;
    totalBytes = downloadedBytes = 0;
    sizesCollected = 0;
    nextSavePoint = 0;
    totalItems = waitingItems = int32_t(items.size());
    totalKnown = 0;
    downloadItemsTable = items;
    enqueueAllItems();
}

// Moves the downloaded files to the same relative place in the storage folder; "img/a.png" stays
// "img/a.png". Folder paths are joined as plain text, so they must end in a separator. A missing
// temporary folder counts as success, since a repeated switch may have nothing left to move.
bool AssetsManagerEx::moveDownloadedFiles() {
    if (!files->isDirectoryExist(tempStoragePath)) return true;
    std::vector<std::string> paths;
    files->listFilesRecursively(tempStoragePath, &paths);
    bool moved = true;
    for (const std::string& path : paths) {
        const std::string relative = path.substr(tempStoragePath.size());
        if (relative == "project.manifest.temp" || relative == "version.manifest" ||
            relative == "project.manifest.remote" || relative == "project.manifest") {
            continue;  // the update's own records; the new manifest is installed last
        }
        const std::string destination = storagePath + relative;
        if (!relative.empty() && relative.back() == '/') {
            files->createDirectory(destination);
            continue;
        }
        // rename replaces the old copy in one step: no moment without either.
        if (!files->renameFile(path, destination)) {
            writeLog("AssetsManagerEx: could not move %s to %s", path.c_str(), destination.c_str());
            // The loop goes on after a failure. Files already moved are gone from the temporary
            // folder, so a repeat handles just the rest.
            moved = false;
        }
    }
    return moved;
}

bool AssetsManagerEx::completeSwitch(const Manifest& previous, const Manifest& next) {
    // Each step can be repeated: a switch cut off anywhere is completed by
    // running it again from the start.
    if (!moveDownloadedFiles()) return false;
    // An asset can be dropped under one key while another key of the new version uses the same
    // path. If "a" with path "x.png" goes and "b" brings "x.png", the file just moved in must not
    // be deleted.
    std::set<std::string> kept;
    for (const auto& asset : next.assetTable()) kept.insert(asset.second.path);
    for (const auto& [key, change] : previous.diffAgainst(&next)) {
        if (change.kind == AssetChange::REMOVED && kept.count(change.asset.path) == 0 &&
            isContainedRelativePath(change.asset.path)) {
            files->removeFile(storagePath + change.asset.path);
        }
    }
    // Until this rename the old manifest is the one in use.
    if (!files->renameFile(switchManifestPath, cacheManifestPath)) {
        writeLog("AssetsManagerEx: could not install %s", cacheManifestPath.c_str());
        return false;
    }
    return true;
}

void AssetsManagerEx::finishInterruptedSwitch() {
    if (!files->isFileExist(switchManifestPath)) return;
    auto* next = new Manifest();
    next->parseFile(switchManifestPath);
    if (!next->isLoaded()) {
        // Never complete (it is written whole): the switch had not begun.
        files->removeFile(switchManifestPath);
        next->dropReference();
        return;
    }
    // The manifest that was in use when the switch began tells which assets
    // the new version removes; without a cached one there were none here.
    auto* previous = new Manifest();
    if (files->isFileExist(cacheManifestPath)) previous->parseFile(cacheManifestPath);
    writeLog("AssetsManagerEx: completing the switch to version %s that was cut off", next->getVersion().c_str());
    // When the switch fails again, the temporary folder and the switch file both stay, which lets
    // the next start try once more.
    if (completeSwitch(*previous, *next)) removeTemporaryFolder();
    previous->dropReference();
    next->dropReference();
}

// Installs the new version: write the switch file, move the content, then let the remote manifest
// take over as the local one. It needs both manifests loaded. After a refusal they are kept and
// installRefused is set, so downloadFailedAssets can call this again without downloading.
void AssetsManagerEx::finishUpdate() {
    Manifest* record = tempManifest != nullptr ? tempManifest : remoteManifest;
    record->setUpdating(false);
    installRefused = false;
    // Made with the manager, unless the disk was full then.
    files->createDirectory(storagePath);
    // The new manifest is written whole beside the old one before any file
    // moves: from then on a start that finds it completes the switch, so the
    // game never runs new files under the old manifest.
    if (!record->saveJson(switchManifestPath)) {
        state = FAILED;
        installRefused = true;
        emitUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", "Unable to install the new manifest");
        return;
    }
    if (!completeSwitch(*localManifest, *remoteManifest)) {
        // What was not moved stays in the temporary folder beside the new
        // manifest: the next start, or a retry, completes the switch.
        state = FAILED;
        installRefused = true;
        emitUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", "Unable to move the downloaded files");
        return;
    }
    // When both pointers name one manifest it is about to become the local one, so the alias is
    // cleared before dropTemporaryManifest can release it.
    if (tempManifest == remoteManifest) tempManifest = nullptr;
    dropTemporaryManifest();
    localManifest->dropReference();
    // The reference moves from remoteManifest to localManifest without being counted again, which
    // is why remoteManifest is cleared and not dropped.
    localManifest = remoteManifest;
    localManifest->setRoot(storagePath);
    remoteManifest = nullptr;
    adoptLocalManifest();
    state = CURRENT;
    emitUpdateEvent(EventAssetsManagerEx::UPDATE_COMPLETE);
    removeTemporaryFolder();
}

// Unpacks the archive on the pool. The item keeps its slot and stays waiting until itemSucceeded
// or itemFailed is called from the completion callback, so the run cannot end in the middle of an
// unpacking.
void AssetsManagerEx::scheduleUnzip(const std::string& key, const std::string& zipPath) {
    auto* job = new UnzipJob{key, zipPath};
    std::weak_ptr<bool> owner = alive;
    BackgroundTaskPool::getInstance()->enqueue(
        unzipTaskKind,
        [this, owner](void* parameter) {
            auto* done = static_cast<UnzipJob*>(parameter);
            if (!owner.expired()) {
                if (done->succeeded) {
                    itemSucceeded(done->assetKey, done->zipPath);
                } else {
                    const std::string message = "Unable to decompress file " + done->zipPath;
                    files->removeFile(done->zipPath);
                    emitUpdateEvent(EventAssetsManagerEx::UNZIP_FAILED, "", message);
                    itemFailed(done->assetKey, message, 0, 0);
                }
            }
            delete done;
        },
        job,
        [job] {
            job->succeeded = unzipArchive(job->zipPath);
            // The archive is removed whether or not it unpacked, so that moveDownloadedFiles does
            // not carry it into the storage folder. The worker uses the shared instance because
            // the manager, and its files member, may be gone by now.
            FileUtils::getInstance()->removeFile(job->zipPath);
        });
}

} // namespace kestrel::extension
