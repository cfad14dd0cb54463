/*
 * Runs hot updates end to end: nginx serves a version file, a manifest and assets, a manager
 * downloads them into a temporary folder beside the storage folder and moves them in, and the
 * tests judge by the files on disk, the recorded events and nginx's access log. The list of
 * recorded events is shared state, used both to wait (frames run until a wanted code appears) and
 * to check afterwards. Order matters: content is published before a check, events are cleared
 * before a second phase, and the search paths are put back before a restarted manager is made.
 * Later fixtures move the writable folder to small or failing disks, and the last tests kill a
 * child process in the middle of an install.
 */
#include "files/FileUtils.h"
#include "files/FileUtilsLinux.h"
#include "hot-update/AssetsManagerEx.h"
#include "hot-update/Md5.h"
#include "ArchiveMaker.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

// Handed to posix_spawn in the kill test, so that the child inherits the variables set just before
// it is started.
extern char** environ;

namespace kestrel::extension {
namespace {

using kestrel::test::NginxServer;
using kestrel::test::runFramesFor;
using kestrel::test::runFramesUntil;
using kestrel::test::SmallFileSystem;
using kestrel::test::TemporaryTree;
using ::testing::HasSubstr;
using Code = EventAssetsManagerEx::Code;

// Used both for the manifest entries and for the digest expected in a request's query, so the two
// agree by construction.
std::string md5(const std::string& text) { return Md5::ofBytes(text.data(), text.size()); }

// One asset, seen as a manifest entry and as the file on the server. Digest and size are both
// worked out from the content, so a test that wants a mismatch either overwrites the served file
// after publishing or gives a digest of its own.
struct Asset {
    // The defaults let a plain asset be written as a pair, such as {"a.txt", "alpha v2"}; a third
    // value of true marks an archive to unpack.
    Asset(std::string key, std::string content, bool compressed = false, std::string md5Override = std::string())
        : key(std::move(key)), content(std::move(content)), compressed(compressed), md5Override(std::move(md5Override)) {}
    std::string key;
    std::string content;  // served from remote/<key>
    // An archive. Its bytes must already stand under remote/ on the server, because publish does
    // not write them; the content is what the test read back from there.
    bool compressed;
    // When empty, the manifest gets the digest of the content.
    std::string md5Override;
};

// The fields are copied out inside the callback, so tests can look at them long after the event
// itself was handled.
struct RecordedEvent {
    int32_t code;
    std::string assetId;
    std::string message;
};

// A game package with its shipped manifest, a writable folder holding the
// storage folder, and nginx serving the version file, manifest and assets.
class HotUpdateTest : public ::testing::Test {
protected:
    // FileUtils is one instance shared by the tests of this program, so its paths are saved before
    // they are changed. The server has to be up before the local manifest is written, since that
    // manifest contains the server's URLs.
    void SetUp() override {
        kestrel::test::testScheduler();
        files = FileUtils::getInstance();
        savedSearchPaths = files->getSearchPaths();
        savedWritable = files->getWritablePath();
        files->setWritablePath(writable.root());
        storage = writable.path("hot");
        NginxServer::Options options;
        // Limits the rate of a response under this path, in bytes per second, which gives a test
        // time to cancel or stop while such an asset is still arriving.
        options.serverDirectives = "    location /remote/slow/ { limit_rate 400k; }\n";
        server = std::make_unique<NginxServer>(documents.folder(), options);
        ASSERT_TRUE(server->isRunning()) << server->errorLog();
        // Must be set before writeLocal, which turns it into the manifest. The package holds the
        // manifest alone; files by these names are not put there.
        localAssets = {{"a.txt", "alpha v1"}, {"b.txt", "beta v1"}};
        writeLocal("1.0.0");
    }
    // Without this, the next test would start with paths that point into this test's folders.
    // TearDown runs before the members are destroyed, so the folders are still there at this
    // point.
    void TearDown() override {
        files->setSearchPaths(savedSearchPaths);
        files->setWritablePath(savedWritable);
    }

    // Builds the "assets" object. Two shipped assets give two entries such as "a.txt": {"md5":
    // "...", "size": 8}, 8 being the length of "alpha v1"; an empty list gives {}. Keys go in
    // unescaped, so they must not contain quotes or backslashes.
    std::string assetsJson(const std::vector<Asset>& assets, bool withSizes = true) {
        std::string json = "{";
        for (size_t i = 0; i < assets.size(); ++i) {
            const Asset& a = assets[i];
            // The first entry is preceded by a line break alone and later ones by a comma too, so
            // no comma trails at the end, which JSON forbids. The size is that of the bytes
            // downloaded: for an archive it is the archive's own size, not what it unpacks to.
            json += (i ? ",\n" : "\n") + std::string("\"") + a.key + "\": {\"md5\": \"" +
                    (a.md5Override.empty() ? md5(a.content) : a.md5Override) + "\"" +
                    (withSizes ? ", \"size\": " + std::to_string(a.content.size()) : std::string()) +
                    (a.compressed ? ", \"compressed\": true" : "") + "}";
        }
        return json + "}";
    }
    // Needs a running server, which supplies the URLs. Leaving out the version URL makes a check
    // go straight to the manifest; leaving out both makes it fail at once. The package URL is
    // always present.
    std::string manifestJson(const std::string& version, const std::vector<Asset>& assets, bool versionUrl = true,
                             bool manifestUrl = true) {
        return "{\"packageUrl\": \"" + server->url("/remote") + "\", " +
               (manifestUrl ? "\"remoteManifestUrl\": \"" + server->url("/project.manifest") + "\", " : "") +
               (versionUrl ? "\"remoteVersionUrl\": \"" + server->url("/version.manifest") + "\", " : "") +
               "\"version\": \"" + version + "\", \"searchPaths\": [], \"assets\": " + assetsJson(assets) + "}";
    }
    // Sets the path that makeManager reads, so it has to run before the manager is made. A second
    // call replaces the same file; the test that does this between managers drops the earlier one
    // first.
    void writeLocal(const std::string& version, bool versionUrl = true, bool manifestUrl = true) {
        localManifestPath = package.write("project.manifest", manifestJson(version, localAssets, versionUrl,
                                                                           manifestUrl));
    }
    // Publishes a new version on the server: version file, manifest, assets.
    void publish(const std::string& version, const std::vector<Asset>& assets) {
        // A check reads this small file first and goes on to the manifest when the version differs
        // from the local one.
        documents.write("version.manifest", "{\"version\": \"" + version + "\"}");
        documents.write("project.manifest", manifestJson(version, assets));
        for (const Asset& a : assets) {
            // Archives are skipped because they were written before this call, their bytes being
            // needed for the manifest's digest. Files of an earlier version stay on the server, as
            // nothing is deleted here.
            if (!a.compressed) documents.write("remote/" + a.key, a.content);
        }
    }

