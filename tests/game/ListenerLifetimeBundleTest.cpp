// Network handlers that restart or close what is dispatching their event,
// from inside the dispatch, run by the real program: an XMLHttpRequest sent
// again from its own loadend (and then held only by its transfer), from its
// time-out (twice: the restarted request has its own time limit) and from its
// abort, and one aborted from its own loadstart; a WebSocket closed from its
// message handler while more of its messages are on their way; Socket.IO
// clients disconnected and collected from their own listeners; a downloader
// callback that replaces itself. The restarted request is answered, nothing
// is heard of a closed socket after its close, and under the sanitizer a use
// of freed memory fails the run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/GameBundle.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/NginxServer.h"
#include "tests/support/NodePeer.h"
#include "tests/support/TemporaryTree.h"

using kestrel::test::GameBundle;
using kestrel::test::NginxServer;
using kestrel::test::NodePeer;
using kestrel::test::TemporaryTree;

namespace {

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// Collects every frame (what is kept only by a native's hold must survive it)
// and gives up after `frames` frames; finish(name) ends the run once every
// name of `expected` has finished; inFrames(n, fn) runs fn n frames later.
std::string harness(int frames, const std::string& expected) {
    return "var expected = " + expected + ", done = {}, frames = 0, later = [];\n" + R"JS(
function finish(name) {
  done[name] = true;
  if (expected.every(function (n) { return done[n]; })) { console.log('ALL DONE'); close(); }
}
function inFrames(n, fn) { later.push({ at: frames + n, fn: fn }); }
window.gameTick = function () {
  forceGC();
  ++frames;
  later.filter(function (l) { return l.at === frames; }).forEach(function (l) { l.fn(); });
  if (frames > )JS" + std::to_string(frames) + R"JS() { console.log('GAVE UP ' + JSON.stringify(done)); close(); }
};
)JS";
}

// Runs the script as the game's main.js until the program ends by itself;
// its output.
std::string runToEnd(const std::string& script) {
    GameBundle bundle;
    bundle.write("main.js", script);
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

} // namespace

TEST(ListenerLifetimeBundle, AnXMLHttpRequestSentAgainFromItsOwnEventsIsAnswered) {
    TEST_NEEDS_DISPLAY();
    TemporaryTree site;
    site.write("hello.txt", "hello there");
    site.write("slow/big.txt", std::string(4096, 'z'));
    NginxServer::Options options;
    options.serverDirectives = "    location /slow/ { limit_rate 1; }\n";
    NginxServer server(site.root(), options);
    ASSERT_TRUE(server.isRunning()) << server.errorLog();

    std::string script = harness(1200, "['poll', 'timeout', 'abort', 'abortAtStart']");
    script += "var base = '" + server.url("") + "';\n";
    script += R"JS(
// Polling: its loadend sends it again; only the request's own hold keeps the object.
(function () {
  var loads = 0, x = new XMLHttpRequest();
  x.onload = function () { loads++; console.log('POLL LOAD ' + loads + ' ' + x.responseText); };
  x.onloadend = function () {
    if (loads === 1) { x.open('GET', base + '/hello.txt'); x.send(); forceGC(); }
    else if (loads === 2) finish('poll');
  };
  x.open('GET', base + '/hello.txt'); x.send();
})();
// Timed out twice, each time sent again from ontimeout, then answered.
(function () {
  var timeouts = 0, x = new XMLHttpRequest();
  x.ontimeout = function () {
    timeouts++;
    console.log('TIMEOUT ' + timeouts);
    if (timeouts === 1) { x.open('GET', base + '/slow/big.txt'); x.timeout = 300; x.send(); }
    else { x.open('GET', base + '/hello.txt'); x.timeout = 0; x.send(); }
  };
  x.onload = function () {
    console.log('LOAD AFTER TIMEOUTS ' + timeouts + ' ' + x.readyState + ' ' + x.status + ' ' + x.responseText);
    finish('timeout');
  };
  x.open('GET', base + '/slow/big.txt'); x.timeout = 300; x.send();
})();
// Aborted, and sent again from onabort.
(function () {
  var aborts = 0, x = new XMLHttpRequest();
  x.onabort = function () { if (aborts++ === 0) { x.open('GET', base + '/hello.txt'); x.send(); } };
  x.onload = function () {
    console.log('LOAD AFTER ABORT ' + aborts + ' ' + x.readyState + ' ' + x.status + ' ' + x.responseText);
    finish('abort');
  };
  x.open('GET', base + '/slow/big.txt'); x.send(); x.abort();
})();
// Aborted from its own loadstart, inside send().
(function () {
  var x = new XMLHttpRequest();
  x.onloadstart = function () { x.abort(); };
  x.onabort = function () { console.log('ABORTED AT LOADSTART ' + x.readyState); inFrames(30, function () { finish('abortAtStart'); }); };
  x.onload = function () { console.log('LOADED DESPITE ABORT'); };
  x.open('GET', base + '/hello.txt'); x.send();
})();
)JS";
    const std::string output = runToEnd(script);
    EXPECT_TRUE(has(output, "POLL LOAD 2 hello there")) << output;
    EXPECT_TRUE(has(output, "TIMEOUT 2")) << output;
    EXPECT_TRUE(has(output, "LOAD AFTER TIMEOUTS 2 4 200 hello there")) << output;
    EXPECT_TRUE(has(output, "LOAD AFTER ABORT 1 4 200 hello there")) << output;
    EXPECT_TRUE(has(output, "ABORTED AT LOADSTART 4")) << output;
    EXPECT_FALSE(has(output, "LOADED DESPITE ABORT")) << output;
    EXPECT_TRUE(has(output, "ALL DONE")) << output;
}

