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
#include "platform/ThreadNames.h"
#include "tests/net/support/HttpExchange.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StallingPeer.h"
#include "tests/support/TemporaryTree.h"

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

bool hasThreadNamed(const std::string& name) {
    for (const std::string& thread : platform::otherThreadsOfProcess())
        if (thread.substr(thread.find(' ') + 1) == name) return true;
    return false;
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
    for (const char* name : {"kestrel-http", "kestrel-httpq", "kestrel-dloader"})
        EXPECT_TRUE(hasThreadNamed(name)) << name;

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
    // Every thread the network started is gone (the kernel lists a joined
    // thread a moment longer).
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

} // namespace
} // namespace kestrel::network
