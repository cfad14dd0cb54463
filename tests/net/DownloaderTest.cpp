/*
 * Drives the downloader against real and scripted HTTP servers and checks what reaches the
 * callbacks, the disk and the wire. A typical test creates tasks on a recorder, runs frames until
 * enough of them have an outcome, and then compares the recorded results with the files and with
 * the requests the server saw. Frames have to run for a transfer's result to arrive, so results
 * are read after the wait. Resume tests first lay down a partial temporary file and its validator,
 * since the two together decide whether a download continues or starts again.
 */
#include "net/Downloader.h"
#include "net/DownloaderCURL.h"
#include <curl/curl.h>
#include "tests/support/EngineLoop.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "net/ResponseHeaders.h"
#include "tests/net/support/HostilePeer.h"
#include "tests/net/support/RangeServer.h"
#include "tests/net/support/WebServerTest.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace kestrel::network {
namespace {

using kestrel::test::FailingDisk;
using kestrel::test::NginxServer;
using kestrel::test::RangeServer;
using kestrel::test::RangeServerOptions;
using kestrel::test::runFramesFor;
using kestrel::test::runFramesUntil;
using kestrel::test::ScriptedServer;
using kestrel::test::readWholeFile;
using kestrel::test::SmallFileSystem;
using kestrel::test::TemporaryTree;
using ::testing::HasSubstr;

// The letters step by 7 and shift by one more every 251 bytes: byte 250 is 'i' and byte 251 is
// 'q', where the plain step would give 'p'. The text repeats after 13 * 251 = 3263 bytes, so a
// resume at 5000 or 100000 that joins the wrong bytes shows up. Keep new resume offsets off
// multiples of 3263.
std::string patterned(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

// The entity tag nginx gives a file: its modification time and size in hex.
std::string nginxEntityTag(const std::string& path) {
    struct stat info {};
    // A file that cannot be read gives an empty tag, which a test would then record as the
    // validator.
    if (stat(path.c_str(), &info) != 0) return std::string();
    // Two numbers of up to 16 hex digits, the dash, two quotes and the closing zero take at most
    // 36 bytes.
    char tag[64];
    // The quotes belong to the tag, as it is sent back in If-Range exactly as recorded. A file of
    // 300000 bytes ends its tag in 493e0. The time counts whole seconds, so two versions of one
    // size written within the same second share a tag.
    snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_mtime),
             static_cast<unsigned long long>(info.st_size));
    return tag;
}

// What an earlier run leaves beside a partial temporary file: the validator of
// the version those bytes came from.
void recordValidator(const std::string& tempFile, const std::string& validator) {
    // The stream is a temporary and closes at the end of this statement, so the validator is on
    // file before a task can look for it.
    std::ofstream(DownloaderCURL::validatorFileName(tempFile), std::ios::binary) << validator;
}

// A downloader whose callbacks record what they are told, in order.
struct RecordingDownloader {
    // The callbacks capture this, so a recorder must stay where it was built and must not be
    // copied or moved while its downloader lives.
    explicit RecordingDownloader(const DownloaderHints& hints = DownloaderHints()) : downloader(hints) {
        kestrel::test::testScheduler();
        downloader.setOnFileTaskSuccess([this](const DownloadTask& task) {
            outcomes[task.identifier] = "file";
            order.push_back("file " + task.identifier);
        });
        downloader.onMemoryTaskSuccess = [this](const DownloadTask& task, std::vector<unsigned char>& data) {
            outcomes[task.identifier] = "memory";
            memory[task.identifier].assign(data.begin(), data.end());
            order.push_back("memory " + task.identifier);
        };
        downloader.setOnTaskError([this](const DownloadTask& task, int32_t code, int32_t internal,
                                         const std::string& text) {
            outcomes[task.identifier] = "error";
            errors[task.identifier] = {code, internal, text};
            order.push_back("error " + task.identifier);
        });
        downloader.setOnTaskProgress([this](const DownloadTask& task, int64_t step, int64_t total, int64_t expected) {
            progress[task.identifier].push_back({step, total, expected});
            order.push_back("progress " + task.identifier);
        });
    }
    // Counts identifiers, not reports: two tasks under one identifier count once and would run
    // this into its timeout. Errors reported during a create call count as well.
    bool waitFor(size_t finished, double seconds = 15.0) {
        return runFramesUntil([&] { return outcomes.size() >= finished; }, seconds);
    }
    struct Error {
        int32_t code;
        int32_t internal;
        std::string text;
    };
    struct Progress {
        // In order: the bytes since the last report, the bytes so far, and the size of the whole
        // file. After a resume the steps add up to the newly received bytes alone.
        int64_t step, total, expected;
    };
    Downloader downloader;
    // The last outcome told for each identifier. Reading a missing one with [] adds an empty entry
    // that waitFor would count, so look outcomes up after the wait.
    std::map<std::string, std::string> outcomes;
    std::map<std::string, std::string> memory;
    std::map<std::string, Error> errors;
    std::map<std::string, std::vector<Progress>> progress;
    // Holds the callbacks of all kinds in one sequence, which the maps above cannot show; a test
    // can tell from it that progress came before success.
    std::vector<std::string> order;
};

