// Voice messages: GCloudMsgWrapper over the voice-message simulator. Two
// clients exchange a message through the simulated service; completions come
// from poll on the main thread and reach script with a later frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/services/GameServiceSettings.h"
#include "game/voice/GCloudMsgWrapper.h"
#include "game/voice/VoiceClipFile.h"
#include "tests/game/ServiceTestSupport.h"
#include "tests/support/GCloudVoiceSimulator.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
using gcloud_voice::SimulatedVoiceEngine;

// The log tests search the whole log for these two strings, so neither may be text that a log line
// could contain for another reason.
constexpr const char* appId = "1234567890";
constexpr const char* appKey = "0fabf4db4fc9e28984e52b5d08b5f9df";

// A 1 ms delay keeps waitForIdle short, and at speed 20 a one-second clip plays in about 50 ms.
// Tests that need the service or the playback still busy take these options and slow down one of
// them.
SimulatedVoiceEngine::Options fastService() {
    SimulatedVoiceEngine::Options options;
    options.serviceDelay = 1ms;
    options.playbackSpeed = 20.0;
    return options;
}

// Parses a clip file from disk. The info comes back even when reading did not succeed, so a caller
// that leaves status null can judge the file only by the fields it checks.
voice::VoiceClipInfo clipInfo(const std::string& path, voice::VoiceClipStatus* status = nullptr) {
    const std::string bytes = readWholeFile(path);
    voice::VoiceClipInfo info;
    const voice::VoiceClipStatus read =
        voice::readVoiceClipInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info);
    if (status != nullptr) *status = read;
    return info;
}

// The argument of a recorded call "object.function(argument)".
std::string argumentOf(const std::string& call) {
    // The first parenthesis ends the function name, so an argument may hold parentheses itself.
    // For "a.b(xyz)", open is 3 and the size 8, so substr(4, 3) gives "xyz": the 2 taken off
    // stands for both brackets.
    const size_t open = call.find('(');
    return open == std::string::npos ? "" : call.substr(open + 1, call.size() - open - 2);
}

// Gives each test its own folder, log, script recorder, engine and wrapper, so no recording, log
// line or script call carries over from one test to the next.
class GCloudMsgWrapperTest : public ::testing::Test {
protected:
    // Waiting comes before polling because the key's completion is handed over by poll: a poll
    // made while the service is still working could find nothing. The closing ASSERT leaves only
    // this helper, so a calling test goes on even if the key never became ready.
    void initAndApplyKey(GCloudMsgWrapper& client, SimulatedVoiceEngine& service) {
        client.init(appId, appKey, "player-1");
        service.waitForIdle();
        client.poll();
        ASSERT_TRUE(client.isKeyReady());
    }
    // Polls once a frame until `count` script calls have arrived.
    bool pollUntil(size_t count, GCloudMsgWrapper& client) {
        // The count is the total the recorder holds, not the number of new calls. A test that
        // makes several requests in a row therefore raises it by one for each expected call.
        return script.runFramesUntil(count, [&client] { client.poll(); });
    }
    // Writes a well-formed clip outside the voice folder and returns its path. As the content is
    // valid audio, a refusal can only come from where the file lies.
    std::string refusedFile() const { return home.write("elsewhere/message.dat", voice::encodeVoiceClip(voice::synthesizeVoiceClip(0.1, 16000, "x"))); }

    // Declaration order matters here: the folder path is built from home, log must be listening
    // before the wrapper's constructor writes its line, and the wrapper takes the engine and the
    // script sink. Destruction runs the other way, so the wrapper goes before all that it refers
    // to.
    TemporaryTree home;
    const std::string voiceFolder = home.path("data/GVoice/");
    NativeLogRecorder log;
    ScriptCallRecorder script;
    SimulatedVoiceEngine engine{fastService()};
    GCloudMsgWrapper wrapper{&engine, voiceFolder, script.sink()};
};

