// A game bundle run by the real program speaks through cc.VXSpeecher and
// cc.SAPI5Helper and plays an event of a bank through cc.VXWwiseEngine, whose
// markers and end reach the script object "CCToJsUtils". OpenAL Soft's wave
// writer records what was mixed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/RunTool.h"
#include "tests/support/GameBundle.h"

namespace kestrel::test {
namespace {

TEST(GameAudioBundle, SpeaksAndPlaysABankEventWithItsMarkers) {
    TEST_NEEDS_DISPLAY();
    GameBundle bundle;
    TemporaryTree sounds;
    const std::string beat = makeSound(sounds, "beat", ".ogg", 44100, 1, 0.6, {"sine", "440"});
    ASSERT_FALSE(beat.empty());
    bundle.write("audio/beat.ogg", readWholeFile(beat));
    bundle.write("audio/main.json", R"({
      "bank": "Main",
      "sounds": [{"name": "beat", "file": "beat.ogg",
                  "markers": [{"label": "one", "time": 0.2}, {"label": "two", "time": 0.4}]}],
      "events": [{"name": "Play_Beat", "actions": [{"type": "play", "sound": "beat"}]}]
    })");
    bundle.write("msc/readme.txt", "the speech file is written here\n");
    const std::string wave = bundle.path("output.wav");
    const std::string config = bundle.write("alsoft.conf", waveWriterConfig(wave));

    // Offline speech first (synchronous), then the system voice, spoken to its
    // end, then the bank's event; the notifications are stamped
    // with the time since the post.
    bundle.write("main.js", R"(
var step = 0, posted = 0, heard = [], voice = null;
var CCToJsUtils = {
    CccToJSAK_Marker: function (text) { heard.push('marker ' + text + ' ' + (Date.now() - posted)); },
    CccToJSAK_EndOfEvent: function (text) {
        heard.push('end ' + text + ' ' + (Date.now() - posted));
        console.log('HEARD ' + heard.join(', '));
        close();
    }
};
window.CCToJsUtils = CCToJsUtils;
window.gameTick = function () {
    if (step === 0) {
        var speecher = cc.VXSpeecher.getInstance();
        var id = speecher.speak('Welcome to the game, brave player.', false, 0, 0, 0);
        console.log('SPOKEN ' + (id > 0) + ' ' + speecher.isSpeaking(id));
        speecher.stop(id);
        voice = cc.SAPI5Helper.getInstance();
        voice.init();
        voice.speak('The system voice reads a sentence.', '');
        // Asked at once: a loaded machine may hold the next frame back until
        // the whole sentence has been spoken.
        if (voice.isSpeaking()) console.log('SYSTEM VOICE speaking');
        step = 2;
    } else if (step === 2 && !voice.isSpeaking()) {
        // Spoken to its end: all of it went through the mixer.
        voice.stop();
        var wwise = cc.VXWwiseEngine.getInstance();
        console.log('INIT ' + wwise.init('audio') + ' BANK ' + (wwise.loadBank('main.json') > 0));
        var hero = cc.VXWwiseEngine.getGameObjectId();
        wwise.registerGameObject(hero, 'hero');
        posted = Date.now();
        console.log('POSTED ' + (wwise.postEventFun('Play_Beat', hero, 7) > 0));
        step = 3;
    }
};
)");
    const GameBundle::Run run = bundle.run(40.0, {}, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_NE(run.output.find("SPOKEN true true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SYSTEM VOICE speaking"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("INIT true BANK true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("POSTED true"), std::string::npos) << run.output;
    // The speech player, the system voice and the game audio closed their OpenAL device.
    EXPECT_EQ(run.output.find("alc_cleanup"), std::string::npos) << run.output;

    // The written speech file is a valid 16 kHz WAV of a plausible length.
    const std::string speech = bundle.path("msc/tts_sample.wav");
    const std::string info = sounds.path("info.txt");
    ASSERT_EQ(runTool({"soxi", "-D", speech}, info), 0);
    const double seconds = std::stod(readWholeFile(info));
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 8.0);
    ASSERT_EQ(runTool({"soxi", "-r", speech}, info), 0);
    EXPECT_EQ(std::stoi(readWholeFile(info)), 16000);

    // Two markers, then the end, with the caller's number, about 0.2, 0.4 and
    // 0.6 s after the post.
    const size_t at = run.output.find("HEARD ");
    ASSERT_NE(at, std::string::npos) << run.output;
    int one = 0, two = 0, end = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at,
                          "HEARD marker Play_Beat|7|one| %d, marker Play_Beat|7|two| %d, end 7 %d", &one, &two, &end),
              3)
        << run.output.substr(at);
    // A marker comes when the sound has reached it. The sound may run ahead of
    // the clock for a moment (a wave writer that the machine kept waiting
    // catches up, the new sound included), and a marker reaches script with a
    // frame, which a loaded machine may hold back a good while: wide bounds.
    EXPECT_GE(one, 100);
    EXPECT_GE(two, 200);
    EXPECT_GE(end, 300);
    EXPECT_LT(one, 200 + 1500);
    EXPECT_LT(two, 400 + 1500);
    EXPECT_LT(end, 600 + 1500);
    // The order is the text's; a held-back frame may bring two at once.
    EXPECT_LE(one, two);
    EXPECT_LE(two, end);

    // The recording holds the speech (the system voice's sentence lasts well
    // over half a second) and then the event's 440 Hz tone.
    const WaveRecording recording = readWave(wave);
    ASSERT_EQ(recording.rate, 44100);
    const size_t window = 4410;
    double strongest = 0, frequency = 0, speechSeconds = 0;
    for (size_t from = 0; from + window <= recording.frames(); from += window / 2) {
        const auto signal = recording.channel(0, from, from + window);
        const double magnitude = toneMagnitude(signal, 440.0, recording.rate);
        if (magnitude > strongest) {
            strongest = magnitude;
            frequency = zeroCrossingFrequency(signal, recording.rate);
        }
        if (strongest < 0.1 && rms(signal) > 0.01) speechSeconds += 0.05;
    }
    const bool soundBeforeTone = speechSeconds > 0.5;
    EXPECT_GT(strongest, 0.2);
    EXPECT_NEAR(frequency, 440.0, 5.0);
    EXPECT_TRUE(soundBeforeTone) << "the speech is missing from the recording";
}

} // namespace
} // namespace kestrel::test