class DownloaderTest : public kestrel::test::WebServerTest {
protected:
    void SetUp() override {
        content = patterned(300000);
        documents.write("asset.bin", content);
        documents.write("small.txt", "small file");
        // Two addresses exist for the redirect test: one leads from http to ftp, the other leads
        // back to itself without end.
        ASSERT_TRUE(startServer("    location = /to-ftp { return 302 ftp://127.0.0.1:1/asset.bin; }\n"
                                "    location = /loop { return 302 /loop; }\n"))
            << server->errorLog();
    }

    std::vector<std::string> logFor(const std::string& path, size_t atLeast = 0) const {
        // The spaces on both sides make the whole request path match, so a longer path that starts
        // or ends with this one is left out.
        return requestsFor(" " + path + " ", atLeast);
    }

    std::string content;
    TemporaryTree storage;
};

TEST_F(DownloaderTest, FileTaskWritesThroughTheTemporaryFileAndReportsProgress) {
    RecordingDownloader recorder;
    const std::string target = storage.path("deep/folder/asset.bin");
    auto task = recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), target, "asset");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->storagePath, target);
    task.reset();  // the back end keeps the task until it has been reported
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes["asset"], "file");
    EXPECT_EQ(storage.read("deep/folder/asset.bin"), content);
    EXPECT_FALSE(storage.exists("deep/folder/asset.bin.tmp"));
    int64_t sum = 0;
    for (const auto& step : recorder.progress["asset"]) {
        sum += step.step;
        EXPECT_EQ(step.expected, int64_t(content.size()));
    }
    EXPECT_EQ(sum, int64_t(content.size()));
    ASSERT_FALSE(recorder.progress["asset"].empty());
    EXPECT_EQ(recorder.progress["asset"].back().total, int64_t(content.size()));
    EXPECT_EQ(recorder.order.back(), "file asset");
    // At least one progress report was asserted above and the success entry follows it, so size()
    // - 2 is a valid index. The final progress report must come right before the success.
    EXPECT_EQ(recorder.order[recorder.order.size() - 2], "progress asset");
    // A header request and then the content request.
    const auto log = logFor("/asset.bin", 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], ::testing::StartsWith("HEAD "));
    EXPECT_THAT(log[1], ::testing::StartsWith("GET "));
}

// Both tasks fetch the same address, so nothing but the kind of task can decide which success
// callback runs.
TEST_F(DownloaderTest, SuccessGoesToTheCallbackOfTheTasksKind) {
    RecordingDownloader recorder;
    recorder.downloader.createMemoryTask(server->url("/small.txt"), "in-memory");
    recorder.downloader.createDownloadFileTask(server->url("/small.txt"), storage.path("small.txt"), "on-disk");
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes["in-memory"], "memory");
    EXPECT_EQ(recorder.memory["in-memory"], "small file");
    EXPECT_EQ(recorder.outcomes["on-disk"], "file");
    EXPECT_EQ(storage.read("small.txt"), "small file");
}

// No frame runs in this test, so an error found in the recorder was reported inside the create
// call itself. The call then returns an empty pointer, and the internal code stays 0 because no
// transfer took place.
TEST_F(DownloaderTest, EmptyArgumentsAreReportedDuringTheCall) {
    RecordingDownloader recorder;
    EXPECT_FALSE(recorder.downloader.createMemoryTask("", "m"));
    EXPECT_EQ(recorder.errors["m"].code, DownloadTask::BAD_ARGUMENTS);
    EXPECT_EQ(recorder.errors["m"].text, "URL or is empty.");
    EXPECT_FALSE(recorder.downloader.createDownloadFileTask(server->url("/small.txt"), "", "f"));
    EXPECT_EQ(recorder.errors["f"].text, "URL or storage path is empty.");
    EXPECT_FALSE(recorder.downloader.createDownloadFileTask("", storage.path("x"), "u"));
    EXPECT_EQ(recorder.errors["u"].internal, 0);
    // The first check is on the tree's own folder, so that the two missing files mean something.
    EXPECT_TRUE(storage.exists("") && !storage.exists("x") && !storage.exists("x.tmp"));
}

