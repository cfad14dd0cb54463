// The network's end with the program: transfers in flight (TLS handshakes
// that the peer never answers, bodies that nginx sends slowly, none with a
// time limit) stop at once, every thread the network layer started is joined
// before endNetwork returns, and what is asked of the network afterwards
// fails at once. Each failure reaches its callback while frames still run.
// The end cannot be undone, and each test case runs in a process of its own.
#include "net/CurlSupport.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "net/NetworkEnd.h"
#include "tests/net/support/HttpExchange.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/StallingPeer.h"
#include "tests/support/TemporaryTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace kestrel::network {
namespace {

using kestrel::test::DeliveredResponse;
using kestrel::test::makeRequest;
using kestrel::test::NginxServer;
using kestrel::test::runFramesUntil;
using kestrel::test::StallingPeer;
using kestrel::test::TemporaryTree;
using Method = HttpRequest::Method;

// A request sent without waiting for its answer; `answer` is filled when it
// is delivered.
void send(const std::string& url, DeliveredResponse& answer, bool queued) {
    HttpRequest* request = makeRequest(Method::GET, url);
    request->setTimeoutSeconds(0);  // no limit: only the end can stop it
    request->setCallback([&answer](HttpClient*, HttpResponse* response) {
        answer.delivered = true;
        answer.succeeded = response->isSucceed();
        answer.statusCode = response->getResponseCode();
        answer.error = response->getErrorBuffer();
    });
    if (queued) {
        HttpClient::getInstance()->queueRequest(request);
    } else {
        HttpClient::getInstance()->runRequestNow(request);
    }
    request->dropReference();
}

struct DownloadEnd {
    bool progressed = false;
    bool ended = false;
    int32_t code = 0;
    std::string text;
};

void watch(Downloader& downloader, DownloadEnd& end) {
    downloader.setOnTaskProgress([&end](const DownloadTask&, int64_t, int64_t, int64_t) { end.progressed = true; });
    downloader.onMemoryTaskSuccess = [&end](const DownloadTask&, std::vector<unsigned char>&) { end.ended = true; };
    downloader.setOnTaskError([&end](const DownloadTask&, int32_t code, int32_t, const std::string& text) {
        end.ended = true;
        end.code = code;
        end.text = text;
    });
}

class NetworkEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents.write("slow/body.bin", std::string(size_t(4) << 20, 'b'));
        NginxServer::Options options;
        options.tls = true;
        options.serverDirectives = "    location /slow/ { limit_rate 16k; }\n"
                                   "    location = /status { stub_status; }\n";
        server = std::make_unique<NginxServer>(documents.folder(), options);
        ASSERT_TRUE(server->isRunning()) << server->errorLog();
        ASSERT_TRUE(stalling.isRunning());
        trust = std::make_unique<kestrel::test::ScopedEnvironment>("SSL_CERT_FILE", server->certificateFile().c_str());
    }

    // The connections nginx is sending an answer on, its status request's own among them.
    int connectionsWriting() {
        const DeliveredResponse status = kestrel::test::exchange(makeRequest(Method::GET, server->url("/status")));
        std::smatch found;
        const std::regex writing("Writing: ([0-9]+)");
        return std::regex_search(status.body, found, writing) ? std::stoi(found[1]) : -1;
    }

    int stalledHandshakes() const {
        const std::string count = documents.read("stalled.count");
        return count.empty() ? 0 : std::stoi(count);
    }

    TemporaryTree documents;
    StallingPeer stalling{documents.path("stalled.count")};
    std::unique_ptr<NginxServer> server;
    std::unique_ptr<kestrel::test::ScopedEnvironment> trust;
};