// Walks one message through its whole life with two clients. Both report to the same script
// recorder, so the expected totals run on from 1 to 4 across them, while each engine keeps its own
// list of SDK calls.
TEST_F(GCloudMsgWrapperTest, AMessageIsRecordedUploadedDownloadedPlayedAndTranscribed) {
    // The folder is there before init has been called, so a client has a place to write from its
    // construction on.
    EXPECT_TRUE(home.exists("data/GVoice"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] GCloudMsgWrapper constructed, downloadDir=" + voiceFolder));
    initAndApplyKey(wrapper, engine);
    EXPECT_TRUE(log.hasLine("[pc][GCloud] OnApplyMessageKey success, m_keyReady=true"));

    engine.setMicrophoneSpeech("meet at the north gate");
    ASSERT_EQ(wrapper.startRecord(), 0);
    // The length of this pause is the lower bound for the recording's duration: 40 ms here, at
    // least 0.04 s in the check of the clip below.
    std::this_thread::sleep_for(40ms);
    const std::string recorded = wrapper.stopRecord();
    ASSERT_EQ(recorded, voiceFolder + "record_tmp.dat");
    const voice::VoiceClipInfo recording = clipInfo(recorded);
    EXPECT_EQ(recording.sampleRate, 16000u);
    EXPECT_EQ(recording.transcript, "meet at the north gate");
    EXPECT_GE(recording.durationSeconds(), 0.04);

    ASSERT_EQ(wrapper.uploadRecordedFile(recorded), 0);
    // The service has finished and poll has taken its completion, yet no frame has run, so the
    // script call must still be waiting. This pins down the two steps between the service and
    // script.
    engine.waitForIdle();
    wrapper.poll();
    EXPECT_TRUE(script.calls.empty()) << "a completion reaches script only with a later frame";
    ASSERT_TRUE(pollUntil(1, wrapper));
    // The id is made by the service and can't be known beforehand, so it is taken from the script
    // call and used to build the later expectations.
    const std::string fileId = argumentOf(script.calls[0]);
    ASSERT_EQ(fileId.size(), 40u) << script.calls[0];

    // Another player's client, with its own folder and engine, fetches it.
    TemporaryTree otherHome;
    SimulatedVoiceEngine otherEngine{fastService()};
    GCloudMsgWrapper other(&otherEngine, otherHome.path("GVoice"), script.sink());
    initAndApplyKey(other, otherEngine);
    ASSERT_EQ(other.downloadRecordedFile(fileId), 0);
    ASSERT_TRUE(pollUntil(2, other));
    // Only the first 32 of the id's 40 characters go into the file name, whereas the requests to
    // the service carry the full id.
    const std::string downloaded = otherHome.path("GVoice/dl_" + fileId.substr(0, 32) + ".dat");
    EXPECT_EQ(readWholeFile(downloaded), readWholeFile(recorded));

    ASSERT_EQ(other.playRecordedFile(downloaded), 0);
    ASSERT_TRUE(pollUntil(3, other));
    ASSERT_EQ(other.speechToText(fileId), 0);
    ASSERT_TRUE(pollUntil(4, other));

    // The object and function names are compared letter for letter, since script is called by
    // exactly these names. The upload hands over the id, download and playback a local path, and
    // the transcription just its text.
    EXPECT_EQ(script.calls, (std::vector<std::string>{
                                "txGvoice.gvoice_OnUploadReccordFileComplete(" + fileId + ")",
                                "txGvoice.OnDownloadRecordFileComplete(" + downloaded + ")",
                                "txGvoice.OnPlayRecordFilComplete(" + downloaded + ")",
                                "txGvoice.OnSpeechToTextFilComplete(meet at the north gate)",
                            }));
    EXPECT_TRUE(script.allOnMainThread);
    // The first five calls come from init and the last three from the message. The mode is set
    // before the key is requested, and all of init's calls precede the recording.
    EXPECT_EQ(engine.calls(), (std::vector<std::string>{
                                  "SetAppInfo", "Init", "SetNotify", "SetMode(1)", "ApplyMessageKey(10000)",
                                  "StartRecording(" + recorded + ",0,0)", "StopRecording(0)",
                                  "UploadRecordedFile(" + recorded + ",60000,0,0)",
                              }));
    // Entries 0 to 4 are the same five init calls as in the first engine's list, so this client's
    // own requests start at index 5.
    const std::vector<std::string> otherCalls = otherEngine.calls();
    ASSERT_EQ(otherCalls.size(), 8u);
    EXPECT_EQ(otherCalls[5], "DownloadRecordedFile(" + fileId + "," + downloaded + ",60000,0)");
    EXPECT_EQ(otherCalls[6], "PlayRecordedFile(" + downloaded + ",0)");
    EXPECT_EQ(otherCalls[7], "SpeechToText(" + fileId + ",60000,0)");

    for (const std::string& line : {
             "[pc][GCloud] startRecord path=" + recorded,
             std::string("[pc][GCloud] StartRecording ret=0"),
             "[pc][GCloud] stopRecord return path=" + recorded,
             std::string("[pc][GCloud] UploadRecordedFile ret=0"),
             "[pc][GCloud] OnUploadFile code=12293, filePath=" + recorded + ", fileID=" + fileId,
             "[pc][GCloud] OnUploadFile success, callback JS fileID=" + fileId,
             "[pc][GCloud] downloadRecordedFile savePath=" + downloaded,
             "[pc][GCloud] OnDownloadFile success, callback JS fp=" + downloaded,
             std::string("[pc][GCloud] OnPlayRecordedFile done, callback JS"),
             "[pc][GCloud] OnSpeechToText code=16385, fileID=" + fileId + ", result=meet at the north gate",
             std::string("[pc][GCloud] OnSpeechToText success, text=meet at the north gate"),
         }) {
        EXPECT_TRUE(log.hasLine(line)) << line;
    }
}

// Calls every operation on a wrapper that has an engine but was not initialised. Each one must
// return its failure value, -1 or an empty path, and log a line without touching the engine, which
// the empty call list proves.
TEST_F(GCloudMsgWrapperTest, NothingIsReadyBeforeInit) {
    EXPECT_EQ(wrapper.startRecord(), -1);
    EXPECT_EQ(wrapper.stopRecord(), "");
    EXPECT_EQ(wrapper.uploadRecordedFile(voiceFolder + "record_tmp.dat"), -1);
    EXPECT_EQ(wrapper.downloadRecordedFile("id"), -1);
    EXPECT_EQ(wrapper.playRecordedFile(voiceFolder + "dl_id.dat"), -1);
    EXPECT_EQ(wrapper.stopPlayFile(), -1);
    EXPECT_EQ(wrapper.speechToText("id"), -1);
    // Polling before init must do no harm, as a frame loop may call it from the start.
    wrapper.poll();
    EXPECT_TRUE(engine.calls().empty());
    char engineText[32];
    // The log line holds the engine's address, which differs from run to run, so the expected text
    // is made with the same %p format.
    std::snprintf(engineText, sizeof(engineText), "%p", static_cast<void*>(&engine));
    for (const std::string& line : {
             "[pc][GCloud] startRecord failed: engine not ready m_engine=" + std::string(engineText) + " m_inited=0",
             std::string("[pc][GCloud] stopRecord failed: engine not ready"),
             std::string("[pc][GCloud] uploadRecordedFile failed: engine not ready"),
             std::string("[pc][GCloud] downloadRecordedFile failed: engine not ready"),
             std::string("[pc][GCloud] playRecordedFile failed: engine not ready"),
             std::string("[pc][GCloud] stopPlayFile failed: engine not ready"),
             std::string("[pc][GCloud] speechToText failed: engine not ready"),
         }) {
        EXPECT_TRUE(log.hasLine(line)) << line;
    }

    // Without an engine from the SDK, even init does nothing.
    GCloudMsgWrapper noEngine(nullptr, home.path("none"), script.sink());
    noEngine.init(appId, appKey, "player");
    EXPECT_FALSE(noEngine.isInited());
    // The "(nil)" is how glibc prints a null pointer with %p, so this expectation is tied to that
    // C library.
    EXPECT_TRUE(log.hasLine("[pc][GCloud] init skipped: m_engine=(nil) m_inited=0")) << log.text();
    EXPECT_EQ(noEngine.startRecord(), -1);
}

// The second init brings different values throughout, so any part of it that got through would
// show in the engine's app info. Both pairs of id and key are then searched for in the log.
TEST_F(GCloudMsgWrapperTest, OnlyTheFirstInitCountsAndTheAccountStaysOutOfTheLog) {
    wrapper.init(appId, appKey, "player-1");
    wrapper.init("9999999999", "ffffffffffffffffffffffffffffffff", "player-2");
    EXPECT_TRUE(wrapper.isInited());
    EXPECT_EQ(engine.appInfo().appId, appId);
    EXPECT_EQ(engine.appInfo().appKey, appKey);
    EXPECT_EQ(engine.appInfo().openId, "player-1");
    EXPECT_TRUE(log.hasLine("[pc][GCloud] init begin, appId=(hidden) openId=(hidden)"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] Init ret=0"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] ApplyMessageKey ret=0"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] init done, m_inited=true"));
    // The skip line tells its two causes apart: here the engine is present and m_inited is 1,
    // while a client without an engine logs a null pointer and 0.
    EXPECT_TRUE(log.hasLine("[pc][GCloud] init skipped: m_engine=" + [&] {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", static_cast<void*>(&engine));
        return std::string(text);
    }() + " m_inited=1"));
    const std::string all = log.text();
    for (const char* secret : {appId, appKey, "9999999999", "ffffffffffffffffffffffffffffffff"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

// A delay of 400 ms leaves time to call startRecord while the key request is still under way. The
// result is then NeedAuthKey and not the -1 of an uninitialised client, so callers can tell "not
// yet" from "not set up".
TEST_F(GCloudMsgWrapperTest, RecordingWaitsForTheServicesMessageKey) {
    SimulatedVoiceEngine::Options slow = fastService();
    slow.serviceDelay = 400ms;
    SimulatedVoiceEngine slowEngine{slow};
    GCloudMsgWrapper client(&slowEngine, home.path("slow"), script.sink());
    client.init(appId, appKey, "player-1");
    EXPECT_EQ(client.startRecord(), gcloud_voice::NeedAuthKey);
    // Now the service has answered but the wrapper has not been polled, which separates the
    // arrival of the key from the moment the wrapper learns of it.
    slowEngine.waitForIdle();
    EXPECT_FALSE(client.isKeyReady()) << "the wrapper hears of the key only through poll";
    client.poll();
    EXPECT_TRUE(client.isKeyReady());
    EXPECT_EQ(client.startRecord(), 0);
}

TEST_F(GCloudMsgWrapperTest, TheLaunchUsesTheSettingsAndTheMachineId) {
    // The settings are shared by the whole process, so they are saved here and put back in the
    // last line. The checks in between are EXPECTs, which let the test run on to that line; a
    // failing ASSERT would return early and leave the changed settings to later tests.
    const GameServiceSettings saved = gameServiceSettings();
    GameServiceSettings settings;
    settings.voiceMessages.appId = appId;
    settings.voiceMessages.appKey = appKey;
    setGameServiceSettings(settings);

    const std::string machineId = "4f0a8c2e9b7d41c6a3e5f1d2c8b9a0e7";
    // The file ends with a newline, but the player id must equal the one computed from the bare
    // machine id below, so the line end must not enter the hash.
    wrapper.initWithMachineGuid(home.write("machine-id", machineId + "\n"));
    EXPECT_EQ(engine.appInfo().appId, appId);
    EXPECT_EQ(engine.appInfo().appKey, appKey);
    // The player id is a keyed hash of the machine id, never the id itself,
    // and neither reaches the log.
    const std::string playerId = engine.appInfo().openId;
    // HMAC-SHA-256 of the machine id under the application's key, as openssl
    // computes it (printf <machine id> | openssl dgst -sha256 -hmac <app key>):
    // without the key nobody can compute a machine's player id.
    EXPECT_EQ(playerId, "cf2d9ed6cbbd3a4eaf63320cb7c1eced");
    // The 32 hex digits are half of the 64 that a full SHA-256 result has. Changing just the
    // machine id's first digit from 4 to 5 must give another player id.
    EXPECT_EQ(GCloudMsgWrapper::playerIdOfMachine(machineId, appKey), playerId);
    EXPECT_EQ(playerId.size(), 32u);
    EXPECT_EQ(playerId.find_first_not_of("0123456789abcdef"), std::string::npos) << playerId;
    EXPECT_NE(playerId, machineId);
    EXPECT_NE(GCloudMsgWrapper::playerIdOfMachine("5fb67c805d0a1ec6281861ed7356e6c3", appKey), playerId);
    // Without an app key the program's own constant keys it (printf <machine id> |
    // openssl dgst -sha256 -hmac 'Kestrel voice-message player id').
    EXPECT_EQ(GCloudMsgWrapper::playerIdOfMachine(machineId, ""), "e8da89d725c264d2e31cc5af243bbfe7");
    EXPECT_EQ(log.text().find(machineId), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(playerId), std::string::npos) << log.text();

    SimulatedVoiceEngine otherEngine{fastService()};
    GCloudMsgWrapper other(&otherEngine, home.path("other"), script.sink());
    // This path was never written, so there is no machine id to hash and the client falls back to
    // a fixed player id instead of failing.
    other.initWithMachineGuid(home.path("no-machine-id"));
    EXPECT_EQ(otherEngine.appInfo().openId, "default_openid");
    EXPECT_EQ(log.text().find(appKey), std::string::npos);
    setGameServiceSettings(saved);
}

// Unlike the case before init, the engine is ready and is asked to stop, but no recording is
// running. Its error code goes to the log and the caller gets an empty path, so it can't go on to
// upload a file that was never made.
TEST_F(GCloudMsgWrapperTest, AStopThatFailsGivesNoPath) {
    initAndApplyKey(wrapper, engine);
    EXPECT_EQ(wrapper.stopRecord(), "");
    EXPECT_TRUE(log.hasLine("[pc][GCloud] StopRecording ret=" + std::to_string(gcloud_voice::RecordingError)));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] stopRecord return path=(empty)"));
    EXPECT_FALSE(home.exists("data/GVoice/record_tmp.dat"));
}

TEST_F(GCloudMsgWrapperTest, DownloadsAreNamedInsideTheVoiceFolder) {
    // Each byte other than a letter, digit, hyphen or underscore becomes an underscore, and the id
    // is cut at 32 bytes. Thus ".." gives two underscores after "dl_", and an accented letter of
    // two UTF-8 bytes gives two as well. With no slash or dot left from the id, the name can't
    // lead out of the folder.
    const struct {
        std::string fileId, fileName;
    } cases[] = {
        {"0123456789abcdef0123456789abcdefFEDCBA98", "dl_0123456789abcdef0123456789abcdef.dat"},
        {"short-id_1", "dl_short-id_1.dat"},
        {"../../../etc/passwd", "dl__________etc_passwd.dat"},
        {"a/b\\c d\n", "dl_a_b_c_d_.dat"},
        {"..", "dl___.dat"},
        {"\xc3\xa9t\xc3\xa9", "dl___t__.dat"},
        {"", "dl_.dat"},
    };
    for (const auto& each : cases) EXPECT_EQ(GCloudMsgWrapper::downloadFileName(each.fileId), each.fileName) << each.fileId;

    initAndApplyKey(wrapper, engine);
    // The 0 says only that the request was accepted; the failure comes later as a notification.
    // The service receives the id unchanged, while the six characters of "../../" turn into six
    // underscores in the local name.
    ASSERT_EQ(wrapper.downloadRecordedFile("../../escape"), 0);
    EXPECT_EQ(engine.calls().back(), "DownloadRecordedFile(../../escape," + voiceFolder + "dl_______escape.dat,60000,0)");
    // The service knows no such message: the failure reaches the log, not script.
    engine.waitForIdle();
    wrapper.poll();
    script.runFrame();
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(log.hasLine("[pc][GCloud] OnDownloadFile failed or path empty, skip JS callback"));
}

// A path must pass on several counts: it lies in the voice folder, has the name of a recording or
// a download, and is an existing regular file, not a link or a directory. The cases below each
// break one of these rules.
TEST_F(GCloudMsgWrapperTest, UploadAndPlayTakeOnlyMessagesOfTheVoiceFolder) {
    initAndApplyKey(wrapper, engine);
    const std::string clip = voice::encodeVoiceClip(voice::synthesizeVoiceClip(0.05, 16000, "words"));
    const std::string outside = refusedFile();
    // The same valid clip is used under both names, so these two are refused for their names
    // alone. The second shows that "dl_" needs at least one character before ".dat".
    home.write("data/GVoice/notes.txt", clip);
    home.write("data/GVoice/dl_.dat", clip);
    home.makeDirectory("data/GVoice/dl_folder.dat");
    // The link has an acceptable name and leads to a valid clip, but that clip lies outside the
    // folder, so the name alone must not be enough.
    ASSERT_EQ(symlink(outside.c_str(), (voiceFolder + "dl_link.dat").c_str()), 0);
    const std::string refused[] = {
        outside,
        voiceFolder + "notes.txt",
        voiceFolder + "dl_.dat",
        voiceFolder + "dl_folder.dat",
        voiceFolder + "dl_link.dat",
        voiceFolder + "dl_missing.dat",
        voiceFolder + "../GVoice/../elsewhere/message.dat",
        "",
    };
    // Init has already made calls, so the refused paths are judged by the count staying the same
    // and not by an empty list.
    const size_t callsBefore = engine.calls().size();
    for (const std::string& path : refused) {
        EXPECT_EQ(wrapper.uploadRecordedFile(path), -1) << path;
        EXPECT_EQ(wrapper.playRecordedFile(path), -1) << path;
    }
    EXPECT_EQ(engine.calls().size(), callsBefore) << "the SDK never saw a refused path";
    EXPECT_TRUE(log.hasLine("[pc][GCloud] uploadRecordedFile refused: not a recording or download of " + voiceFolder));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] playRecordedFile refused: not a recording or download of " + voiceFolder));

    // Paths that lead into the folder by another way are the same files.
    const std::string download = home.write("data/GVoice/dl_abc.dat", clip);
    // The path is resolved before it is compared with the folder, so a detour through ".." that
    // ends inside is accepted, while the one that ends in "elsewhere" was refused above.
    EXPECT_EQ(wrapper.playRecordedFile(home.path("data/GVoice/../GVoice/./dl_abc.dat")), 0);
    EXPECT_EQ(wrapper.uploadRecordedFile(download), 0);
}

// Makes three requests that are all accepted with 0 and then fail in the service. Upload stays
// silent towards script, whereas playback and transcription still call it, so script waiting for
// either of them is released.
TEST_F(GCloudMsgWrapperTest, FailuresOfTheServiceReachScriptOnlyWhereTheyShould) {
    initAndApplyKey(wrapper, engine);
    // A recording that is not audio is refused by the service: no file id, no script call.
    const std::string broken = home.write("data/GVoice/record_tmp.dat", "not a recording");
    ASSERT_EQ(wrapper.uploadRecordedFile(broken), 0);
    // Playing it fails, and script still hears that playing ended.
    const std::string brokenDownload = home.write("data/GVoice/dl_broken.dat", "RIFF....WAVEjunk");
    ASSERT_EQ(wrapper.playRecordedFile(brokenDownload), 0);
    // Nothing is known under this id: the transcription is empty.
    ASSERT_EQ(wrapper.speechToText("ffffffffffffffffffffffffffffffffffffffff"), 0);
    engine.waitForIdle();
    // Two calls are expected from three requests, because the failed upload makes none. The extra
    // frame after this gives a wrongly queued third call the chance to show up before the list is
    // compared.
    ASSERT_TRUE(pollUntil(2, wrapper));
    script.runFrame();
    // Playback and the service run on threads of their own: either may finish first.
    std::vector<std::string> calls = script.calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"txGvoice.OnPlayRecordFilComplete(" + brokenDownload + ")",
                                               "txGvoice.OnSpeechToTextFilComplete()"}));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] OnUploadFile failed or fileID empty, skip JS callback"));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] OnPlayRecordedFile not done normally, code=" +
                            std::to_string(gcloud_voice::PlayFileError)));
    EXPECT_TRUE(log.hasLine("[pc][GCloud] OnSpeechToText failed or result empty, code=" +
                            std::to_string(gcloud_voice::SpeechToTextError)));
}