    // The caller owns the result and must call dropReference before the fixture ends, because the
    // callback holds a pointer to the fixture. The storage path is read now, so a test that
    // changes it does so first. Construction already does work on disk: it makes the temporary
    // folder and finishes an install that was cut short.
    AssetsManagerEx* makeManager() {
        auto* manager = new AssetsManagerEx(localManifestPath, storage);
        manager->setEventCallback([this](EventAssetsManagerEx* event) {
            events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
        });
        return manager;
    }
    // Counts events recorded before the call as well, so it returns at once when the code is
    // already there. A second wait for the same code therefore needs events.clear() first. False
    // means the time ran out.
    bool waitForEvent(int32_t code, double seconds = 20.0) {
        return runFramesUntil([&] { return countOf(code) > 0; }, seconds);
    }
    size_t countOf(int32_t code) const {
        size_t count = 0;
        for (const RecordedEvent& event : events) count += event.code == code;
        return count;
    }
    // Keeps the order of arrival, so the last element is the last event apart from the skipped
    // kind. Progress events would otherwise hide which outcome came last.
    std::vector<int32_t> codesWithout(int32_t skipped) const {
        std::vector<int32_t> codes;
        for (const RecordedEvent& event : events) {
            if (event.code != skipped) codes.push_back(event.code);
        }
        return codes;
    }
    // Looks for the prefix right after a space, where the log puts the request path, as in "GET
    // /remote/a.txt". It matches the start of the path, so "/remote/a.txt" also finds requests
    // that carry "?md5=..." behind it.
    std::vector<std::string> requestsFor(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : server->accessLog()) {
            if (line.find(" " + prefix) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    FileUtils* files = nullptr;
    std::vector<std::string> savedSearchPaths;
    std::string savedWritable;
    TemporaryTree writable;
    TemporaryTree package;
    TemporaryTree documents;
    // Kept without a trailing slash; the manager reports the same folder with one, hence the
    // storage + "/" in the comparisons.
    std::string storage;
    std::string localManifestPath;
    std::vector<Asset> localAssets;
    // Declared after the folders, so it is destroyed before them and the document folder outlives
    // the server object.
    std::unique_ptr<NginxServer> server;
    // In order of arrival, across however many managers a test makes. Clearing it is what
    // separates one phase of a test from the next.
    std::vector<RecordedEvent> events;
};

TEST_F(HotUpdateTest, CheckThenUpdateInstallsTheNewContent) {
    writable.write("hot/b.txt", "beta v1 cached");  // dropped by the new version
    // The archive has to exist before publish is called: its bytes are read back so that the
    // manifest carries the right digest and size.
    const std::string zip = documents.path("remote/pack.zip");
    documents.makeDirectory("remote");
    ASSERT_TRUE(kestrel::test::writeZip(zip, {{"res/x.txt", "unpacked x"}, {"res/y.txt", "unpacked y"}}));
    const std::string zipBytes = documents.read("remote/pack.zip");
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"c.txt", "gamma new"}, {"pack.zip", zipBytes, true}});

    AssetsManagerEx* manager = makeManager();
    EXPECT_EQ(manager->getState(), AssetsManagerEx::NOT_CHECKED);
    EXPECT_EQ(manager->getStoragePath(), storage + "/");
    manager->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::NEW_VERSION_AVAILABLE));
    EXPECT_EQ(manager->getState(), AssetsManagerEx::UPDATE_PREPARED);
    // The changed a.txt, the new c.txt and the new archive. The shipped b.txt is missing from the
    // new manifest, so it is something to delete and not something to download.
    EXPECT_EQ(manager->getTotalFiles(), 3);
    EXPECT_EQ(manager->getRemoteManifest()->getVersion(), "2.0.0");

    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    EXPECT_EQ(manager->getState(), AssetsManagerEx::CURRENT);
    EXPECT_EQ(countOf(Code::ASSET_DONE), 3u);
    EXPECT_EQ(countOf(Code::ASSET_FAILED), 0u);
    EXPECT_EQ(writable.read("hot/a.txt"), "alpha v2");
    EXPECT_EQ(writable.read("hot/c.txt"), "gamma new");
    EXPECT_EQ(writable.read("hot/res/x.txt"), "unpacked x");
    EXPECT_EQ(writable.read("hot/res/y.txt"), "unpacked y");
    // The archive is replaced by what it unpacked to, the file dropped by the new version is
    // deleted although it lay in the storage folder before the update, and the temporary folder
    // goes once its content has been moved.
    EXPECT_FALSE(writable.exists("hot/pack.zip"));
    EXPECT_FALSE(writable.exists("hot/b.txt"));
    EXPECT_FALSE(writable.exists("hot_temp"));
    const std::string installed = writable.read("hot/project.manifest");
    EXPECT_THAT(installed, HasSubstr("\"version\": \"2.0.0\""));
    // The flag marks a manifest whose assets are still being fetched, as the cancelled run's
    // temporary manifest shows. Left in an installed manifest, it would say the update is
    // unfinished.
    EXPECT_THAT(installed, ::testing::Not(HasSubstr("\"updating\": true")));
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0.0");
    EXPECT_EQ(manager->getLocalManifest()->getManifestRoot(), storage + "/");
    EXPECT_EQ(files->getSearchPaths().front(), storage + "/");
    EXPECT_EQ(files->fullPathForFilename("a.txt"), storage + "/a.txt");
    // A fresh run asks for each asset with its digest.
    EXPECT_THAT(requestsFor("/remote/a.txt?md5=" + md5("alpha v2")), ::testing::SizeIs(2));
    // The start message, and no new version after completion.
    bool started = false;
    for (const RecordedEvent& event : events) {
        started = started || event.message == "Start to update 3 files from remote package.";
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(codesWithout(Code::PROGRESS).back(), Code::UPDATE_COMPLETE);
    // Dropped before the next manager is made on the same storage folder, as would be the case
    // when a program ends and starts again.
    manager->dropReference();

    // Started again, the game finds the updated content first and is current.
    events.clear();
    // The first manager put the storage folder in front of the search paths. Without this reset,
    // the lookup below would succeed even if the restarted manager added nothing.
    files->setSearchPaths(savedSearchPaths);
    AssetsManagerEx* restarted = makeManager();
    EXPECT_EQ(restarted->getLocalManifest()->getVersion(), "2.0.0");
    EXPECT_EQ(files->fullPathForFilename("res/x.txt"), storage + "/res/x.txt");
    restarted->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::VERSION_CURRENT));
    EXPECT_EQ(restarted->getState(), AssetsManagerEx::CURRENT);
    restarted->dropReference();
}

TEST_F(HotUpdateTest, CurrentVersionFileStopsBeforeTheManifest) {
    publish("1.0.0", localAssets);
    AssetsManagerEx* manager = makeManager();
    manager->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::VERSION_CURRENT));
    EXPECT_EQ(manager->getState(), AssetsManagerEx::CURRENT);
    // The manifest was published too, so an empty list means the manager did not ask for it, not
    // that the server lacked it.
    EXPECT_TRUE(requestsFor("/project.manifest").empty());
    EXPECT_FALSE(writable.exists("hot_temp"));
    manager->dropReference();
}

