/*
 * Runs the game program with an update script as its main.js, lets it download from a local nginx
 * server, and judges each run from outside. The evidence is the program's printed output, the
 * files in its writable folder and the server's access log. A test writes the shipped manifest
 * into the bundle, puts the new version in the server's folder, then starts the program, sometimes
 * twice to see what the first run left behind. The script turns manager events into printed lines,
 * so its wording and the expected strings must change together. The last test uses its own script
 * and checks how the bindings treat odd arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hot-update/Md5.h"
#include "tests/game/ExitReportSupport.h"
#include "tests/support/GameBundle.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/ZipBuilder.h"

using kestrel::test::GameBundle;
using kestrel::test::NginxServer;
using kestrel::test::TemporaryTree;

namespace {

// Plain substring search over the whole output. Expected texts such as "EVENT 8 " keep their
// trailing space so that a longer number starting with the same digit does not match.
bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

std::string md5(const std::string& text) { return kestrel::extension::Md5::ofBytes(text.data(), text.size()); }

// One entry of a manifest. The key serves both as the name in the manifest and as the path below
// remote/ on the server, and the content supplies the entry's md5 and size.
struct Asset {
    std::string key;
    std::string content;
    // When set, the manifest entry gains "compressed": true and publish() writes no file for it,
    // so the test must put the archive under remote/ itself.
    bool compressed = false;
};

// The script side of a hot update: one manager over the shipped manifest and
// a storage folder in the writable path; every event is printed, and the run
// ends (close) at the event code given in `endAt`.
const char* const updaterScript = R"JS(
var files = jsb.FileUtils.getInstance();
var storage = files.getWritablePath() + 'hot';
var manager = new jsb.AssetsManager('project.manifest', storage);
function codes(e) { return e.getEventCode(); }
manager.setVersionCompareHandle(function (a, b) {
  console.log('COMPARE ' + a + ' ' + b);
  return a === b ? 0 : -1;
});
var progress = 0, lastProgress = '', smallDone = 0;
manager.setEventCallback(function (e) {
  var code = e.getEventCode();
  if (code === 5) {
    ++progress;
    lastProgress = (e.getAssetsManagerEx() === manager) + ' ' + e.getDownloadedFiles() + '/' + e.getTotalFiles() + ' ' + e.getPercentByFile();
    if (e.getMessage()) console.log('PROGRESS MESSAGE ' + e.getMessage());
    return;
  }
  console.log('EVENT ' + code + ' ' + e.getAssetId() + ' | ' + e.getMessage());
  if (code === 6 && e.getAssetId() !== 'slow/big.bin') ++smallDone;
  if (code === 3) manager.update();
  if (code === endAt || code === 4 || code === 9 || code === 0 || code === 1 || code === 2) finish(code);
});
// Told a frame after the second small asset, when the manager has saved its
// record of both.
window.gameTick = function () { if (smallDone === 2) { smallDone = 3; console.log('SMALL DONE'); } };
function finish(code) {
  console.log('STATE ' + manager.getState() + ' RESUMING ' + manager.isResuming() + ' FILES ' +
              manager.getDownloadedFiles() + '/' + manager.getTotalFiles() + ' LOCAL ' +
              manager.getLocalManifest().getVersion() + ' SAME ' + (manager.getLocalManifest() === manager.getLocalManifest()));
  console.log('PROGRESS ' + (progress > 0) + ' LAST ' + lastProgress);
  console.log('FIRST ' + files.getSearchPaths()[0] + ' X ' + files.fullPathForFilename('res/x.txt'));
  close();
}
console.log('START ' + manager.getLocalManifest().getVersion() + ' ' + manager.getState());
if (startWith === 'check') manager.checkUpdate(); else manager.update();
)JS";

class HotUpdateScript : public ::testing::Test {
protected:
    // The server is made here because it needs the documents folder and the finished options. The
    // address it gives goes into each manifest, so no manifest can be built before this has run.
    void SetUp() override {
        TEST_NEEDS_DISPLAY();
        NginxServer::Options options;
        // Only keys starting with slow/ fall under this limit. nginx counts 100k as 102400 bytes a
        // second for a response, so a 600000-byte asset takes nearly six seconds, long enough to
        // stop the program in the middle of it.
        options.serverDirectives = "    location /remote/slow/ { limit_rate 100k; }\n";
        server = std::make_unique<NginxServer>(documents.folder(), options);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // server without checking it again.
        ASSERT_TRUE(server->isRunning()) << server->errorLog();
    }

    // Joins the JSON by hand without escaping, so keys and versions must hold no quotes or
    // backslashes. The same form serves as the shipped and the published manifest, and both point
    // at this test's server.
    std::string manifest(const std::string& version, const std::vector<Asset>& assets) const {
        std::string list;
        for (const Asset& a : assets) {
            // The comma goes before every entry but the first, which is known by the list still
            // being empty. An asset a.txt with "alpha v1" gives "a.txt": {"md5": "...", "size":
            // 8}.
            list += std::string(list.empty() ? "" : ",") + "\"" + a.key + "\": {\"md5\": \"" + md5(a.content) +
                    "\", \"size\": " + std::to_string(a.content.size()) + (a.compressed ? ", \"compressed\": true" : "") +
                    "}";
        }
        return "{\"packageUrl\": \"" + server->url("/remote") + "\", \"remoteManifestUrl\": \"" +
               server->url("/project.manifest") + "\", \"remoteVersionUrl\": \"" + server->url("/version.manifest") +
               "\", \"version\": \"" + version + "\", \"searchPaths\": [], \"assets\": {" + list + "}}";
    }
    // Puts a version on the server: a short manifest with the version alone, the full one, and the
    // plain assets at the paths their keys give. It can only be called once the server runs,
    // because manifest() asks it for addresses.
    void publish(const std::string& version, const std::vector<Asset>& assets) {
        documents.write("version.manifest", "{\"version\": \"" + version + "\"}");
        documents.write("project.manifest", manifest(version, assets));
        for (const Asset& a : assets) {
            // A compressed asset's content is the archive's own bytes, which the test has already
            // placed at this path.
            if (!a.compressed) documents.write("remote/" + a.key, a.content);
        }
    }
    // Starts the program once in the same bundle, so the writable folder carries over from one
    // call to the next. Only "check" begins with checkUpdate(); any other value goes straight to
    // update(). Besides endAt, the script also closes at codes 0, 1, 2, 4 and 9, so reaching the
    // end does not by itself prove that endAt came.
    GameBundle::Run runUpdater(const std::string& startWith, int endAt, double seconds = GameBundle::hangGuardSeconds,
                               const std::string& killWhenPrinted = {},
                               const std::vector<std::string>& environment = {}) {
        // The two variables must stand before the script, which reads them as globals. For "check"
        // and 8 the line is var startWith = 'check', endAt = 8;
        bundle.write("main.js", "var startWith = '" + startWith + "', endAt = " + std::to_string(endAt) + ";\n" +
                                    updaterScript);
        return bundle.run(seconds, {}, environment, killWhenPrinted);
    }
    // Counts log lines, not matches within a line. The space before the prefix ties it to the
    // start of the request path, as in "GET /remote/a.txt", and longer paths with the same
    // beginning count too.
    size_t requestsFor(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& line : server->accessLog()) count += line.find(" " + prefix) != std::string::npos;
        return count;
    }

    // Declared before the server that serves it, so the server is destroyed first and the folder
    // outlives it.
    TemporaryTree documents;
    std::unique_ptr<NginxServer> server;
    GameBundle bundle;
};

} // namespace

// The game checks, sees a new version, updates (a zip asset unpacked), and
// started again finds the new files first on its search paths and is current.
// The workers that checked and unpacked the assets are joined at the end: no
// thread of the program runs when the exit handlers begin.
TEST_F(HotUpdateScript, ChecksUpdatesAndFindsTheNewFilesAfterRestart) {
    // The shipped a.txt has another md5 than the published one, which makes it a changed asset,
    // while c.txt and pack.zip are new. That gives the three files of the "3/3" below.
    bundle.write("project.manifest", manifest("1.0.0", {{"a.txt", "alpha v1"}}));
    bundle.write("a.txt", "alpha v1");
    documents.makeDirectory("remote");
    // The archive has to exist before publish() is called, because its bytes are read back there
    // for the md5 and size in the manifest.
    ASSERT_TRUE(kestrel::test::writeZip(documents.path("remote/pack.zip"), {{"res/x.txt", "unpacked x"}}));
    publish("2.0.0", {{"a.txt", "alpha v2"}, {"c.txt", "gamma"}, {"pack.zip", documents.read("remote/pack.zip"), true}});

    const GameBundle::Run first =
        runUpdater("check", 8, GameBundle::hangGuardSeconds, {}, kestrel::test::exitReportEnvironment());
    ASSERT_TRUE(first.exited) << first.output;
    EXPECT_EQ(first.exitCode, 0) << first.output;
    kestrel::test::expectNothingLeftAtExit(first.output);
    EXPECT_TRUE(has(first.output, "START 1.0.0 1")) << first.output;
    // The script's compare function receives the local version first and answers -1 for any two
    // different strings, without ordering them.
    EXPECT_TRUE(has(first.output, "COMPARE 1.0.0 2.0.0")) << first.output;
    EXPECT_TRUE(has(first.output, "EVENT 3 ")) << first.output;
    // The first true says that progress events came, the second that the event handed back the
    // very manager object the script made. Then come downloaded and total files, and the value of
    // getPercentByFile().
    EXPECT_TRUE(has(first.output, "PROGRESS true LAST true 3/3 1")) << first.output;
    EXPECT_TRUE(has(first.output, "EVENT 6 pack.zip")) << first.output;
    EXPECT_TRUE(has(first.output, "EVENT 8 ")) << first.output;
    // Code 7 does not end the script, so a run could print it and still reach 8; its absence needs
    // its own check.
    EXPECT_FALSE(has(first.output, "EVENT 7 ")) << first.output;
    const std::string storage = bundle.writableFolder() + "hot/";
    EXPECT_TRUE(has(first.output, "LOCAL 2.0.0 SAME true")) << first.output;
    EXPECT_TRUE(has(first.output, "FIRST " + storage + " X " + storage + "res/x.txt")) << first.output;
    EXPECT_EQ(kestrel::test::readWholeFile(storage + "a.txt"), "alpha v2");
    EXPECT_EQ(kestrel::test::readWholeFile(storage + "res/x.txt"), "unpacked x");

    // The bundle still ships 1.0.0, so a start at 2.0.0 shows that the manifest stored by the
    // first run is preferred. This run ends at code 4, not at the 8 passed in.
    const GameBundle::Run again = runUpdater("check", 8);
    ASSERT_TRUE(again.exited) << again.output;
    EXPECT_TRUE(has(again.output, "START 2.0.0 1")) << again.output;
    EXPECT_TRUE(has(again.output, "EVENT 4 ")) << again.output;
    EXPECT_TRUE(has(again.output, "X " + storage + "res/x.txt")) << again.output;
}

// The program killed while a slow asset downloads; started again, it resumes
// from the temporary manifest and fetches only the asset left.
TEST_F(HotUpdateScript, KilledMidwayResumesWithWhatIsLeft) {
    // The shipped manifest lists no assets, so all three published ones have to be downloaded.
    bundle.write("project.manifest", manifest("1.0.0", {}));
    const std::string big(600000, 'B');
    publish("2.0.0", {{"a.txt", "alpha"}, {"c.txt", "gamma"}, {"slow/big.bin", big}});

    // Killed once both small assets are done, while the big one downloads.
    const GameBundle::Run killed = runUpdater("update", 8, GameBundle::hangGuardSeconds, "SMALL DONE");
    EXPECT_FALSE(killed.exited) << killed.output;
    // The unfinished download is kept beside the storage folder, under its name with "_temp"
    // added.
    const std::string temporary = bundle.writableFolder() + "hot_temp/";
    EXPECT_TRUE(std::filesystem::exists(temporary + "project.manifest.temp")) << killed.output;
    EXPECT_TRUE(has(killed.output, "EVENT 6 a.txt")) << killed.output;
    EXPECT_TRUE(has(killed.output, "EVENT 6 c.txt")) << killed.output;
    EXPECT_FALSE(has(killed.output, "EVENT 8 ")) << killed.output;

    const GameBundle::Run resumed = runUpdater("update", 8);
    ASSERT_TRUE(resumed.exited) << resumed.output;
    EXPECT_TRUE(has(resumed.output, "Resuming from previous unfinished update, 1 files remains to be finished."))
        << resumed.output;
    EXPECT_TRUE(has(resumed.output, "EVENT 8 ")) << resumed.output;
    // The resumed run counts only what was left: one file of one, not three of three.
    EXPECT_TRUE(has(resumed.output, "RESUMING true FILES 1/1")) << resumed.output;
    // Comparing the whole content also proves that the part from before the kill and the part
    // fetched afterwards join without a gap or overlap.
    EXPECT_EQ(kestrel::test::readWholeFile(bundle.writableFolder() + "hot/slow/big.bin"), big);
    // The server lives through both runs, so its log covers both, and a repeated download would
    // raise this count.
    EXPECT_EQ(requestsFor("/remote/a.txt"), 2u);  // header and content, first run only
    // The big asset went on from where it stopped: a range answered 206.
    std::string lastBig;
    // Keeps the last matching line, which belongs to the resumed run. Without any match the string
    // stays empty and the next check fails.
    for (const std::string& line : server->accessLog())
        if (line.find(" /remote/slow/big.bin") != std::string::npos) lastBig = line;
    EXPECT_NE(lastBig.find(" 206 "), std::string::npos) << lastBig;
}

// The argument cases of the three classes: counts, forms, conversions.
TEST_F(HotUpdateScript, ArgumentFormsAndMessages) {
    // This script replaces the updater and needs nothing published. Calls that are refused still
    // return, so it runs on to close() and each refusal shows as a message plus an undefined
    // result.
    bundle.write("main.js", R"JS(
var bad = new jsb.AssetsManager('only');
console.log('BAD ' + bad.checkUpdate());
console.log('CREATE1 ' + jsb.AssetsManager.create('x'));
var a = jsb.AssetsManager.create('none.manifest', jsb.FileUtils.getInstance().getWritablePath() + 'h');
var b = jsb.AssetsManager.create('none.manifest', jsb.FileUtils.getInstance().getWritablePath() + 'h');
console.log('CREATE2 ' + (a instanceof jsb.AssetsManager) + ' ' + (a !== b) + ' LOCAL ' + a.getLocalManifest().isLoaded() + ' ' + (a.getLocalManifest() === a.getLocalManifest()));
console.log('REMOTE STRING ' + a.loadRemoteManifest('text'));
a.setMaxConcurrentTask(3); a.setMaxConcurrentTask('many');
console.log('MAX ' + a.getMaxConcurrentTask());
a.setMaxConcurrentTask(true);
console.log('MAX TRUE ' + a.getMaxConcurrentTask());
console.log('LOAD PLAIN ' + a.loadLocalManifest({}, 'p'));
console.log('LOAD NULL ' + a.loadLocalManifest(null, 'p'));
var m = new jsb.Manifest();
console.log('MANIFEST ' + m.isLoaded() + ' ' + (m instanceof jsb.Manifest));
var j = new jsb.Manifest('{"version": "3.1", "packageUrl": "http://h/p", "assets": {}, "searchPaths": ["s"]}', 'root/');
console.log('JSON ' + j.isLoaded() + ' ' + j.getVersion() + ' ' + j.getPackageUrl() + ' ' + j.getManifestRoot() + ' ' + j.getSearchPaths());
j.setUpdating('yes'); console.log('UPDATING ' + j.isUpdating());
j.setUpdating(0); console.log('UPDATING ' + j.isUpdating());
new jsb.Manifest('a', 'b', 'c');
var e = new jsb.EventAssetsManager('ev', a, 7, 'extra');
console.log('EVENT ' + e.getEventCode() + ' [' + e.getAssetId() + '][' + e.getMessage() + '] ' + e.getCURLECode() + ' ' + e.getCURLMCode() + ' ' + (e.getAssetsManagerEx() === a));
console.log('LOADED REMOTE ' + a.loadRemoteManifest(j) + ' ' + (a.getRemoteManifest() === j));
close();
)JS");
    const GameBundle::Run run = bundle.run();
    ASSERT_TRUE(run.exited) << run.output;
    const std::string& out = run.output;
    // The line break matters: it tells this message from the one for create(), which goes on with
    // ", was expecting 2".
    EXPECT_TRUE(has(out, "wrong number of arguments: 1\n")) << out;
    EXPECT_TRUE(has(out, "Failed to invoke js_extension_AssetsManagerEx_constructor")) << out;
    // The failed constructor still leaves the script an object, but one without a native side, so
    // calling a method on it is refused.
    EXPECT_TRUE(has(out, "js_extension_AssetsManagerEx_checkUpdate : Invalid Native Object")) << out;
    EXPECT_TRUE(has(out, "BAD undefined")) << out;
    EXPECT_TRUE(has(out, "wrong number of arguments: 1, was expecting 2")) << out;
    EXPECT_TRUE(has(out, "CREATE1 undefined")) << out;
    // Equal arguments give two separate managers. Each has a local manifest object although
    // none.manifest was not loaded, and asking twice returns the same object.
    EXPECT_TRUE(has(out, "CREATE2 true true LOCAL false true")) << out;
    EXPECT_TRUE(has(out, "js_extension_AssetsManagerEx_loadRemoteManifest : Error processing arguments")) << out;
    EXPECT_TRUE(has(out, "REMOTE STRING undefined")) << out;
    EXPECT_TRUE(has(out, "js_extension_AssetsManagerEx_setMaxConcurrentTask : Error processing arguments")) << out;
    // The refused 'many' leaves the earlier 3 in place, whereas true is converted and becomes 1.
    EXPECT_TRUE(has(out, "MAX 3")) << out;
    EXPECT_TRUE(has(out, "MAX TRUE 1")) << out;
    EXPECT_TRUE(has(out, "wrong number of arguments: 2\n")) << out;
    // A plain object is refused before the call and gives undefined; null is accepted as an
    // argument and the method itself answers false.
    EXPECT_TRUE(has(out, "LOAD PLAIN undefined")) << out;
    EXPECT_TRUE(has(out, "LOAD NULL false")) << out;
    EXPECT_TRUE(has(out, "MANIFEST false true")) << out;
    // The package address gains a closing slash. The search paths start with the manifest root,
    // and "s" becomes "root/s/" below it; the comma comes from printing the array.
    EXPECT_TRUE(has(out, "JSON true 3.1 http://h/p/ root/ root/,root/s/")) << out;
    EXPECT_TRUE(has(out, "UPDATING true")) << out;
    EXPECT_TRUE(has(out, "UPDATING false")) << out;
    EXPECT_TRUE(has(out, "wrong number of arguments: 3\n")) << out;
    // The fourth argument 'extra' shows up in neither the asset id nor the message, and both curl
    // codes stay 0.
    EXPECT_TRUE(has(out, "EVENT 7 [][] 0 0 true")) << out;
    // A manager without a usable local manifest takes no remote one.
    EXPECT_TRUE(has(out, "LOADED REMOTE false false")) << out;
}