TEST_F(DownloaderTest, PartialTemporaryFileResumesWithRangeAndIfRange) {
    // The recorded tag is the one nginx will name for the unchanged document; with any other the
    // 100000 bytes would be thrown away.
    recordValidator(storage.write("asset.bin.tmp", content.substr(0, 100000)), nginxEntityTag(documents.path("asset.bin")));
    RecordingDownloader recorder;
    recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), storage.path("asset.bin"), "asset");
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_EQ(recorder.outcomes["asset"], "file") << recorder.errors["asset"].text;
    EXPECT_EQ(storage.read("asset.bin"), content);
    const auto log = logFor("/asset.bin", 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[1], HasSubstr("\"bytes=100000-\""));
    // Quotes inside a logged value appear with a backslash before them, so the tag reads \"...\"
    // within its own pair of quotes. The status 206 after it shows that nginx accepted the tag and
    // sent a part.
    EXPECT_THAT(log[1], ::testing::ContainsRegex("\"\\\\\"[0-9a-f]+-[0-9a-f]+\\\\\"\" 206"));  // If-Range: the ETag
    int64_t sum = 0;
    for (const auto& step : recorder.progress["asset"]) sum += step.step;
    // Just the 200000 bytes fetched in this run are reported, not the 100000 already on disk.
    EXPECT_EQ(sum, int64_t(content.size() - 100000));
    EXPECT_FALSE(storage.exists("asset.bin.tmp"));
    EXPECT_FALSE(storage.exists("asset.bin.tmp.validator"));
}

// With a matching validator and all 300000 bytes in the temporary file, the header answer is
// enough to finish: the file gets its final name, and no range starting at the very end is
// requested.
TEST_F(DownloaderTest, CompleteTemporaryFileNeedsNoContentRequest) {
    recordValidator(storage.write("asset.bin.tmp", content), nginxEntityTag(documents.path("asset.bin")));
    RecordingDownloader recorder;
    recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), storage.path("asset.bin"), "asset");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes["asset"], "file");
    EXPECT_EQ(storage.read("asset.bin"), content);
    const auto log = logFor("/asset.bin", 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::StartsWith("HEAD "));
}

// The header request's answer decides whether a resume is tried at all. Without a usable
// Accept-Ranges the partial file is dropped and the body is fetched whole, still in two requests.
TEST_F(DownloaderTest, ResumeDependsOnAcceptRangesBytesInAnyCase) {
    const std::string body = patterned(20000);
    struct Case {
        std::string acceptRanges;
        bool resumes;
    };
    const Case cases[] = {
        {"Accept-Ranges: bytes", true},
        {"accept-ranges: BYTES", true},
        {"Accept-Ranges: none", false},
        {"", false},
    };
    for (const Case& c : cases) {
        RangeServerOptions options;
        options.body = body;
        options.acceptRangesLine = c.acceptRanges;
        RangeServer peer(options);
        TemporaryTree folder;
        recordValidator(folder.write("file.tmp", body.substr(0, 5000)), "\"v1\"");
        RecordingDownloader recorder;
        DownloaderHints hints;
        hints.tempFileNameSuffix = ".tmp";
        recorder.downloader.createDownloadFileTask(peer.url("/file"), folder.path("file"), "f");
        ASSERT_TRUE(recorder.waitFor(1)) << c.acceptRanges;
        ASSERT_EQ(recorder.outcomes["f"], "file") << c.acceptRanges << recorder.errors["f"].text;
        EXPECT_EQ(folder.read("file"), body) << c.acceptRanges;
        const auto exchanges = peer.exchanges();
        ASSERT_EQ(exchanges.size(), 2u);
        // The line break in front keeps an If-Range header from matching, since its name ends in
        // "Range:" too.
        const bool sentRange = exchanges[1].head.find("\r\nRange: bytes=5000-") != std::string::npos;
        EXPECT_EQ(sentRange, c.resumes) << c.acceptRanges;
        if (c.resumes) {
            EXPECT_THAT(exchanges[1].head, HasSubstr("\r\nIf-Range: \"v1\""));
        }
    }
}

TEST_F(DownloaderTest, ChangedFileOrRefusedRangeStartsTheFileAgain) {
    const std::string body = patterned(20000);
    // The server either answers the range request with the whole body or refuses it; in both cases
    // the file must end up as if there had been no partial one.
    for (auto ranges : {RangeServerOptions::Ranges::WholeBody, RangeServerOptions::Ranges::Refuse}) {
        RangeServerOptions options;
        options.body = body;
        options.ranges = ranges;
        RangeServer peer(options);
        TemporaryTree folder;
        // Bytes of another version, recorded under the validator the server still names.
        recordValidator(folder.write("file.tmp", std::string(7000, '#')), "\"v1\"");
        RecordingDownloader recorder;
        recorder.downloader.createDownloadFileTask(peer.url("/file"), folder.path("file"), "f");
        ASSERT_TRUE(recorder.waitFor(1));
        ASSERT_EQ(recorder.outcomes["f"], "file") << recorder.errors["f"].text;
        EXPECT_EQ(folder.read("file"), body);
    }
}