TEST_F(HotUpdateTest, SameAssetsInANewVersionCompleteAtOnceWithoutANewVersionEvent) {
    publish("1.5.0", localAssets);
    AssetsManagerEx* manager = makeManager();
    manager->checkUpdate();
    // The version differs but the asset lists are equal, so there is nothing to download and the
    // check alone carries the update to its end; update is not called here.
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    // Runs on a little, so that a late new-version event would still be counted below.
    runFramesFor(0.2);
    EXPECT_EQ(manager->getState(), AssetsManagerEx::CURRENT);
    EXPECT_EQ(countOf(Code::NEW_VERSION_AVAILABLE), 0u);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.5.0");
    manager->dropReference();
}

TEST_F(HotUpdateTest, MissingUrlsAndMissingManifests) {
    writeLocal("1.0.0", false, false);
    AssetsManagerEx* noUrls = makeManager();
    noUrls->checkUpdate();
    // No frames have run since the call, so the event must have been raised inside checkUpdate
    // itself. The state stays at NOT_CHECKED because no download was begun, while the next case
    // fails during one and ends in FAILED.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Code::MANIFEST_DOWNLOAD_FAILED);
    EXPECT_EQ(noUrls->getState(), AssetsManagerEx::NOT_CHECKED);
    noUrls->dropReference();

    events.clear();
    writeLocal("1.0.0", false, true);  // no version file: straight to the manifest, which the server lacks
    AssetsManagerEx* noManifest = makeManager();
    noManifest->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::MANIFEST_DOWNLOAD_FAILED));
    EXPECT_EQ(events.back().assetId, "@manifest");
    EXPECT_EQ(noManifest->getState(), AssetsManagerEx::FAILED);
    noManifest->dropReference();

    events.clear();
    // Made by hand, since makeManager would use the valid manifest path. Again the event is
    // expected before any frame runs.
    auto* missing = new AssetsManagerEx(package.path("nothing.manifest"), storage);
    missing->setEventCallback([this](EventAssetsManagerEx* e) { events.push_back({e->getEventCode(), "", ""}); });
    missing->checkUpdate();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Code::LOCAL_MANIFEST_MISSING);
    missing->dropReference();
}

TEST_F(HotUpdateTest, StorageOutsideTheWritablePathIsRefusedAndNothingIsRemoved) {
    TemporaryTree elsewhere;
    elsewhere.write("hot/keep.txt", "mine");
    elsewhere.write("hot_temp/keep.txt", "mine too");
    // A folder in another tree, the writable folder itself, and an empty path. The manifest exists
    // in all three cases, yet the manager stays uninitialized and its check reports the local
    // manifest as missing.
    for (const std::string& path : {elsewhere.path("hot"), writable.folder(), std::string()}) {
        events.clear();
        auto* manager = new AssetsManagerEx(localManifestPath, path);
        manager->setEventCallback([this](EventAssetsManagerEx* e) { events.push_back({e->getEventCode(), "", ""}); });
        EXPECT_EQ(manager->getState(), AssetsManagerEx::UNINITIALIZED) << path;
        manager->checkUpdate();
        ASSERT_EQ(events.size(), 1u) << path;
        EXPECT_EQ(events[0].code, Code::LOCAL_MANIFEST_MISSING);
        manager->dropReference();
    }
    // Both names matter: the storage folder and the "_temp" folder that the manager keeps beside
    // it. Either would lose its file if the manager cleaned up there before refusing the path.
    EXPECT_EQ(elsewhere.read("hot/keep.txt"), "mine");
    EXPECT_EQ(elsewhere.read("hot_temp/keep.txt"), "mine too");
}

TEST_F(HotUpdateTest, DigestMismatchFailsTheAssetUntilTheServerIsFixed) {
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"c.txt", "gamma new"}});
    // Has to follow publish, which wrote the matching bytes. The manifest keeps the digest of
    // "gamma new", so the download succeeds and the verification fails.
    documents.write("remote/c.txt", "corrupted on the server");
    AssetsManagerEx* manager = makeManager();
    // Called without a check before it: update does the checking itself and then goes on to the
    // assets.
    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_INCOMPLETE));
    EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
    ASSERT_EQ(countOf(Code::ASSET_FAILED), 1u);
    for (const RecordedEvent& event : events) {
        if (event.code == Code::ASSET_FAILED) {
            EXPECT_EQ(event.assetId, "c.txt");
            EXPECT_EQ(event.message, "Asset file verification failed after downloaded");
        }
    }
    EXPECT_FALSE(writable.exists("hot/project.manifest"));
    EXPECT_FALSE(writable.exists("hot/a.txt"));  // nothing is merged from an incomplete run
    EXPECT_FALSE(writable.exists("hot_temp/c.txt"));
    EXPECT_FALSE(writable.exists("hot_temp/c.txt.tmp"));

    events.clear();
    documents.write("remote/c.txt", "gamma new");
    // Fetches c.txt alone, which is why a single ASSET_DONE is counted after the clear. The a.txt
    // of the first run waited in the temporary folder and is installed together with it.
    manager->downloadFailedAssets();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    EXPECT_EQ(countOf(Code::ASSET_DONE), 1u);
    EXPECT_EQ(writable.read("hot/c.txt"), "gamma new");
    EXPECT_EQ(writable.read("hot/a.txt"), "alpha v2");
    manager->dropReference();
}

// A manager that notes which asset events were raised while the downloader's
// success callback was still running on the main thread.
class WatchedManager : public AssetsManagerEx {
public:
    using AssetsManagerEx::AssetsManagerEx;
    // The flag is up exactly while the base handler runs. The test's event callback reads it to
    // tell an outcome reported from within the handler from one that came later.
    void handleDownloadSuccess(const std::string& url, const std::string& path, const std::string& id) override {
        insideSuccess = true;
        AssetsManagerEx::handleDownloadSuccess(url, path, id);
        insideSuccess = false;
    }
    bool insideSuccess = false;
    // Filled by the test's event callback, not by this class. It holds the ids of assets whose
    // outcome came while the flag was up, and is expected to stay empty.
    std::vector<std::string> raisedInside;
};

// Bytes each thread of the process has read from files so far (the kernel's
// count of its read calls), by thread id.
std::map<std::string, uint64_t> bytesReadByThread() {
    std::map<std::string, uint64_t> counts;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. The stream then fails, the loop
        // below does not run, and the thread is simply absent from the result.
        std::ifstream io(entry.path() / "io");
        std::string key;
        uint64_t value = 0;
        // The file consists of pairs such as "rchar: 1234", so name and value can be read in turn.
        // The rchar count includes reads answered from the page cache, so a file that was just
        // written still counts in full.
        while (io >> key >> value) {
            if (key == "rchar:") counts[entry.path().filename()] = value;
        }
    }
    return counts;
}

