#include <gtest/gtest.h>

#include <string>

#include "tests/net/support/LocalPorts.h"
#include "tests/net/support/NginxServer.h"
#include "tests/net/support/NodePeer.h"
#include "tests/support/GameBundle.h"
#include "tests/support/TemporaryTree.h"

using kestrel::test::GameBundle;
using kestrel::test::NginxServer;
using kestrel::test::NodePeer;
using kestrel::test::TemporaryTree;

namespace {

// Runs the bundle's main.js, which prints one "RESULT ..." line per case and
// ends with close(); answers the whole output.
std::string runBundle(const GameBundle& bundle, double seconds = 30.0) {
    const GameBundle::Run run = bundle.run(seconds);
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// A per-frame tick in place of the timers that jsb-builtin.js brings in a game.
const char* const frameTimers = R"JS(
var due = [];
function setTimeout(fn, ms) { due.push({ at: Date.now() + ms, fn: fn }); }
window.gameTick = function () {
  var now = Date.now(), ready = due.filter(function (d) { return d.at <= now; });
  due = due.filter(function (d) { return d.at > now; });
  ready.forEach(function (d) { d.fn(); });
};
)JS";

// The script side of every request case: the events of one request in the
// order they came, with the state and status seen at each.
const char* const xhrHarness = R"JS(
var cases = [];
function record(name, setup, send) {
  cases.push(function (next) {
    var xhr = new XMLHttpRequest();
    var seen = [];
    ['onloadstart', 'onreadystatechange', 'onload', 'onerror', 'onabort', 'ontimeout', 'onloadend']
      .forEach(function (hook) {
        xhr[hook] = function () {
          seen.push(hook.substring(2) + ':' + xhr.readyState + ':' + xhr.status);
          if (hook === 'onloadend') {
            console.log('RESULT ' + name + ' ' + seen.join(',') + ' | ' + describe(xhr));
            next();
          }
        };
      });
    setup(xhr);
    send(xhr);
  });
}
function describe(xhr) {
  var r = xhr.response;
  if (r instanceof ArrayBuffer) return 'bytes[' + Array.prototype.join.call(new Uint8Array(r), ' ') + ']';
  if (r === null) return 'null';
  if (typeof r === 'object') return 'json ' + JSON.stringify(r);
  return 'text ' + JSON.stringify(r);
}
function runAll() {
  var i = 0;
  (function next() {
    if (i < cases.length) { var c = cases[i++]; setTimeout(function () { c(next); }, 0); }
    else close();
  })();
}
)JS";

} // namespace

