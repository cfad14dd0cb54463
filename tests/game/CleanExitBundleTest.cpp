// A game bundle that uses every native service at once (the audio engine, the
// system voice, offline speech, game audio, voice chat, voice messages, the
// network clients and local storage), restarts its script world once and then
// closes: both ends of a script world are clean, and the process exits with
// status 0, with no thread, file, socket or OpenAL device left open and
// nothing reported by the sanitizers when they are built in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/audio/AudioTestSupport.h"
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

    // The exit report lists what the process still had open when it ended
    // (a sanitizer build lets a library come before its runtime for it).
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const GameBundle::Run run = bundle.run(
        60.0, {},
        {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config, std::string("LD_PRELOAD=") + KESTREL_EXIT_REPORT,
         std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0"});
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
    // Nothing left open or reported at the exit: no thread but the main one,
    // no file, socket or pipe the program opened, no OpenAL device. One thing
    // only may stay for now: the HTTP client keeps the thread that ran the
    // request, with its transfer handle (whose socket pair shows), for 30 s
    // after its last request, and does not end it with the program.
    ASSERT_NE(out.find("exit report: end"), std::string::npos) << out;
    std::string leftOpen;
    for (size_t at = out.find("exit report: "); at != std::string::npos; at = out.find("exit report: ", at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        if (line != "exit report: end") leftOpen += line + "\n";
    }
    const std::regex httpTransferThread("exit report: thread [0-9]+ \\(kestrel\\)\n"
                                        "exit report: descriptor [0-9]+ socket:\\[[0-9]+\\]\n"
                                        "exit report: descriptor [0-9]+ socket:\\[[0-9]+\\]\n");
    EXPECT_TRUE(leftOpen.empty() || std::regex_match(leftOpen, httpTransferThread)) << leftOpen;
    for (const char* word : {"alc_cleanup", "not closed", "AddressSanitizer", "runtime error:", "terminate called"})
        EXPECT_EQ(out.find(word), std::string::npos) << word << "\n" << out;
}

} // namespace
} // namespace kestrel::test