TEST_F(HotUpdateTest, DigestsAreCheckedOffTheMainThreadAndReportedOnIt) {
    // A large asset's digest would stall frames: the success callback hands
    // it to a worker and returns; the outcome comes later, on the main thread.
    // Which thread computed the digest shows in what each thread read: the
    // whole large file, by a thread other than the main one.
    const std::string large(4 << 20, 'L');
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"large.bin", large}, {"c.txt", "gamma v2"}});
    documents.write("remote/c.txt", "corrupted on the server");
    auto* manager = new WatchedManager(localManifestPath, storage);
    const std::thread::id mainThread = std::this_thread::get_id();
    size_t offThread = 0;
    // Replaces no recording done elsewhere: this manager is not from makeManager, so the callback
    // records the events itself, besides noting the thread and the flag.
    manager->setEventCallback([&](EventAssetsManagerEx* event) {
        const int32_t code = event->getEventCode();
        events.push_back({code, event->getAssetId(), event->getMessage()});
        if (std::this_thread::get_id() != mainThread) ++offThread;
        if (manager->insideSuccess && (code == Code::ASSET_DONE || code == Code::ASSET_FAILED)) {
            manager->raisedInside.push_back(event->getAssetId());
        }
    });
    // On Linux the main thread's id equals the process id, which is how its entry in the
    // per-thread counts is recognized.
    const std::string mainThreadId = std::to_string(getpid());
    ASSERT_EQ(std::to_string(gettid()), mainThreadId) << "the test runs on the main thread";
    const std::map<std::string, uint64_t> readBefore = bytesReadByThread();
    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_INCOMPLETE));
    const std::map<std::string, uint64_t> readAfter = bytesReadByThread();
    EXPECT_EQ(countOf(Code::ASSET_DONE), 2u);
    ASSERT_EQ(countOf(Code::ASSET_FAILED), 1u);
    // The streamed front() is evaluated when the check has failed, so it is not reached with an
    // empty list.
    EXPECT_TRUE(manager->raisedInside.empty()) << manager->raisedInside.front();
    EXPECT_EQ(offThread, 0u);
    std::vector<std::string> readersOfTheLargeFile;
    for (const auto& [thread, count] : readAfter) {
        const auto before = readBefore.find(thread);
        // A thread counts as a reader when its total grew by at least the file's 4 MiB (4 << 20 =
        // 4194304 bytes). One that started after the first snapshot has no earlier entry and is
        // measured from 0.
        if (count - (before == readBefore.end() ? 0 : before->second) >= large.size())
            readersOfTheLargeFile.push_back(thread);
    }
    // Without this check, the loop below would pass on an empty list, for instance if the thread
    // that read the file had ended before the second snapshot.
    EXPECT_FALSE(readersOfTheLargeFile.empty()) << "no thread read the large file";
    for (const std::string& thread : readersOfTheLargeFile)
        EXPECT_NE(thread, mainThreadId) << "the main thread read the large file: its digest was computed there";
    // Read from the temporary folder because the run was incomplete: a verified asset waits there
    // until the failed one has arrived as well.
    EXPECT_EQ(writable.read("hot_temp/large.bin"), large);
    EXPECT_FALSE(writable.exists("hot_temp/c.txt"));

    events.clear();
    documents.write("remote/c.txt", "gamma v2");
    manager->downloadFailedAssets();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    EXPECT_EQ(writable.read("hot/large.bin"), large);
    EXPECT_EQ(writable.read("hot/c.txt"), "gamma v2");
    EXPECT_TRUE(manager->raisedInside.empty());
    manager->dropReference();
}

TEST_F(HotUpdateTest, AVerifyCallbackDecidesInsteadOfTheDigest) {
    // The digest given here is not that of the content, so the normal verification would fail the
    // asset. Completion therefore shows that the callback's answer was used.
    publish("2.0.0", {{"a.txt", "alpha v2", false, "0123456789abcdef0123456789abcdef"}});
    AssetsManagerEx* manager = makeManager();
    std::vector<std::string> checked;
    manager->setVerifyCallback([&checked](const std::string& path, ManifestAsset asset) {
        checked.push_back(asset.path);
        // Accepts the file under the temporary folder's path and nothing else, so the update
        // completes only if the check takes place before the file is moved to storage.
        return path.find("hot_temp/a.txt") != std::string::npos;
    });
    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    EXPECT_EQ(checked, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(writable.read("hot/a.txt"), "alpha v2");
    manager->dropReference();
}

TEST_F(HotUpdateTest, PathsLeavingTheStorageFolderAreNeverWritten) {
    documents.makeDirectory("remote");
    ASSERT_TRUE(kestrel::test::writeZip(documents.path("remote/evil.zip"), {{"../../escaped.txt", "evil"}}));
    const std::string zipBytes = documents.read("remote/evil.zip");
    publish("2.0.0", {{"../outside.txt", "evil"}, {"evil.zip", zipBytes, true}, {"good.txt", "good"}});
    // The URL path remote/../outside.txt resolves to this file, so the server can deliver it and
    // the asset's failure does not come from a missing file.
    documents.write("outside.txt", "evil");
    AssetsManagerEx* manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_INCOMPLETE));
    EXPECT_EQ(countOf(Code::UNZIP_FAILED), 1u);
    // The asset whose key climbs out of the folder and the archive whose entry does. The archive
    // raises UNZIP_FAILED as well as ASSET_FAILED, so two failed assets go with one failed
    // unpacking.
    EXPECT_EQ(countOf(Code::ASSET_FAILED), 2u);
    EXPECT_EQ(countOf(Code::ASSET_DONE), 1u);
    EXPECT_FALSE(writable.exists("outside.txt"));
    EXPECT_FALSE(writable.exists("escaped.txt"));
    EXPECT_FALSE(writable.exists("hot/escaped.txt"));
    EXPECT_FALSE(writable.exists("hot_temp/evil.zip"));
    manager->dropReference();
}

// Compressed assets that other tools wrote, as a game's update carries them: an
// archive of no entries, ZIP64 ones of Python and of Info-ZIP, and one of
// 12 000 files (past the 10 000 once allowed; UnzipTest unpacks 70 000) all
// unpack; one whose ZIP64 size is more than the disk holds fails its asset alone.
TEST_F(HotUpdateTest, ArchivesOfOtherToolsUnpackAsCompressedAssets) {
    documents.makeDirectory("remote");
    struct Archive {
        const char* kind;
        // Passed to the maker as an extra argument when it is not null.
        const char* count;
        bool unpacks;
    };
    const Archive archives[] = {
        {"empty", nullptr, true},     {"python-zip64", nullptr, true}, {"infozip64", nullptr, true},
        {"many", "12000", true},      {"huge", nullptr, false},
    };
    std::vector<Asset> assets = {{"plain.txt", "plain"}};
    for (const Archive& archive : archives) {
        const std::string key = std::string(archive.kind) + ".zip";
        ASSERT_TRUE(kestrel::test::makeArchive(documents.path("remote/" + key), archive.kind, archive.count));
        assets.push_back({key, documents.read("remote/" + key), true});
    }
    publish("2.0.0", assets);
    AssetsManagerEx* manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_INCOMPLETE, 120.0));
    EXPECT_EQ(countOf(Code::UNZIP_FAILED), 1u);
    EXPECT_EQ(countOf(Code::ASSET_FAILED), 1u);
    // Six assets, the plain file and five archives, of which one fails: five are done.
    EXPECT_EQ(countOf(Code::ASSET_DONE), assets.size() - 1);
    for (const RecordedEvent& event : events) {
        if (event.code == Code::UNZIP_FAILED) {
            EXPECT_THAT(event.message, HasSubstr("huge.zip"));
        }
    }
    // One failure makes the run incomplete, so the results are looked for in the temporary folder
    // and not in storage.
    EXPECT_EQ(writable.read("hot_temp/plain.txt"), "plain");
    EXPECT_EQ(writable.read("hot_temp/res/a.txt"), "This small file is in ZIP64 format.\n");
    EXPECT_EQ(writable.read("hot_temp/many/011/11999.txt"), "11999");
    // Includes the archive that failed: it is not left behind either.
    for (const Archive& archive : archives) EXPECT_FALSE(writable.exists(std::string("hot_temp/") + archive.kind + ".zip"));
    manager->dropReference();
}