// A partial answer continues the file only when it holds the whole rest of
// it: a range that stops short or does not read as one starts the file again,
// so that no spliced file passes for the download.
TEST_F(DownloaderTest, ResumesOnlyFromARangeThatRunsToTheEnd) {
    const std::string body = patterned(20000);
    struct Case {
        const char* what;
        // The last byte the server claims to send, counted from 0; -1 means the end of the file.
        // With 9999 the part covers bytes 5000 to 9999 of 20000 and leaves half the file out.
        long long last;
        // The size named after the slash in Content-Range. Empty stands for the true size, "*" is
        // HTTP's way to say unknown, 15000 lies below the last byte sent, 19999, and "x" is not a
        // size at all.
        std::string total;
        bool resumes;
    };
    const Case cases[] = {
        {"the rest, of a known size", -1, "", true},
        {"the rest, of an unknown size", -1, "*", true},
        {"short of the end", 9999, "", false},
        {"a total below its last byte", -1, "15000", false},
        {"no total", -1, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeServerOptions options;
        options.body = body;
        options.partialLast = c.last;
        options.partialTotal = c.total;
        RangeServer peer(options);
        TemporaryTree folder;
        recordValidator(folder.write("file.tmp", body.substr(0, 5000)), "\"v1\"");
        RecordingDownloader recorder;
        recorder.downloader.createDownloadFileTask(peer.url("/file"), folder.path("file"), "f");
        ASSERT_TRUE(recorder.waitFor(1));
        ASSERT_EQ(recorder.outcomes["f"], "file") << recorder.errors["f"].text;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both 20000-byte texts.
        EXPECT_TRUE(folder.read("file") == body);
        const auto exchanges = peer.exchanges();
        // A refused range is followed by one request for the whole file.
        ASSERT_EQ(exchanges.size(), c.resumes ? 2u : 3u);
        EXPECT_EQ(exchanges.back().head.find("\r\nRange:") != std::string::npos, c.resumes);
    }
}

// Content-Length headers that disagree, in the header request's answer or in
// the content's, fail the task like any other malformed answer; lengths that
// agree are taken.
TEST_F(DownloaderTest, ContentLengthsThatDisagreeFailTheTask) {
    kestrel::test::HostilePeer hostile;
    ASSERT_NE(hostile.getPort(), 0) << "the hostile server (tools/peers/hostile) did not start";
    RangeServerOptions options;
    options.body = patterned(20000);
    // The extra length goes into the answer to GET alone, so the header request passes and the
    // disagreement is first met when the content arrives.
    options.getLines = "Content-Length: 7\r\n";
    RangeServer contentOnly(options);
    RecordingDownloader recorder;
    recorder.downloader.createMemoryTask(hostile.url("http", "/lengths?bytes=10&values=5;10"), "both");
    // The %20 is an encoded space: this case puts both values in one list, "10, 5", to be read as
    // two lengths.
    recorder.downloader.createDownloadFileTask(hostile.url("http", "/lengths?bytes=10&values=10,%205"),
                                               storage.path("listed.txt"), "listed");
    recorder.downloader.createDownloadFileTask(contentOnly.url("/file"), storage.path("content.bin"), "content");
    recorder.downloader.createMemoryTask(hostile.url("http", "/lengths?bytes=10&values=10;10"), "agree");
    ASSERT_TRUE(recorder.waitFor(4));
    for (const char* id : {"both", "listed", "content"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(recorder.outcomes[id], "error");
        EXPECT_EQ(recorder.errors[id].code, DownloadTask::TRANSFER_FAILURE);
        EXPECT_EQ(recorder.errors[id].text, conflictingLengthsText);
    }
    EXPECT_FALSE(storage.exists("listed.txt"));
    EXPECT_FALSE(storage.exists("content.bin"));
    ASSERT_EQ(recorder.outcomes["agree"], "memory") << recorder.errors["agree"].text;
    EXPECT_EQ(recorder.memory["agree"], kestrel::test::hostilePattern(10));
}

// A download cut off midway leaves its partial file; the next run continues
// it only when the server still has the version those bytes came from (nginx
// answers If-Range), and otherwise downloads the new version whole. A partial
// file without its recorded validator starts again.
TEST(DownloaderResumeTest, InterruptedDownloadContinuesOnlyTheVersionItStarted) {
    // What happens to the document or to the validator file between the interrupted run and the
    // next one.
    enum class Change { None, SameSize, ToPartialSize, ValidatorLost };
    struct Case {
        const char* name;
        Change change;
        bool resumes;
    };
    const Case cases[] = {
        {"unchanged", Change::None, true},
        {"changed, same size", Change::SameSize, false},
        {"changed to the partial file's size", Change::ToPartialSize, false},
        {"validator file lost", Change::ValidatorLost, false},
    };
    for (const Case& c : cases) {
        TemporaryTree documents;
        TemporaryTree storage;
        const std::string first = patterned(300000);
        documents.write("asset.bin", first);
        const std::string target = storage.path("asset.bin");
        const std::string temp = target + ".tmp";
        {
            NginxServer::Options slow;
            // At 32 KiB a second the 300000 bytes take about nine seconds, which leaves time to
            // stop the server after the first progress report and before the end.
            slow.serverDirectives = "    limit_rate 32k;\n";
            NginxServer server(documents.folder(), slow);
            ASSERT_TRUE(server.isRunning()) << server.errorLog();
            RecordingDownloader recorder;
            recorder.downloader.createDownloadFileTask(server.url("/asset.bin"), target, "asset");
            ASSERT_TRUE(runFramesUntil([&] { return !recorder.progress["asset"].empty(); }, 15.0)) << c.name;
            server.stop();
            ASSERT_TRUE(recorder.waitFor(1)) << c.name;
            ASSERT_EQ(recorder.outcomes["asset"], "error") << c.name;
        }
        ASSERT_TRUE(storage.exists("asset.bin.tmp")) << c.name;
        // How much arrived depends on timing, so the size is read from the disk and later used as
        // the offset the resume must ask for.
        const size_t partial = storage.read("asset.bin.tmp").size();
        ASSERT_GT(partial, 0u) << c.name;
        ASSERT_LT(partial, first.size()) << c.name;
        EXPECT_EQ(storage.read("asset.bin.tmp"), first.substr(0, partial)) << c.name;

        std::string current = first;
        if (c.change == Change::SameSize || c.change == Change::ToPartialSize) {
            // When the new version is exactly as long as the partial file, the size alone would
            // make that file look complete; the validator is what tells them apart. The upper-case
            // 'N' does not occur in the first version, so leftover bytes would show.
            current = std::string(c.change == Change::SameSize ? first.size() : partial, 'N');
            documents.write("asset.bin", current);
            // A later modification time, so the entity tag changes even within the same second.
            const auto file = std::filesystem::path(documents.path("asset.bin"));
            std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
        } else if (c.change == Change::ValidatorLost) {
            std::filesystem::remove(DownloaderCURL::validatorFileName(temp));
        }

        // A new server without the rate limit, and with a log of its own that holds the second
        // run's requests.
        NginxServer server(documents.folder());
        ASSERT_TRUE(server.isRunning()) << server.errorLog();
        RecordingDownloader recorder;
        recorder.downloader.createDownloadFileTask(server.url("/asset.bin"), target, "asset");
        ASSERT_TRUE(recorder.waitFor(1)) << c.name;
        ASSERT_EQ(recorder.outcomes["asset"], "file") << c.name << " " << recorder.errors["asset"].text;
        EXPECT_TRUE(storage.read("asset.bin") == current) << c.name;
        EXPECT_FALSE(storage.exists("asset.bin.tmp")) << c.name;
        EXPECT_FALSE(storage.exists("asset.bin.tmp.validator")) << c.name;
        std::vector<std::string> gets;
        for (const std::string& line : server.accessLog()) {
            if (line.rfind("GET /asset.bin ", 0) == 0) gets.push_back(line);
        }
        // One content request has to do in every case: a changed document or a lost validator must
        // not cost a range attempt first and a whole download after it.
        ASSERT_EQ(gets.size(), 1u) << c.name;
        if (c.resumes) {
            EXPECT_THAT(gets[0], HasSubstr("\"bytes=" + std::to_string(partial) + "-\"")) << c.name;
            EXPECT_THAT(gets[0], HasSubstr(" 206 ")) << c.name;
        } else {
            EXPECT_THAT(gets[0], HasSubstr(" 200 ")) << c.name;
        }
    }
}

// https against nginx with a certificate this test makes: refused while
// nothing trusts it, downloaded into memory and into a file once the TLS
// library's own trust setting names it.
TEST(DownloaderHttpsTest, DownloadsFromAServerTheTrustStoreKnows) {
    TemporaryTree documents;
    const std::string body = patterned(200000);
    documents.write("asset.bin", body);
    NginxServer::Options tls;
    tls.tls = true;
    NginxServer server(documents.folder(), tls);
    ASSERT_TRUE(server.isRunning()) << server.errorLog();
    TemporaryTree storage;
    {
        // This setting lives in its own block and ends before the next one starts, so the two do
        // not overlap.
        kestrel::test::ScopedEnvironment untrusted("SSL_CERT_FILE", nullptr);
        RecordingDownloader recorder;
        recorder.downloader.createMemoryTask(server.url("/asset.bin"), "refused");
        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_EQ(recorder.outcomes["refused"], "error");
        EXPECT_EQ(recorder.errors["refused"].internal, CURLE_PEER_FAILED_VERIFICATION);
    }
    // SSL_CERT_FILE names the file of trusted certificates that OpenSSL loads by default. Pointing
    // it at the server's own certificate makes the same address acceptable without any option on
    // the downloader.
    kestrel::test::ScopedEnvironment trusted("SSL_CERT_FILE", server.certificateFile().c_str());
    RecordingDownloader recorder;
    recorder.downloader.createMemoryTask(server.url("/asset.bin"), "memory");
    recorder.downloader.createDownloadFileTask(server.url("/asset.bin"), storage.path("asset.bin"), "file");
    ASSERT_TRUE(recorder.waitFor(2));
    ASSERT_EQ(recorder.outcomes["memory"], "memory") << recorder.errors["memory"].text;
    ASSERT_EQ(recorder.outcomes["file"], "file") << recorder.errors["file"].text;
    EXPECT_TRUE(recorder.memory["memory"] == body);
    EXPECT_TRUE(storage.read("asset.bin") == body);
}

// Both tasks would write the same temporary file, so the later one is turned down while the first
// goes on undisturbed.
TEST_F(DownloaderTest, SecondTaskForTheSameFileFailsAndLeavesTheFirstAlone) {
    RecordingDownloader recorder;
    const std::string target = storage.path("asset.bin");
    recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), target, "first");
    {
        auto second = recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), target, "second");
        // Unlike a call with empty arguments, this one does return a task; the failure is told
        // through the error callback.
        ASSERT_TRUE(second);
    }
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes["first"], "file");
    EXPECT_EQ(recorder.errors["second"].code, DownloadTask::FILE_FAILURE);
    EXPECT_EQ(recorder.errors["second"].text, "More than one download file task write to same file:" + target + ".tmp");
    EXPECT_EQ(storage.read("asset.bin"), content);
}

