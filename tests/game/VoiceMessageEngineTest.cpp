// The voice-message engine against a real local voice-message server: signed
// requests, uploads, downloads, playback on the OpenAL output, text, refusals;
// and a recording without any capture device, which fails and says why. This
// process's OpenAL has only its wave writer, so there is no capture device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "game/voice/GCloudMsgWrapper.h"
#include "game/voice/OggVorbisEncoder.h"
#include "game/voice/VoiceMessageEngine.h"
#include "net/CurlSupport.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/game/ServiceTestSupport.h"
#include "tests/game/VoicePeers.h"
#include "tests/support/StallingPeer.h"

namespace kestrel::test {
namespace {

using namespace gcloud_voice;

constexpr const char* appId = "1234567890";
constexpr const char* appKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// What the engine told its receiver, one line each.
struct HeardNotifications : IGCloudVoiceNotify {
    std::vector<std::string> lines;
    std::string text(const char* value) { return value != nullptr ? value : "null"; }
    void OnApplyMessageKey(GCloudVoiceCompleteCode code) override { lines.push_back("key " + std::to_string(code)); }
    void OnUploadFile(GCloudVoiceCompleteCode code, const char*, const char* id) override {
        lines.push_back("upload " + std::to_string(code) + " " + text(id));
    }
    void OnDownloadFile(GCloudVoiceCompleteCode code, const char* path, const char*) override {
        lines.push_back("download " + std::to_string(code) + " " + text(path));
    }
    void OnPlayRecordedFile(GCloudVoiceCompleteCode code, const char* path) override {
        lines.push_back("play " + std::to_string(code) + " " + text(path));
    }
    void OnSpeechToText(GCloudVoiceCompleteCode code, const char*, const char* result) override {
        lines.push_back("text " + std::to_string(code) + " " + text(result));
    }
};

std::string sineMessage(double seconds) {
    std::vector<int16_t> samples(size_t(16000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(16000 * std::sin(2 * M_PI * 440.0 * double(i) / 16000));
    return voice::encodeOggVorbis(samples, 1, 16000);
}

class VoiceMessageEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WaveOutput::instance();
        ASSERT_TRUE(server.isRunning()) << server.log();
    }
    VoiceMessageEngine::Options options(const std::string& url) const {
        VoiceMessageEngine::Options given;
        given.serverUrl = url;
        return given;
    }
    // Starts the engine in message mode with the account and applies for the key.
    void start(VoiceMessageEngine& engine, const char* key = appKey) {
        ASSERT_EQ(engine.SetAppInfo(appId, key, "player-7"), Success);
        ASSERT_EQ(engine.Init(), Success);
        engine.SetNotify(&heard);
        ASSERT_EQ(engine.SetMode(Messages), Success);
        ASSERT_EQ(engine.ApplyMessageKey(10000), Success);
        engine.waitForTransfers();
        engine.Poll();
    }
    // Polls until the receiver has heard `count` notifications.
    bool pollUntil(VoiceMessageEngine& engine, size_t count, double seconds = 20.0) {
        return pumpUntil([&] {
            engine.Poll();
            return heard.lines.size() >= count;
        }, seconds);
    }

    TemporaryTree home;
    VoiceMessageServer server{appId, appKey, "meet at the north gate"};
    HeardNotifications heard;
};

TEST_F(VoiceMessageEngineTest, MessagesTravelThroughTheServerAndPlay) {
    VoiceMessageEngine engine(options(server.url()));
    start(engine);
    ASSERT_EQ(heard.lines, std::vector<std::string>{"key " + std::to_string(MessageKeyApplied)});
    const std::string message = sineMessage(1.0);
    const std::string recorded = home.write("record_tmp.dat", message);
    ASSERT_EQ(engine.UploadRecordedFile(recorded.c_str(), 10000, 0, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 2));
    const std::string uploaded = heard.lines[1];
    const std::string done = "upload " + std::to_string(UploadRecordDone) + " ";
    ASSERT_EQ(uploaded.compare(0, done.size(), done), 0) << uploaded;
    const std::string id = uploaded.substr(done.size());
    EXPECT_TRUE(VoiceMessageEngine::isValidFileId(id)) << id;

    const std::string saved = home.path("dl_message.dat");
    ASSERT_EQ(engine.DownloadRecordedFile(id.c_str(), saved.c_str(), 10000, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 3));
    EXPECT_EQ(heard.lines[2], "download " + std::to_string(DownloadRecordDone) + " " + saved);
    EXPECT_EQ(readWholeFile(saved), message);

    const size_t framesBefore = readWave(WaveOutput::instance().file()).frames();
    ASSERT_EQ(engine.PlayRecordedFile(saved.c_str(), 0), Success);
    EXPECT_TRUE(engine.isPlaying());
    ASSERT_TRUE(pollUntil(engine, 4));
    EXPECT_EQ(heard.lines[3], "play " + std::to_string(PlayFileDone) + " " + saved);
    EXPECT_FALSE(engine.isPlaying());
    const WaveRecording output = readWave(WaveOutput::instance().file());
    double strongest = 0.0;
    for (size_t from = framesBefore; from + 4410 <= output.frames(); from += 2205)
        strongest = std::max(strongest, toneMagnitude(output.channel(0, from, from + 4410), 440.0, output.rate));
    EXPECT_GT(strongest, 0.1) << "the message is missing from the output";

    ASSERT_EQ(engine.SpeechToText(id.c_str(), 10000, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 5));
    EXPECT_EQ(heard.lines[4], "text " + std::to_string(SpeechToTextSuccess) + " meet at the north gate");

    // A stopped playback ends without a completion.
    ASSERT_EQ(engine.PlayRecordedFile(saved.c_str(), 0), Success);
    EXPECT_EQ(engine.StopPlayFile(), Success);
    EXPECT_EQ(engine.StopPlayFile(), NotPlaying);
    engine.waitForPlaybacks();
    engine.Poll();
    EXPECT_EQ(heard.lines.size(), 5u);

    const std::string requests = server.requests();
    for (const char* line : {"GET /v1/key 200", "POST /v1/messages 201", "GET /v1/messages/", "/text 200"})
        EXPECT_NE(requests.find(line), std::string::npos) << line << "\n" << requests;
}

// What the server refuses or does not have, and what never reaches it.
TEST_F(VoiceMessageEngineTest, RefusalsComeBackAsFailedCompletions) {
    VoiceMessageEngine wrongKey(options(server.url()));
    start(wrongKey, "ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(heard.lines, std::vector<std::string>{"key " + std::to_string(MessageKeyServerError)});
    EXPECT_NE(server.requests().find("GET /v1/key 403"), std::string::npos) << server.requests();
    EXPECT_EQ(wrongKey.StartRecording(home.path("r.dat").c_str(), 0, 0), NeedAuthKey);

    heard.lines.clear();
    VoiceMessageEngine noServer(options(""));
    start(noServer);
    EXPECT_EQ(heard.lines, std::vector<std::string>{"key " + std::to_string(MessageKeyServerError)});

    heard.lines.clear();
    VoiceMessageEngine engine(options(server.url()));
    start(engine);
    const std::string notOgg = home.write("record_tmp.dat", "RIFF....WAVE");
    ASSERT_EQ(engine.UploadRecordedFile(notOgg.c_str(), 10000, 0, 0), Success);
    ASSERT_EQ(engine.DownloadRecordedFile("0123abcd", home.path("dl_x.dat").c_str(), 10000, 0), Success);
    ASSERT_EQ(engine.SpeechToText("0123abcd", 10000, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 4));
    EXPECT_EQ(heard.lines[1], "upload " + std::to_string(UploadRecordError) + " ");
    EXPECT_EQ(heard.lines[2], "download " + std::to_string(DownloadRecordError) + " " + home.path("dl_x.dat"));
    EXPECT_EQ(heard.lines[3], "text " + std::to_string(SpeechToTextError) + " ");
    EXPECT_FALSE(home.exists("dl_x.dat"));
    // File ids are only ever letters, digits, '-' and '_': nothing else reaches a URL.
    EXPECT_EQ(engine.DownloadRecordedFile("../key", home.path("dl_y.dat").c_str(), 10000, 0), ParamInvalid);
    EXPECT_EQ(engine.SpeechToText("a b", 10000, 0), ParamInvalid);
    EXPECT_EQ(engine.PlayRecordedFile(notOgg.c_str(), 0), Success);
    ASSERT_TRUE(pollUntil(engine, 5));
    EXPECT_EQ(heard.lines[4], "play " + std::to_string(PlayFileError) + " " + notOgg);
}

// Sends a request with the account headers of one that reached the server
// and the given body, as someone who captured it would; the status it gets.
int replay(const std::string& url, const VoiceMessageServer::ArrivedRequest& captured, const std::string& body) {
    auto* request = new network::HttpRequest();
    request->setMethod(network::HttpRequest::Method::POST);
    request->setUrl(url + captured.path);
    request->setHeaderLines({"X-Voice-App-Id: " + captured.appId, "X-Voice-Open-Id: " + captured.openId,
                             "X-Voice-Time: " + captured.time, "X-Voice-Signature: " + captured.signature,
                             "Content-Type: application/octet-stream"});
    request->setBody(body.data(), body.size());
    auto* response = new network::HttpResponse(request);
    request->dropReference();
    network::HttpClient::performRequest(response);
    const int status = response->getResponseCode();
    response->dropReference();
    return status;
}

// An upload's signature covers its body: its headers, captured, carry no
// other message (over http they can be read on the way).
TEST_F(VoiceMessageEngineTest, ACapturedUploadsHeadersCarryNoOtherBody) {
    VoiceMessageEngine engine(options(server.url()));
    start(engine);
    const std::string message = sineMessage(0.5);
    ASSERT_EQ(engine.UploadRecordedFile(home.write("record_tmp.dat", message).c_str(), 10000, 0, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 2));
    ASSERT_EQ(heard.lines[1].rfind("upload " + std::to_string(UploadRecordDone) + " ", 0), 0u) << heard.lines[1];
    const std::vector<VoiceMessageServer::ArrivedRequest> arrived = server.arrived();
    ASSERT_FALSE(arrived.empty());
    const VoiceMessageServer::ArrivedRequest upload = arrived.back();
    ASSERT_EQ(upload.method, "POST");
    const std::string swapped = sineMessage(0.6);
    ASSERT_NE(swapped, message);
    EXPECT_EQ(replay(server.url(), upload, swapped), 403) << server.requests();
    // The same headers with their own body still pass: only the body differs.
    EXPECT_EQ(replay(server.url(), upload, message), 201) << server.requests();
}

// A server's redirect is not followed: the account's headers go to the
// server of the settings and nowhere else.
TEST_F(VoiceMessageEngineTest, RedirectsAreNotFollowed) {
    VoiceMessageServer elsewhere{appId, appKey, "taken"};
    ASSERT_TRUE(elsewhere.isRunning()) << elsewhere.log();
    VoiceMessageServer redirecting{appId, appKey, "meet at the north gate", elsewhere.url() + "/v1/key"};
    ASSERT_TRUE(redirecting.isRunning()) << redirecting.log();
    VoiceMessageEngine engine(options(redirecting.url()));
    start(engine);
    ASSERT_EQ(heard.lines, std::vector<std::string>{"key " + std::to_string(MessageKeyApplied)});
    ASSERT_EQ(engine.DownloadRecordedFile("moved1", home.path("dl_moved.dat").c_str(), 10000, 0), Success);
    ASSERT_EQ(engine.SpeechToText("moved1", 10000, 0), Success);
    ASSERT_TRUE(pollUntil(engine, 3));
    EXPECT_EQ(heard.lines[1], "download " + std::to_string(DownloadRecordError) + " " + home.path("dl_moved.dat"));
    EXPECT_EQ(heard.lines[2], "text " + std::to_string(SpeechToTextError) + " ");
    EXPECT_NE(redirecting.requests().find("GET /v1/messages/moved1 302"), std::string::npos) << redirecting.requests();
    EXPECT_EQ(elsewhere.requests(), "");
    EXPECT_TRUE(elsewhere.arrived().empty());
}

// The engine's end waits on no server: the request under way is cancelled
// and fails at once, the queued ones fail without being sent, and every
// failure waits for a Poll that may still come. The time limits (60 s) are
// far longer than the test's guard.
struct EndCase {
    const char* name;
    bool keyInFlight;  // else: downloads, one held by the server, two queued, and a text
};

void PrintTo(const EndCase& endCase, std::ostream* out) { *out << endCase.name; }

class VoiceMessageEngineEnd : public VoiceMessageEngineTest, public ::testing::WithParamInterface<EndCase> {};

int countIn(const std::string& file) { return std::atoi(readWholeFile(file).c_str()); }

TEST_P(VoiceMessageEngineEnd, CancelsTheRequestUnderWayAndFailsTheQueuedOnes) {
    const std::string stalledCount = home.path("stalled.count");
    StallingPeer silent(stalledCount);
    ASSERT_TRUE(silent.isRunning());
    VoiceMessageServer holding{appId, appKey, "never", "", stalledCount};
    ASSERT_TRUE(holding.isRunning()) << holding.log();
    NativeLogRecorder log;
    VoiceMessageEngine engine(options(GetParam().keyInFlight ? silent.url("http", "") : holding.url()));
    std::vector<std::string> expected;
    if (GetParam().keyInFlight) {
        ASSERT_EQ(engine.SetAppInfo(appId, appKey, "player-7"), Success);
        ASSERT_EQ(engine.Init(), Success);
        engine.SetNotify(&heard);
        ASSERT_EQ(engine.SetMode(Messages), Success);
        ASSERT_EQ(engine.ApplyMessageKey(60000), Success);
        expected = {"key " + std::to_string(MessageKeyServerError)};
    } else {
        start(engine);
        heard.lines.clear();
        for (const char* id : {"stalled1", "stalled2", "stalled3"}) {
            ASSERT_EQ(engine.DownloadRecordedFile(id, home.path(std::string("dl_") + id + ".dat").c_str(), 60000, 0),
                      Success);
            expected.push_back("download " + std::to_string(DownloadRecordError) + " " +
                               home.path(std::string("dl_") + id + ".dat"));
        }
        ASSERT_EQ(engine.SpeechToText("stalled4", 60000, 0), Success);
        expected.push_back("text " + std::to_string(SpeechToTextError) + " ");
    }
    // The first request is held by its peer: it is under way, the rest queued.
    ASSERT_TRUE(pumpUntil([&] { return countIn(stalledCount) == 1; }, 30.0)) << holding.log();
    engine.end();
    engine.Poll();
    EXPECT_EQ(heard.lines, expected);
    EXPECT_EQ(countIn(stalledCount), 1) << "a queued request was sent after the end";
    EXPECT_NE(log.text().find(kestrel::network::cancelledTransferText), std::string::npos) << log.text();
    // The ended engine refuses work as one never initialised.
    EXPECT_EQ(engine.DownloadRecordedFile("stalled5", home.path("dl_5.dat").c_str(), 60000, 0), NeedInit);
}

const EndCase endCases[] = {{"KeyRequestInFlight", true}, {"DownloadInFlightAndMoreQueued", false}};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceMessageEngineEnd, ::testing::ValuesIn(endCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(VoiceMessageEngineTest, WithoutACaptureDeviceRecordingFailsAndSaysWhy) {
    NativeLogRecorder log;
    ScriptCallRecorder script;
    VoiceMessageEngine engine(options(server.url()));
    GCloudMsgWrapper wrapper(&engine, home.path("GVoice/"), script.sink());
    wrapper.init(appId, appKey, "player-7");
    engine.waitForTransfers();
    wrapper.poll();
    ASSERT_TRUE(wrapper.isKeyReady());
    EXPECT_EQ(wrapper.startRecord(), CaptureDeviceError);
    EXPECT_TRUE(log.hasLine("[pc][GCloud] StartRecording: no capture device could be opened (the default device)"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] StartRecording ret=" + std::to_string(CaptureDeviceError)));
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(wrapper.stopRecord(), "");
    EXPECT_FALSE(home.exists("GVoice/record_tmp.dat"));
}

} // namespace
} // namespace kestrel::test
