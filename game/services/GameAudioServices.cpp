#include "game/services/GameAudioServices.h"

#include "game/gameaudio/GameAudioEngine.h"
#include "game/speech/QZAudio.h"
#include "game/speech/EspeakVoice.h"
#include "game/speech/SAPI5Helper.h"
#include "game/speech/VXSpeecher.h"
#include "game/voice/AgoraNative.h"
#include "game/voice/VoiceMessageEngine.h"

namespace kestrel {

// The speech worker goes first: it speaks through the synthesis and the
// speech player that end after it.
void endGameAudioServices() {
    VXSpeecher::endWorker();
    gcloud_voice::shutDownVoiceEngine();
    AgoraNative::destroyInstance();
    SAPI5Helper::destroy();
    speech::endSpeechSynthesis();
    gameaudio::GameAudioEngine::get().term();
    QZAudio::letDeviceGo();
}

} // namespace kestrel