// The server holds every item's GET until the test lets it go, so the items
// that run are the ones held, whatever the machine's speed: the first two
// start, and each one released lets the next waiting item in, in the order
// they were created.
TEST_F(DownloaderTest, AtMostTheHintedNumberOfTransfersRunAtOnceInArrivalOrder) {
    RangeServerOptions options;
    options.body = "x";
    // Held requests make the test independent of timing: a transfer occupies its place until the
    // test releases it by path.
    options.holdGets = true;
    RangeServer peer(options);
    DownloaderHints hints;
    hints.countOfMaxProcessingTasks = 2;
    RecordingDownloader recorder(hints);
    for (int i = 0; i < 5; ++i) {
        recorder.downloader.createMemoryTask(peer.url("/item" + std::to_string(i)), "t" + std::to_string(i));
    }
    using Held = std::vector<std::string>;
    EXPECT_EQ(peer.waitForHeld(2), (Held{"/item0", "/item1"}));
    // The second item is let go before the first, to show that whichever transfer ends makes room
    // for the next one waiting.
    peer.release("/item1");
    EXPECT_EQ(peer.waitForHeld(2), (Held{"/item0", "/item2"}));
    peer.release("/item0");
    EXPECT_EQ(peer.waitForHeld(2), (Held{"/item2", "/item3"}));
    peer.release("/item3");
    EXPECT_EQ(peer.waitForHeld(2), (Held{"/item2", "/item4"}));
    peer.releaseAll();
    ASSERT_TRUE(recorder.waitFor(5));
    EXPECT_EQ(peer.mostAtOnce(), 2);
    // Five header requests and five content requests.
    EXPECT_EQ(peer.exchanges().size(), 10u);
}