TEST_F(HotUpdateTest, CancelledRunNeverMergesAndRetryWithNothingFailedDoesNothing) {
    std::vector<Asset> assets;
    for (int i = 0; i < 6; ++i) assets.push_back({"slow/s" + std::to_string(i) + ".bin", std::string(60000, 'a' + i)});
    publish("2.0.0", assets);
    AssetsManagerEx* manager = makeManager();
    // With six assets and two tasks at a time, some are still waiting when the cancel arrives.
    manager->setMaxConcurrentTask(2);
    manager->update();
    ASSERT_TRUE(runFramesUntil([&] { return manager->getState() == AssetsManagerEx::DOWNLOADING_ASSETS; }));
    manager->cancelUpdate();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_INCOMPLETE));
    EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
    // The exact number depends on how many finished before the cancel took effect, so it is merely
    // bounded.
    EXPECT_LT(countOf(Code::ASSET_DONE), 6u);
    EXPECT_EQ(countOf(Code::UPDATE_COMPLETE), 0u);
    EXPECT_FALSE(writable.exists("hot/project.manifest"));
    // The new manifest stays in the temporary folder, marked as updating, while storage gets none.
    EXPECT_THAT(writable.read("hot_temp/project.manifest.temp"), HasSubstr("\"updating\": true"));

    events.clear();
    // Assets that were cancelled do not count as failed, so there is nothing to fetch again: no
    // event comes and the state does not change.
    manager->downloadFailedAssets();
    runFramesFor(0.3);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);

    // An update with nothing to go on with is told so at once, and leaves
    // nothing waiting: a check after it is taken.
    manager->update();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Code::UPDATE_INCOMPLETE);
    EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
    manager->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::NEW_VERSION_AVAILABLE));
    manager->dropReference();
}

TEST_F(HotUpdateTest, StoppedMidwayResumesWhatIsLeftWithARangeRequest) {
    const std::string big(400000, 'B');
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"c.txt", "gamma"}, {"d.txt", "delta"}, {"slow/big.bin", big}});
    AssetsManagerEx* first = makeManager();
    first->update();
    // Waits until the three small assets are done and the big one is partly on disk, so there is
    // both finished work to keep and a piece to go on from. The existence test must come before
    // file_size, which throws when the file is missing.
    ASSERT_TRUE(runFramesUntil([&] {
        return countOf(Code::ASSET_DONE) == 3 && writable.exists("hot_temp/slow/big.bin.tmp") &&
               std::filesystem::file_size(writable.path("hot_temp/slow/big.bin.tmp")) > 50000;
    }));
    first->dropReference();  // the program stops here
    EXPECT_FALSE(writable.exists("hot/project.manifest"));
    // Lets frames pass between the two managers, so that work still queued by the dropped one can
    // run out before the second begins.
    runFramesFor(0.2);

    events.clear();
    files->setSearchPaths(savedSearchPaths);
    AssetsManagerEx* second = makeManager();
    second->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    EXPECT_TRUE(second->isResuming());
    // Of the four assets, the three finished ones are not counted again.
    EXPECT_EQ(second->getTotalFiles(), 1);
    bool resumedMessage = false;
    for (const RecordedEvent& event : events) {
        resumedMessage = resumedMessage ||
                         event.message == "Resuming from previous unfinished update, 1 files remains to be finished.";
    }
    EXPECT_TRUE(resumedMessage);
    EXPECT_EQ(writable.read("hot/slow/big.bin"), big);
    EXPECT_EQ(writable.read("hot/d.txt"), "delta");
    // Done assets were not fetched again; the big one went on from where it stopped.
    EXPECT_THAT(requestsFor("/remote/a.txt"), ::testing::SizeIs(2));
    const auto bigRequests = requestsFor("/remote/slow/big.bin");
    ASSERT_FALSE(bigRequests.empty());
    EXPECT_THAT(bigRequests.back(), ::testing::StartsWith("GET /remote/slow/big.bin "));  // no md5 query
    // The request asks for the bytes from an offset to the end, and status 206 means the server
    // sent just that part. A full download would have been answered with 200.
    EXPECT_THAT(bigRequests.back(), ::testing::ContainsRegex("\"bytes=[0-9]+-\" .* 206 "));
    second->dropReference();
}

TEST_F(HotUpdateTest, TemporaryFolderSitsBesideTheStorageFolder) {
    // Changed before the manager is made. The temporary folder takes the storage folder's name
    // with "_temp" added, in the same parent, so cache/hot gives cache/hot_temp; it exists before
    // any check is started.
    storage = writable.path("cache/hot");
    AssetsManagerEx* manager = makeManager();
    EXPECT_EQ(manager->getStoragePath(), storage + "/");
    EXPECT_TRUE(writable.exists("cache/hot_temp"));
    manager->dropReference();
}

// A game that tries again from its own failure callback: by then the manager
// has left the failed step behind, so the retry is taken (and fails again
// while the server lacks a good manifest); once the server is mended, the
// next check gets to the end.
TEST_F(HotUpdateTest, ARetryFromTheFailureCallbackIsTaken) {
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "an unreadable manifest" : "no manifest on the server");
        events.clear();
        documents.write("version.manifest", "{\"version\": \"2.0.0\"}");
        if (unreadable) {
            // JSON that breaks off after a key, so the download succeeds and the parsing fails.
            documents.write("project.manifest", "{\"version\": ");
        } else {
            // In the first round the file does not exist yet, and that is fine: the result is
            // ignored, since what matters is that the server has no manifest.
            std::remove(documents.path("project.manifest").c_str());
        }
        const int32_t failure = unreadable ? Code::MANIFEST_PARSE_FAILED : Code::MANIFEST_DOWNLOAD_FAILED;
        AssetsManagerEx* manager = makeManager();
        bool retried = false;
        manager->setEventCallback([&](EventAssetsManagerEx* event) {
            events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
            // Retries once. Without the flag, each new failure would start another check while the
            // server stays broken. The two failures awaited below are the first attempt and this
            // retry.
            if (event->getEventCode() == failure && !retried) {
                retried = true;
                manager->checkUpdate();
            }
        });
        manager->checkUpdate();
        ASSERT_TRUE(runFramesUntil([&] { return countOf(failure) == 2; }, 20.0)) << "the retry was not taken";

        publish("2.0.0", {{"a.txt", "alpha v2"}});
        manager->checkUpdate();
        ASSERT_TRUE(waitForEvent(Code::NEW_VERSION_AVAILABLE));
        EXPECT_EQ(manager->getState(), AssetsManagerEx::UPDATE_PREPARED);
        manager->dropReference();
        files->setSearchPaths(savedSearchPaths);
    }
}

