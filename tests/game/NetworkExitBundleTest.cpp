// Game bundles that end the program while its network work is in flight over
// https: requests stalled in their TLS handshake (a peer that never answers
// the client hello), handshakes being worked through (a burst of short
// requests just before the end) and bodies that nginx sends at a steady
// rate, from XMLHttpRequest, the Socket.IO handshake, a downloader (another
// one released after its success), a hot update and a remote image. Each
// bundle waits until its work is under way, then ends from inside an onload
// handler, from a timer, or from the first frame after a restart. None of the
// stalled or slow transfers has a time limit that could end it first: the
// program ends by itself only because its end stops them. It exits with status 0, no thread of its own runs when the
// exit handlers begin, nothing is left open, no callback is told anything
// once its world is being torn down, and the sanitizers (when built in)
// report nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/game/ExitReportSupport.h"
#include "tests/support/GameBundle.h"
#include "tests/support/NginxServer.h"
#include "tests/support/StallingPeer.h"

namespace kestrel::test {
namespace {

struct ExitCase {
    const char* name;
    const char* trigger;  // "onload", "timer" or "restart"
    const char* work;     // a member of `work` in the script below
};

// Named in the test's own name and in its failure messages.
void PrintTo(const ExitCase& exitCase, std::ostream* out) { *out << exitCase.name; }

const ExitCase exitCases[] = {
    {"RequestsFromOnload", "onload", "requests"},
    {"RequestsFromATimer", "timer", "requests"},
    {"RequestsFromARestartsFirstFrame", "restart", "requests"},
    {"DownloadsFromOnload", "onload", "downloads"},
    {"DownloadsFromATimer", "timer", "downloads"},
    {"DownloadsFromARestartsFirstFrame", "restart", "downloads"},
    {"HotUpdateFromOnload", "onload", "hotUpdate"},
    {"HotUpdateFromATimer", "timer", "hotUpdate"},
    {"HotUpdateFromARestartsFirstFrame", "restart", "hotUpdate"},
    {"ImageFromOnload", "onload", "image"},
    {"ImageFromATimer", "timer", "image"},
    {"ImageFromARestartsFirstFrame", "restart", "image"},
};

// Each world starts its case's work. The first waits until that work is
// under way: nginx is sending every slow body (its status page counts the
// connections it writes to, the status request's own among them) and the
// stalling peer holds every handshake (it counts them in a file). Then it
// ends: close() inside the status request's onload, close() from an
// XMLHttpRequest's time-out timer, or a restart whose second world closes in
// its first frame. Every line a world prints starts with its number.
const char* const exitScript = R"JS(
var world = Number(sys.localStorage.getItem('world') || 0) + 1;
sys.localStorage.setItem('world', String(world));
var files = jsb.FileUtils.getInstance();
var keep = [];
function log(text) { console.log('W' + world + ' ' + text); }
function noLimit(url, name) {
  var x = new XMLHttpRequest();
  x.onload = function () { log('XHR LOADED ' + name); };
  x.onerror = function () { log('XHR FAILED ' + name); };
  x.open('GET', url);
  x.timeout = 0;
  x.send();
  keep.push(x);
}
var work = {
  requests: function () {
    noLimit(CASE.slow + 'body.bin', 'body');
    noLimit(CASE.stalled, 'handshake');
    var socket = SocketIO.connect(CASE.stalled);
    socket.on('error', function () { log('SOCKET ERROR'); });
    keep.push(socket);
  },
  downloads: function () {
    var slow = new jsb.Downloader();
    slow.setOnTaskProgress(function () { progressed = true; });
    slow.setOnFileTaskSuccess(function () { log('SLOW DOWNLOADED'); });
    slow.setOnTaskError(function (task, code, internal, text) { log('SLOW FAILED ' + text); });
    slow.createDownloadFileTask(CASE.slow + 'body.bin', files.getWritablePath() + 'body' + world + '.bin');
    keep.push(slow);
    var once = new jsb.Downloader();
    once.setOnFileTaskSuccess(function () { log('SMALL DOWNLOADED'); once = null; released = true; });
    once.createDownloadFileTask(CASE.fast + 'small.txt', files.getWritablePath() + 'small' + world + '.txt');
  },
  hotUpdate: function () {
    var manager = new jsb.AssetsManager('project.manifest', files.getWritablePath() + 'hot');
    manager.setEventCallback(function (e) {
      if (e.getEventCode() === 5) progressed = true; else log('UPDATE EVENT ' + e.getEventCode());
    });
    manager.update();
    keep.push(manager);
  },
  image: function () {
    jsb.loadImage(CASE.slow + 'picture.png', function (image, error) { log('IMAGE ' + (error ? 'FAILED' : 'LOADED')); });
  }
};
// A downloader's or an update's body has begun once it told of progress;
// the downloader released after its success has been collected.
var progressed = CASE.work !== 'downloads' && CASE.work !== 'hotUpdate';
var released = CASE.work !== 'downloads', collected = false;
function stalledNow() { return Number(files.getStringFromFile(CASE.stalledCount) || 0); }
function underWay(statusText) {
  var writing = /Writing: (\d+)/.exec(statusText);
  return writing && Number(writing[1]) >= CASE.bodies + 1 && stalledNow() >= CASE.handshakes && progressed &&
         collected;
}
// Right before the end a burst of short https requests begins, so that
// handshakes are being worked through while the program ends.
function burst() {
  for (var i = 0; i < 6; ++i) noLimit(CASE.fast + 'small.txt', 'burst');
}
function end() {
  burst();
  if (CASE.trigger === 'onload') {
    log('CLOSING');
    close();
  } else if (CASE.trigger === 'timer') {
    var timer = new XMLHttpRequest();
    timer.ontimeout = function () { log('CLOSING'); close(); };
    timer.open('GET', CASE.stalled);
    timer.timeout = 1;
    timer.send();
    keep.push(timer);
  } else {
    log('RESTARTING');
    __restartVM();
  }
}
function waitUntilUnderWay() {
  var status = new XMLHttpRequest();
  status.onload = function () {
    if (underWay(status.responseText)) end(); else waitUntilUnderWay();
  };
  status.onerror = function () { log('STATUS FAILED'); };
  status.open('GET', CASE.status);
  status.send();
}
var frames = 0;
window.gameTick = function () {
  ++frames;
  // The downloader released in its success callback is collected a frame later.
  if (released && !collected) {
    collected = true;
    forceGC();
  }
  if (world === 2 && frames === 1) {
    burst();
    log('CLOSING');
    close();
  }
};
work[CASE.work]();
if (world === 1) waitUntilUnderWay();
)JS";

class NetworkExitBundle : public ::testing::TestWithParam<ExitCase> {};

TEST_P(NetworkExitBundle, EndsAtOnceWithNothingOfItsOwnLeftRunning) {
    TEST_NEEDS_DISPLAY();
    const ExitCase& exitCase = GetParam();
    TemporaryTree documents;
    // Slow bodies: nginx sends them steadily (each one keeps its client
    // decrypting) for longer than a run lasts.
    const size_t slowBytes = size_t(24) << 20;
    documents.write("slow/body.bin", std::string(slowBytes, 'b'));
    documents.write("slow/picture.png", std::string(slowBytes, 'p'));
    documents.write("small.txt", "small");
    NginxServer::Options options;
    options.tls = true;
    options.serverDirectives = "    location /slow/ { limit_rate_after 16k; limit_rate 512k; }\n"
                               "    location = /status { stub_status; }\n";
    NginxServer server(documents.folder(), options);
    ASSERT_TRUE(server.isRunning()) << server.errorLog();
    GameBundle bundle;
    StallingPeer stalling(bundle.path("stalled.count"));
    ASSERT_TRUE(stalling.isRunning());

    // The hot update finds a new version whose one asset is a slow body.
    const std::string asset(slowBytes, 'a');
    documents.write("version.manifest", "{\"version\": \"2.0.0\"}");
    documents.write("project.manifest", "{\"packageUrl\": \"" + server.url("/slow") + "\", \"remoteManifestUrl\": \"" +
                                            server.url("/project.manifest") + "\", \"remoteVersionUrl\": \"" +
                                            server.url("/version.manifest") +
                                            "\", \"version\": \"2.0.0\", \"searchPaths\": [], \"assets\": "
                                            "{\"asset.bin\": {\"md5\": \"0\", \"size\": " +
                                            std::to_string(asset.size()) + "}}}");
    documents.write("slow/asset.bin", asset);
    bundle.write("project.manifest", "{\"packageUrl\": \"" + server.url("/slow") + "\", \"remoteManifestUrl\": \"" +
                                         server.url("/project.manifest") + "\", \"remoteVersionUrl\": \"" +
                                         server.url("/version.manifest") +
                                         "\", \"version\": \"1.0.0\", \"searchPaths\": [], \"assets\": {}}");

    const std::string work = exitCase.work;
    const int bodies = 1;
    const int handshakes = work == "requests" ? 2 : 0;
    bundle.write("main.js", "var CASE = {trigger: '" + std::string(exitCase.trigger) + "', work: '" + work +
                                "', slow: '" + server.url("/slow/") + "', fast: '" + server.url("/") +
                                "', status: '" + server.url("/status") + "', stalled: '" + stalling.url("https") +
                                "', stalledCount: '" + bundle.path("stalled.count") +
                                "', bodies: " + std::to_string(bodies) +
                                ", handshakes: " + std::to_string(handshakes) + "};\n" + exitScript);

    std::vector<std::string> environment = exitReportEnvironment();
    environment.push_back("SSL_CERT_FILE=" + server.certificateFile());
    const GameBundle::Run run = bundle.run(GameBundle::hangGuardSeconds, {}, environment);
    const std::string& out = run.output;
    ASSERT_TRUE(run.exited) << out;
    EXPECT_EQ(run.exitCode, 0) << out;

    // It ended where the case says, with its work under way.
    const bool restarted = std::string(exitCase.trigger) == "restart";
    const size_t closedAt = out.find(restarted ? "W2 CLOSING" : "W1 CLOSING");
    ASSERT_NE(closedAt, std::string::npos) << out;
    EXPECT_EQ(out.find("STATUS FAILED"), std::string::npos) << out;
    // No callback was told anything once its world was being torn down: the
    // first world's none after the restart began its clean-up, and neither
    // world's after the program's end began the last one.
    const char* const cleanup = "ScriptEngine::cleanup begin";
    if (restarted) {
        const size_t restartedAt = out.find("W1 RESTARTING");
        ASSERT_NE(restartedAt, std::string::npos) << out;
        const size_t firstWorldGone = out.find(cleanup, restartedAt);
        ASSERT_NE(firstWorldGone, std::string::npos) << out;
        EXPECT_EQ(out.find("W1 ", firstWorldGone), std::string::npos) << out;
    }
    const size_t lastWorldGone = out.rfind(cleanup);
    ASSERT_TRUE(lastWorldGone != std::string::npos && lastWorldGone > closedAt) << out;
    EXPECT_EQ(out.find("W1 ", lastWorldGone), std::string::npos) << out;
    EXPECT_EQ(out.find("W2 ", lastWorldGone), std::string::npos) << out;

    expectNothingLeftAtExit(out);
    expectNoCrashOrSanitizerReport(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkExitBundle, ::testing::ValuesIn(exitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

} // namespace
} // namespace kestrel::test
