#include "net/HttpClient.h"
#include "net/CurlSupport.h"
#include "tests/net/support/HttpExchange.h"
#include "tests/support/NginxServer.h"
#include "tests/net/support/ScriptedServer.h"
#include "tests/net/support/WebServerTest.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/StallingPeer.h"
#include "tests/support/TemporaryTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace kestrel::network {
namespace {

using kestrel::test::exchange;
using kestrel::test::makeRequest;
using kestrel::test::NginxServer;
using kestrel::test::ScriptedServer;
using kestrel::test::TemporaryTree;
using Method = HttpRequest::Method;
using ::testing::HasSubstr;

class HttpClientTest : public kestrel::test::WebServerTest {
protected:
    void SetUp() override {
        documents.write("hello.txt", "Hello from nginx\n");
        ASSERT_TRUE(startServer("    location = /moved { return 302 /hello.txt; }\n"
                                "    location = /loop { return 302 /loop; }\n"
                                "    location = /gone { return 404 'not here'; }\n"
                                "    location = /which { add_header X-Connection $connection; return 200 'which'; }\n"))
            << server->errorLog();
    }
};

TEST_F(HttpClientTest, GetDeliversBodyAndHeadersOnTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id deliveryThread;
    HttpRequest* request = makeRequest(Method::GET, server->url("/hello.txt"));
    request->setCallback([&](HttpClient*, HttpResponse*) { deliveryThread = std::this_thread::get_id(); });
    HttpClient::getInstance()->runRequestNow(request);
    request->dropReference();
    ASSERT_TRUE(kestrel::test::runFramesUntil([&] { return deliveryThread != std::thread::id(); }));
    EXPECT_EQ(deliveryThread, mainThread);

    const auto result = exchange(makeRequest(Method::GET, server->url("/hello.txt")));
    ASSERT_TRUE(result.delivered);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(result.body, "Hello from nginx\n");
    EXPECT_THAT(result.headers, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(result.headers, HasSubstr("\r\nContent-Type: text/plain\r\n"));
    EXPECT_EQ(result.error, "");
}

// The value of a header in a response's header bytes, or empty.
std::string headerOf(HttpResponse* response, const std::string& name) {
    const std::string headers(response->getResponseHeader().begin(), response->getResponseHeader().end());
    const size_t at = headers.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const size_t start = at + name.size() + 4;
    return headers.substr(start, headers.find("\r\n", start) - start);
}

// Of the waiting transfer threads a request takes the one that waited least,
// and the thread of a request waits again before its answer is handed over:
// requests made one in answer to the other keep one thread, and with it its
// connection, however many threads wait.
TEST_F(HttpClientTest, RequestsMadeInAnswerToTheLastOneKeepItsThreadAndConnection) {
    // Several waiting threads, each with a connection of its own.
    size_t answered = 0;
    for (int i = 0; i < 6; ++i) {
        HttpRequest* request = makeRequest(Method::GET, server->url("/which"));
        request->setCallback([&](HttpClient*, HttpResponse*) { ++answered; });
        HttpClient::getInstance()->runRequestNow(request);
        request->dropReference();
    }
    ASSERT_TRUE(kestrel::test::runFramesUntil([&] { return answered == 6; }));

    const size_t chain = 30;
    std::vector<std::string> connections;
    std::function<void()> next = [&] {
        HttpRequest* request = makeRequest(Method::GET, server->url("/which"));
        request->setCallback([&](HttpClient*, HttpResponse* response) {
            connections.push_back(headerOf(response, "X-Connection"));
            if (connections.size() < chain) next();
        });
        HttpClient::getInstance()->runRequestNow(request);
        request->dropReference();
    };
    next();
    ASSERT_TRUE(kestrel::test::runFramesUntil([&] { return connections.size() == chain; }));
    ASSERT_FALSE(connections.front().empty());
    EXPECT_EQ(std::count(connections.begin(), connections.end(), connections.front()), long(chain))
        << ::testing::PrintToString(connections);
}

TEST_F(HttpClientTest, ErrorStatusKeepsItsCodeHeadersAndBody) {
    const auto result = exchange(makeRequest(Method::GET, server->url("/gone")));
    ASSERT_TRUE(result.delivered);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.statusCode, 404);
    EXPECT_EQ(result.body, "not here");
    EXPECT_THAT(result.headers, ::testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_EQ(result.error, "");
}

TEST_F(HttpClientTest, RedirectedGetKeepsEveryHeaderBlockInOrder) {
    const auto result = exchange(makeRequest(Method::GET, server->url("/moved")));
    ASSERT_TRUE(result.delivered);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.body, "Hello from nginx\n");
    const size_t redirect = result.headers.find("HTTP/1.1 302 Moved Temporarily\r\n");
    const size_t final = result.headers.find("HTTP/1.1 200 OK\r\n");
    ASSERT_NE(redirect, std::string::npos);
    ASSERT_NE(final, std::string::npos);
    EXPECT_LT(redirect, final);
    EXPECT_THAT(result.headers, HasSubstr("\r\n\r\nHTTP/1.1 200 OK"));
}

// A request that follows no redirect gets the redirect itself as its answer.
TEST_F(HttpClientTest, ARequestThatFollowsNoRedirectGetsTheRedirect) {
    HttpRequest* request = makeRequest(Method::GET, server->url("/moved"));
    request->setFollowsRedirects(false);
    const auto result = exchange(request);
    ASSERT_TRUE(result.delivered);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.statusCode, 302);
    EXPECT_THAT(result.headers, HasSubstr("\r\nLocation: "));
    EXPECT_EQ(result.headers.find("HTTP/1.1 200 OK"), std::string::npos);
    size_t fetched = 0;
    for (const std::string& line : server->accessLog()) fetched += line.find(" /hello.txt ") != std::string::npos;
    EXPECT_EQ(fetched, 0u);
}