TEST_F(DownloaderTest, FailedDownloadKeepsTheEarlierFile) {
    storage.write("kept.txt", "earlier version");
    RecordingDownloader recorder;
    recorder.downloader.createDownloadFileTask(server->url("/missing.txt"), storage.path("kept.txt"), "missing");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.errors["missing"].code, DownloadTask::TRANSFER_FAILURE);
    // The missing document is answered with an HTTP error status, which libcurl reports under this
    // code. The data goes to a temporary file first, so the earlier file is not touched by the
    // failure.
    EXPECT_EQ(recorder.errors["missing"].internal, CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(storage.read("kept.txt"), "earlier version");
}

// On a disk with room for none, some or all of a file's bytes, a file task
// either succeeds with every byte or fails, and then leaves no file under its
// name: a write, a flush or the close that the disk refuses is the task's
// error.
TEST_F(DownloaderTest, AFullDiskFailsTheTaskAndLeavesNoShortFile) {
    const std::string forty = patterned(40000);
    documents.write("forty.bin", forty);
    SmallFileSystem disk(SmallFileSystem::Kind::tmpfs, 1 << 20);
    TEST_NEEDS(disk.mounted(), "a tmpfs of its own (run as root): " + disk.error());
    const std::string target = disk.path("forty.bin");
    int succeeded = 0;
    int failed = 0;
    // The file needs ten pages, as 9 * 4096 = 36864 is too little and 10 * 4096 = 40960 is enough.
    // The range runs from no room at all to a few pages beyond that, since the validator file
    // takes space as well.
    for (uint64_t pages = 0; pages <= 14; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        // Each round must begin with nothing on disk: a partial file from the round before would
        // be resumed and would also take up pages.
        for (const std::string& leftover : {target, target + ".tmp", DownloaderCURL::validatorFileName(target + ".tmp")}) {
            std::remove(leftover.c_str());
        }
        disk.freeSpace();
        ASSERT_TRUE(disk.leaveFree(pages * 4096));
        RecordingDownloader recorder;
        recorder.downloader.createDownloadFileTask(server->url("/forty.bin"), target, "forty");
        ASSERT_TRUE(recorder.waitFor(1));
        if (recorder.outcomes["forty"] == "file") {
            ++succeeded;
            EXPECT_EQ(readWholeFile(target), forty);
        } else {
            ++failed;
            EXPECT_EQ(recorder.outcomes["forty"], "error");
            const int32_t code = recorder.errors["forty"].code;
            // The refusal can surface as a file error or as a failed transfer, depending on the
            // step at which the disk ran out, so both codes are accepted.
            EXPECT_TRUE(code == DownloadTask::FILE_FAILURE || code == DownloadTask::TRANSFER_FAILURE) << code;
            struct stat status {};
            EXPECT_NE(stat(target.c_str(), &status), 0) << "a file of " << status.st_size << " bytes is left";
        }
    }
    // Both results must occur, or the loop would have missed the boundary it is meant to cross.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
}