// The socket is closed from its first message's handler while the echoes of
// two more messages are already on their way (the handler holds the main
// thread until they have surely arrived): as in a browser, the messages that
// come after close() are dropped, close is its last event, and its object,
// held by nothing else, is collected every frame.
TEST(ListenerLifetimeBundle, AWebSocketClosedFromItsMessageHandlerHearsNothingAfterItsClose) {
    TEST_NEEDS_DISPLAY();
    NodePeer server("ws/echo-server.js");
    ASSERT_GT(server.getPort(), 0) << "the ws peer did not start (tools/setup.sh installs it)";
    std::string script = harness(600, "['ws']");
    script += "var url = 'ws://127.0.0.1:" + std::to_string(server.getPort()) + "/';\n";
    script += R"JS(
var heard = [];
(function () {
  var ws = new WebSocket(url);
  ws.onopen = function () { ws.send('one'); ws.send('two'); ws.send('three'); };
  ws.onmessage = function (e) {
    heard.push(e.data);
    if (heard.length > 1) return;
    var until = Date.now() + 400;
    while (Date.now() < until) {}
    ws.close();
  };
  ws.onclose = function () {
    heard.push('close');
    inFrames(30, function () { console.log('HEARD ' + heard.join()); finish('ws'); });
  };
})();
)JS";
    const std::string output = runToEnd(script);
    EXPECT_TRUE(has(output, "HEARD one,close\n")) << output;
    EXPECT_FALSE(has(output, "Can't get onmessage function!")) << output;
}

