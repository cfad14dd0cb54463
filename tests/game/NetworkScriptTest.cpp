/*
 * Runs small games as separate programs and judges them by what they print. A test that needs a
 * server starts it first, because the server's address or port is pasted into the script text; it
 * then writes that text as main.js, runs the bundle and searches the output for expected lines.
 * The scripts are driven by callbacks and call close() from the last one they wait for, so a
 * callback that never comes keeps the program from ending by itself. Where the server's view
 * matters too, its log or printed lines are read after the run, while the server object is still
 * alive.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files/Image.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/NginxServer.h"
#include "tests/support/NodePeer.h"
#include "tests/support/GameBundle.h"
#include "tests/support/TemporaryTree.h"

using kestrel::test::GameBundle;
using kestrel::test::NginxServer;
using kestrel::test::NodePeer;
using kestrel::test::TemporaryTree;

namespace {

// Runs the bundle's main.js, which prints one "RESULT ..." line per case and
// ends with close(); answers the whole output.
std::string runBundle(const GameBundle& bundle) {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns a string. The caller therefore goes on to its own checks
    // after a hang or a bad exit status, and those report which lines are missing.
    const GameBundle::Run run = bundle.run();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Matches anywhere in the output, so an expectation pins just the text it spells out. A trailing
// newline in the text pins the end of a line: "wrong number of arguments: 1\n" does not match
// "wrong number of arguments: 1, was expecting 3".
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
    TEST_NEEDS_DISPLAY();
    TemporaryTree site;
    site.write("hello.txt", "hello there");
    site.write("data.json", "{\"a\": [1, 2], \"b\": \"x\"}");
    // The length is passed because the first byte is zero: built from the bare literal, the string
    // would end there and the file would be empty.
    site.write("bytes.bin", std::string("\x00\x01\xfe\xff", 4));
    site.write("slow/big.txt", std::string(4096, 'z'));
    NginxServer::Options options;
    // At one byte a second the 4096 bytes of big.txt would take over an hour, so the 10 ms
    // time-out and the abort after 50 ms both meet a transfer that is still running.
    options.serverDirectives = "    location /slow/ { limit_rate 1; }\n";
    NginxServer server(site.root(), options);
    ASSERT_TRUE(server.isRunning()) << server.errorLog();
    // Gives the 'refused' case its address. That case expects status 0 throughout, since no
    // response ever arrives.
    const kestrel::test::ClosedPort closedPort;

    GameBundle bundle;
    // The timers go first: `var due = []` must have run before runAll() at the script's end calls
    // setTimeout. A tick takes the due entries out of the list before it calls them, so a callback
    // may set a new timer, which then waits for a later frame. In the harness each case starts
    // from the previous one's loadend, so requests never overlap and a case without a loadend
    // stops the run.
    std::string script = std::string(frameTimers) + xhrHarness;
    script += "var base = '" + server.url("") + "';\n";
    script += "var closed = '" + closedPort.url("http") + "';\n";
    // Each record() call gives a name, a setup step that opens the request and a step that sends
    // it; the hooks are in place before setup, so the events of open() are recorded too. The
    // 'headers' case swaps onload after send() and calls the saved hook itself, because the
    // harness would otherwise miss that event.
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

    // Each entry is event:readyState:status, as seen inside the handler. The whole list is one
    // unbroken text, so an extra event, such as a readystatechange at state 2 or 3, would fail the
    // match.
    EXPECT_TRUE(has(output, "RESULT text readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | text "
                                "\"hello there\""))
        << output;
    EXPECT_TRUE(has(output, "RESULT json readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | json "
                                "{\"a\":[1,2],\"b\":\"x\"}"))
        << output;
    // The four bytes come back as numbers, 254 and 255 among them, which shows that the body did
    // not pass through a text conversion.
    EXPECT_TRUE(has(output, "RESULT bytes readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,loadend:4:200 | "
                                "bytes[0 1 254 255]"))
        << output;
    // A 404 is an answer like another: it ends in load, not in error. The match stops at "<html>"
    // because the rest of the page is nginx's own wording.
    EXPECT_NE(output.find("RESULT missing readystatechange:1:0,loadstart:1:0,readystatechange:4:404,load:4:404,loadend:4:404 | text \"<html>"),
              std::string::npos)
        << output;
    // Without a response the state stays at 1 and no second readystatechange is told. The newline
    // after the empty quotes makes sure that the response text is empty.
    EXPECT_TRUE(has(output, "RESULT refused readystatechange:1:0,loadstart:1:0,error:1:0,loadend:1:0 | text \"\"\n"))
        << output;
    // A limit of 10 ms draws this warning but is still applied, as the timeout event in the next
    // check shows.
    EXPECT_TRUE(has(output, "The timeout value (10 ms) is too small")) << output;
    // The state is still 1 in ontimeout and 0 by loadend. The match ends at the bar, so what the
    // response holds after a time-out is left open.
    EXPECT_TRUE(has(output, "RESULT timeout readystatechange:1:0,loadstart:1:0,timeout:1:0,loadend:0:0 |")) << output;
    // Unlike the time-out, an abort first moves the state to 4, with status 0, and tells of it
    // before the abort event.
    EXPECT_TRUE(has(output, "RESULT abort readystatechange:1:0,loadstart:1:0,readystatechange:4:0,abort:4:0,loadend:4:0"))
        << output;
    // These replies show that each upload was answered. Whether the right bytes arrived is checked
    // in the server's log below.
    for (const char* posted : {"string", "typed", "view", "buffer", "put"}) {
        EXPECT_TRUE(has(output, std::string("RESULT ") + posted +
                                    " readystatechange:1:0,loadstart:1:0,readystatechange:4:200,load:4:200,"
                                    "loadend:4:200 | text \"received\""))
            << posted;
    }
    EXPECT_NE(output.find("HEADER text/plain OK true"), std::string::npos) << output;

    // The lines are joined into one string so that a failed search can print the whole log. The
    // log is read after the run, when the requests have ended.
    const std::string log = [&] {
        std::string all;
        for (const std::string& line : server.accessLog()) all += line + "\n";
        return all;
    }();
    // The first two quoted fields repeat the Content-Type and X-Kestrel-Test values that post()
    // set for this name; the last one is the body as the server received it.
    EXPECT_NE(log.find("POST /echo/string \"text/plain\" \"string\" \"\" \"\" 200 \"plain words\""), std::string::npos)
        << log;
    // The typed array's bytes 104 and 105 are the letters "hi".
    EXPECT_NE(log.find("POST /echo/typed \"application/octet-stream\" \"typed\" \"\" \"\" 200 \"hi\""),
              std::string::npos)
        << log;
    // The view starts at byte 2 of a six-byte buffer and is 3 long, so 67, 68, 69 must arrive,
    // which is "CDE". Sending the view's whole buffer would give "ABCDEF" instead.
    EXPECT_NE(log.find("POST /echo/view \"application/octet-stream\" \"view\" \"\" \"\" 200 \"CDE\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /echo/buffer \"application/octet-stream\" \"buffer\" \"\" \"\" 200 \"ABCDEF\""),
              std::string::npos)
        << log;
    // This case sets no headers of its own, so method and path are checked apart from the body and
    // the fields between them are left open.
    EXPECT_NE(log.find("PUT /echo/put "), std::string::npos) << log;
    // The log writes the body's quotes with a backslash before them, so the text searched for is
    // {\"k\":1}, not the bare JSON that was sent.
    EXPECT_NE(log.find("{\\\"k\\\":1}"), std::string::npos) << log;
}

// Responses as script reads them: a body above the former 64 MiB limit
// arrives whole as text and as an ArrayBuffer (a checksum of every byte), each
// read of `.response` gives the same value (the same ArrayBuffer and JSON
// object, the same text as `responseText`), and the next response a new
// one; a UTF-8 text keeps its letters.
TEST(NetworkScript, XMLHttpRequestLargeBodiesAndRepeatedReads) {
    TEST_NEEDS_DISPLAY();
    TemporaryTree site;
    // 70,000,000 bytes lie above 64 MiB, which is 67,108,864. The zero bytes are placeholders that
    // the loop below overwrites.
    std::string large(70000000, '\0');
    uint32_t sum = 0;
    for (size_t i = 0; i < large.size(); ++i) {
        // The letters run through the alphabet and skip one at each 4096-byte boundary: byte 4095
        // is 'n' (4095 % 26 = 13) and byte 4096 is 'p' (4097 % 26 = 15). A block that is lost or
        // moved thus tends to change the letters that follow. Being ASCII, the text has as many
        // characters as bytes, so one length serves both the text and the ArrayBuffer read.
        large[i] = char('a' + (i + i / 4096) % 26);
        // Order matters to this sum: "ab" gives 97 * 31 + 98 = 3105, "ba" gives 98 * 31 + 97 =
        // 3135. It wraps at 32 bits, and the script's checksum() does the same with Math.imul and
        // `>>> 0`; the two must stay in step.
        sum = sum * 31 + uint32_t(uint8_t(large[i]));
    }
    site.write("large.txt", large);
    large = std::string();
    site.write("data.json", "{\"a\": [1, 2]}");
    // These are 12 bytes but 7 characters: three letters, a two-byte one, a space and two of three
    // bytes each. A script that saw bytes instead of decoded text would report a length of 12.
    site.write("utf8.txt", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
    NginxServer server(site.root());
    ASSERT_TRUE(server.isRunning()) << server.errorLog();

    GameBundle bundle;
    std::string script = std::string(frameTimers) + "var base = '" + server.url("") + "';\n";
    // The steps run one after another, each started from a timer, so one large body is fetched at
    // a time. The JSON step opens the same request object again inside its own loadend and keeps
    // the first result, so that the old and the new response can be compared.
    script += R"JS(
function checksum(at, n) {
  var sum = 0;
  for (var i = 0; i < n; i++) sum = (Math.imul(sum, 31) + at(i)) >>> 0;
  return sum;
}
function fetch(path, type, then) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', base + path);
  if (type) xhr.responseType = type;
  xhr.onloadend = function () { then(xhr); };
  xhr.send();
}
var steps = [
  function (next) {
    fetch('/large.txt', '', function (x) {
      var text = x.response;
      var at = function (i) { return text.charCodeAt(i); };
      console.log('RESULT text ' + x.status + ' ' + text.length + ' ' + checksum(at, text.length) + ' ' +
                  (x.response === x.responseText));
      next();
    });
  },
  function (next) {
    fetch('/large.txt', 'arraybuffer', function (x) {
      var first = x.response, bytes = new Uint8Array(first);
      var at = function (i) { return bytes[i]; };
      console.log('RESULT bytes ' + x.status + ' ' + first.byteLength + ' ' + checksum(at, bytes.length) + ' ' +
                  (first === x.response));
      next();
    });
  },
  function (next) {
    fetch('/data.json', 'json', function (x) {
      var first = x.response;
      var same = first === x.response;
      x.open('GET', base + '/data.json');
      x.onloadend = function () {
        console.log('RESULT json ' + JSON.stringify(first) + ' ' + same + ' ' + (x.response === x.response) +
                    ' ' + (x.response !== first));
        next();
      };
      x.send();
    });
  },
  function (next) {
    fetch('/utf8.txt', '', function (x) {
      console.log('RESULT utf8 ' + JSON.stringify(x.responseText) + ' ' + x.responseText.length + ' ' +
                  (x.responseText === x.response));
      next();
    });
  },
];
(function next() {
  if (steps.length) { var step = steps.shift(); setTimeout(function () { step(next); }, 0); }
  else close();
})();
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    // Status, length, checksum and the comparison of `response` with `responseText`, in that
    // order. The checksum is the one worked out above from the bytes written to disk.
    EXPECT_TRUE(has(output, "RESULT text 200 70000000 " + std::to_string(sum) + " true")) << output;
    EXPECT_TRUE(has(output, "RESULT bytes 200 70000000 " + std::to_string(sum) + " true")) << output;
    // The three answers are: two reads of the first response give one object, two reads of the
    // second response do too, and the second object is not the first.
    EXPECT_TRUE(has(output, "RESULT json {\"a\":[1,2]} true true true")) << output;
    EXPECT_TRUE(has(output, "RESULT utf8 \"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\" 7 true")) << output;
}

// Open, text and binary echo, a 150 000-byte message that leaves in three
// fragments and one that arrives in three, then the server closing with its
// code and reason; every event carries its socket as target.
TEST(NetworkScript, WebSocketEchoFragmentsAndServerClose) {
    TEST_NEEDS_DISPLAY();
    NodePeer server("ws/echo-server.js");
    // A port of 0 or less means that there is no peer to talk to, so the test stops here with a
    // hint instead of running a script that could not connect.
    ASSERT_GT(server.getPort(), 0) << "the ws peer did not start (tools/setup.sh installs it)";
    GameBundle bundle;
    std::string script = frameTimers;
    script += "var url = 'ws://127.0.0.1:" + std::to_string(server.getPort()) + "/';\n";
    // A step counter tells the replies apart, and each reply sends the next message, so the order
    // is fixed. The big messages carry i % 251: since 65536 % 251 is 25, a fragment that begins at
    // byte 65536 starts with 25 and not with 0, and fragments that are swapped or lost show up in
    // same().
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
    // Read right after construction: the state is still 0, the constants are there on the class
    // and on the object, and the protocol is empty because the server has not chosen one yet.
    EXPECT_TRUE(has(output, "STATE 0 1 1 3 []")) << output;
    // Two protocols were offered, 'chat' and 'superchat'; the one agreed on can be read by the
    // time onopen runs.
    EXPECT_TRUE(has(output, "OPEN open true 1 chat")) << output;
    EXPECT_TRUE(has(output, "TEXT string hello")) << output;
    // The view covers 8 bytes from offset 4 of a 16-byte buffer, so 4 to 11 come back, not the
    // whole buffer.
    EXPECT_TRUE(has(output, "BINARY true 4 5 6 7 8 9 10 11")) << output;
    EXPECT_TRUE(has(output, "BIG true")) << output;
    // Each entry is opcode/final flag/length as the server received it. The first frame has the
    // binary opcode 2, the continuations have 0, and just the last is marked final: 65536 + 65536
    // + 18928 = 150000.
    EXPECT_TRUE(has(output, "FRAMES 2/0/65536 0/0/65536 0/1/18928")) << output;
    EXPECT_TRUE(has(output, "SPLIT true")) << output;
    EXPECT_TRUE(has(output, "CLOSE close true 3")) << output;
    // A close that the server asks for, even with a code of its own such as 4001, must not reach
    // onerror.
    EXPECT_FALSE(has(output, "ERROR ")) << output;
    // Comes from the empty address tried inside onclose. The script's close() stands after it in
    // the same handler, so an exception from that constructor would skip the call that ends the
    // run.
    EXPECT_TRUE(has(output, "WebSocket init failed!")) << output;
}

namespace {

// One server to run the same script against. The folder serves as the peer's directory, as the
// text gtest prints for the parameter and as the key in serverName(). Both members are bare
// pointers, so they must point at text that outlives the tests, as the literals below do.
struct SocketIOServer {
    const char* folder;
    const char* heartbeatLine;  // what the server prints for each client heartbeat
};

// gtest finds this by argument lookup, so it has to stay in the namespace of SocketIOServer;
// without it a failure would show the struct as raw bytes.
void PrintTo(const SocketIOServer& server, std::ostream* out) { *out << server.folder; }

class SocketIOScript : public ::testing::TestWithParam<SocketIOServer> {};

// The folder names hold '-' and '.', which gtest does not allow in test names, hence the mapping.
// Anything but "socketio-0.9" becomes Version1x, so a third server needs a branch of its own: two
// cases of the same name are refused.
std::string serverName(const ::testing::TestParamInfo<SocketIOServer>& info) {
    return std::string(info.param.folder) == "socketio-0.9" ? "Version09" : "Version1x";
}

} // namespace

// Both endpoints of one session: the emit before the connection is up, JSON
// arguments echoed, an event with a quoted string and one with none, "on"
// replacing its callback, heartbeats over a quiet period, then the server
// closing the connection: both endpoints of the one session hear "disconnect"
// with null. The quiet period holds two heartbeats of the one connection.
TEST_P(SocketIOScript, EndpointsEventsHeartbeatsAndServerClose) {
    TEST_NEEDS_DISPLAY();
    NodePeer server(std::string(GetParam().folder) + "/server.js", {"--quick"});
    ASSERT_GT(server.getPort(), 0) << "the Socket.IO peer did not start (tools/setup.sh installs it)";
    GameBundle bundle;
    std::string script = frameTimers;
    script += "var base = 'http://127.0.0.1:" + std::to_string(server.getPort()) + "';\n";
    // The script is a chain in which each callback sends the next event. The first echo waits
    // until both endpoints are connected; then come greet, news, nothing and empty on the root, an
    // echo on the chat endpoint, the 4000 ms pause, a second chat echo and close-me. An event that
    // fails to come back therefore stops all that follow. After both endpoints have heard
    // "disconnect", a last second leaves room for a repeated one before close().
    script += R"JS(
function show(v) { return v === null ? 'null' : typeof v + ' ' + v; }
console.log('STATIC ' + typeof SocketIO.connect + ' ' + typeof SocketIO.close + ' ' + SocketIO.close());
var root = SocketIO.connect(base, {});
var chat = SocketIO.connect(base + '/chat');
console.log('SAME CLASS ' + (root instanceof SocketIO) + ' ' + (Object.getPrototypeOf(root) === Object.getPrototypeOf(chat)));
root.tag = 'root-tag';
console.log('TAG ' + root.tag);
root.on('error', function (d) { console.log('ROOT ERROR ' + show(d)); });
root.emit('echo', 'too early');
var connects = 0;
function connected() {
  if (++connects < 2) return;
  root.emit('echo', JSON.stringify({ n: 1, list: [1, 'two'] }));
}
root.on('connect', function () { console.log('ROOT CONNECT'); connected(); });
chat.on('connect', function () { console.log('CHAT CONNECT'); connected(); });
root.on('echo', function (d) {
  console.log('ROOT ECHO ' + show(d) + ' this=' + (this === root) + ' parsed ' + JSON.parse(JSON.parse(d)).list[1]);
  root.emit('greet');
});
root.on('news', function () { console.log('REPLACED CALLBACK RAN'); });
root.on('news', function (d) { console.log('ROOT NEWS ' + show(d)); root.emit('nothing', null); });
root.on('empty', function (d) {
  console.log('ROOT EMPTY ' + show(d));
  chat.emit('echo', 'chat-1');
});
chat.on('echo', function (d) {
  console.log('CHAT ECHO ' + show(d));
  if (d === '"chat-1"') setTimeout(function () { chat.emit('echo', 'after quiet'); }, 4000);
  else root.emit('close-me');
});
// The server's disconnect packet and the close each give "disconnect", so an
// endpoint may hear it twice; the run ends once both have heard it.
var heard = {};
root.on('disconnect', function (d) { console.log('ROOT DISCONNECT ' + show(d)); var first = !heard.root; heard.root = true; if (first) done(); });
chat.on('disconnect', function (d) { console.log('CHAT DISCONNECT ' + show(d)); var first = !heard.chat; heard.chat = true; if (first) done(); });
function done() { if (!heard.root || !heard.chat) return; setTimeout(function () { console.log('TAG AFTER ' + root.tag); close(); }, 1000); }
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    EXPECT_TRUE(has(output, "STATIC function function undefined")) << output;
    EXPECT_TRUE(has(output, "SAME CLASS true true")) << output;
    EXPECT_TRUE(has(output, "TAG root-tag")) << output;
    // Emitting before the connection is up is reported through the "error" callback, which the
    // script has registered just before. Nothing is thrown, since the rest of the script still has
    // to run.
    EXPECT_TRUE(has(output, "ROOT ERROR string Client not yet connected")) << output;
    EXPECT_TRUE(has(output, "ROOT CONNECT")) << output;
    EXPECT_TRUE(has(output, "CHAT CONNECT")) << output;
    // Arguments reach the callback as JSON text. The string that was sent arrives with outer
    // quotes and escapes, so the script parses twice, first to the string and then to the object,
    // whose list[1] is "two".
    EXPECT_TRUE(has(output, "ROOT ECHO string \"{\\\"n\\\":1,\\\"list\\\":[1,\\\"two\\\"]}\" this=true parsed two")) << output;
    EXPECT_TRUE(has(output, "ROOT NEWS string \"hi\"")) << output;
    EXPECT_FALSE(has(output, "REPLACED CALLBACK RAN")) << output;
    // An event without arguments gives a real null. The text "null" would print as "string null",
    // because show() puts the type before anything that is not null.
    EXPECT_TRUE(has(output, "ROOT EMPTY null")) << output;
    EXPECT_TRUE(has(output, "CHAT ECHO string \"chat-1\"")) << output;
    EXPECT_TRUE(has(output, "CHAT ECHO string \"after quiet\"")) << output;
    EXPECT_TRUE(has(output, "ROOT DISCONNECT null")) << output;
    EXPECT_TRUE(has(output, "CHAT DISCONNECT null")) << output;
    EXPECT_TRUE(has(output, "disconnect ... ")) << output;
    // A property that the script put on the socket object is still there a second after the
    // connection has gone.
    EXPECT_TRUE(has(output, "TAG AFTER root-tag")) << output;
    // One error event only: the early emit; the session went on.
    EXPECT_EQ(output.find("ROOT ERROR"), output.rfind("ROOT ERROR")) << output;
    // The server saw the endpoints, the arguments as JSON and heartbeats in the quiet period.
    EXPECT_FALSE(server.waitForLine("connect /chat").empty());
    // The server prints the arguments as a JSON list, so the string that was sent stands escaped
    // inside brackets. An empty answer from waitForLine() counts as a missing line.
    EXPECT_FALSE(server.waitForLine("event / echo [\"{\\\"n\\\":1,\\\"list\\\":[1,\\\"two\\\"]}\"]").empty());
    EXPECT_FALSE(server.waitForLine("event /chat echo [\"after quiet\"]").empty());
    // Asked for twice, because the pause in the script is meant to be long enough for two
    // heartbeats. The text differs between the servers and so comes from the parameter.
    EXPECT_FALSE(server.waitForLine(GetParam().heartbeatLine).empty());
    EXPECT_FALSE(server.waitForLine(GetParam().heartbeatLine).empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, SocketIOScript,
                         ::testing::Values(SocketIOServer{"socketio-0.9", "heartbeat"},
                                           SocketIOServer{"socketio-1.x", "ping"}),
                         serverName);

// Wrong argument counts report their lines and throw nothing past the bindings.
TEST(NetworkScript, SocketIOArgumentCountMessages) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    // The faulty calls follow one another at the top level of the script, so an exception from one
    // would keep the later ones from running; the message for s.send(), the last of them, shows
    // that they all ran. The run ends from the "disconnect" callback of a connection to a port
    // where no server is expected.
    bundle.write("main.js", R"JS(
SocketIO.connect();
SocketIO.close(1);
var s = SocketIO.connect('http://127.0.0.1:1');
s.on('error', function (d) { console.log('REFUSED ' + (d === null ? 'null' : 'text')); });
s.on('disconnect', function (d) { console.log('GONE ' + d); close(); });
s.emit();
s.on('x');
s.disconnect(1);
s.send();
)JS");
    const std::string output = runBundle(bundle);
    EXPECT_TRUE(has(output, "JSB SocketIO.connect: Wrong number of arguments")) << output;
    EXPECT_TRUE(has(output, "Failed to invoke SocketIO_connect")) << output;
    // Both SocketIO.close(1) and s.disconnect(1) can print this line, so the two "Failed to
    // invoke" checks, for close and for disconnect, tell them apart.
    EXPECT_TRUE(has(output, "Wrong number of arguments: 1, expected: 0")) << output;
    EXPECT_TRUE(has(output, "Failed to invoke SocketIO_close")) << output;
    // From s.emit() without arguments; the line after it is from s.on('x'), which lacks its
    // callback.
    EXPECT_TRUE(has(output, "Wrong number of arguments: 0, expected: 2")) << output;
    EXPECT_TRUE(has(output, "Wrong number of arguments: 1, expected: 2")) << output;
    EXPECT_TRUE(has(output, "Failed to invoke SocketIO_disconnect")) << output;
    EXPECT_TRUE(has(output, "Wrong number of arguments: 0, expected: 1")) << output;
    // The refused handshake: its error, then the close.
    EXPECT_TRUE(has(output, "REFUSED text")) << output;
    EXPECT_TRUE(has(output, "GONE null")) << output;
}

// A file download with progress and success, a 404 reported to the error
// function, the argument cases of createDownloadFileTask, hints that cannot be
// read, and a downloader that scripts no longer reference kept alive by its
// task until the task has ended.
TEST(NetworkScript, DownloaderFileTasksProgressAndErrors) {
    TEST_NEEDS_DISPLAY();
    TemporaryTree site;
    site.write("files/big.bin", std::string(300000, 'q'));
    site.write("files/small.txt", "small file");
    NginxServer server(site.root(), {});
    ASSERT_TRUE(server.isRunning()) << server.errorLog();
    GameBundle bundle;
    std::string script = frameTimers;
    script += "var base = '" + server.url("/files/") + "';\n";
    script += "var out = '" + bundle.folder() + "/';\n";
    // The run ends after three outcomes: big.bin arriving, none.bin failing and the lone
    // downloader's file. The task with an empty address also reaches the error function, but it is
    // not counted, because its requestURL is empty. Collecting garbage right after the lone
    // downloader's function has returned is what puts its lifetime to the test.
    script += R"JS(
var d = new jsb.Downloader({ countOfMaxProcessingTasks: 2, timeoutInSeconds: 10, tempFileNameSuffix: '.part' });
var progressed = 0, last = null, pending = 3;
function finish() { if (--pending === 0) close(); }
d.setOnTaskProgress(function (task, now, total, expected) { progressed++; last = [task.identifier, total, expected]; });
d.setOnFileTaskSuccess(function (task) {
  console.log('SUCCESS ' + arguments.length + ' ' + task.identifier + ' ' + task.requestURL.substring(base.length) +
              ' ' + (task.storagePath === out + 'big.bin') +
              ' progress ' + (progressed > 0) + ' ' + JSON.stringify(last));
  finish();
});
d.setOnTaskError(function (task, code, internal, text) {
  console.log('ERROR ' + JSON.stringify(task.identifier) + ' ' + code + ' ' + internal + ' ' + text);
  if (task.requestURL !== '') finish();
});
var t = d.createDownloadFileTask(base + 'big.bin', out + 'big.bin', 'big');
console.log('TASK ' + JSON.stringify(t));
var two = d.createDownloadFileTask(base + 'none.bin', out + 'none.bin');
console.log('TWO ' + JSON.stringify(two.identifier));
console.log('ONE ' + d.createDownloadFileTask(base + 'x'));
console.log('EMPTY ' + d.createDownloadFileTask('', out + 'e.bin', 'e'));
// Nothing but its task keeps this one.
(function () {
  var lone = new jsb.Downloader();
  lone.setOnFileTaskSuccess(function (task) { console.log('LONE ' + task.identifier); finish(); });
  lone.createDownloadFileTask(base + 'small.txt', out + 'small.txt', 'lone');
})();
jsb.garbageCollect();
var bad = new jsb.Downloader({ countOfMaxProcessingTasks: 2, timeoutInSeconds: 10 });
bad.setOnTaskError(null);
var cleared = new jsb.Downloader();
cleared.setOnTaskError(function () { console.log('CLEARED ERROR CALLED'); });
cleared.setOnTaskError(null);
cleared.createDownloadFileTask('', 'x');
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    // Pins the task object itself: these three properties, in this order, with the third argument
    // as the identifier.
    EXPECT_TRUE(has(output, "TASK {\"identifier\":\"big\",\"requestURL\":\"" + server.url("/files/big.bin") +
                                "\",\"storagePath\":\"" + bundle.folder() + "/big.bin\"}"))
        << output;
    // The success callback gets one argument, the task. The list is the last progress report,
    // where the total received and the total expected both equal the file's 300000 bytes.
    EXPECT_TRUE(has(output, "SUCCESS 1 big big.bin true progress true [\"big\",300000,300000]")) << output;
    // The identifier may be left out and is then an empty string, not undefined. With one argument
    // the call fails instead, as the next checks show.
    EXPECT_TRUE(has(output, "TWO \"\"")) << output;
    EXPECT_TRUE(has(output, "wrong number of arguments: 1, was expecting 3")) << output;
    EXPECT_TRUE(has(output, "Failed to invoke js_network_Downloader_createDownloadFileTask")) << output;
    EXPECT_TRUE(has(output, "ONE undefined")) << output;
    // An empty address creates no task, so the call answers undefined, yet the error function is
    // still told, with the identifier that was passed.
    EXPECT_TRUE(has(output, "ERROR \"e\" -1 0 URL or storage path is empty.")) << output;
    EXPECT_TRUE(has(output, "EMPTY undefined")) << output;
    // The 404 of none.bin. Its identifier is empty because that task was created without one; the
    // message after the two codes is left open.
    EXPECT_TRUE(has(output, "ERROR \"\" -3 22 ")) << output;
    EXPECT_TRUE(has(output, "LONE lone")) << output;
    EXPECT_EQ(bundle.read("small.txt"), "small file");
    // Comparing the whole content shows that the file is complete under its final name, though the
    // downloader was given a suffix for its temporary files.
    EXPECT_EQ(bundle.read("big.bin"), std::string(300000, 'q'));
    // Passing null takes the callback away: the empty address given to this downloader raises an
    // error that no script function hears.
    EXPECT_FALSE(has(output, "CLEARED ERROR CALLED")) << output;
    // Hints without a suffix: the constructor's count line, then no native.
    EXPECT_TRUE(has(output, "wrong number of arguments: 1\n")) << output;
    EXPECT_TRUE(has(output, "Failed to invoke js_network_Downloader_constructor")) << output;
    // The object whose constructor failed still exists in the script but has no native downloader
    // behind it, so a method called on it reports this line.
    EXPECT_TRUE(has(output, "js_network_Downloader_setOnTaskError : Invalid Native Object")) << output;
}

// jsb.loadImage of http URLs: a PNG decoded into an image object, two loads
// started together each getting their own image, a 404 and an empty body
// reaching the callback with an error object; over https the server's
// self-signed certificate is refused, so the image never loads unchecked.
TEST(NetworkScript, LoadImageOverHttpAndHttps) {
    TEST_NEEDS_DISPLAY();
    TemporaryTree documents;
    documents.write("empty.png", "");
    // Six pixels of four bytes each, 24 bytes in all, for an image 3 wide and 2 high.
    const unsigned char red[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 9, 9, 9, 255, 1, 2, 3, 255, 4, 5, 6, 255};
    kestrel::Image* image = new kestrel::Image();
    ASSERT_TRUE(image->initWithRawPixels(red, sizeof red, 3, 2, 8, false));
    ASSERT_TRUE(image->encodeToFile(documents.path("three.png"), false));
    // The picture is on disk now and the servers read it from there. This gives up the test's own
    // reference, so the pointer must not be used afterwards.
    image->dropReference();
    NginxServer http(documents.folder());
    NginxServer::Options tls;
    tls.tls = true;
    // Serves the same folder as the plain server, so the 'secure' load differs from the good ones
    // in its certificate and not in its picture.
    NginxServer https(documents.folder(), tls);
    ASSERT_TRUE(http.isRunning() && https.isRunning());

    GameBundle bundle;
    std::string script = "var plain = '" + http.url("") + "', secure = '" + https.url("") + "';\n";
    // Each of the five loads counts down once, whether it succeeds or fails, so the order in which
    // they end does not matter. A result with a width is an image; otherwise the single argument
    // is an error object with an errorMsg.
    script += R"JS(
var left = 5;
function report(name) {
  return function (img, err) {
    if (img && img.width !== undefined)
      console.log('IMAGE ' + name + ' ' + img.width + 'x' + img.height + ' ' + (img.data ? img.data.length : 'none') + ' ' + (err === undefined));
    else
      console.log('FAILED ' + name + ' ' + arguments.length + ' ' + JSON.stringify(img && img.errorMsg));
    if (--left === 0) close();
  };
}
jsb.loadImage(plain + '/three.png', report('first'));
jsb.loadImage(plain + '/three.png', report('second'));
jsb.loadImage(plain + '/missing.png', report('missing'));
jsb.loadImage(plain + '/empty.png', report('empty'));
jsb.loadImage(secure + '/three.png', report('secure'));
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    // The data is the decoded picture, 3 * 2 pixels of 4 bytes = 24, and a success passes no
    // error.
    EXPECT_TRUE(has(output, "IMAGE first 3x2 24 true")) << output;
    EXPECT_TRUE(has(output, "IMAGE second 3x2 24 true")) << output;
    EXPECT_TRUE(has(output, "FAILED missing 1 ")) << output;
    EXPECT_TRUE(has(output, "FAILED empty 1 \"Getting image from (" + http.url("/empty.png") + ") failed!\"")) << output;
    EXPECT_TRUE(has(output, "FAILED secure 1 ")) << output;
    EXPECT_TRUE(has(output, "Getting image from (" + http.url("/missing.png") + ") failed!")) << output;
    EXPECT_TRUE(has(output, "initWithImageFile: " + http.url("/missing.png") + " failed!")) << output;
    EXPECT_FALSE(has(output, "IMAGE secure")) << output;
    // Both good loads were fetched; the failing ones asked once each.
    size_t fetched = 0;
    // Adds 1 for each matching line. The https server keeps its own log, so its requests for the
    // same path are not counted here.
    for (const std::string& line : http.accessLog()) fetched += line.find("GET /three.png") != std::string::npos;
    // Two loads of one address were started together; fewer than two requests would mean that they
    // had shared one.
    EXPECT_GE(fetched, 2u);

    // Trusted through the TLS library's own setting, the same server's image loads.
    GameBundle trusting;
    trusting.write("main.js", "var secure = '" + https.url("") + "';\n" + R"JS(
jsb.loadImage(secure + '/three.png', function (img, err) {
  if (img && img.width !== undefined) console.log('IMAGE secure ' + img.width + 'x' + img.height + ' ' + img.data.length);
  else console.log('FAILED secure ' + JSON.stringify(img && img.errorMsg));
  close();
});
)JS");
    // Started directly because runBundle() takes no environment. The variable names the server's
    // own certificate as trusted, and it is set for this one run, so the refusal checked above was
    // seen without it.
    const GameBundle::Run run = trusting.run(GameBundle::hangGuardSeconds, {}, {"SSL_CERT_FILE=" + https.certificateFile()});
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_TRUE(has(run.output, "IMAGE secure 3x2 24")) << run.output;
}

// An engine restart inside one process (as games do right after a hot
// update): every kind of network work still completes in the second world,
// remote images included, whose downloader outlives the first world.
TEST(NetworkScript, EveryServiceCompletesAgainAfterARestart) {
    TEST_NEEDS_DISPLAY();
    TemporaryTree documents;
    const unsigned char pixels[] = {10, 20, 30, 255, 40, 50, 60, 255};
    kestrel::Image* image = new kestrel::Image();
    ASSERT_TRUE(image->initWithRawPixels(pixels, sizeof pixels, 2, 1, 8, false));
    ASSERT_TRUE(image->encodeToFile(documents.path("two.png"), false));
    image->dropReference();
    documents.write("hello.txt", "hello");
    NginxServer http(documents.folder());
    ASSERT_TRUE(http.isRunning()) << http.errorLog();
    NodePeer echo("ws/echo-server.js");
    ASSERT_GT(echo.getPort(), 0) << "the ws peer did not start (tools/setup.sh installs it)";

    GameBundle bundle;
    std::string script = "var base = '" + http.url("") + "';\n";
    script += "var wsUrl = 'ws://127.0.0.1:" + std::to_string(echo.getPort()) + "/';\n";
    script += "var out = '" + bundle.folder() + "/';\n";
    // The count in localStorage outlives the restart, so the same script knows which world it is
    // in. Four results are awaited, one per service, in whatever order they come; the last one
    // restarts the program in world 1 and closes it in world 2. The downloaded file's name carries
    // the world's number, so a file left by the first world cannot pass for the second's.
    script += R"JS(
var world = Number(sys.localStorage.getItem('world') || 0) + 1;
sys.localStorage.setItem('world', String(world));
var left = 4;
function done(what) {
  console.log('WORLD ' + world + ' ' + what);
  if (--left > 0) return;
  if (world === 1) __restartVM(); else close();
}
jsb.loadImage(base + '/two.png', function (img) { done('IMAGE ' + (img && img.width) + 'x' + (img && img.height)); });
var xhr = new XMLHttpRequest();
xhr.onload = function () { done('XHR ' + xhr.status + ' ' + xhr.responseText); };
xhr.open('GET', base + '/hello.txt');
xhr.send();
var ws = new WebSocket(wsUrl);
ws.onopen = function () { ws.send('echo ' + world); };
ws.onmessage = function (e) { done('WS ' + e.data); ws.close(); };
var downloader = new jsb.Downloader();
downloader.setOnFileTaskSuccess(function (task) { done('FILE ' + task.identifier); });
downloader.createDownloadFileTask(base + '/hello.txt', out + 'hello-' + world + '.txt', 'file' + world);
)JS";
    bundle.write("main.js", script);
    const std::string output = runBundle(bundle);
    // Naming the type std::string turns each literal into a string, which the concatenations below
    // need. The output of both worlds is in one text because the restart stays within the process.
    for (const std::string world : {"1", "2"}) {
        EXPECT_TRUE(has(output, "WORLD " + world + " IMAGE 2x1")) << output;
        EXPECT_TRUE(has(output, "WORLD " + world + " XHR 200 hello")) << output;
        // The echoed message carries the world's number, so a reply that belongs to the first
        // world's socket would not satisfy the second's check.
        EXPECT_TRUE(has(output, "WORLD " + world + " WS echo " + world)) << output;
        EXPECT_TRUE(has(output, "WORLD " + world + " FILE file" + world)) << output;
        EXPECT_EQ(bundle.read("hello-" + world + ".txt"), "hello");
    }
    // The second world has to close; a third would mean that it had restarted again.
    EXPECT_FALSE(has(output, "WORLD 3")) << output;
}