// The writable folder on a small file system of its own, so that the disk
// is full when the game starts or fills up part-way through an update.
class HotUpdateOnASmallDiskTest : public HotUpdateTest {
protected:
    // A fresh disk for a case of a table, with the storage folder's place on it.
    void useNewDisk(SmallFileSystem::Kind kind) {
        // 8 MiB. The new file system is made before the old one is released by the assignment, so
        // two may exist for a moment; the manager that used the old one must have been dropped by
        // then.
        disk = std::make_unique<SmallFileSystem>(kind, 8 << 20);
        files->setWritablePath(disk->folder() + "/");
        files->setSearchPaths(savedSearchPaths);
        storage = disk->path("hot");
        // waitForOneOf also looks at events already recorded, so those of the previous case would
        // end its wait at once with the wrong outcome.
        events.clear();
    }
    std::string onDisk(const std::string& relative) const { return kestrel::test::readWholeFile(disk->path(relative)); }
    // The first of these codes that arrives, or -1 when none did in time.
    int32_t waitForOneOf(const std::set<int32_t>& codes) {
        int32_t found = -1;
        runFramesUntil(
            [&] {
                // Scans from the front, so when several of the codes have arrived, the earliest
                // one is reported.
                for (const RecordedEvent& event : events) {
                    if (codes.count(event.code) != 0) {
                        found = event.code;
                        return true;
                    }
                }
                return false;
            },
            20.0);
        return found;
    }
    // Streamed into failure messages, which may be built when no event came at all; back() on an
    // empty list would be undefined.
    std::string lastMessage() const { return events.empty() ? std::string() : events.back().message; }

    // The codes at which a check is over. UPDATE_COMPLETE belongs here because a new version with
    // the same assets completes from the check alone.
    const std::set<int32_t> checkEnds = {Code::LOCAL_MANIFEST_MISSING, Code::MANIFEST_DOWNLOAD_FAILED,
                                         Code::MANIFEST_PARSE_FAILED,  Code::NEW_VERSION_AVAILABLE,
                                         Code::VERSION_CURRENT,        Code::UPDATE_COMPLETE,
                                         Code::UPDATE_INCOMPLETE};
    // The same codes without NEW_VERSION_AVAILABLE, which ends a check but not an update.
    const std::set<int32_t> updateEnds = {Code::LOCAL_MANIFEST_MISSING, Code::MANIFEST_DOWNLOAD_FAILED,
                                          Code::MANIFEST_PARSE_FAILED,  Code::VERSION_CURRENT,
                                          Code::UPDATE_COMPLETE,        Code::UPDATE_INCOMPLETE};
    // Null until useNewDisk has run, so each case calls that before it touches the disk.
    std::unique_ptr<SmallFileSystem> disk;
};

// The disk is full when the game starts (an ext4 then refuses even the
// storage folders): the attempt ends with the manifest's failure and the game
// stays on its version. Once space is free the same manager, tried again as a
// game's retry button does, updates to the end.
TEST_F(HotUpdateOnASmallDiskTest, AnUpdateStartedOnAFullDiskCompletesOnceSpaceIsFree) {
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"c.txt", "gamma new"}});
    struct Case {
        SmallFileSystem::Kind kind;
        bool failedAttemptUpdates;  // else it was a check
        bool retryChecksFirst;      // else the retry is update alone
    };
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        // Two kinds of first attempt and two kinds of retry, on each of the two file systems:
        // eight cases.
        for (const Case& c : {Case{kind, true, true}, Case{kind, true, false}, Case{kind, false, true},
                              Case{kind, false, false}}) {
            SCOPED_TRACE(std::string(kind == SmallFileSystem::Kind::ext4 ? "ext4" : "tmpfs") +
                         (c.failedAttemptUpdates ? ", an update" : ", a check") + " on the full disk, then " +
                         (c.retryChecksFirst ? "a check and an update" : "an update"));
            useNewDisk(c.kind);
            TEST_NEEDS(disk->mounted(), "a small file system of its own (run as root): " + disk->error());
            // Filled before the manager is made, so that even the folders it creates on
            // construction meet the full disk.
            ASSERT_TRUE(disk->fill());
            AssetsManagerEx* manager = makeManager();
            c.failedAttemptUpdates ? manager->update() : manager->checkUpdate();
            // An update started here ends like a check, at the manifest, because it has to fetch
            // that before any asset.
            ASSERT_EQ(waitForOneOf(checkEnds), Code::MANIFEST_DOWNLOAD_FAILED);
            EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
            EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0.0");

            disk->freeSpace();
            events.clear();
            if (c.retryChecksFirst) {
                manager->checkUpdate();
                ASSERT_EQ(waitForOneOf(checkEnds), Code::NEW_VERSION_AVAILABLE) << lastMessage();
                // Otherwise the events of the check would still be in the list while the update is
                // awaited.
                events.clear();
            }
            manager->update();
            EXPECT_EQ(waitForOneOf(updateEnds), Code::UPDATE_COMPLETE) << lastMessage();
            EXPECT_EQ(manager->getState(), AssetsManagerEx::CURRENT);
            EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0.0");
            EXPECT_EQ(onDisk("hot/a.txt"), "alpha v2");
            EXPECT_EQ(onDisk("hot/c.txt"), "gamma new");
            EXPECT_THAT(onDisk("hot/project.manifest"), HasSubstr("\"version\": \"2.0.0\""));
            manager->dropReference();
        }
    }
}

