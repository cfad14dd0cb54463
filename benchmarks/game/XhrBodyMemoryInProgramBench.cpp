// Peak memory of an XMLHttpRequest response in the running program: the
// program fetches one body from a local nginx as text or as an ArrayBuffer,
// reads `.response` twice and touches it, and ends. Its peak resident memory
// is set beside the same program fetching a 16-byte body in the same run (the
// program's own peak); the difference, over the body's size, is the figure
// (at most 2 for text and for arraybuffer). Bodies of 60 MB and 200 MB, an
// ASCII text (which script sees where the program holds it) and a UTF-8 text
// with an "é" every 100 bytes (which V8 copies into its heap, one byte a letter).
// Needs an X display (Xvfb will do).
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/support/SelfInBundle.h"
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
        return kestrel::bench::runGameBench(argc, argv, "", copyName, [](se::Object*) { return true; }, 1920,
                                            1080);
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run -a)\n");
        return 2;
    }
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
    return failures == 0 ? 0 : 1;
}