TEST_F(NetworkEndTest, StopsTransfersInFlightAndJoinsEveryThreadOfTheNetwork) {
    const std::set<std::string> before = kestrel::test::threadIds();
    DeliveredResponse handshake, queuedHandshake, body;
    send(stalling.url("https"), handshake, false);
    send(stalling.url("https"), queuedHandshake, true);
    send(server->url("/slow/body.bin"), body, false);
    Downloader downloader;
    DownloadEnd download;
    watch(downloader, download);
    downloader.createMemoryTask(server->url("/slow/body.bin"));
    // Both handshakes wait for the peer, both bodies are under way.
    ASSERT_TRUE(runFramesUntil([&] { return stalledHandshakes() >= 2 && download.progressed; }, 30.0));
    ASSERT_TRUE(runFramesUntil([&] { return connectionsWriting() >= 3; }, 30.0));
    const char* const networkThreads[] = {"kestrel-http", "kestrel-httpq", "kestrel-dloader"};
    for (const char* name : networkThreads) EXPECT_FALSE(kestrel::test::liveThreadsNamed(name).empty()) << name;

    // The end waits for nothing the network does: run beside the test, it
    // must come back long before any of these transfers could end by itself.
    std::atomic<bool> ended{false};
    std::thread ending([&ended] {
        endNetwork();
        ended = true;
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
        ADD_FAILURE() << "the network's end waited for its transfers";
        ending.detach();
        return;
    }
    ending.join();
    EXPECT_TRUE(transfersEnded());
    // Every thread the network started is joined, and gone from the system's
    // list within a moment (the kernel lists a joined thread a moment longer).
    for (const char* name : networkThreads) EXPECT_TRUE(kestrel::test::liveThreadsNamed(name).empty()) << name;
    EXPECT_TRUE(kestrel::test::threadsEnded(kestrel::test::threadsStartedSince(before)));

    // Each stopped transfer fails with the end's reason, told in a frame.
    ASSERT_TRUE(runFramesUntil([&] {
        return handshake.delivered && queuedHandshake.delivered && body.delivered && download.ended;
    }));
    for (const DeliveredResponse* answer : {&handshake, &queuedHandshake, &body}) {
        EXPECT_FALSE(answer->succeeded);
        EXPECT_EQ(answer->statusCode, -1);
        EXPECT_EQ(answer->error, endedTransferText);
    }
    EXPECT_EQ(download.code, DownloadTask::TRANSFER_FAILURE);
    EXPECT_EQ(download.text, endedTransferText);
}

TEST_F(NetworkEndTest, AfterTheEndRequestsAndDownloadsFailAtOnceWithoutAThread) {
    endNetwork();
    const std::set<std::string> before = kestrel::test::threadIds();
    DeliveredResponse now, queued;
    send(server->url("/status"), now, false);
    send(server->url("/status"), queued, true);
    Downloader downloader;
    DownloadEnd download;
    watch(downloader, download);
    downloader.createMemoryTask(server->url("/status"));
    EXPECT_TRUE(kestrel::liveThreads().empty());
    EXPECT_TRUE(kestrel::test::threadsStartedSince(before).empty());

    ASSERT_TRUE(runFramesUntil([&] { return now.delivered && queued.delivered && download.ended; }));
    for (const DeliveredResponse* answer : {&now, &queued}) {
        EXPECT_FALSE(answer->succeeded);
        EXPECT_EQ(answer->error, endedTransferText);
    }
    EXPECT_EQ(download.code, DownloadTask::TRANSFER_FAILURE);
    EXPECT_EQ(download.text, endedTransferText);
    // Nothing reached the server.
    EXPECT_TRUE(server->accessLog().empty());
}

// A transfer whose name look-up is under way when the network ends: the end
// does not wait for the look-up (which nothing can interrupt) and leaves no
// thread of the program's own; libcurl's resolver thread finishes the look-up
// by itself afterwards, after libcurl's clean-up, touching nothing the end
// freed (the sanitizer build would report it). Run in a process of its own,
// whose only name server never answers (each look-up waits 3 s for it).
int endWithALookUpInFlight() {
    const kestrel::test::SilentNameServer names(3, 1);
    if (!names.useInThisProcess()) return 2;
    const std::set<std::string> before = kestrel::test::threadIds();
    DeliveredResponse answer;
    send("http://never.lookup.test/", answer, false);
    // libcurl's resolver: a thread that is not one of the program's own.
    std::string resolver;
    const bool resolving = kestrel::test::waitWithoutFrames([&] {
        for (const std::string& id : kestrel::test::threadsStartedSince(before))
            if (kestrel::test::systemIds(kestrel::liveThreads()).count(id) == 0) resolver = id;
        return !resolver.empty();
    });
    if (!resolving) return 3;
    endNetwork();
    if (!kestrel::liveThreads().empty()) return 4;
    // The end came back with the look-up still under way.
    if (kestrel::test::threadIds().count(resolver) == 0) return 5;
    return kestrel::test::threadsEnded({resolver}) ? 0 : 6;
}

TEST(NetworkEndWithALookUp, LeavesTheLookUpToLibcurlsThreadWhichEndsByItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(endWithALookUpInFlight()), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("AddressSanitizer")))
        << "2: the name server could not be put in place (needs root), 3: no look-up began, 4: a thread of the "
           "program's own was left, 5: the end waited for the look-up, 6: the look-up never ended";
}

} // namespace
} // namespace kestrel::network
