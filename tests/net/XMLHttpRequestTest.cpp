/*
 * Drives XMLHttpRequest against live servers on this machine and checks which events it raises, in
 * what order, and what status, headers and body can be read afterwards. Each test wraps one
 * request in a recorder that turns hook calls into a list of strings, starts it with open and
 * send, then runs engine frames, because completion reaches the hooks only while frames run. Plain
 * files and echoes come from nginx, exact response bytes and delays from scripted peers, and
 * oversized or contradictory answers from a separate hostile server. Taking the events empties the
 * list, so every later check sees only what came after it.
 */
#include "net/XMLHttpRequest.h"
#include "core/Log.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/NginxServer.h"
#include "tests/net/support/HostilePeer.h"
#include "tests/net/support/ScriptedServer.h"
#include "tests/net/support/WebServerTest.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrel::network {
namespace {

using kestrel::test::NginxServer;
using kestrel::test::runFramesFor;
using kestrel::test::runFramesUntil;
using kestrel::test::ScriptedServer;
using kestrel::test::TemporaryTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Events = std::vector<std::string>;

// An XMLHttpRequest whose hooks write their names (and the ready state at that
// moment for "readystatechange") into a list, as a page's handlers would.
class RecordedRequest {
public:
    // The hooks capture this recorder's address, so the object has to stay where it was built for
    // as long as the request can call them.
    RecordedRequest() : xhr(new XMLHttpRequest()) {
        kestrel::test::testScheduler();
        auto record = [this](const char* name) {
            // The name is a string literal, so keeping only its pointer in the hook is enough. The
            // ready state is read when the hook runs, not when it is installed, which is what
            // makes "readystatechange 4" differ from "readystatechange 1".
            return [this, name] {
                events.push_back(std::string(name) == "readystatechange"
                                     ? "readystatechange " + std::to_string(xhr->getReadyState())
                                     : name);
            };
        };
        xhr->onloadstart = record("loadstart");
        xhr->onload = record("load");
        xhr->onloadend = record("loadend");
        xhr->onreadystatechange = record("readystatechange");
        xhr->onabort = record("abort");
        xhr->onerror = record("error");
        xhr->ontimeout = record("timeout");
    }
    ~RecordedRequest() {
        // destroy() may already have given up the reference and left a null pointer; the check
        // keeps it from being dropped twice.
        if (xhr != nullptr) xhr->dropReference();
    }
    XMLHttpRequest* operator->() const { return xhr; }
    // Runs frames until "loadend" has come as often as the sends asked for.
    bool waitForLoadEnd(size_t count = 1, double seconds = 10.0) {
        // Counts the "loadend" entries still in the list, not those since the call. A test that
        // never calls take() must therefore ask for a growing count, while one that empties the
        // list first can wait for 1 again. The cast matches the signed result of std::count.
        return runFramesUntil([&] { return std::count(events.begin(), events.end(), "loadend") >= long(count); },
                              seconds);
    }
    // What came since the last call.
    Events take() {
        Events taken;
        // Swapping with an empty list hands over the events and leaves the recorder empty in one
        // step.
        taken.swap(events);
        return taken;
    }
    // Drops the reference ahead of the destructor, for tests that end a request in flight.
    // Afterwards operator-> yields null, so the request must not be used through this recorder
    // again.
    void destroy() {
        xhr->dropReference();
        xhr = nullptr;
    }
    Events events;

private:
    // Holds one reference, given up either in destroy() or in the destructor; null once it is
    // gone.
    XMLHttpRequest* xhr;
};

class XMLHttpRequestTest : public kestrel::test::WebServerTest {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the tests can use the
    // server without checking it again. The two extra locations provide a redirect to an existing
    // file and an error status with a body of its own.
    void SetUp() override {
        documents.write("hello.txt", "Hello from nginx\n");
        documents.write("data.json", "{\"level\": 3}");
        // The length is given because the first byte is zero: built from the literal alone, the
        // string would be empty.
        documents.write("bytes.bin", std::string("\x00\x01\x02\xff", 4));
        ASSERT_TRUE(startServer("    location = /moved { return 302 /hello.txt; }\n"
                                "    location = /gone { return 404 'not here'; }\n"))
            << server->errorLog();
    }
};

TEST_F(XMLHttpRequestTest, SuccessfulGetRaisesBrowserOrderAndParsesTheResponse) {
    RecordedRequest xhr;
    EXPECT_EQ(xhr->getReadyState(), 0);
    ASSERT_TRUE(xhr->open("GET", server->url("/hello.txt")));
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1"));
    xhr->send();
    // Looks at the list without taking it, before any frame has run: "loadstart" is raised inside
    // send() itself. It stays in the list and so appears again in the full sequence below.
    EXPECT_THAT(xhr.events, ElementsAre("loadstart"));
    ASSERT_TRUE(xhr.waitForLoadEnd());
    // The state goes from 1 straight to 4; states 2 and 3 are not reported.
    EXPECT_THAT(xhr.take(), ElementsAre("loadstart", "readystatechange 4", "load", "loadend"));
    EXPECT_EQ(xhr->getReadyState(), 4);
    EXPECT_EQ(xhr->getStatus(), 200);
    EXPECT_EQ(xhr->getStatusText(), "OK");
    EXPECT_EQ(xhr->getResponseText(), "Hello from nginx\n");
    EXPECT_EQ(xhr->getResonpseHeader("Content-Type"), "text/plain");
    // The file is 17 bytes long, line feed included. The two lookups spell header names in
    // different case and both must succeed.
    EXPECT_EQ(xhr->getResonpseHeader("content-length"), "17");
    EXPECT_EQ(xhr->mimeType(), "text/plain");
    // Every line ends with CR LF, as browsers give it; values keep no CR of their own.
    const std::string all = xhr->getAllResponseHeaders();
    EXPECT_THAT(all, HasSubstr("content-type: text/plain\r\n"));
    EXPECT_THAT(all, HasSubstr("content-length: 17\r\n"));
    EXPECT_THAT(all, ::testing::Not(HasSubstr("\r\r")));
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    // Checks each line feed for a carriage return before it. The minimum of four lines afterwards
    // keeps the loop from passing on a text with hardly any lines.
    size_t lineEnds = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] != '\n') continue;
        ++lineEnds;
        EXPECT_EQ(all[i - 1], '\r') << all;
    }
    EXPECT_GE(lineEnds, 4u) << all;
    // The override replaces the type taken from the response even after the load has finished.
    xhr->overrideMimeType("text/x-custom");
    EXPECT_EQ(xhr->mimeType(), "text/x-custom");
}

