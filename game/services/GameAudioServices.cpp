#include "game/services/GameAudioServices.h"

#include "game/gameaudio/GameAudioEngine.h"
#include "game/speech/QZAudio.h"
#include "game/speech/SAPI5Helper.h"
#include "game/voice/VoiceMessageEngine.h"

namespace kestrel {

void endGameAudioServices() {
    gcloud_voice::shutDownVoiceEngine();
    SAPI5Helper::destroy();
    gameaudio::GameAudioEngine::get().term();
    QZAudio::letDeviceGo();
}

} // namespace kestrel