// An update whose run meets a full disk (in the downloads, in the unpacking,
// or at the install once every asset arrived) ends incomplete and stays on
// its version. Once space is free, each retry a game may make completes it:
// update again, the failed assets again, or a check and an update.
TEST_F(HotUpdateOnASmallDiskTest, ARunThatMetAFullDiskIsRetriedToTheEnd) {
    enum class FullAt { downloads, unzip, install };
    enum class Retry { update, failedAssets, checkThenUpdate };
    std::vector<Asset> bigAssets;
    // Four files of 300000 bytes. With 409600 bytes left free (400 << 10), one fits and two do
    // not, so the disk fills up during the downloads.
    for (int i = 0; i < 4; ++i) bigAssets.push_back({"big" + std::to_string(i) + ".bin", std::string(300000, char('a' + i))});
    documents.makeDirectory("remote");
    const std::string unpacked(1500000, 'x');  // a small archive that unpacks large
    ASSERT_TRUE(kestrel::test::writeZip(documents.path("remote/pack.zip"), {{"res/x.bin", unpacked}}));
    const std::vector<Asset> packAssets = {{"a.txt", "alpha v2"}, {"pack.zip", documents.read("remote/pack.zip"), true}};
    const std::vector<Asset> smallAssets = {{"a.txt", "alpha v2"}, {"c.txt", "gamma new"}};

    for (const FullAt stage : {FullAt::downloads, FullAt::unzip, FullAt::install}) {
        for (const Retry retry : {Retry::update, Retry::failedAssets, Retry::checkThenUpdate}) {
            // Indexed by the enumerators' values, so the order of the names must follow the order
            // in the enums above.
            const char* const stageNames[] = {"downloads", "unzip", "install"};
            const char* const retryNames[] = {"update", "downloadFailedAssets", "checkUpdate and update"};
            SCOPED_TRACE(std::string("full at the ") + stageNames[int(stage)] + ", retried by " +
                         retryNames[int(retry)]);
            // The files chosen decide where the space runs out: large plain files during download,
            // an archive that unpacks to 1500000 bytes during unpacking, and small files for the
            // case where the disk is filled on purpose before the install.
            const std::vector<Asset>& assets =
                stage == FullAt::downloads ? bigAssets : stage == FullAt::unzip ? packAssets : smallAssets;
            publish("2.0.0", assets);
            useNewDisk(SmallFileSystem::Kind::tmpfs);
            TEST_NEEDS(disk->mounted(), "a tmpfs of its own (run as root): " + disk->error());
            // Room for the manifests, not for what the assets take.
            if (stage != FullAt::install) {
                ASSERT_TRUE(disk->leaveFree(400 << 10));
            }
            AssetsManagerEx* manager = makeManager();
            bool fillAtTheLastAsset = stage == FullAt::install;
            manager->setEventCallback([&](EventAssetsManagerEx* event) {
                events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
                // The install follows at once, on a full disk.
                if (fillAtTheLastAsset && countOf(Code::ASSET_DONE) == assets.size()) {
                    fillAtTheLastAsset = false;
                    EXPECT_TRUE(disk->fill());
                }
            });
            manager->update();
            ASSERT_EQ(waitForOneOf(updateEnds), Code::UPDATE_INCOMPLETE);
            EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
            EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0.0");
            EXPECT_THAT(onDisk("hot/project.manifest"), ::testing::Not(HasSubstr("2.0.0")));
            if (stage == FullAt::unzip) {
                EXPECT_EQ(countOf(Code::UNZIP_FAILED), 1u);
            }

            disk->freeSpace();
            events.clear();
            switch (retry) {
            case Retry::update: manager->update(); break;
            case Retry::failedAssets: manager->downloadFailedAssets(); break;
            case Retry::checkThenUpdate:
                manager->checkUpdate();
                ASSERT_EQ(waitForOneOf(checkEnds), Code::NEW_VERSION_AVAILABLE) << lastMessage();
                events.clear();
                manager->update();
                break;
            }
            EXPECT_EQ(waitForOneOf(updateEnds), Code::UPDATE_COMPLETE) << lastMessage();
            EXPECT_EQ(manager->getState(), AssetsManagerEx::CURRENT);
            EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0.0");
            for (const Asset& asset : assets) {
                // An archive is not kept after unpacking, so its result is checked through the
                // unpacked file below.
                if (!asset.compressed) {
                    EXPECT_EQ(onDisk("hot/" + asset.key), asset.content) << asset.key;
                }
            }
            if (stage == FullAt::unzip) {
                EXPECT_EQ(onDisk("hot/res/x.bin"), unpacked);
            }
            EXPECT_THAT(onDisk("hot/project.manifest"), HasSubstr("\"version\": \"2.0.0\""));
            manager->dropReference();
        }
    }
}

// The writable folder on a disk that fails the writes of file contents, from
// the start of the downloads or from the install, once every asset arrived:
// the update ends incomplete and the game stays on its version, and once the
// disk works again a retry installs it. The control: a disk that never fails,
// on which the first run installs it. Each verdict is what the disk holds.
TEST_F(HotUpdateOnASmallDiskTest, AnUpdateInstallsOnlyWhatReachedTheDisk) {
    documents.makeDirectory("remote");
    const std::string unpacked(200000, 'x');
    ASSERT_TRUE(kestrel::test::writeZip(documents.path("remote/pack.zip"), {{"res/x.bin", unpacked}}));
    const std::vector<Asset> assets = {
        {"a.txt", std::string(100000, 'a')}, {"c.txt", "gamma new"}, {"pack.zip", documents.read("remote/pack.zip"), true}};
    publish("2.0.0", assets);
    enum class FailsAt { never, downloads, install };
    for (const FailsAt stage : {FailsAt::never, FailsAt::downloads, FailsAt::install}) {
        const char* const stageNames[] = {"a disk that never fails", "failing from the downloads",
                                          "failing from the install"};
        SCOPED_TRACE(stageNames[int(stage)]);
        kestrel::test::FailingDisk failing;
        TEST_NEEDS(failing.mounted(), "an ext4 on a failing FUSE disk (run as root): " + failing.error());
        files->setWritablePath(failing.folder() + "/");
        files->setSearchPaths(savedSearchPaths);
        storage = failing.path("hot");
        events.clear();
        AssetsManagerEx* manager = makeManager();
        manager->checkUpdate();
        ASSERT_EQ(waitForOneOf(checkEnds), Code::NEW_VERSION_AVAILABLE) << lastMessage();
        // What the check wrote is flushed before the disk starts to fail, so that the failure
        // strikes the writes of the run under test.
        ASSERT_TRUE(failing.flush()) << failing.error();
        if (stage == FailsAt::downloads) {
            ASSERT_TRUE(failing.fail());
        }
        bool failAtTheLastAsset = stage == FailsAt::install;
        manager->setEventCallback([&](EventAssetsManagerEx* event) {
            events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
            if (failAtTheLastAsset && countOf(Code::ASSET_DONE) == assets.size()) {
                failAtTheLastAsset = false;
                EXPECT_TRUE(failing.fail());
            }
        });
        manager->update();
        if (stage != FailsAt::never) {
            ASSERT_EQ(waitForOneOf(updateEnds), Code::UPDATE_INCOMPLETE);
            EXPECT_EQ(manager->getState(), AssetsManagerEx::FAILED);
            EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0.0");
            // Shows that the run really met failing writes; without it, an incomplete run for some
            // other reason would pass as well.
            EXPECT_GT(failing.failedWrites(), 0u);
            ASSERT_TRUE(failing.work());
            events.clear();
            manager->update();
        }
        EXPECT_EQ(waitForOneOf(updateEnds), Code::UPDATE_COMPLETE) << lastMessage();
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0.0");
        manager->dropReference();
        files->setSearchPaths(savedSearchPaths);
        // The manager is dropped and the search paths are put back first, so that neither refers
        // to the disk while it is remounted. Reading after the remount makes the comparisons speak
        // for the disk and not for pages still in memory.
        ASSERT_TRUE(failing.checkAndRemount()) << failing.error();
        const auto onTheDisk = [&](const std::string& relative) {
            return kestrel::test::readWholeFile(failing.path(relative));
        };
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not two texts of
        // 100000 characters.
        EXPECT_TRUE(onTheDisk("hot/a.txt") == assets[0].content) << "a.txt is not what was downloaded";
        EXPECT_EQ(onTheDisk("hot/c.txt"), "gamma new");
        EXPECT_TRUE(onTheDisk("hot/res/x.bin") == unpacked) << "res/x.bin is not what was unpacked";
        EXPECT_THAT(onTheDisk("hot/project.manifest"), HasSubstr("\"version\": \"2.0.0\""));
    }
}