// On a disk that fails the writes of file contents, a file task whose bytes
// did not reach the disk fails, and the earlier file keeps its name; once the
// disk works again the same task succeeds (its bytes downloaded again, not
// taken from a temporary file the disk may lack). The control: a disk that
// never fails, on which the first task succeeds.
TEST_F(DownloaderTest, AFileTheDiskDidNotTakeFailsTheTaskAndTheEarlierFileStays) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "on a disk that fails" : "on a sound disk");
        FailingDisk disk;
        TEST_NEEDS(disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + disk.error());
        const std::string target = disk.path("asset.bin");
        std::ofstream(target, std::ios::binary) << "earlier version";
        // The earlier version has to reach the disk before writes start to fail, or it would be
        // lost itself and the later check on it would mean nothing.
        ASSERT_TRUE(disk.flush()) << disk.error();
        if (failing) {
            ASSERT_TRUE(disk.fail());
        }
        {
            RecordingDownloader recorder;
            recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), target, "during");
            ASSERT_TRUE(recorder.waitFor(1));
            if (failing) {
                ASSERT_EQ(recorder.outcomes["during"], "error");
                EXPECT_EQ(recorder.errors["during"].code, DownloadTask::FILE_FAILURE);
                // This is the system's text for EIO, so the message carries the disk's own error
                // and not just a general failure.
                EXPECT_THAT(recorder.errors["during"].text, HasSubstr("Input/output error"));
                EXPECT_EQ(readWholeFile(target), "earlier version");
            } else {
                EXPECT_EQ(recorder.outcomes["during"], "file");
            }
        }
        if (failing) {
            // Proves that the disk really refused writes, so the error above had the intended
            // cause.
            EXPECT_GT(disk.failedWrites(), 0u);
            ASSERT_TRUE(disk.work());
            RecordingDownloader recorder;
            recorder.downloader.createDownloadFileTask(server->url("/asset.bin"), target, "after");
            ASSERT_TRUE(recorder.waitFor(1));
            EXPECT_EQ(recorder.outcomes["after"], "file");
            // The fixture's server is shared by both rounds: two requests from the sound disk, two
            // from the failing run and two from this one.
            const auto log = logFor("/asset.bin", 6);
            EXPECT_EQ(log.size(), 6u) << "a header and a content request for each task";
            EXPECT_THAT(log.back(), ::testing::StartsWith("GET "));
            EXPECT_THAT(log.back(), ::testing::Not(HasSubstr("bytes="))) << "downloaded whole again";
        }
        // Remounting makes the next read come from the disk instead of from pages still held in
        // memory.
        ASSERT_TRUE(disk.checkAndRemount()) << disk.error();
        EXPECT_TRUE(readWholeFile(target) == content) << "the disk holds " << readWholeFile(target).size()
                                                       << " bytes that differ from the download";
        EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    }
}

TEST_F(DownloaderTest, HeaderAnswerOtherThan200IsAnError) {
    RangeServerOptions options;
    options.body = "body";
    // 204 counts as success in HTTP, yet the header request accepts nothing but 200.
    options.headStatus = 204;
    RangeServer peer(options);
    RecordingDownloader recorder;
    recorder.downloader.createMemoryTask(peer.url("/odd"), "odd");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.errors["odd"].code, DownloadTask::TRANSFER_FAILURE);
    // The message is compared word for word, with the address and the status filled in, so a
    // change of its wording has to be made here too.
    EXPECT_EQ(recorder.errors["odd"].text, "When request url(" + peer.url("/odd") +
                                               ") header info, return unexcept http response code(204)");
}