// Here playback runs in real time: at speed 20 the 30-second clip would end by itself after 1.5 s,
// and the test could not tell a stop from a normal end.
TEST_F(GCloudMsgWrapperTest, AStoppedPlaybackEndsWithoutACompletion) {
    SimulatedVoiceEngine::Options realTime = fastService();
    realTime.playbackSpeed = 1.0;
    SimulatedVoiceEngine slowEngine{realTime};
    GCloudMsgWrapper player(&slowEngine, home.path("player"), script.sink());
    initAndApplyKey(player, slowEngine);
    // The file lies in this client's own folder and has a download's name, since playRecordedFile
    // would refuse it otherwise.
    const std::string clip = home.write("player/dl_long.dat", voice::encodeVoiceClip(voice::synthesizeVoiceClip(30.0, 8000, "")));
    ASSERT_EQ(player.playRecordedFile(clip), 0);
    EXPECT_TRUE(slowEngine.isPlaying());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(player.stopPlayFile(), 0);
    slowEngine.waitForIdle();
    // The limit of 5 s lies far below the clip's 30 s, leaving room for a slow machine while still
    // proving that playback was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "stopping does not wait for the end";
    EXPECT_FALSE(slowEngine.isPlaying());
    // A poll and a frame are what would carry a completion to script, so both run before the list
    // is checked for being empty.
    player.poll();
    script.runFrame();
    EXPECT_TRUE(script.calls.empty());
    // A stop with nothing playing passes on the engine's own code, not the -1 that means the
    // client is not ready.
    EXPECT_EQ(player.stopPlayFile(), gcloud_voice::NotPlaying);
    EXPECT_TRUE(log.hasLine("[pc][GCloud] StopPlayFile ret=" + std::to_string(gcloud_voice::NotPlaying)));
}