TEST_F(HttpClientTest, EndlessRedirectsStopAtTheLimit) {
    const auto result = exchange(makeRequest(Method::GET, server->url("/loop")));
    ASSERT_TRUE(result.delivered);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.statusCode, -1);
    EXPECT_THAT(result.error, HasSubstr("redirect"));
    size_t followed = 0;
    for (const std::string& line : server->accessLog()) followed += line.find(" /loop ") != std::string::npos;
    EXPECT_EQ(followed, size_t(maxRedirects) + 1);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpokenAlsoForRedirects) {
    ScriptedServer redirector([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
        connection.send("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1:1/file\r\nContent-Length: 0\r\n\r\n");
    });
    const auto redirected = exchange(makeRequest(Method::GET, redirector.url("/to-ftp")));
    ASSERT_TRUE(redirected.delivered);
    EXPECT_FALSE(redirected.succeeded);
    EXPECT_EQ(redirected.statusCode, -1);
    // Refused by protocol before any connection is tried.
    EXPECT_THAT(redirected.error, HasSubstr("ftp"));
    EXPECT_EQ(redirector.exchanges().size(), 1u);

    for (const char* url : {"ftp://127.0.0.1:1/file", "file:///etc/hostname", "gopher://127.0.0.1:1/"}) {
        const auto result = exchange(makeRequest(Method::GET, url));
        ASSERT_TRUE(result.delivered) << url;
        EXPECT_EQ(result.statusCode, -1) << url;
        EXPECT_EQ(result.body, "") << url;
        EXPECT_THAT(result.error, ::testing::AnyOf(HasSubstr("not supported"), HasSubstr("disabled"))) << url;
    }
}