// Socket.IO listeners that end their own client from inside its event: the
// root endpoint disconnects itself from its connect listener and drops its
// last script reference, collected at once; a /chat endpoint replaces its own
// echo listener and disconnects from inside it; a refused connection is
// dropped and collected from its error listener. Each hears its own events up
// to its disconnect and nothing after it.
TEST(ListenerLifetimeBundle, SocketIOListenersThatDisconnectAndDropTheirClient) {
    TEST_NEEDS_DISPLAY();
    NodePeer server("socketio-1.x/server.js", {"--quick"});
    ASSERT_GT(server.getPort(), 0) << "the Socket.IO peer did not start (tools/setup.sh installs it)";
    std::string script = harness(900, "['root', 'chat', 'refused']");
    script += "var base = 'http://127.0.0.1:" + std::to_string(server.getPort()) + "';\n";
    const kestrel::test::ClosedPort refused;
    script += "var refusedUrl = 'http://127.0.0.1:" + std::to_string(refused.port) + "';\n";
    script += R"JS(
var heard = { root: [], chat: [], refused: [] };
function listen(io, name, events) {
  events.forEach(function (event) {
    io.on(event, function () { heard[name].push(event); });
  });
}
var root = SocketIO.connect(base);
listen(root, 'root', ['disconnect', 'error', 'echo']);
root.on('connect', function () {
  heard.root.push('connect');
  root.disconnect();
  root = null;
  forceGC(); forceGC();
  inFrames(30, function () { console.log('ROOT HEARD ' + heard.root.join()); finish('root'); openChat(); });
});
function openChat() {
  var chat = SocketIO.connect(base + '/chat');
  listen(chat, 'chat', ['disconnect', 'error']);
  chat.on('connect', function () { heard.chat.push('connect'); chat.emit('echo', 'one'); });
  chat.on('echo', function () {
    heard.chat.push('echo');
    chat.on('echo', function () { heard.chat.push('second echo'); });
    chat.disconnect();
    chat = null;
    forceGC(); forceGC();
    inFrames(30, function () { console.log('CHAT HEARD ' + heard.chat.join()); finish('chat'); });
  });
}
(function () {
  var refused = SocketIO.connect(refusedUrl);
  listen(refused, 'refused', ['disconnect', 'connect']);
  refused.on('error', function () {
    heard.refused.push('error');
    refused = null;
    forceGC(); forceGC();
    inFrames(30, function () { console.log('REFUSED HEARD ' + heard.refused.join()); finish('refused'); });
  });
})();
)JS";
    const std::string output = runToEnd(script);
    EXPECT_TRUE(has(output, "ROOT HEARD connect,disconnect\n")) << output;
    EXPECT_TRUE(has(output, "CHAT HEARD connect,echo,disconnect\n")) << output;
    EXPECT_TRUE(has(output, "REFUSED HEARD error,disconnect\n")) << output;
    EXPECT_TRUE(has(output, "ALL DONE")) << output;
}

// The downloader's error callback, called for the first of two failing
// tasks, puts another callback in its place and collects (the replaced
// function is then held by nothing): the call it was in returns safely, and
// the second task's error reaches the new callback, which drops the
// downloader itself and collects again.
TEST(ListenerLifetimeBundle, ADownloaderCallbackThatReplacesItselfAndDropsItsDownloader) {
    TEST_NEEDS_DISPLAY();
    std::string script = harness(600, "['downloads']");
    const kestrel::test::ClosedPort refused;
    script += "var base = '" + refused.url("http") + "';\n";
    script += R"JS(
var heard = [];
(function () {
  var d = new jsb.Downloader();
  var out = jsb.FileUtils.getInstance().getWritablePath();
  d.setOnTaskError(function (task) {
    heard.push('first ' + task.identifier);
    d.setOnTaskError(function (later) {
      heard.push('second ' + later.identifier);
      d = null;
      forceGC(); forceGC();
      inFrames(30, function () { console.log('HEARD ' + heard.join()); finish('downloads'); });
    });
    forceGC(); forceGC();
  });
  d.createDownloadFileTask(base + 'a.bin', out + 'a.bin', 'a');
  d.createDownloadFileTask(base + 'b.bin', out + 'b.bin', 'b');
})();
)JS";
    const std::string output = runToEnd(script);
    EXPECT_TRUE(has(output, "HEARD first a,second b\n") || has(output, "HEARD first b,second a\n"))
        << output;
    EXPECT_TRUE(has(output, "ALL DONE")) << output;
}