// File utilities that kill the whole program, without any clean-up, just
// before the chosen rename into the storage folder: a game killed in the
// middle of installing an update.
class KilledAtRename : public FileUtilsLinux {
public:
    KilledAtRename(std::string storageFolder, int fatalRename)
        : storageFolder(std::move(storageFolder)), fatalRename(fatalRename) {}
    // Makes init() callable from the test, which runs it right after installing this object as the
    // delegate.
    bool start() { return init(); }
    bool renameFile(const std::string& from, const std::string& to) override {
        // Counts renames whose target lies under the storage folder, because the count is not
        // reached when the prefix differs. The signal comes before the rename: with a value of 3,
        // two files have moved and the third has not. SIGKILL cannot be caught, so no destructor
        // or exit handler runs.
        if (to.compare(0, storageFolder.size(), storageFolder) == 0 && ++renames == fatalRename) kill(getpid(), SIGKILL);
        return FileUtilsLinux::renameFile(from, to);
    }
    using FileUtilsLinux::renameFile;

private:
    // Ends with a slash. Without it, the prefix ".../hot" would also match targets in
    // ".../hot_temp" and the count would be off.
    std::string storageFolder;
    int fatalRename;
    int renames = 0;
};

// The program that gets killed: run by the test below as a child process of
// its own (this binary, with only this test selected), never on its own.
TEST(HotUpdateKilledProgram, DISABLED_UpdatesUntilKilled) {
    const char* writable = std::getenv("KESTREL_KILLED_WRITABLE");
    const char* manifest = std::getenv("KESTREL_KILLED_MANIFEST");
    const char* fatal = std::getenv("KESTREL_KILLED_AT_RENAME");
    // The three variables are the child's arguments. If one is missing, the test was selected by
    // hand and is skipped.
    if (writable == nullptr || manifest == nullptr || fatal == nullptr) GTEST_SKIP() << "run by the kill test only";
    kestrel::test::testScheduler();
    // The value handed over already ends with a slash, so the folder name is simply appended.
    const std::string storage = std::string(writable) + "hot";
    auto* killer = new KilledAtRename(storage + "/", std::atoi(fatal));
    // Installed before the manager is made, so that the manager's renames go through the counting
    // class from the start.
    FileUtils::setDelegate(killer);
    ASSERT_TRUE(killer->start());
    killer->setWritablePath(writable);
    auto* manager = new AssetsManagerEx(manifest, storage);
    bool ended = false;
    manager->setEventCallback([&](EventAssetsManagerEx* event) {
        ended = ended || event->getEventCode() == Code::UPDATE_COMPLETE ||
                event->getEventCode() == Code::UPDATE_INCOMPLETE;
    });
    manager->update();
    // Does not return when the chosen rename is reached. If the update ends some other way or 60
    // seconds pass, the program exits with a status of its own, which the parent treats as a
    // failure.
    runFramesUntil([&] { return ended; }, 60.0);
    // Reaching this line means the program was not killed inside the install.
    std::_Exit(3);
}

// The parameter is the number, counted from 1, of the rename into the storage folder before which
// the child is killed.
class KilledInstallTest : public HotUpdateTest, public ::testing::WithParamInterface<int> {};

// The program dies at a rename of the install (before the first file, amid
// the files, at the manifest); started again, the game has the new version
// whole: every file and the manifest, and nothing that version removed.
TEST_P(KilledInstallTest, StartAfterAKillCompletesTheSwitch) {
    // An ordinary install in this process first, so that storage holds an older version with a
    // b.txt, which the next version drops.
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"b.txt", "beta v2"}, {"c.txt", "gamma v2"}});
    AssetsManagerEx* first = makeManager();
    first->update();
    ASSERT_TRUE(waitForEvent(Code::UPDATE_COMPLETE));
    first->dropReference();
    files->setSearchPaths(savedSearchPaths);

    const std::vector<Asset> third = {{"a.txt", "alpha v3"}, {"c.txt", "gamma v3"}, {"d.txt", "delta v3"},
                                      {"sub/e.txt", "epsilon v3"}};
    publish("3.0.0", third);
    {
        // Set for the length of this block, which covers the start of the child; it reads them
        // with getenv.
        kestrel::test::ScopedEnvironment writableVariable("KESTREL_KILLED_WRITABLE", writable.root().c_str());
        kestrel::test::ScopedEnvironment manifestVariable("KESTREL_KILLED_MANIFEST", localManifestPath.c_str());
        kestrel::test::ScopedEnvironment fatalVariable("KESTREL_KILLED_AT_RENAME", std::to_string(GetParam()).c_str());
        std::string self(4096, '\0');
        // readlink adds no terminator and returns the length, so the string is cut to that. An
        // error (-1) becomes an empty path, and the spawn below then fails its assertion.
        self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
        // The second flag is needed because gtest leaves out tests whose names start with
        // DISABLED_, even when the filter names them.
        std::vector<std::string> arguments = {self, "--gtest_filter=HotUpdateKilledProgram.DISABLED_UpdatesUntilKilled",
                                              "--gtest_also_run_disabled_tests"};
        std::vector<char*> argv;
        // These pointers refer into the strings above, so that list must stay unchanged until the
        // child has been spawned. The argument array has to end with a null pointer.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to /dev/null, so its own test report does not mix with
        // this one; its standard error stays visible.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Waits without a limit of its own; the child's 60-second wait for its update is what
        // bounds it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Any normal exit fails here, whether the child finished its update, skipped or failed,
        // because then no interrupted install would be there to examine.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program was not killed inside the install";
    }
    // Killed midway: the new version's files are not all in place yet.
    ASSERT_FALSE(writable.read("hot/a.txt") == "alpha v3" && writable.read("hot/sub/e.txt") == "epsilon v3" &&
                 writable.read("hot/project.manifest").find("\"3.0.0\"") != std::string::npos);

    // Making the manager is enough: no frame runs and no check is made before the version and the
    // files are examined, so the interrupted switch is completed during construction.
    AssetsManagerEx* restarted = makeManager();
    EXPECT_EQ(restarted->getLocalManifest()->getVersion(), "3.0.0");
    for (const Asset& asset : third) EXPECT_EQ(writable.read("hot/" + asset.key), asset.content) << asset.key;
    // Dropped by the new version, so the completed switch must have deleted it. The marker file of
    // the switch and the temporary copies must be gone too, or a later start would find an install
    // that still looks unfinished.
    EXPECT_FALSE(writable.exists("hot/b.txt"));
    EXPECT_FALSE(writable.exists("hot/project.manifest.switch"));
    EXPECT_FALSE(writable.exists("hot_temp/a.txt"));
    EXPECT_THAT(writable.read("hot/project.manifest"), HasSubstr("\"version\": \"3.0.0\""));
    EXPECT_THAT(writable.read("hot/project.manifest"), ::testing::Not(HasSubstr("\"updating\": true")));
    // The server still offers 3.0.0, so being told the version is current confirms that the
    // repaired install counts as a finished one.
    restarted->checkUpdate();
    ASSERT_TRUE(waitForEvent(Code::VERSION_CURRENT));
    restarted->dropReference();
}

// Four files move in, then the manifest: killed before the first file, after
// two, and at the manifest's own rename.
INSTANTIATE_TEST_SUITE_P(AtRename, KilledInstallTest, ::testing::Values(1, 3, 5));

} // namespace
} // namespace kestrel::extension