TEST_F(HttpClientTest, MethodsHeadersAndBodiesReachTheServer) {
    struct Case {
        Method method;
        const char* name;
        std::string body;
        std::string expectedBody;  // what the server's log shows
    };
    const Case cases[] = {
        {Method::POST, "POST", "{\"score\":42}", "{\\\"score\\\":42}"},
        {Method::PUT, "PUT", "replaced text", "replaced text"},
        {Method::POST, "POST", "", ""},
        {Method::DELETE, "DELETE", "", ""},
        {Method::GET, "GET", "", ""},
    };
    for (const Case& c : cases) {
        HttpRequest* request = makeRequest(c.method, server->url(std::string("/echo/") + c.name));
        request->setBody(c.body.data(), c.body.size());
        request->setHeaderLines({"Content-Type: application/json", std::string("X-Kestrel-Test: case ") + c.name});
        const auto result = exchange(request);
        ASSERT_TRUE(result.delivered) << c.name;
        EXPECT_TRUE(result.succeeded) << c.name;
        EXPECT_EQ(result.body, "received") << c.name;
    }
    const std::vector<std::string> log = requestsFor(" /echo/", std::size(cases));
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(log[i], std::string(c.name) + " /echo/" + c.name + " \"application/json\" \"case " + c.name +
                              "\" \"\" \"\" 200 \"" + c.expectedBody + "\"");
    }
}

TEST_F(HttpClientTest, HeadAndEmptyPostSendNoBody) {
    ScriptedServer recorder([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    EXPECT_TRUE(exchange(makeRequest(Method::HEAD, recorder.url("/head"))).succeeded);
    EXPECT_TRUE(exchange(makeRequest(Method::POST, recorder.url("/empty"))).succeeded);
    const auto exchanges = recorder.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_THAT(exchanges[0].head, ::testing::StartsWith("HEAD /head HTTP/1.1\r\n"));
    EXPECT_EQ(exchanges[0].body, "");
    EXPECT_THAT(exchanges[1].head, ::testing::StartsWith("POST /empty HTTP/1.1\r\n"));
    EXPECT_THAT(exchanges[1].head, HasSubstr("Content-Length: 0\r\n"));
}

TEST_F(HttpClientTest, UnknownMethodFailsWithoutAnyTransfer) {
    ScriptedServer recorder([](const ScriptedServer::Exchange&, ScriptedServer::Connection&) {});
    auto* request = new HttpRequest();
    EXPECT_EQ(request->getMethod(), Method::UNKNOWN);
    EXPECT_FLOAT_EQ(request->getTimeoutSeconds(), 10.0f);
    request->setUrl(recorder.url("/never"));
    const auto result = exchange(request);
    ASSERT_TRUE(result.delivered);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.statusCode, -1);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.headers, "");
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(recorder.exchanges().empty());
}

TEST_F(HttpClientTest, DroppedConnectionAndBadPortFailWithTheLibrarysText) {
    ScriptedServer dropper([](const ScriptedServer::Exchange&, ScriptedServer::Connection&) {});
    const auto dropped = exchange(makeRequest(Method::GET, dropper.url("/drop")));
    ASSERT_TRUE(dropped.delivered);
    EXPECT_EQ(dropped.statusCode, -1);
    EXPECT_FALSE(dropped.error.empty());

    const auto refused = exchange(makeRequest(Method::GET, "http://127.0.0.1:1/"));
    ASSERT_TRUE(refused.delivered);
    EXPECT_EQ(refused.statusCode, -1);
    EXPECT_FALSE(refused.error.empty());
}

