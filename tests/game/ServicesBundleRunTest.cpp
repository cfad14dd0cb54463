// A game bundle run by the real program uses the game services the way a game
// does: voice chat through "AgoraNative" with its events in
// "AgoraNativeCallbackHandler", a voice message through "GCloudMsgNative" and
// "txGvoice" (the client was started by the launch) recorded from a real
// capture source and exchanged with a real voice-message server, the device
// information of cc.OtherTestRud and its log upload to a real FTP server.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/VoicePeers.h"
#include "tests/support/GameBundle.h"
#include "tests/support/LocalFtpServer.h"
#include "tests/support/ReadWholeFile.h"

namespace kestrel::test {
namespace {

// Every event prints "EVENT <name> <text>"; the steps follow one another
// from the events, and the run ends with close() after the upload.
const char* const servicesMain = R"(
var step = 'record';
var waitTicks = 0;
var recorded = '';
var fileId = '';
function say(name, text) { console.log('EVENT ' + name + ' ' + text); }
var AgoraNativeCallbackHandler = {
  onJoinChannelSuccess: function (uid) {
    say('join', uid);
    AgoraNative.muteLocalAudioStream(true);
    AgoraNative.muteAllRemoteAudioStreams(true);
    AgoraNative.adjustRecordingSignalVolume(80);
    AgoraNative.adjustPlaybackSignalVolume(120);
    say('leaveResult', AgoraNative.leaveChannel());
  },
  onLeaveChannel: function (text) { say('leave', text); },
  onUserJoined: function (uid) { say('user', uid); },
  onUserOffline: function (uid) { say('offline', uid); },
  onError: function (text) { say('error', text); }
};
var txGvoice = {
  gvoice_OnUploadReccordFileComplete: function (id) {
    fileId = id;
    say('uploaded', typeof id + ':' + id.length);
    say('downloadResult', GCloudMsgNative.downloadRecordedFile(id));
  },
  OnDownloadRecordFileComplete: function (path) {
    say('downloaded', path.slice(path.lastIndexOf('/') + 1));
    say('playResult', GCloudMsgNative.playRecordedFile(path));
  },
  OnPlayRecordFilComplete: function (path) {
    say('played', path.slice(path.lastIndexOf('/') + 1));
    say('textResult', GCloudMsgNative.speechToText(fileId));
  },
  OnSpeechToTextFilComplete: function (text) {
    say('text', typeof text + ':' + text);
    var device = cc.OtherTestRud.getInstance();
    say('system', device.getSystem());
    say('model', device.getModel());
    say('guid', device.getDevice());
    say('address', device.getMacaddr());
    jsb.nativeUtil.writeLogToFile('bundle log line 1\n');
    jsb.nativeUtil.writeLogToFile('bundle log line 2 %d\n');
    say('uploadlog', device.uploadlog('game_log.txt', 'bundle_game_log.txt'));
    close();
  }
};
say('init', AgoraNative.init('bundleApp'));
say('joinResult', AgoraNative.joinChannel('', 'lobby', 77));
window.gameTick = function () {
  GCloudMsgNative.poll();
  if (step === 'record') {
    if (GCloudMsgNative.startRecord() === 0) { step = 'recording'; waitTicks = 10; }
  } else if (step === 'recording' && --waitTicks === 0) {
    recorded = GCloudMsgNative.stopRecord();
    say('recorded', recorded.slice(recorded.lastIndexOf('/') + 1));
    say('uploadResult', GCloudMsgNative.uploadRecordedFile(recorded));
    step = 'waiting';
  }
};
)";

TEST(ServicesBundleRun, AGameUsesTheVoiceServicesDeviceInformationAndLogUpload) {
    TEST_NEEDS_DISPLAY();
    LocalFtpServer server;
    ASSERT_NE(server.listeningPort(), 0) << "no FTP server: run tools/setup.sh";
    PulseSineSource microphone;
    ASSERT_TRUE(microphone.isRunning()) << microphone.log();
    VoiceMessageServer voiceServer("1234567890", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "see you at the gate");
    ASSERT_TRUE(voiceServer.isRunning()) << voiceServer.log();
    GameBundle bundle;
    const std::string config = bundle.write("alsoft.conf", "[general]\n[pulse]\nspawn-server = false\n");
    bundle.write("main.js", servicesMain);
    const GameBundle::Run run =
        bundle.run(30.0, {},
                   {"ALSOFT_DRIVERS=null,pulse", "ALSOFT_CONF=" + config, "PULSE_SERVER=" + microphone.serverAddress(),
                    "KESTREL_VOICE_SERVER=" + voiceServer.url(), "KESTREL_LOG_UPLOAD_HOST=127.0.0.1", "KESTREL_LOG_UPLOAD_PORT=" + std::to_string(server.listeningPort()),
                    std::string("KESTREL_LOG_UPLOAD_USER=") + LocalFtpServer::writer,
                    std::string("KESTREL_LOG_UPLOAD_PASSWORD=") + LocalFtpServer::writerPassword,
                    "KESTREL_VOICE_APP_ID=1234567890", "KESTREL_VOICE_APP_KEY=0f1e2d3c4b5a69788796a5b4c3d2e1f0"});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string& out = run.output;

    // The launch started the voice-message client after main.js, without showing its secrets.
    EXPECT_NE(out.find("[pc][GCloud] init done, m_inited=true"), std::string::npos) << out;
    EXPECT_EQ(out.find("0f1e2d3c4b5a69788796a5b4c3d2e1f0"), std::string::npos);
    EXPECT_EQ(out.find(LocalFtpServer::writerPassword), std::string::npos);
    // Every OpenAL device the program opened, capture and output, was closed.
    EXPECT_EQ(out.find("alc_cleanup"), std::string::npos) << out;

    // The events in the order they happen.
    const char* const ordered[] = {"EVENT init true\n", "EVENT joinResult 0\n", "EVENT join 77\n",
                                   "EVENT leaveResult 0\n", "EVENT leave {}\n", "EVENT recorded record_tmp.dat\n",
                                   "EVENT uploadResult 0\n", "EVENT uploaded string:40\n", "EVENT downloadResult 0\n",
                                   "EVENT downloaded dl_", "EVENT playResult 0\n", "EVENT played dl_",
                                   "EVENT textResult 0\n", "EVENT text string:see you at the gate\n", "EVENT system ",
                                   "EVENT model ", "EVENT guid ", "EVENT address ", "EVENT uploadlog 1\n"};
    size_t at = 0;
    for (const char* line : ordered) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << out;
        at = found;
    }
    // The mutes and volumes reached the voice chat while in the channel.
    for (const char* line : {"[AgoraNative] muteLocalAudioStream called with: true",
                             "[AgoraNative] muteAllRemoteAudioStreams called with: true",
                             "[AgoraNative] adjustRecordingSignalVolume called with volume: 80",
                             "[AgoraNative] adjustPlaybackSignalVolume called with volume: 120"})
        EXPECT_NE(out.find(line), std::string::npos) << line;

    const std::string log = bundle.read("game_log.txt");
    EXPECT_EQ(log, "bundle log line 1\nbundle log line 2 %d\n");
    EXPECT_EQ(readWholeFile(server.folder().path("bundle_game_log.txt")), log);
}

} // namespace
} // namespace kestrel::test
