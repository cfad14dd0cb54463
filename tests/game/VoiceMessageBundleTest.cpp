// A voice message through the real program, end to end: the script records
// from the capture device (a PulseAudio sine source), uploads the recording
// to a local voice-message server, downloads it by its file id, plays it and
// asks for its text. The recording must hold the sine, and the played message
// must appear in OpenAL Soft's wave output; the program exits with every
// OpenAL device closed.
#include <gtest/gtest.h>

#include <string>

#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/RunTool.h"
#include "tests/game/VoicePeers.h"
#include "tests/support/GameBundle.h"

namespace kestrel::test {
namespace {

constexpr const char* appId = "1234567890";
constexpr const char* appKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The seconds of a recording in which the 440 Hz tone is clearly there.
double secondsOfTone(const WaveRecording& recording, int channel) {
    const size_t window = size_t(recording.rate) / 10;
    double seconds = 0.0;
    for (size_t from = 0; from + window <= recording.frames(); from += window) {
        const auto signal = recording.channel(channel, from, from + window);
        if (toneMagnitude(signal, 440.0, recording.rate) > 0.1 &&
            std::abs(zeroCrossingFrequency(signal, recording.rate) - 440.0) < 10.0)
            seconds += 0.1;
    }
    return seconds;
}

TEST(VoiceMessageBundle, ARecordedMessageIsUploadedDownloadedAndHeard) {
    TEST_NEEDS_DISPLAY();
    PulseSineSource microphone;
    ASSERT_TRUE(microphone.isRunning()) << microphone.log();
    VoiceMessageServer server(appId, appKey, "meet at the north gate");
    ASSERT_TRUE(server.isRunning()) << server.log();

    GameBundle bundle;
    const std::string wave = bundle.path("output.wav");
    const std::string config =
        bundle.write("alsoft.conf", waveWriterConfig(wave) + "[pulse]\nspawn-server = false\n");
    bundle.write("main.js", R"(
var step = 0, started = 0, fileId = '', downloaded = '', recorded = '', heard = [];
window.txGvoice = {
    gvoice_OnUploadReccordFileComplete: function (id) { heard.push('uploaded'); fileId = id; },
    OnDownloadRecordFileComplete: function (path) { heard.push('downloaded'); downloaded = path; },
    OnPlayRecordFilComplete: function (path) { heard.push('played ' + (path === downloaded)); },
    OnSpeechToTextFilComplete: function (text) { heard.push('text ' + text); }
};
window.gameTick = function () {
    GCloudMsgNative.poll();
    if (step === 0) {
        // The launch applies for the message key; recording works once it came.
        if (GCloudMsgNative.startRecord() === 0) { started = Date.now(); step = 1; }
    } else if (step === 1 && Date.now() - started > 3000) {
        recorded = GCloudMsgNative.stopRecord();
        console.log('RECORDED ' + recorded);
        console.log('UPLOAD ' + GCloudMsgNative.uploadRecordedFile(recorded));
        step = 2;
    } else if (step === 2 && fileId) {
        console.log('DOWNLOAD ' + GCloudMsgNative.downloadRecordedFile(fileId));
        step = 3;
    } else if (step === 3 && downloaded) {
        console.log('DOWNLOADED ' + downloaded);
        console.log('PLAY ' + GCloudMsgNative.playRecordedFile(downloaded));
        step = 4;
    } else if (step === 4 && heard.length === 3) {
        console.log('TEXT ' + GCloudMsgNative.speechToText(fileId));
        step = 5;
    } else if (step === 5 && heard.length === 4) {
        console.log('HEARD ' + heard.join(', '));
        close();
    }
};
)");
    const GameBundle::Run run = bundle.run(60.0, {},
                                           {"ALSOFT_DRIVERS=wave,pulse", "ALSOFT_CONF=" + config,
                                            "PULSE_SERVER=" + microphone.serverAddress(),
                                            std::string("KESTREL_VOICE_APP_ID=") + appId,
                                            std::string("KESTREL_VOICE_APP_KEY=") + appKey,
                                            "KESTREL_VOICE_SERVER=" + server.url()});
    ASSERT_TRUE(run.exited) << run.output << server.requests();
    EXPECT_NE(run.output.find("HEARD uploaded, downloaded, played true, text meet at the north gate"),
              std::string::npos)
        << run.output << server.requests();
    for (const char* line : {"UPLOAD 0", "DOWNLOAD 0", "PLAY 0", "TEXT 0"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // Every request was signed and answered.
    const std::string requests = server.requests();
    EXPECT_NE(requests.find("GET /v1/key 200"), std::string::npos) << requests;
    EXPECT_NE(requests.find("POST /v1/messages 201"), std::string::npos) << requests;
    EXPECT_EQ(requests.find(" 403"), std::string::npos) << requests;
    EXPECT_EQ(run.output.find("alc_cleanup"), std::string::npos) << run.output;

    // The recording is an Ogg Vorbis file that holds the sine.
    const size_t at = run.output.find("RECORDED ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string recorded = run.output.substr(at + 9, run.output.find('\n', at) - at - 9);
    TemporaryTree work;
    const std::string decoded = work.path("recorded.wav");
    ASSERT_EQ(runTool({"oggdec", "-Q", "-o", decoded, recorded}), 0) << recorded;
    const WaveRecording message = readWave(decoded);
    ASSERT_EQ(message.channels, 1);
    // The device hands on sound only after a start that a loaded machine
    // makes longer, so the length is what was captured of the 3 s: some of it,
    // and nearly all of that the tone.
    const double seconds = double(message.frames()) / message.rate;
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 4.0);
    const double toneSeconds = secondsOfTone(message, 0);
    EXPECT_GT(toneSeconds, 0.4);
    EXPECT_GT(toneSeconds, seconds - 0.5);
    const size_t downloadedAt = run.output.find("DOWNLOADED ");
    ASSERT_NE(downloadedAt, std::string::npos);
    const std::string downloaded =
        run.output.substr(downloadedAt + 11, run.output.find('\n', downloadedAt) - downloadedAt - 11);
    EXPECT_EQ(readWholeFile(downloaded), readWholeFile(recorded));

    // What was played is in the output: the tone, for about as long as the message.
    const WaveRecording output = readWave(wave);
    ASSERT_EQ(output.rate, 44100);
    EXPECT_GT(secondsOfTone(output, 0), toneSeconds - 0.3);
    EXPECT_GT(secondsOfTone(output, 1), toneSeconds - 0.3);
}

} // namespace
} // namespace kestrel::test