// Text, JSON and ArrayBuffer responses, a 404, a refused connection, a time-out
// and an abort, each with its events in browser order; bodies of every
// accepted kind reach the server as sent.
TEST(NetworkScript, XMLHttpRequestEventsResponsesAndBodies) {
    if (!GameBundle::haveDisplay()) GTEST_SKIP() << "needs an X display";
    TemporaryTree site;
    site.write("hello.txt", "hello there");
    site.write("data.json", "{\"a\": [1, 2], \"b\": \"x\"}");
    site.write("bytes.bin", std::string("\x00\x01\xfe\xff", 4));
    site.write("slow/big.txt", std::string(4096, 'z'));
    NginxServer::Options options;
    options.serverDirectives = "    location /slow/ { limit_rate 1; }\n";
    NginxServer server(site.root(), options);
    ASSERT_TRUE(server.isRunning()) << server.errorLog();
    const int closedPort = kestrel::test::findFreePort();

    GameBundle bundle;
    std::string script = std::string(frameTimers) + xhrHarness;
    script += "var base = '" + server.url("") + "';\n";
    script += "var closed = 'http://127.0.0.1:" + std::to_string(closedPort) + "/';\n";
    script += R"JS(
record('text', function (x) { x.open('GET', base + '/hello.txt'); }, function (x) { x.send(); });
record('json', function (x) { x.open('GET', base + '/data.json'); x.responseType = 'json'; },
       function (x) { x.send(); });
record('bytes', function (x) { x.open('GET', base + '/bytes.bin'); x.responseType = 'arraybuffer'; },
       function (x) { x.send(null); });
record('missing', function (x) { x.open('GET', base + '/none.txt'); }, function (x) { x.send(); });
record('refused', function (x) { x.open('GET', closed); }, function (x) { x.send(); });
record('timeout', function (x) { x.open('GET', base + '/slow/big.txt'); x.timeout = 10; },
       function (x) { x.send(); });
record('abort', function (x) { x.open('GET', base + '/slow/big.txt'); },
       function (x) { x.send(); setTimeout(function () { x.abort(); }, 50); });
function post(name, body, type) {
  record(name, function (x) {
    x.open('POST', base + '/echo/' + name);
    x.setRequestHeader('Content-Type', type);
    x.setRequestHeader('X-Kestrel-Test', name);
  }, function (x) { x.send(body); });
}
post('string', 'plain words', 'text/plain');
post('typed', new Uint8Array([104, 105]), 'application/octet-stream');
var whole = new Uint8Array([65, 66, 67, 68, 69, 70]);
post('view', new Int8Array(whole.buffer, 2, 3), 'application/octet-stream');
post('buffer', whole.buffer, 'application/octet-stream');
record('put', function (x) { x.open('PUT', base + '/echo/put'); }, function (x) { x.send('{"k":1}'); });
record('headers', function (x) { x.open('GET', base + '/hello.txt'); }, function (x) {
  x.send();
  var onload = x.onload;
  x.onload = function () {
    console.log('HEADER ' + x.getResponseHeader('Content-Type') + ' ' + x.statusText + ' ' +
                /content-length: 11/i.test(x.getAllResponseHeaders()));
    onload();
  };
});
runAll();
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);

    EXPECT_TRUE(has(output, "RESULT text readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | text "
                                "\"hello there\""))
        << output;
    EXPECT_TRUE(has(output, "RESULT json readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | json "
                                "{\"a\":[1,2],\"b\":\"x\"}"))
        << output;
    EXPECT_TRUE(has(output, "RESULT bytes readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | "
                                "bytes[0 1 254 255]"))
        << output;
    EXPECT_NE(output.find("RESULT missing readystatechange:1:0,loadstart:1:0,readystatechange:4:404,load:4:404,loadend:4:404 | text \"<html>"),
              std::string::npos)
        << output;
    EXPECT_TRUE(has(output, "RESULT refused readystatechange:1:0,loadstart:1:0,error:1:0,loadend:1:0 | text \"\"\n"))
        << output;
    EXPECT_TRUE(has(output, "The timeout value (10 ms) is too small")) << output;
    EXPECT_TRUE(has(output, "RESULT timeout readystatechange:1:0,loadstart:1:0,timeout:1:0,loadend:0:0 |")) << output;
    EXPECT_TRUE(has(output, "RESULT abort readystatechange:1:0,loadstart:1:0,readystatechange:4:0,abort:4:0,loadend:4:0"))
        << output;
    for (const char* posted : {"string", "typed", "view", "buffer", "put"}) {
        EXPECT_TRUE(has(output, std::string("RESULT ") + posted +
                                    " readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,"
                                    "loadend:4:200 | text \"received\""))
            << posted;
    }
    EXPECT_NE(output.find("HEADER text/plain OK true"), std::string::npos) << output;

    const std::string log = [&] {
        std::string all;
        for (const std::string& line : server.accessLog()) all += line + "\n";
        return all;
    }();
    EXPECT_NE(log.find("POST /echo/string \"text/plain\" \"string\" \"\" \"\" 200 \"plain words\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /echo/typed \"application/octet-stream\" \"typed\" \"\" \"\" 200 \"hi\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /echo/view \"application/octet-stream\" \"view\" \"\" \"\" 200 \"CDE\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /echo/buffer \"application/octet-stream\" \"buffer\" \"\" \"\" 200 \"ABCDEF\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PUT /echo/put "), std::string::npos) << log;
    EXPECT_NE(log.find("{\\\"k\\\":1}"), std::string::npos) << log;
}