TEST_F(DownloaderTest, RedirectsStayOnHttpAndWithinTheLimit) {
    RecordingDownloader recorder;
    recorder.downloader.createDownloadFileTask(server->url("/to-ftp"), storage.path("ftp.bin"), "ftp");
    recorder.downloader.createMemoryTask(server->url("/loop"), "loop");
    ASSERT_TRUE(recorder.waitFor(2));
    // The redirect is refused for its scheme, so the task fails without a connection to the ftp
    // address.
    EXPECT_EQ(recorder.errors["ftp"].internal, CURLE_UNSUPPORTED_PROTOCOL);
    // The address redirects to itself, so the limit on redirects is the one thing that ends this
    // task.
    EXPECT_EQ(recorder.errors["loop"].internal, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_FALSE(storage.exists("ftp.bin"));
}

TEST_F(DownloaderTest, MemoryTaskAboveTheLimitFails) {
    ScriptedServer endless([](const ScriptedServer::Exchange& request, ScriptedServer::Connection& connection) {
        if (request.head.compare(0, 4, "HEAD") == 0) {
            // No Content-Length is given, so the size cannot be checked in advance and the limit
            // has to act while the data arrives.
            connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            return;
        }
        connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string chunk(1 << 20, 'e');
        // Chunks of 1 MiB reach the limit of 64 * 1048576 = 67108864 bytes after 64 of them, and
        // the next one goes beyond it. The loop ends when the client hangs up and send fails, or
        // when the server is stopped.
        while (!connection.isStopping() && connection.send(chunk)) {
        }
    });
    RecordingDownloader recorder;
    recorder.downloader.createMemoryTask(endless.url("/endless"), "endless");
    ASSERT_TRUE(recorder.waitFor(1, 30.0));
    EXPECT_EQ(recorder.errors["endless"].code, DownloadTask::TRANSFER_FAILURE);
    EXPECT_EQ(recorder.errors["endless"].text, "Download larger than 67108864 bytes");
}

TEST_F(DownloaderTest, DestroyedDownloaderCallsNobody) {
    RangeServerOptions options;
    options.body = "late";
    // The answer comes after 300 ms. The downloader is gone after about 50 ms, and the 600 ms of
    // frames that follow leave time for a late callback to show itself.
    options.delayMs = 300;
    RangeServer peer(options);
    bool called = false;
    {
        Downloader downloader;
        downloader.setOnTaskError([&](const DownloadTask&, int32_t, int32_t, const std::string&) { called = true; });
        downloader.onMemoryTaskSuccess = [&](const DownloadTask&, std::vector<unsigned char>&) { called = true; };
        downloader.createMemoryTask(peer.url("/late"), "late");
        runFramesFor(0.05);
    }
    runFramesFor(0.6);
    EXPECT_FALSE(called);
}

// Once the worker thread has ended and the poll timer is paused, a new task has to set both going
// again, or it would wait without end.
TEST_F(DownloaderTest, TasksStartedAfterTheWorkerEndedStillRun) {
    RecordingDownloader recorder;
    // Taken after the recorder is built and before the first task, so the threads that appear
    // later are those started for the task.
    const std::set<std::string> threadsBefore = kestrel::test::threadIds();
    recorder.downloader.createMemoryTask(server->url("/small.txt"), "one");
    ASSERT_TRUE(recorder.waitFor(1));
    // The worker ends after half a second idle; the first poll after that
    // (one frame longer than the poll interval) pauses the poll timer.
    ASSERT_TRUE(kestrel::test::threadsEnded(kestrel::test::threadsStartedSince(threadsBefore)))
        << "the idle worker did not end";
    kestrel::test::testScheduler()->advance(0.25f);
    recorder.downloader.createMemoryTask(server->url("/small.txt"), "two");
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.memory["two"], "small file");
}

// A downloader destroyed while the program ends: its worker stops the
// transfer and lets go of the task on its own thread while the exit handlers
// run. The handler registered here, before the downloader's first task, runs
// after the statics made for that task are torn down; it destroys the
// downloader there and waits until the worker has ended.
Downloader* downloaderAtExit = nullptr;
// Kept global because a function given to atexit takes no arguments. The set is built before that
// function is registered, and exit works in reverse order, so it still exists when the handler
// reads it.
std::set<std::string> workersAtExit;

void destroyDownloaderAndWaitForItsWorker() {
    delete downloaderAtExit;
    // _Exit leaves at once with its own code and runs no further handlers; calling exit again from
    // inside an exit handler is undefined.
    if (!kestrel::test::threadsEnded(workersAtExit)) std::_Exit(4);
}

TEST(DownloaderAtExit, AWorkerEndingWhileTheProgramEndsLeavesItCleanly) {
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // so it does not inherit threads that earlier tests started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Accepts the connection but sends no answer, so the transfer is still under way when the
    // program ends.
    kestrel::test::SilentPeer peer;
    ASSERT_NE(peer.port, 0);
    TemporaryTree folder;
    // The block runs in the child, which has a peer and a folder of its own. It must wait for the
    // peer to accept before it lists the new threads, since that shows the worker is running. The
    // test passes when the exit code is 0 and the child's error output holds no AddressSanitizer
    // report, which could still appear during the teardown.
    EXPECT_EXIT(
        {
            std::atexit(destroyDownloaderAndWaitForItsWorker);
            const std::set<std::string> before = kestrel::test::threadIds();
            downloaderAtExit = new Downloader();
            downloaderAtExit->createDownloadFileTask(peer.url("http") + "file", folder.path("file"), "f");
            if (!peer.accepted()) std::exit(2);
            workersAtExit = kestrel::test::threadsStartedSince(before);
            std::exit(workersAtExit.empty() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(HasSubstr("AddressSanitizer")))
        << "2: the transfer never reached the peer, 3: no worker thread, 4: the worker did not end";
}

} // namespace
} // namespace kestrel::network
