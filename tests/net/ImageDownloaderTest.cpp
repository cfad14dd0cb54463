/*
 * Downloads images over HTTP from a local nginx, and covers a download that cannot start. The
 * tests hand the shared downloader callbacks that copy bytes and error into an Outcome on the
 * test's stack, then run frames so that the results can arrive. Those callbacks hold references,
 * so the outcomes must outlive the fetches. The pending count, read last, shows that finished
 * fetches leave no entry.
 */
#include "net/ImageDownloader.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TemporaryTree.h"

#include <gtest/gtest.h>

namespace kestrel::network {
namespace {

struct Outcome {
    bool done = false;
    std::string bytes;
    std::string error;
};

TEST(ImageDownloaderTest, EachDownloadGetsItsOwnIdentifierAndBytes) {
    kestrel::test::testScheduler();
    kestrel::test::TemporaryTree documents;
    documents.write("one.png", "first image bytes");
    documents.write("two.png", "second image bytes");
    documents.write("empty.png", "");
    kestrel::test::NginxServer server(documents.folder());
    ASSERT_TRUE(server.isRunning());

    ImageDownloader* images = ImageDownloader::getInstance();
    Outcome one, two, missing, empty;
    // Binds a callback to one outcome, so four fetches can run at once without mixing their
    // results.
    auto into = [](Outcome& outcome) {
        return [&outcome](std::vector<unsigned char>& bytes, const std::string& error) {
            outcome.done = true;
            outcome.bytes.assign(bytes.begin(), bytes.end());
            outcome.error = error;
        };
    };
    const std::string first = images->fetch(server.url("/one.png"), into(one));
    const std::string second = images->fetch(server.url("/two.png"), into(two));
    // The prefix has 14 characters, so substr(14) below leaves the number alone; stopping here
    // keeps stoull from throwing on other text.
    ASSERT_EQ(first.compare(0, 14, "jsb_loadimage_"), 0);
    EXPECT_EQ(std::stoull(second.substr(14)), std::stoull(first.substr(14)) + 1);
    images->fetch(server.url("/missing.png"), into(missing));
    images->fetch(server.url("/empty.png"), into(empty));
    ASSERT_TRUE(kestrel::test::runFramesUntil([&] { return one.done && two.done && missing.done && empty.done; }));
    EXPECT_EQ(one.bytes, "first image bytes");
    EXPECT_EQ(one.error, "");
    EXPECT_EQ(two.bytes, "second image bytes");
    EXPECT_EQ(missing.bytes, "");
    EXPECT_FALSE(missing.error.empty());
    // An empty body counts as a failure, even though the file exists on the server.
    EXPECT_EQ(empty.error, "Getting image from (" + server.url("/empty.png") + ") failed!");
    EXPECT_EQ(images->pendingCount(), 0u);
}

// A download the downloader refuses to start (it has no URL) still reaches
// its caller, once, with the downloader's reason, and leaves no entry behind.
TEST(ImageDownloaderTest, ARefusedDownloadStillCompletesItsCaller) {
    kestrel::test::testScheduler();
    ImageDownloader* images = ImageDownloader::getInstance();
    // Compared with the earlier count, not with zero, because the downloader is shared with other
    // tests.
    const size_t pendingBefore = images->pendingCount();
    int calls = 0;
    Outcome refused;
    images->fetch("", [&](std::vector<unsigned char>& bytes, const std::string& error) {
        ++calls;
        refused.bytes.assign(bytes.begin(), bytes.end());
        refused.error = error;
    });
    kestrel::test::runFramesFor(0.2);  // nothing more arrives later
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refused.bytes, "");
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(images->pendingCount(), pendingBefore);
}

} // namespace
} // namespace kestrel::network