// Calls the notification handlers directly, without init or a running service, to reach
// combinations such as a success code with an empty or null text. Null must be logged as "null"
// and reach script, where script is called at all, as an empty argument.
TEST_F(GCloudMsgWrapperTest, NotificationsAsTheSdkMaySendThem) {
    using namespace gcloud_voice;
    GCloudMsgNotify notify(wrapper);
    const struct {
        std::function<void()> send;
        std::string scriptCall;  // empty: none
        std::string logLine;
    } cases[] = {
        {[&] { notify.OnUploadFile(UploadRecordDone, "/r.dat", ""); }, "",
         "[pc][GCloud] OnUploadFile failed or fileID empty, skip JS callback"},
        {[&] { notify.OnUploadFile(UploadRecordDone, nullptr, nullptr); }, "",
         "[pc][GCloud] OnUploadFile code=12293, filePath=null, fileID=null"},
        {[&] { notify.OnUploadFile(UploadRecordError, "/r.dat", "id1"); }, "",
         "[pc][GCloud] OnUploadFile failed or fileID empty, skip JS callback"},
        {[&] { notify.OnDownloadFile(DownloadRecordDone, "", "id2"); }, "",
         "[pc][GCloud] OnDownloadFile failed or path empty, skip JS callback"},
        {[&] { notify.OnPlayRecordedFile(PlayFileError, "/p.dat"); }, "txGvoice.OnPlayRecordFilComplete(/p.dat)",
         "[pc][GCloud] OnPlayRecordedFile not done normally, code=12298"},
        {[&] { notify.OnPlayRecordedFile(PlayFileDone, nullptr); }, "txGvoice.OnPlayRecordFilComplete()",
         "[pc][GCloud] OnPlayRecordedFile code=12297, filePath=null"},
        {[&] { notify.OnSpeechToText(SpeechToTextError, "id3", "partial words"); }, "txGvoice.OnSpeechToTextFilComplete()",
         "[pc][GCloud] OnSpeechToText failed or result empty, code=16387"},
        {[&] { notify.OnSpeechToText(SpeechToTextSuccess, "id4", ""); }, "txGvoice.OnSpeechToTextFilComplete()",
         "[pc][GCloud] OnSpeechToText failed or result empty, code=16385"},
        {[&] { notify.OnApplyMessageKey(MessageKeyTimeout); }, "", "[pc][GCloud] OnApplyMessageKey failed, code=12290"},
    };
    // Log and script calls are cleared for each case, so a line or call left by an earlier one
    // can't satisfy a later expectation. One frame is enough and no poll is needed, because the
    // handlers are called directly here.
    for (const auto& each : cases) {
        log.clear();
        script.calls.clear();
        each.send();
        script.runFrame();
        EXPECT_EQ(script.calls, each.scriptCall.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{each.scriptCall})
            << each.logLine;
        EXPECT_TRUE(log.hasLine(each.logLine)) << log.text();
    }
    // The last case reported a timeout for the key, and such a notification must not mark the key
    // as ready.
    EXPECT_FALSE(wrapper.isKeyReady());
}

} // namespace
} // namespace kestrel::test
