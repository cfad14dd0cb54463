// A game that ends while name look-ups are in flight: six XMLHttpRequest
// chains to host names whose look-ups never get an answer (the program's only
// name server takes the queries and replies to none, so each look-up waits
// for the system resolver's whole time-out, which nothing can interrupt), half
// of them without a time limit and half giving up each request after a
// moment and starting the next at a new name; six more chains to a local
// server; and a Socket.IO connect to such a name. It calls close() a while
// after its start. The program ends within 1 s of close() (3 s in the
// sanitizer build) with status 0: no thread of its own is left, and what is
// left are libcurl's resolver threads, which the exit report names as such.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/game/ExitReportSupport.h"
#include "tests/support/GameBundle.h"
#include "tests/support/NginxServer.h"
#include "tests/support/SilentNameServer.h"

namespace kestrel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double endLimitSeconds = 3.0;
#else
constexpr double endLimitSeconds = 1.0;
#endif

struct LookUpCase {
    const char* name;
    int closeAfterMs;  // from the script's start
};

void PrintTo(const LookUpCase& lookUpCase, std::ostream* out) { *out << lookUpCase.name; }

const LookUpCase lookUpCases[] = {
    {"CloseSoonAfterTheStart", 100},
    {"CloseAfterAWhile", 700},
    {"CloseLate", 1500},
};

const char* const lookUpScript = R"JS(
var started = Date.now();
var names = 0;
function lookUpChain(limitMs) {
  var x = new XMLHttpRequest();
  var next = function () { lookUpChain(limitMs); };
  x.onerror = next;
  x.ontimeout = next;
  x.onload = function () { console.log('LOOK-UP ANSWERED'); };
  x.open('GET', 'http://name' + (++names) + '.lookup.test/');
  x.timeout = limitMs;
  x.send();
}
function localChain() {
  var x = new XMLHttpRequest();
  x.onload = x.onerror = function () { localChain(); };
  x.open('GET', CASE.local);
  x.send();
}
for (var i = 0; i < 3; ++i) lookUpChain(0);
for (var i = 0; i < 3; ++i) lookUpChain(150);
for (var i = 0; i < 6; ++i) localChain();
var socket = SocketIO.connect('http://socket.lookup.test:8080/');
socket.on('error', function () { console.log('SOCKET ERROR'); });
var closing = false;
window.gameTick = function () {
  if (closing || Date.now() - started < CASE.closeAfterMs) return;
  closing = true;
  console.log('LOOK-UPS STARTED ' + names);
  console.log('CLOSING AT ' + Date.now());
  close();
};
)JS";

class LookUpExitBundle : public ::testing::TestWithParam<LookUpCase> {};

TEST_P(LookUpExitBundle, EndsWithinTheLimitLeavingOnlyLibcurlsResolvers) {
    TEST_NEEDS_DISPLAY();
    SilentNameServer names;
    ASSERT_TRUE(names.isRunning()) << "no address of 127.0.0.0/8 took port 53";
    TemporaryTree documents;
    documents.write("small.txt", "small");
    NginxServer server(documents.folder());
    ASSERT_TRUE(server.isRunning()) << server.errorLog();

    GameBundle bundle;
    bundle.runThrough(names.launcher());
    bundle.write("main.js", "var CASE = {closeAfterMs: " + std::to_string(GetParam().closeAfterMs) + ", local: '" +
                                server.url("/small.txt") + "'};\n" + lookUpScript);
    const GameBundle::Run run = bundle.run(GameBundle::hangGuardSeconds, {}, exitReportEnvironment());
    const std::string& out = run.output;
    ASSERT_TRUE(run.exited) << out;
    EXPECT_EQ(run.exitCode, 0) << out;
    // Nothing answered: every look-up was still waiting.
    EXPECT_EQ(out.find("LOOK-UP ANSWERED"), std::string::npos) << out;

    const std::string closing = "CLOSING AT ";
    const size_t closedAt = out.find(closing);
    ASSERT_NE(closedAt, std::string::npos) << out;
    const long long closedMs = std::stoll(out.substr(closedAt + closing.size()));
    const long long endedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.endedAt.time_since_epoch()).count();
    EXPECT_LE(endedMs - closedMs, (long long)(endLimitSeconds * 1000)) << out;

    // No thread of the program's own was left: every thread the report found
    // is one of libcurl's resolvers, and look-ups were in flight, so some are.
    const ExitReportLines threads = threadsAtExit(out);
    ASSERT_TRUE(threads.ended) << out;
    EXPECT_FALSE(threads.lines.empty()) << out;
    std::set<std::string> resolvers;
    for (const std::string& line : threads.lines) {
        const bool libcurls = line.find(": libcurl's name resolver, left behind") != std::string::npos;
        EXPECT_TRUE(libcurls) << line;
        if (libcurls) resolvers.insert(line.substr(0, line.find(' ')));
    }
    // At the very end only such threads, and the sockets they query the name
    // server on, are still there.
    const ExitReportLines leftOpen = leftOpenAtExit(out);
    ASSERT_TRUE(leftOpen.ended) << out;
    for (const std::string& line : leftOpen.lines) {
        const std::string thread = "thread ";
        if (line.compare(0, thread.size(), thread) == 0) {
            const std::string id = line.substr(thread.size(), line.find(' ', thread.size()) - thread.size());
            EXPECT_EQ(resolvers.count(id), 1u) << line << "\n" << threads.text();
        } else {
            EXPECT_NE(line.find(" socket:["), std::string::npos) << line;
        }
    }
    expectNoCrashOrSanitizerReport(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookUpExitBundle, ::testing::ValuesIn(lookUpCases),
                         [](const ::testing::TestParamInfo<LookUpCase>& info) { return info.param.name; });

} // namespace
} // namespace kestrel::test