// An HTTP error status is still a complete answer: it ends in "load", not "error", and its body is
// readable. The "error" event is left for requests that yield no usable response.
TEST_F(XMLHttpRequestTest, ErrorStatusIsALoadWithThatStatus) {
    RecordedRequest xhr;
    xhr->open("GET", server->url("/gone"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
    EXPECT_EQ(xhr->getStatus(), 404);
    EXPECT_EQ(xhr->getStatusText(), "Not Found");
    EXPECT_EQ(xhr->getResponseText(), "not here");
}

TEST_F(XMLHttpRequestTest, RedirectShowsOnlyTheFinalResponsesHeaders) {
    RecordedRequest xhr;
    xhr->open("GET", server->url("/moved"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_EQ(xhr->getStatus(), 200);
    EXPECT_EQ(xhr->getResponseText(), "Hello from nginx\n");
    // The 302 answer carried a Location header, but the headers of an intermediate answer are
    // discarded. A header the final answer lacks reads as an empty string.
    EXPECT_EQ(xhr->getResonpseHeader("Location"), "");
    EXPECT_EQ(xhr->getResonpseHeader("Content-Type"), "text/plain");
}

TEST_F(XMLHttpRequestTest, NetworkErrorThenOpenStartsANewRequestOnTheSameObject) {
    RecordedRequest xhr;
    // Nothing is expected to listen on port 1, so the connection is refused at once and no HTTP
    // status ever exists; status and text then read as 0 and empty.
    xhr->open("GET", "http://127.0.0.1:1/refused");
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
    EXPECT_EQ(xhr->getStatus(), 0);
    EXPECT_EQ(xhr->getStatusText(), "");
    // A network error leaves the state at 1, unlike a timeout or an abort, which put it back to 0.
    // The next open() therefore changes nothing and raises no "readystatechange", which is why the
    // sequence after the second request begins with "loadstart".
    EXPECT_EQ(xhr->getReadyState(), 1);

    ASSERT_TRUE(xhr->open("GET", server->url("/hello.txt")));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_THAT(xhr.take(), ElementsAre("loadstart", "readystatechange 4", "load", "loadend"));

    // A completed request opens again too, with a new method and URL.
    ASSERT_TRUE(xhr->open("get", server->url("/data.json")));
    // This time the state falls from 4 to 1, so open() does raise the event.
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_EQ(xhr->getResponseText(), "{\"level\": 3}");
}

// The response type decides which accessor holds the body: ArrayBuffer fills only the data, while
// Json fills only the text and leaves parsing to the caller. The type is set before open() and
// still holds when the answer arrives.
TEST_F(XMLHttpRequestTest, ResponseTypesKeepTextOrBytes) {
    RecordedRequest bytes;
    bytes->setResponseType(XMLHttpRequest::ResponseType::ArrayBuffer);
    bytes->open("GET", server->url("/bytes.bin"));
    bytes->send();
    ASSERT_TRUE(bytes.waitForLoadEnd());
    EXPECT_EQ(bytes->getResponseData(), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(bytes->getResponseText(), "");

    RecordedRequest json;
    json->setResponseType(XMLHttpRequest::ResponseType::Json);
    json->open("GET", server->url("/data.json"));
    json->send();
    ASSERT_TRUE(json.waitForLoadEnd());
    EXPECT_EQ(json->getResponseText(), "{\"level\": 3}");
    EXPECT_TRUE(json->getResponseData().empty());
    EXPECT_EQ(json->getResonpseHeader("content-type"), "application/json");
}

// Method names are accepted in any case and reach the server in capitals. A body given to GET or
// DELETE is dropped, while POST without a body still goes out as POST.
TEST_F(XMLHttpRequestTest, BodiesOfEveryKindReachTheServerWithTheirHeaders) {
    const unsigned char binary[] = {'b', 'i', 'n', 0x01};
    struct Case {
        const char* method;
        std::function<void(XMLHttpRequest*)> send;
        std::string loggedMethod;
        // The body as the access log writes it, in escaped form: the byte 0x01 appears as a
        // backslash followed by u0001, and a double quote gets a backslash before it.
        std::string loggedBody;
    };
    const Case cases[] = {
        {"post", [](XMLHttpRequest* x) { x->send(std::string("name=kestrel")); }, "POST", "name=kestrel"},
        {"Post", [&](XMLHttpRequest* x) { x->send(binary, sizeof(binary)); }, "POST", "bin\\u0001"},
        {"PUT", [](XMLHttpRequest* x) { x->send(std::string("{\"a\":1}")); }, "PUT", "{\\\"a\\\":1}"},
        {"GET", [](XMLHttpRequest* x) { x->send(std::string("ignored for GET")); }, "GET", ""},
        {"delete", [](XMLHttpRequest* x) { x->send(std::string("ignored for DELETE")); }, "DELETE", ""},
        {"POST", [](XMLHttpRequest* x) { x->send(); }, "POST", ""},
    };
    for (const Case& c : cases) {
        RecordedRequest xhr;
        // The path repeats the expected method, so a log line can be matched to its case by path
        // as well as by method.
        xhr->open(c.method, server->url(std::string("/echo/") + c.loggedMethod));
        xhr->setRequestHeader("Content-Type", "text/plain");
        // Setting the same header twice adds to it rather than replacing it; the log shows both
        // values in order, as "1,2".
        xhr->setRequestHeader("X-Kestrel-Test", "1");
        xhr->setRequestHeader("X-Kestrel-Test", "2");
        c.send(xhr.operator->());
        ASSERT_TRUE(xhr.waitForLoadEnd()) << c.method;
        EXPECT_EQ(xhr->getStatus(), 200) << c.method;
        EXPECT_EQ(xhr->getResponseText(), "received") << c.method;
    }
    // Each request is waited for before the next begins, so the log lines stand in the order of
    // the cases. The size is asserted before the lines are paired with cases by index.
    const std::vector<std::string> log = requestsFor(" /echo/", std::size(cases));
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i) {
        const Case& c = cases[i];
        // For the first case the whole line reads: POST /echo/POST "text/plain" "1,2" "" "" 200
        // "name=kestrel". Comparing the complete line also shows that nothing unexpected was sent
        // in the other logged fields.
        EXPECT_EQ(log[i], c.loggedMethod + " /echo/" + c.loggedMethod + " \"text/plain\" \"1,2\" \"\" \"\" 200 \"" +
                              c.loggedBody + "\"")
            << c.method;
    }
}

TEST_F(XMLHttpRequestTest, ReusedRequestSendsOnlyTheBodyOfItsOwnSend) {
    // One object, sent again and again: each send carries its own body or
    // none, never the bytes of an earlier one.
    struct Step {
        const char* method;
        std::function<void(XMLHttpRequest*)> send;
        std::string loggedBody;
    };
    // Sends with a body alternate with the different ways of sending none: no argument, an empty
    // string, and a null pointer with length 0. Near the end a POST without a body follows a GET,
    // so a body kept across a change of method would show as well.
    const Step steps[] = {
        {"POST", [](XMLHttpRequest* x) { x->send(std::string("first body")); }, "first body"},
        {"POST", [](XMLHttpRequest* x) { x->send(); }, ""},
        {"POST", [](XMLHttpRequest* x) { x->send(std::string("second")); }, "second"},
        {"POST", [](XMLHttpRequest* x) { x->send(std::string()); }, ""},
        {"PUT", [](XMLHttpRequest* x) { x->send(std::string("third")); }, "third"},
        {"PUT", [](XMLHttpRequest* x) { x->send(nullptr, 0); }, ""},
        {"POST", [](XMLHttpRequest* x) { x->send(std::string("fourth")); }, "fourth"},
        {"GET", [](XMLHttpRequest* x) { x->send(); }, ""},
        {"POST", [](XMLHttpRequest* x) { x->send(); }, ""},
    };
    RecordedRequest xhr;
    size_t sent = 0;
    for (const Step& step : steps) {
        ASSERT_TRUE(xhr->open(step.method, server->url("/echo/reused")));
        step.send(xhr.operator->());
        // The events are never taken in this loop, so "loadend" entries pile up and the n-th send
        // has to wait for n of them. Waiting for one would return at once from the second step on.
        ASSERT_TRUE(xhr.waitForLoadEnd(++sent)) << sent;
    }
    const std::vector<std::string> log = requestsFor(" /echo/reused", std::size(steps));
    ASSERT_EQ(log.size(), std::size(steps));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_THAT(log[i], ::testing::StartsWith(std::string(steps[i].method) + " /echo/reused ")) << i;
        // The quotes around the body make the match exact: for an empty body the line must end in
        // 200 "", so a single leftover byte between the quotes fails.
        EXPECT_THAT(log[i], ::testing::EndsWith(" 200 \"" + steps[i].loggedBody + "\"")) << i;
    }
}

TEST_F(XMLHttpRequestTest, HeadGetsStatusAndHeadersWithoutBody) {
    RecordedRequest xhr;
    xhr->open("HEAD", server->url("/hello.txt"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_EQ(xhr->getStatus(), 200);
    EXPECT_EQ(xhr->getResponseText(), "");
    // The header announces the 17 bytes a GET would bring, although none follow; the request must
    // not wait for them or treat their absence as a cut connection.
    EXPECT_EQ(xhr->getResonpseHeader("content-length"), "17");
}

// The method is not turned down by open(), which still moves the state to 1. The failure shows
// after send(), through the same events as a lost connection.
TEST_F(XMLHttpRequestTest, UnknownMethodIsANetworkError) {
    RecordedRequest xhr;
    xhr->open("PATCH", server->url("/hello.txt"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
}

TEST_F(XMLHttpRequestTest, StatusLinesAndHeaderLinesLoseTheirCarriageReturn) {
    struct Case {
        std::string statusLine;
        std::string statusText;
        int status;
    };
    // The text on the status line wins over the built-in reason table, as "Made It" does for 201.
    // Only when the line has no text is the table asked, and a code it lacks, such as 299, gives
    // an empty string.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", "OK", 200},
        {"HTTP/1.1 200", "OK", 200},  // no text: the reason table's
        {"HTTP/1.1 201 Made It", "Made It", 201},
        {"HTTP/1.0 299", "", 299},  // no text and no table entry
        {"HTTP/1.1 418", "I'm a teapot", 418},
    };
    for (const Case& c : cases) {
        // The handler refers to the current case instead of copying it; that holds because the
        // peer is destroyed at the end of each pass, before the reference changes.
        ScriptedServer peer([&c](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
            connection.send(c.statusLine + "\r\nContent-Type:   text/plain  \r\nX-Empty:\r\nX-Colon: a:b\r\n"
                                           "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        });
        RecordedRequest xhr;
        xhr->open("GET", peer.url("/status"));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd()) << c.statusLine;
        EXPECT_EQ(xhr->getStatus(), c.status) << c.statusLine;
        EXPECT_EQ(xhr->getStatusText(), c.statusText) << c.statusLine;
        // Exactly one space after the colon is removed and everything else is kept: three leading
        // spaces become two, and the two trailing ones stay. Only the line's carriage return is
        // cut off.
        EXPECT_EQ(xhr->getResonpseHeader("content-type"), "  text/plain  ") << c.statusLine;
        EXPECT_EQ(xhr->getResonpseHeader("x-empty"), "") << c.statusLine;
        // The line is split at its first colon, so later colons belong to the value.
        EXPECT_EQ(xhr->getResonpseHeader("x-colon"), "a:b") << c.statusLine;
    }
}

// Header names compare and lower as ASCII whatever the locale the window
// system took from the environment: under Turkish ones the C library lowers
// 'I' to itself or to a dotless i. The control is the C locale.
TEST(XMLHttpRequestHeaderNames, MatchWithoutRegardToAsciiCaseUnderEveryLocale) {
    for (const char* name : {"C", kestrel::test::turkishLocales[0], kestrel::test::turkishLocales[1],
                             kestrel::test::turkishLocales[2]}) {
        SCOPED_TRACE(name);
        // The locale is taken before the request is made, so both the storing of the header names
        // and the lookups below happen under it.
        kestrel::test::ScopedLocale locale(name);
        TEST_NEEDS(locale.taken, std::string("the locale ") + name + " (Debian's locales-all)");
        ScriptedServer peer([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
            connection.send("HTTP/1.1 200 OK\r\nX-Request-ID: 42\r\nCONTENT-LENGTH: 2\r\nConnection: close\r\n\r\nok");
        });
        RecordedRequest xhr;
        xhr->open("GET", peer.url("/id"));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd());
        EXPECT_EQ(xhr->getStatus(), 200);
        for (const char* asked : {"x-request-id", "X-Request-ID", "X-REQUEST-ID"})
            EXPECT_EQ(xhr->getResonpseHeader(asked), "42") << asked;
        EXPECT_THAT(xhr->getAllResponseHeaders(), HasSubstr("x-request-id: 42\r\n"));
        EXPECT_THAT(xhr->getAllResponseHeaders(), HasSubstr("content-length: 2\r\n"));
    }
}

TEST_F(XMLHttpRequestTest, BadStatusLineAndDroppedConnectionAreNetworkErrors) {
    ScriptedServer garbage([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
        connection.send("NOT-HTTP garbage\r\n\r\n");
    });
    ScriptedServer dropper([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
        // Promises 100 bytes and delivers 9. The status line was valid and had already arrived,
        // yet the request must report status 0, not the 200 of an answer that was never completed.
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    for (const std::string& url : {garbage.url("/bad"), dropper.url("/cut")}) {
        RecordedRequest xhr;
        xhr->open("GET", url);
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd()) << url;
        EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend")) << url;
        EXPECT_EQ(xhr->getStatus(), 0);
    }
}

TEST_F(XMLHttpRequestTest, ResponseAboveTheSizeLimitIsAnErrorEvent) {
    documents.write("big.bin", std::string(4096, 'z'));
    RecordedRequest xhr;
    // The limit belongs to the underlying request and is set before open(), which must leave it in
    // place. The 4096-byte file is four times the limit.
    xhr->getRequest()->setMaxResponseBytes(1024);
    xhr->open("GET", server->url("/big.bin"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
    EXPECT_EQ(xhr->getResponseText(), "");
}

// 70 000 000 bytes whose value changes with the offset and with the 4 KiB
// block, so that a lost, repeated or reordered piece shows.
std::string largeBody() {
    std::string body(70000000, '\0');
    // The letters run through the alphabet and skip one at each block boundary: offset 4095 holds
    // 'n', and offset 4096 holds 'p' where a plain run would have 'o'.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i + i / 4096) % 26);
    return body;
}

// Bodies above the former 64 MiB limit arrive whole, as text and as bytes.
TEST_F(XMLHttpRequestTest, ABodyAbove64MiBArrivesWhole) {
    const std::string body = largeBody();
    documents.write("large.txt", body);
    const XMLHttpRequest::ResponseType types[] = {XMLHttpRequest::ResponseType::Text,
                                                  XMLHttpRequest::ResponseType::ArrayBuffer};
    for (const XMLHttpRequest::ResponseType type : types) {
        RecordedRequest xhr;
        xhr->setResponseType(type);
        xhr->open("GET", server->url("/large.txt"));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd(1, 60.0));
        EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
        EXPECT_EQ(xhr->getStatus(), 200);
        const std::string& delivered =
            type == XMLHttpRequest::ResponseType::Text ? xhr->getResponseText() : xhr->getResponseData();
        EXPECT_EQ(delivered.size(), body.size());
        // Compared inside EXPECT_TRUE so that a mismatch prints one short message and not two
        // strings of 70 million characters.
        EXPECT_TRUE(delivered == body) << "the body differs from the file";
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space of the process, in bytes, as the kernel counts it.
size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line has the form "VmSize: 123456 kB". The seven characters of the label are
        // skipped, stoull passes over the blanks and stops at the unit, and the factor 1024 turns
        // the kernel's kilobytes into bytes. Without such a line the result is 0.
        if (line.rfind("VmSize:", 0) == 0) return size_t(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

// A body that memory cannot hold ends its request with an error event and a
// log line; the program goes on, and the next request is answered. (The
// address-space limit that makes memory run out here cannot apply under
// AddressSanitizer, whose shadow memory takes terabytes of address space.)
TEST_F(XMLHttpRequestTest, ABodyMemoryCannotHoldEndsOnlyItsRequest) {
    const std::string huge = documents.path("huge.bin");
    {
        // Opening and closing the stream creates an empty file, which truncate() needs because it
        // does not create one.
        std::ofstream file(huge);
    }
    // The length of 400 MiB is well above the 192 MiB of additional address space allowed below,
    // so the body cannot be held in full.
    ASSERT_EQ(truncate(huge.c_str(), off_t(400) << 20), 0);  // sparse: no disk is used
    std::string logged;
    kestrel::setLogSink([&](std::string_view piece) { logged.append(piece); });
    RecordedRequest xhr;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    rlimit limited = before;
    // The limit is counted from what the process already uses; a fixed figure could fall below
    // that and make unrelated allocations fail at once.
    limited.rlim_cur = addressSpaceInUse() + (size_t(192) << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    xhr->setResponseType(XMLHttpRequest::ResponseType::ArrayBuffer);
    xhr->open("GET", server->url("/huge.bin"));
    xhr->send();
    // The outcome is kept and asserted only after the address-space limit and the log sink are
    // restored. An assertion here would return early, leaving later tests short of memory and the
    // sink writing to a destroyed string.
    const bool ended = xhr.waitForLoadEnd(1, 60.0);
    setrlimit(RLIMIT_AS, &before);
    kestrel::setLogSink(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
    EXPECT_EQ(xhr->getStatus(), 0);
    EXPECT_TRUE(xhr->getResponseData().empty());
    EXPECT_THAT(logged, HasSubstr("does not fit in memory"));

    xhr->open("GET", server->url("/hello.txt"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    // The response type set for the failed request still applies after the second open(), so the
    // text file arrives in the data and not in the text.
    EXPECT_EQ(xhr->getResponseData(), "Hello from nginx\n");
}
#endif

// Servers that break the rules on purpose (tools/peers/hostile).
class HostileXMLHttpRequestTest : public ::testing::Test {
protected:
    // One hostile server is shared by all tests of the suite, which saves starting it for each.
    static void SetUpTestSuite() { hostile = std::make_unique<kestrel::test::HostilePeer>(); }
    static void TearDownTestSuite() { hostile.reset(); }
    void SetUp() override {
        // Port 0 stands for a server that did not start; the test body is then not run.
        ASSERT_NE(hostile->getPort(), 0) << "the hostile server (tools/peers/hostile) did not start";
        kestrel::setLogSink([this](std::string_view piece) { logged.append(piece); });
    }
    // The sink writes into a member of this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { kestrel::setLogSink(nullptr); }
    static std::string url(const std::string& path) { return hostile->url("http", path); }

    std::string logged;
    static std::unique_ptr<kestrel::test::HostilePeer> hostile;
};

std::unique_ptr<kestrel::test::HostilePeer> HostileXMLHttpRequestTest::hostile;

// A body past the bound ends its request with an error, whatever the encoding
// that made it so large and whatever the response type; what came of it is
// given back. Beside them, bodies of each encoding and one of the bound
// itself arrive whole.
TEST_F(HostileXMLHttpRequestTest, ABodyPastTheBoundIsAnErrorWhateverItsEncoding) {
    const size_t bound = XMLHttpRequest::maximumResponseBytes;
    // 16 MiB more than the bound, written as text for the query string.
    const std::string past = std::to_string(bound + (size_t(16) << 20));
    struct Case {
        const char* what;
        std::string path;
        XMLHttpRequest::ResponseType type;
    };
    // With gzip, deflate and br the size that counts is that of the decoded body, not of the bytes
    // on the wire. The chunked case shows that the bound holds without a Content-Length announcing
    // the size.
    const std::vector<Case> refused = {
        {"gzip", "/body?encoding=gzip&bytes=" + past, XMLHttpRequest::ResponseType::Text},
        {"deflate", "/body?encoding=deflate&bytes=" + past, XMLHttpRequest::ResponseType::ArrayBuffer},
        {"br", "/body?encoding=br&bytes=" + past, XMLHttpRequest::ResponseType::Json},
        {"chunked", "/body?chunked&bytes=" + past, XMLHttpRequest::ResponseType::ArrayBuffer},
        {"a body that never ends", "/endless", XMLHttpRequest::ResponseType::Text},
        {"1 GiB of text", "/body?bytes=" + std::to_string(size_t(1) << 30), XMLHttpRequest::ResponseType::Text},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that a message logged by an earlier one cannot satisfy the
        // check below.
        logged.clear();
        RecordedRequest xhr;
        xhr->setResponseType(c.type);
        // Turns the time limit off: a slow transfer would otherwise end in "timeout" before the
        // bound is reached, and the case would fail for the wrong reason.
        xhr->setTimeout(0);
        xhr->open("GET", url(c.path));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd(1, 60.0));
        EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
        EXPECT_EQ(xhr->getStatus(), 0);
        EXPECT_TRUE(xhr->getResponseText().empty());
        EXPECT_TRUE(xhr->getResponseData().empty());
        EXPECT_THAT(logged, HasSubstr("Response body larger than " + std::to_string(bound) + " bytes"));
        // The transfer has let go of the server.
        EXPECT_FALSE(hostile->waitForLine("ended /", std::chrono::seconds(30)).empty());
    }

    const std::string small = kestrel::test::hostilePattern(size_t(1) << 20);
    for (const char* encoding : {"gzip", "deflate", "br"}) {
        SCOPED_TRACE(encoding);
        RecordedRequest xhr;
        xhr->open("GET", url(std::string("/body?encoding=") + encoding + "&bytes=" + std::to_string(small.size())));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd());
        EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
        EXPECT_TRUE(xhr->getResponseText() == small);
        hostile->waitForLine("ended /");
    }
    RecordedRequest whole;
    whole->setResponseType(XMLHttpRequest::ResponseType::ArrayBuffer);
    // Exactly the bound, without a byte more: the limit is inclusive, and only a larger body is
    // refused.
    whole->open("GET", url("/body?chunked&bytes=" + std::to_string(bound)));
    whole->send();
    ASSERT_TRUE(whole.waitForLoadEnd(1, 60.0));
    EXPECT_THAT(whole.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
    EXPECT_EQ(whole->getResponseData().size(), bound);
    EXPECT_TRUE(whole->getResponseData() == kestrel::test::hostilePattern(bound));
    hostile->waitForLine("ended /");
}

// Content-Length headers that disagree leave the answer's end unknown: it is
// refused like any other malformed answer. Lengths that agree are taken.
TEST_F(HostileXMLHttpRequestTest, ContentLengthsThatDisagreeAreAnError) {
    struct Case {
        const char* values;
        bool refused;
    };
    // Order makes no difference: 5 then 10 is refused just like 10 then 5, and a third value at
    // odds with two equal ones is caught too. The %20 is an encoded space, so two values in a
    // comma-separated list are covered as well. Lengths compare as numbers, which is why 010
    // agrees with 10.
    const Case cases[] = {
        {"5;10", true}, {"10;5", true}, {"5,%2010", true}, {"10;10;11", true},
        {"10", false},  {"10;10", false}, {"10,%2010", false}, {"010;10", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        logged.clear();
        RecordedRequest xhr;
        xhr->open("GET", url(std::string("/lengths?bytes=10&values=") + c.values));
        xhr->send();
        ASSERT_TRUE(xhr.waitForLoadEnd());
        if (c.refused) {
            EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "error", "loadend"));
            EXPECT_EQ(xhr->getStatus(), 0);
            EXPECT_TRUE(xhr->getResponseText().empty());
            EXPECT_THAT(logged, HasSubstr("Content-Length headers disagree"));
        } else {
            EXPECT_THAT(xhr.take(),
                        ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
            EXPECT_EQ(xhr->getStatus(), 200);
            EXPECT_EQ(xhr->getResponseText(), kestrel::test::hostilePattern(10));
        }
        hostile->waitForLine("ended /lengths");
    }
}

class SlowPeer {
public:
    // The delay is captured by value because the handler runs after the constructor's parameter is
    // gone. If the pause is cut short, the handler returns without sending anything.
    explicit SlowPeer(int milliseconds)
        : server([milliseconds](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
              if (!connection.pause(std::chrono::milliseconds(milliseconds))) return;
              connection.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
          }) {}
    ScriptedServer server;
};

TEST_F(XMLHttpRequestTest, TimeoutEndsTheRequestAndTheLateResponseReachesNobody) {
    SlowPeer slow(800);
    RecordedRequest xhr;
    xhr->setTimeout(200);
    // What is read back is 2000 ms more than what was set, while the event still has to come
    // before the peer's answer at 800 ms.
    EXPECT_EQ(xhr->getTimeout(), 2200u);
    xhr->open("GET", slow.server.url("/slow"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd(1, 5.0));
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "timeout", "loadend"));
    EXPECT_EQ(xhr->getReadyState(), 0);

    // Reused at once, before the slow transfer has ended: only the new
    // response is taken, and the old one never adds an event.
    ASSERT_TRUE(xhr->open("GET", server->url("/hello.txt")));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    EXPECT_EQ(xhr->getResponseText(), "Hello from nginx\n");
    xhr.take();
    // One second of frames goes past the moment the old peer answers, 800 ms after its request, so
    // a late event or an overwritten body would show by now.
    runFramesFor(1.0);
    EXPECT_THAT(xhr.take(), ElementsAre());
    EXPECT_EQ(xhr->getResponseText(), "Hello from nginx\n");
}

TEST_F(XMLHttpRequestTest, ZeroTimeoutMeansNoLimitAndNoTimer) {
    // The peer waits longer than the 2000 ms that a nonzero setting gains when read back, so a
    // zero treated like other values would end in "timeout" here.
    SlowPeer slow(2300);
    RecordedRequest xhr;
    xhr->setTimeout(0);
    EXPECT_EQ(xhr->getTimeout(), 0u);
    xhr->open("GET", slow.server.url("/slow"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd(1, 6.0));
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
    EXPECT_EQ(xhr->getResponseText(), "late");
}

TEST_F(XMLHttpRequestTest, DefaultTimeLimitReadsTenSeconds) {
    RecordedRequest xhr;
    EXPECT_EQ(xhr->getTimeout(), 10000u);
    xhr->setTimeout(5000);
    EXPECT_EQ(xhr->getTimeout(), 7000u);
    // The smallest setting reads back as 2000, not 2001; zero is the separate case, which reads as
    // 0.
    xhr->setTimeout(1);
    EXPECT_EQ(xhr->getTimeout(), 2000u);
}

TEST_F(XMLHttpRequestTest, AbortDuringTransferCancelsTheTimerAndTheResponse) {
    SlowPeer slow(500);
    RecordedRequest xhr;
    xhr->setTimeout(300);
    xhr->open("GET", slow.server.url("/slow"));
    xhr->send();
    // A few frames let the transfer get under way; 50 ms is well before both the 300 ms timer and
    // the 500 ms answer.
    runFramesFor(0.05);
    xhr->abort();
    // No frame runs between abort() and this check, so all three closing events are raised inside
    // the call. The state passes through 4 for the handlers and is 0 afterwards, without an event
    // for that last change.
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "abort", "loadend"));
    EXPECT_EQ(xhr->getReadyState(), 0);
    // Long enough for both the timer and the late answer to have come due; neither may add an
    // event.
    runFramesFor(1.0);
    EXPECT_THAT(xhr.take(), ElementsAre());
    EXPECT_EQ(xhr->getResponseText(), "");
}

TEST_F(XMLHttpRequestTest, AbortAfterCompletionAndSendAgainWithoutOpen) {
    RecordedRequest xhr;
    xhr->abort();  // before any send: nothing
    EXPECT_THAT(xhr.take(), ElementsAre());
    xhr->open("GET", server->url("/hello.txt"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    xhr.take();

    xhr->send();  // the same request again; the state is already 4
    ASSERT_TRUE(xhr.waitForLoadEnd());
    // send() does not move the state back to 1, so the end of the second transfer is no change
    // from 4 and raises no "readystatechange".
    EXPECT_THAT(xhr.take(), ElementsAre("loadstart", "load", "loadend"));

    xhr->abort();
    // Aborting a finished request still raises "abort" and "loadend", but no "readystatechange",
    // since the state was already 4.
    EXPECT_THAT(xhr.take(), ElementsAre("abort", "loadend"));
    EXPECT_EQ(xhr->getReadyState(), 0);
}

TEST_F(XMLHttpRequestTest, OpenWhileSendingIsRefusedAndSendWhileSendingIgnored) {
    SlowPeer slow(300);
    RecordedRequest xhr;
    xhr->open("GET", slow.server.url("/slow"));
    xhr->send();
    // A refused open() returns false and leaves the running request's URL untouched, so its answer
    // is still the one delivered.
    EXPECT_FALSE(xhr->open("GET", server->url("/hello.txt")));
    EXPECT_EQ(xhr->getUrl(), slow.server.url("/slow"));
    xhr->send();
    ASSERT_TRUE(xhr.waitForLoadEnd());
    // Gives a second transfer time to show itself, had the repeated send() started one. The single
    // recorded exchange confirms it on the server's side.
    runFramesFor(0.3);
    EXPECT_THAT(xhr.take(), ElementsAre("readystatechange 1", "loadstart", "readystatechange 4", "load", "loadend"));
    EXPECT_EQ(slow.server.exchanges().size(), 1u);
}

TEST_F(XMLHttpRequestTest, SendBeforeOpenDoesNothing) {
    RecordedRequest xhr;
    xhr->send();
    runFramesFor(0.2);
    EXPECT_THAT(xhr.take(), ElementsAre());
    EXPECT_EQ(xhr->getReadyState(), 0);
}

TEST_F(XMLHttpRequestTest, DestroyedWhileInFlightIsNeverCalledBack) {
    // Declared outside the block so that the peer outlives the request and still answers it.
    SlowPeer slow(200);
    bool called = false;
    {
        RecordedRequest xhr;
        xhr->open("GET", slow.server.url("/slow"));
        xhr->send();
        // The recorder's own hooks write into a list that disappears with the block. These write
        // to a variable that outlives it, so a late call can be seen after the request is gone.
        xhr->onloadend = [&called] { called = true; };
        xhr->onload = [&called] { called = true; };
        xhr.destroy();
    }
    // Three times the peer's delay, so the answer has come by the time the flag is checked.
    runFramesFor(0.6);
    EXPECT_FALSE(called);
}

TEST(XMLHttpRequestReasonTest, TableKnowsTheCommonCodes) {
    EXPECT_STREQ(XMLHttpRequest::reasonPhrase(200), "OK");
    EXPECT_STREQ(XMLHttpRequest::reasonPhrase(416), "Requested Range Not Satisfiable");
    EXPECT_STREQ(XMLHttpRequest::reasonPhrase(599), "Network Connect Timeout Error");
    // A code without an entry gives a null pointer, not an empty string, so callers must check
    // before using the result. 299 is also the code whose status text reads as empty in the status
    // line test above.
    EXPECT_EQ(XMLHttpRequest::reasonPhrase(0), nullptr);
    EXPECT_EQ(XMLHttpRequest::reasonPhrase(299), nullptr);
}

} // namespace
} // namespace kestrel::network
