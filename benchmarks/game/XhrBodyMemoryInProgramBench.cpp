// Peak memory of an XMLHttpRequest response in the running program: the
// program fetches one body from a local nginx as text or as an ArrayBuffer,
// reads `.response` twice and touches it, and ends. Its peak resident memory
// is set beside the same program fetching a 16-byte body in the same run (the
// program's own peak); the difference, over the body's size, is the figure
// (at most 2 for text and for arraybuffer). Bodies of 60 MB and 200 MB, an
// ASCII text (which script sees where the program holds it) and a UTF-8 text
// with an "é" every 100 bytes (which V8 copies into its heap, one byte a letter).
// Then bodies the program refuses, from the tests' own server that breaks the
// rules (tools/peers/hostile): gzip, deflate and br bodies that decode to 10 GB,
// a chunked body that never ends and 1 GiB of text; for each, the peak above
// the program's own, the event that ended the request, how long it took and
// the longest time between two frames while it ran.
// Needs an X display (Xvfb will do).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/support/BareV8Baseline.h"
#include "benchmarks/support/SelfInBundle.h"
#include "tests/net/support/HostilePeer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TemporaryTree.h"

namespace {

const char* const copyName = "xhr_body_memory_in_program_bench";

// The script: one request, the response read twice, then the end.
std::string mainScript(const std::string& url, const char* type) {
    return "var url = '" + url + "', type = '" + type + "';\n" + R"JS(
var xhr = new XMLHttpRequest();
xhr.open('GET', url);
if (type !== 'text') xhr.responseType = type;
xhr.onloadend = function () {
  var first = xhr.response, second = xhr.response;
  var size = type === 'arraybuffer' ? first.byteLength : first.length;
  var probe = type === 'arraybuffer' ? new Uint8Array(first)[size - 1] : first.charCodeAt(size - 1);
  console.log('BENCH status ' + xhr.status + ' size ' + size + ' same ' + (first === second) + ' last ' + probe);
  close();
};
xhr.send();
)JS";
}

// The script of a body to be refused: it notes the longest gap between two
// frames while the request runs, and at loadend writes "<error|load> <status>
// <milliseconds> <longest gap in milliseconds>" to the result file, which
// the environment's KESTREL_BENCH_RESULT names.
std::string refusalScript(const std::string& url) {
    return "var url = '" + url + "';\n" + R"JS(
var xhr = new XMLHttpRequest(), started = Date.now(), last = 0, gap = 0, errored = false, ended = false;
window.gameTick = function () {
  var now = Date.now();
  if (last && !ended) gap = Math.max(gap, now - last);
  last = now;
};
xhr.open('GET', url);
xhr.onerror = function () { errored = true; };
xhr.onloadend = function () {
  ended = true;
  __benchResult((errored ? 'error' : 'load') + ' ' + xhr.status + ' ' + (Date.now() - started) + ' ' + gap);
  close();
};
xhr.send();
)JS";
}

void benchResult(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::String::Utf8Value text(info.GetIsolate(), info[0]);
    const char* path = std::getenv("KESTREL_BENCH_RESULT");
    if (path != nullptr && *text != nullptr) std::ofstream(path) << *text;
}

bool registerBenchResult(se::Object* global) {
    kestrel::bench::defineBareFunction(global->getV8Object(), "__benchResult", &benchResult);
    return true;
}

// Bytes of ASCII text, or of UTF-8 with a two-byte letter every 100 bytes.
std::string body(size_t bytes, bool ascii) {
    std::string text(bytes, 'x');
    for (size_t i = 0; i < bytes; ++i) text[i] = char('a' + i % 26);
    for (size_t i = 63; i < bytes; i += 64) text[i] = '\n';
    if (!ascii) {
        for (size_t i = 98; i + 1 < bytes; i += 100) {
            text[i] = char(0xc3);
            text[i + 1] = char(0xa9);  // é, one byte a letter in V8's string
        }
    }
    return text;
}