// Open, text and binary echo, a 150 000-byte message that leaves in three
// fragments and one that arrives in three, then the server closing with its
// code and reason; every event carries its socket as target.
TEST(NetworkScript, WebSocketEchoFragmentsAndServerClose) {
    if (!GameBundle::haveDisplay()) GTEST_SKIP() << "needs an X display";
    NodePeer server("ws/echo-server.js");
    ASSERT_GT(server.getPort(), 0) << "the ws peer did not start (tools/setup.sh installs it)";
    GameBundle bundle;
    std::string script = frameTimers;
    script += "var url = 'ws://127.0.0.1:" + std::to_string(server.getPort()) + "/';\n";
    script += R"JS(
var ws = new WebSocket(url, ['chat', 'superchat']);
var steps = [];
console.log('STATE ' + ws.readyState + ' ' + WebSocket.OPEN + ' ' + ws.OPEN + ' ' + ws.CLOSED + ' [' + ws.protocol + ']');
function bytesOf(n) { var b = new Uint8Array(n); for (var i = 0; i < n; i++) b[i] = i % 251; return b; }
function same(buffer, n) {
  var b = new Uint8Array(buffer);
  if (b.length !== n) return false;
  for (var i = 0; i < n; i++) if (b[i] !== i % 251) return false;
  return true;
}
var step = 0;
ws.onopen = function (e) {
  console.log('OPEN ' + e.type + ' ' + (e.target === ws) + ' ' + ws.readyState + ' ' + ws.protocol);
  ws.send('hello');
};
ws.onmessage = function (e) {
  step++;
  if (step === 1) { console.log('TEXT ' + typeof e.data + ' ' + e.data); var whole = bytesOf(16); ws.send(new Uint8Array(whole.buffer, 4, 8)); }
  else if (step === 2) { console.log('BINARY ' + (e.data instanceof ArrayBuffer) + ' ' + Array.prototype.join.call(new Uint8Array(e.data), ' ')); ws.send(bytesOf(150000).buffer); }
  else if (step === 3) { console.log('BIG ' + same(e.data, 150000)); ws.send('frames'); }
  else if (step === 4) {
    var frames = JSON.parse(e.data);
    console.log('FRAMES ' + frames.slice(-3).map(function (f) { return f.opcode + '/' + (f.fin ? 1 : 0) + '/' + f.length; }).join(' '));
    ws.send('split 3 150000');
  }
  else if (step === 5) { console.log('SPLIT ' + same(e.data, 150000)); ws.send('close 4001 going away'); }
};
ws.onerror = function (e) { console.log('ERROR ' + e.type); };
ws.onclose = function (e) {
  console.log('CLOSE ' + e.type + ' ' + (e.target === ws) + ' ' + ws.readyState);
  var bad = new WebSocket('');
  console.log('EMPTY ' + (typeof bad.send));
  close();
};
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    EXPECT_TRUE(has(output, "STATE 0 1 1 3 []")) << output;
    EXPECT_TRUE(has(output, "OPEN open true 1 chat")) << output;
    EXPECT_TRUE(has(output, "TEXT string hello")) << output;
    EXPECT_TRUE(has(output, "BINARY true 4 5 6 7 8 9 10 11")) << output;
    EXPECT_TRUE(has(output, "BIG true")) << output;
    EXPECT_TRUE(has(output, "FRAMES 2/0/65536 0/0/65536 0/1/18928")) << output;
    EXPECT_TRUE(has(output, "SPLIT true")) << output;
    EXPECT_TRUE(has(output, "CLOSE close true 3")) << output;
    EXPECT_FALSE(has(output, "ERROR ")) << output;
    EXPECT_TRUE(has(output, "WebSocket init failed!")) << output;
}
