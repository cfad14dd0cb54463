// A game bundle that uses every native service at once (the audio engine, the
// system voice, offline speech, game audio, voice chat, voice messages, the
// network clients and local storage), restarts its script world once and then
// closes: both ends of a script world are clean, and the process exits with
// status 0, with no thread running when the exit handlers begin, no file,
// socket or OpenAL device left open and nothing reported by the sanitizers
// when they are built in.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/audio/AudioTestSupport.h"
#include "tests/game/ExitReportSupport.h"
#include "tests/support/GameBundle.h"

namespace kestrel::test {
namespace {

// Every service is started in each of the two script worlds; the first one
// restarts after a few frames, the second closes.
const char* const everyServiceMain = R"(
var world = Number(sys.localStorage.getItem('world') || 0) + 1;
sys.localStorage.setItem('world', String(world));
var frames = 0, events = [];
function note(what) { events.push(what); }

jsb.AudioEngine.play2d('tone.ogg', true, 0.5);
var voice = cc.SAPI5Helper.getInstance();
voice.init();
voice.speak('The system voice speaks while the game goes on.', '');
var speecher = cc.VXSpeecher.getInstance();
speecher.speak('Offline speech.', false, 0, 0, 0);
var wwise = cc.VXWwiseEngine.getInstance();
note('wwise ' + wwise.init('audio') + ' ' + (wwise.loadBank('main.json') > 0));
var hero = cc.VXWwiseEngine.getGameObjectId();
wwise.registerGameObject(hero, 'hero');
wwise.postEventFun('Play_Beat', hero, 1);
window.AgoraNativeCallbackHandler = {
  onJoinChannelSuccess: function () { note('joined'); AgoraNative.leaveChannel(); },
  onLeaveChannel: function () { note('left'); },
  onUserJoined: function () {}, onUserOffline: function () {}, onError: function () {}
};
AgoraNative.init('cleanExitApp');
AgoraNative.joinChannel('', 'lobby', 7);
window.txGvoice = {};
note('record ' + GCloudMsgNative.startRecord());

var xhr = new XMLHttpRequest();
xhr.onloadend = function () { note('xhr ended'); };
xhr.open('GET', 'http://127.0.0.1:9/nothing');
xhr.send();
var socket = new WebSocket('ws://127.0.0.1:9/');
socket.onerror = function () { note('socket error'); };
socket.onclose = function () { note('socket closed'); };
var downloader = new jsb.Downloader();
downloader.setOnTaskError(function () { note('download error'); });
downloader.createDownloadFileTask('http://127.0.0.1:9/file', jsb.FileUtils.getInstance().getWritablePath() + 'file.bin');

window.gameTick = function () {
  GCloudMsgNative.poll();
  if (++frames !== 30) return;
  console.log('WORLD ' + world + ': ' + events.join(', '));
  // A game ends the sound engine before it restarts, and starts it again after.
  wwise.uninit();
  if (world === 1) __restartVM(); else close();
};
)";

TEST(CleanExitBundle, EveryServiceStartedThenARestartAndAnExitLeaveNothingOpen) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    TemporaryTree sounds;
    const std::string tone = makeSound(sounds, "tone", ".ogg", 44100, 1, 0.5, {"sine", "440"});
    ASSERT_FALSE(tone.empty());
    bundle.write("tone.ogg", readWholeFile(tone));
    bundle.write("audio/beat.ogg", readWholeFile(tone));
    bundle.write("audio/main.json", R"({
      "bank": "Main",
      "sounds": [{"name": "beat", "file": "beat.ogg", "markers": []}],
      "events": [{"name": "Play_Beat", "actions": [{"type": "play", "sound": "beat"}]}]
    })");
    bundle.write("msc/readme.txt", "the speech file is written here\n");
    bundle.write("main.js", everyServiceMain);
    const std::string config = bundle.write("alsoft.conf", waveWriterConfig(bundle.path("output.wav")));

    // The exit reports list the threads still running when the exit handlers
    // began, and what the process still had open when it ended.
    std::vector<std::string> environment = exitReportEnvironment();
    environment.insert(environment.end(), {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    const GameBundle::Run run = bundle.run(60.0, {}, environment);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string& out = run.output;

    // Both worlds started every service; recording fails, never silently:
    // there is no capture device and no voice-message server.
    for (const char* world : {"WORLD 1: wwise true true", "WORLD 2: wwise true true"})
        EXPECT_NE(out.find(world), std::string::npos) << world << "\n" << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("record 0\\b"))) << out;
    // Each world was cleaned up to its end.
    size_t cleanups = 0;
    for (size_t at = out.find("ScriptEngine::cleanup end"); at != std::string::npos;
         at = out.find("ScriptEngine::cleanup end", at + 1))
        ++cleanups;
    EXPECT_EQ(cleanups, 2u) << out;
    // Nothing left running or open at the exit, no OpenAL device either.
    expectNothingLeftAtExit(out);
    for (const char* word : {"alc_cleanup", "not closed", "AddressSanitizer", "runtime error:", "terminate called"})
        EXPECT_EQ(out.find(word), std::string::npos) << word << "\n" << out;
}

} // namespace
} // namespace kestrel::test