// The peak resident memory of one run of the program, in bytes; 0 when the run failed.
size_t peakOfRun(const std::string& url, const char* type) {
    rusage usage{};
    if (kestrel::bench::runSelfInBundle(mainScript(url, type), copyName, &usage) != 0) return 0;
    return size_t(usage.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--in-bundle") == 0) {
        return kestrel::bench::runGameBench(argc, argv, "", copyName, &registerBenchResult, 1920,
                                            1080);
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run -a)\n");
        return 2;
    }
    // Each row shows as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    kestrel::test::TemporaryTree documents;
    struct Case {
        const char* file;
        size_t bytes;
        bool ascii;
    };
    const std::vector<Case> cases = {{"60MB.txt", 60000000, true}, {"200MB.txt", 200000000, true},
                                     {"60MB-utf8.txt", 60000000, false}, {"200MB-utf8.txt", 200000000, false}};
    documents.write("tiny.txt", "sixteen bytes..\n");
    for (const Case& c : cases) documents.write(c.file, body(c.bytes, c.ascii));
    kestrel::test::NginxServer server(documents.folder());
    if (!server.isRunning()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errorLog().c_str());
        return 1;
    }
    std::printf("%-16s %-12s %10s %14s %16s %14s\n", "body", "type", "body MB", "peak RSS MB", "own (16 B) MB",
                "above / body");
    int failures = 0;
    for (const char* type : {"arraybuffer", "text"}) {
        const size_t own = peakOfRun(server.url("/tiny.txt"), type);
        for (const Case& c : cases) {
            if (!c.ascii && std::strcmp(type, "text") != 0) continue;
            const size_t peak = peakOfRun(server.url(std::string("/") + c.file), type);
            if (peak == 0 || own == 0) {
                std::printf("%-16s %-12s run failed\n", c.file, type);
                ++failures;
                continue;
            }
            const double above = double(peak > own ? peak - own : 0);
            std::printf("%-16s %-12s %10.1f %14.1f %16.1f %14.2f\n", c.file, type, double(c.bytes) / 1e6,
                        double(peak) / 1e6, double(own) / 1e6, above / double(c.bytes));
        }
    }

    kestrel::test::HostilePeer hostile;
    if (hostile.getPort() == 0) {
        std::fprintf(stderr, "the hostile server (tools/peers/hostile) did not start\n");
        return 1;
    }
    const std::string tenGigabytes = "10000000000";
    struct Refused {
        const char* what;
        std::string path;
    };
    const std::vector<Refused> refused = {
        {"gzip, 10 GB decoded", "/body?encoding=gzip&bytes=" + tenGigabytes},
        {"deflate, 10 GB decoded", "/body?encoding=deflate&bytes=" + tenGigabytes},
        {"br, 10 GB decoded", "/body?encoding=br&bytes=" + tenGigabytes},
        {"chunked, never ends", "/endless"},
        {"1 GiB of text", "/body?bytes=1073741824"},
    };
    const size_t own = peakOfRun(server.url("/tiny.txt"), "text");
    std::printf("\nrefused bodies (the program's own peak, 16 B of text: %.1f MB)\n", double(own) / 1e6);
    std::printf("%-24s %10s %14s %-14s %10s %16s\n", "body", "peak RSS MB", "above own MB", "ended by", "after ms",
                "longest frame ms");
    for (const Refused& r : refused) {
        const std::string result = documents.path("result.txt");
        std::remove(result.c_str());
        setenv("KESTREL_BENCH_RESULT", result.c_str(), 1);
        rusage usage{};
        const int status =
            kestrel::bench::runSelfInBundle(refusalScript(hostile.url("http", r.path)), copyName, &usage);
        const size_t peak = size_t(usage.ru_maxrss) * 1024;
        const std::string outcome = documents.exists("result.txt") ? documents.read("result.txt") : std::string();
        char event[16] = {};
        int httpStatus = -1;
        long elapsed = -1;
        long gap = -1;
        if (status != 0 || own == 0 ||
            std::sscanf(outcome.c_str(), "%15s %d %ld %ld", event, &httpStatus, &elapsed, &gap) != 4) {
            std::printf("%-24s run failed\n", r.what);
            ++failures;
            continue;
        }
        std::printf("%-24s %10.1f %14.1f %-14s %10ld %16ld\n", r.what, double(peak) / 1e6,
                    double(peak > own ? peak - own : 0) / 1e6,
                    (std::string(event) + ", status " + std::to_string(httpStatus)).c_str(), elapsed, gap);
        hostile.waitForLine("ended /", std::chrono::seconds(30));
    }
    return failures == 0 ? 0 : 1;
}