TEST_F(HttpClientTest, TimeLimitIsAppliedInMillisecondsAndZeroMeansNone) {
    // The server answers each request 1.5 s after it came: a limit below that
    // ends the request, one above it (or none) gets the answer. 0.3 s rounded
    // down to whole seconds would be no limit, and 1.2 s rounded up would be
    // two seconds. The requests run at once, each on its own thread.
    ScriptedServer slow([](const ScriptedServer::Exchange&, ScriptedServer::Connection& connection) {
        if (connection.pause(std::chrono::milliseconds(1500)))
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow");
    });
    struct Case {
        float limitSeconds;
        bool answered;
        HttpRequest* request = nullptr;
        kestrel::test::DeliveredResponse result;
    };
    Case cases[] = {{0.3f, false}, {1.2f, false}, {5.0f, true}, {0.0f, true}};
    for (Case& c : cases) {
        c.request = makeRequest(Method::GET, slow.url("/slow"));
        c.request->setTimeoutSeconds(c.limitSeconds);
        c.request->setCallback(kestrel::test::recordInto(c.result));
        HttpClient::getInstance()->runRequestNow(c.request);
        c.request->dropReference();
    }
    const bool allDelivered = kestrel::test::runFramesUntil([&] {
        return std::all_of(std::begin(cases), std::end(cases), [](const Case& c) { return c.result.delivered; });
    });
    // Until delivery the client holds each request: an undelivered one is
    // told to call nobody once this frame is gone.
    for (Case& c : cases) {
        if (!c.result.delivered) c.request->setCallback(nullptr);
    }
    ASSERT_TRUE(allDelivered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitSeconds);
        if (c.answered) {
            EXPECT_TRUE(c.result.succeeded) << c.result.error;
            EXPECT_EQ(c.result.statusCode, 200);
            EXPECT_EQ(c.result.body, "slow");
        } else {
            EXPECT_FALSE(c.result.succeeded);
            EXPECT_EQ(c.result.statusCode, -1);
            EXPECT_THAT(c.result.error, HasSubstr("timed out"));
        }
    }
}

// A request performed under its owner's cancel stops at once when the owner
// cancels, whatever it waits for (here a server that never answers, with no
// time limit), and one performed after the cancel fails without being sent.
TEST_F(HttpClientTest, ACancelStopsItsRequestsAtOnceAndRefusesLaterOnes) {
    TemporaryTree counts;
    kestrel::test::StallingPeer silent(counts.path("held.count"));
    ASSERT_TRUE(silent.isRunning());
    TransferCancel cancel;
    auto perform = [&cancel](const std::string& url) {
        HttpRequest* request = makeRequest(Method::GET, url);
        request->setTimeoutSeconds(0.0f);
        auto* response = new HttpResponse(request);
        request->dropReference();
        HttpClient::performRequest(response, nullptr, nullptr, &cancel);
        const std::pair<int32_t, std::string> result{response->getResponseCode(), response->getErrorBuffer()};
        response->dropReference();
        return result;
    };
    std::pair<int32_t, std::string> held;
    std::thread transfer([&] { held = perform(silent.url("http", "/held")); });
    const auto heldNow = [&] { return kestrel::test::readWholeFile(counts.path("held.count")) == "1"; };
    ASSERT_TRUE(kestrel::test::waitWithoutFrames(heldNow, 30.0));
    cancel.cancel();
    transfer.join();
    EXPECT_EQ(held.first, -1);
    EXPECT_EQ(held.second, cancelledTransferText);
    EXPECT_EQ(perform(silent.url("http", "/later")), (std::pair<int32_t, std::string>{-1, cancelledTransferText}));
    EXPECT_EQ(kestrel::test::readWholeFile(counts.path("held.count")), "1");
    EXPECT_FALSE(transfersEnded());  // the network itself goes on
}

TEST_F(HttpClientTest, BodiesAboveTheLimitFailInsteadOfGrowing) {
    documents.write("large.bin", std::string(5000, 'x'));
    HttpRequest* request = makeRequest(Method::GET, server->url("/large.bin"));
    request->setMaxResponseBytes(1000);
    const auto refused = exchange(request);
    ASSERT_TRUE(refused.delivered);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.statusCode, -1);
    EXPECT_EQ(refused.error, "Response body larger than 1000 bytes");
    EXPECT_LE(refused.body.size(), 1000u);

    HttpRequest* fits = makeRequest(Method::GET, server->url("/large.bin"));
    fits->setMaxResponseBytes(5000);
    EXPECT_EQ(exchange(fits).body.size(), 5000u);
}

