#include <gtest/gtest.h>

#include <string>

#include "tests/net/support/LocalPorts.h"
#include "tests/net/support/NginxServer.h"
#include "tests/support/GameBundle.h"
#include "tests/support/TemporaryTree.h"

using kestrel::test::GameBundle;
using kestrel::test::NginxServer;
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
// The bare program has no timers of its own: a per-frame tick runs what is due.
var due = [];
function setTimeout(fn, ms) { due.push({ at: Date.now() + ms, fn: fn }); }
window.gameTick = function () {
  var now = Date.now(), ready = due.filter(function (d) { return d.at <= now; });
  due = due.filter(function (d) { return d.at > now; });
  ready.forEach(function (d) { d.fn(); });
};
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
    std::string script = xhrHarness;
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
