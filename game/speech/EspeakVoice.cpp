#include "game/speech/EspeakVoice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

#include "core/Log.h"

namespace kestrel::speech {
namespace {

std::mutex espeakMutex;
int espeakRate = 0;  // 0 until set up, -1 when set-up failed

// Where the synthesis callback of the running call puts its samples.
SpokenAudio* currentOutput = nullptr;
const std::atomic<bool>* currentCancel = nullptr;

int collectSamples(short* samples, int count, espeak_EVENT*) {
    if (currentCancel != nullptr && currentCancel->load()) return 1;
    if (samples != nullptr && count > 0) currentOutput->samples.insert(currentOutput->samples.end(), samples, samples + count);
    return 0;
}

bool setUpLocked() {
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (espeakRate <= 0) {
            espeakRate = -1;
            writeLog("[speech] espeak-ng could not be set up");
        } else {
            espeak_SetSynthCallback(collectSamples);
        }
    }
    return espeakRate > 0;
}

} // namespace

bool synthesizeSpeech(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                      const std::atomic<bool>* cancel) {
    std::lock_guard<std::mutex> lock(espeakMutex);
    if (!setUpLocked()) return false;
    if (espeak_SetVoiceByName(settings.voice.c_str()) != EE_OK) {
        writeLog("[speech] espeak-ng has no voice %s", settings.voice.c_str());
        return false;
    }
    espeak_SetParameter(espeakRATE, std::clamp(settings.wordsPerMinute, 80, 450), 0);
    espeak_SetParameter(espeakVOLUME, std::clamp(settings.volume, 0, 200), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(settings.pitch, 0, 100), 0);
    out->samples.clear();
    out->sampleRate = espeakRate;
    currentOutput = out;
    currentCancel = cancel;
    const espeak_ERROR result =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    currentOutput = nullptr;
    currentCancel = nullptr;
    if (result != EE_OK) {
        writeLog("[speech] espeak-ng refused the text (error %d)", int(result));
        return false;
    }
    return true;
}

std::vector<int16_t> resampleMono(const std::vector<int16_t>& samples, int fromRate, int toRate) {
    if (samples.empty() || fromRate <= 0 || toRate <= 0 || fromRate == toRate) return samples;
    const size_t count = size_t(double(samples.size()) * toRate / fromRate);
    std::vector<int16_t> out(count);
    const double step = double(fromRate) / toRate;
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const size_t index = size_t(at);
        const double fraction = at - double(index);
        const double a = samples[std::min(index, samples.size() - 1)];
        const double b = samples[std::min(index + 1, samples.size() - 1)];
        out[i] = int16_t(a + (b - a) * fraction);
    }
    return out;
}

} // namespace kestrel::speech