TEST_F(HttpClientTest, QueuedRequestsRunInOrderAndAreDeliveredInOrder) {
    ScriptedServer recorder([](const ScriptedServer::Exchange& request, ScriptedServer::Connection& connection) {
        const std::string path = request.head.substr(4, request.head.find(' ', 4) - 4);
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path);
    });
    std::vector<std::string> delivered;
    for (const char* path : {"/first", "/second", "/third"}) {
        HttpRequest* request = makeRequest(Method::GET, recorder.url(path));
        request->setTag("handshake");
        request->setCallback([&delivered](HttpClient*, HttpResponse* response) {
            EXPECT_EQ(response->getRequest()->getTag(), "handshake");
            delivered.emplace_back(response->getResponseData().begin(), response->getResponseData().end());
        });
        HttpClient::getInstance()->queueRequest(request);
        request->dropReference();  // as the Socket.IO handshake does, right after queueing
    }
    ASSERT_TRUE(kestrel::test::runFramesUntil([&] { return delivered.size() == 3; }));
    EXPECT_EQ(delivered, (std::vector<std::string>{"/first", "/second", "/third"}));
    const auto exchanges = recorder.exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_THAT(exchanges[0].head, ::testing::StartsWith("GET /first "));
    EXPECT_THAT(exchanges[2].head, ::testing::StartsWith("GET /third "));
}

class CountedRequest : public HttpRequest {
public:
    explicit CountedRequest(bool* destroyed) : destroyed(destroyed) {}
    ~CountedRequest() override { *destroyed = true; }

private:
    bool* destroyed;
};

TEST_F(HttpClientTest, EmptiedCallbackIsNotCalledAndReferencesAreStillDropped) {
    for (bool queued : {false, true}) {
        bool destroyed = false;
        bool called = false;
        auto* request = new CountedRequest(&destroyed);
        request->setMethod(Method::GET);
        request->setUrl(server->url("/hello.txt"));
        request->setCallback([&called](HttpClient*, HttpResponse*) { called = true; });
        if (queued) {
            HttpClient::getInstance()->queueRequest(request);
        } else {
            HttpClient::getInstance()->runRequestNow(request);
        }
        EXPECT_EQ(request->referenceCount(), 3);  // ours, the client's and the response's
        request->setCallback(nullptr);
        request->dropReference();
        EXPECT_TRUE(kestrel::test::runFramesUntil([&] { return destroyed; })) << queued;
        EXPECT_FALSE(called) << queued;
    }
}

TEST(HttpResponseTest, DestroyingTheResponseDropsItsRequest) {
    bool destroyed = false;
    auto* request = new CountedRequest(&destroyed);
    auto* response = new HttpResponse(request);
    request->dropReference();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(response->getRequest(), request);
    EXPECT_FALSE(response->isSucceed());
    response->dropReference();
    EXPECT_TRUE(destroyed);

    HttpResponse orphan(nullptr);
    EXPECT_EQ(orphan.getRequest(), nullptr);
}

TEST(HttpRequestTest, EmptyBodyAndCopyForTransfer) {
    HttpRequest request;
    const char bytes[] = "abc";
    request.setBody(bytes, 3);
    EXPECT_EQ(std::string(request.getBody().begin(), request.getBody().end()), "abc");
    request.setBody(bytes, 0);
    EXPECT_TRUE(request.getBody().empty());

    request.setMethod(Method::PUT);
    request.setUrl("http://127.0.0.1/x");
    request.setBody(bytes, 2);
    request.setHeaderLines({"A: 1"});
    request.setTimeoutSeconds(3.5f);
    request.setCaFile("/ca.pem");
    request.setTag("t");
    request.setFollowsRedirects(false);
    HttpRequest* copy = request.copyForTransfer();
    EXPECT_EQ(copy->getMethod(), Method::PUT);
    EXPECT_EQ(copy->getUrl(), "http://127.0.0.1/x");
    EXPECT_EQ(copy->getBody().size(), 2u);
    EXPECT_EQ(copy->getHeaderLines(), std::vector<std::string>{"A: 1"});
    EXPECT_FLOAT_EQ(copy->getTimeoutSeconds(), 3.5f);
    EXPECT_EQ(copy->getCaFile(), "/ca.pem");
    EXPECT_EQ(copy->getTag(), "t");
    EXPECT_FALSE(copy->getFollowsRedirects());
    EXPECT_EQ(copy->referenceCount(), 1);
    request.setUrl("http://changed/");
    EXPECT_EQ(copy->getUrl(), "http://127.0.0.1/x");
    copy->dropReference();
}

class HttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents.write("secret.txt", "over TLS");
        NginxServer::Options options;
        options.tls = true;
        server = std::make_unique<NginxServer>(documents.folder(), options);
        ASSERT_TRUE(server->isRunning()) << server->errorLog();
    }
    TemporaryTree documents;
    std::unique_ptr<NginxServer> server;
};

TEST_F(HttpsClientTest, PeersAreVerifiedAndACaFileAppliesToItsOwnRequestOnly) {
    const auto untrusted = exchange(makeRequest(Method::GET, server->url("/secret.txt")));
    ASSERT_TRUE(untrusted.delivered);
    EXPECT_FALSE(untrusted.succeeded);
    EXPECT_EQ(untrusted.statusCode, -1);
    EXPECT_FALSE(untrusted.error.empty());

    HttpRequest* trusted = makeRequest(Method::GET, server->url("/secret.txt"));
    trusted->setCaFile(server->certificateFile());
    const auto verified = exchange(trusted, /*queued=*/true);
    ASSERT_TRUE(verified.delivered);
    EXPECT_TRUE(verified.succeeded) << verified.error;
    EXPECT_EQ(verified.body, "over TLS");

    // The file trusted for one request is not trusted for the next.
    for (bool queued : {false, true}) {
        const auto later = exchange(makeRequest(Method::GET, server->url("/secret.txt")), queued);
        ASSERT_TRUE(later.delivered);
        EXPECT_FALSE(later.succeeded) << queued;
    }
}

// A restart empties the engine's queue of posted work without running it: a
// delivery dropped that way still gives back the client's references to its
// request and response, and its callback is never called.
TEST_F(HttpClientTest, ADeliveryDroppedUnrunGivesItsReferencesBack) {
    HttpRequest* request = makeRequest(Method::GET, server->url("/hello.txt"));
    bool called = false;
    request->setCallback([&called](HttpClient*, HttpResponse*) { called = true; });
    HttpClient::getInstance()->runRequestNow(request);
    // Ours, the client's and its response's, until the delivery is posted;
    // then each emptying of the queue (as a restart does) may drop it.
    std::shared_ptr<Scheduler> scheduler = kestrel::test::testScheduler();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (request->referenceCount() != 1 && std::chrono::steady_clock::now() < guard) {
        scheduler->clearPostedFunctions();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(request->referenceCount(), 1);
    EXPECT_FALSE(called);
    request->dropReference();
}

TEST(CredentialsInLogsTest, UrlsLoseTheirUserAndPassword) {
    EXPECT_EQ(withoutCredentials("GET http://user:secret@example.com:8080/path?q=1 failed"),
              "GET http://example.com:8080/path?q=1 failed");
    EXPECT_EQ(withoutCredentials("https://token@host/a@b"), "https://host/a@b");
    EXPECT_EQ(withoutCredentials("two: http://a:b@h1/ and wss://c@h2"), "two: http://h1/ and wss://h2");
    EXPECT_EQ(withoutCredentials("no url here @ all"), "no url here @ all");
    EXPECT_EQ(withoutCredentials("http://host/path"), "http://host/path");
    EXPECT_EQ(withoutCredentials("http://"), "http://");
}

} // namespace
} // namespace kestrel::network
