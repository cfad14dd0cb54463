/*
 * Turns text into PCM through espeak-ng's process-wide state, and resamples PCM for callers.
 * synthesize sets the library up when needed, applies voice and parameters anew for each call,
 * then points two globals at the caller's output and cancel flag for collectSamples to use. The
 * espeak lock is held throughout, which keeps those globals tied to one call.
 */
#include "game/speech/EspeakVoice.h"

#include <algorithm>
#include <mutex>

#include "core/Log.h"

namespace kestrel::speech {
namespace {

// espeak-ng's state is global to the process: one lock for every voice.
std::mutex espeakMutex;

// Where the synthesis callback of the running call puts its samples.
SpokenAudio* currentOutput = nullptr;
const std::atomic<bool>* currentCancel = nullptr;

// Called by espeak-ng with each piece of audio; returning 1 makes it stop, 0 lets it go on. A null
// or empty piece, such as the one that ends a synthesis, adds nothing.
int collectSamples(short* samples, int count, espeak_EVENT*) {
    if (currentCancel != nullptr && currentCancel->load()) return 1;
    if (samples != nullptr && count > 0) currentOutput->samples.insert(currentOutput->samples.end(), samples, samples + count);
    return 0;
}

} // namespace

EspeakVoice& EspeakVoice::process() {
    // Never destroyed: the library stays loaded until the process ends.
    static EspeakVoice* voice = new EspeakVoice(espeakLibraryName);
    return *voice;
}

bool EspeakVoice::setUpLocked() {
    // The rate doubles as the state: 0 tries the set-up, -1 stops further tries. A failed load
    // leaves it at 0, which the test below turns into -1.
    if (rate == 0) {
        if (loadEspeakLibrary(libraryName, &library))
            rate = library.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            rate = -1;
            writeLog("[speech] espeak-ng could not be set up");
        } else {
            library.setSynthCallback(collectSamples);
        }
    }
    return rate > 0;
}

bool EspeakVoice::synthesize(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                             const std::atomic<bool>* cancel) {
    std::lock_guard<std::mutex> lock(espeakMutex);
    if (!setUpLocked()) return false;
    if (library.setVoiceByName(settings.voice.c_str()) != EE_OK) {
        writeLog("[speech] espeak-ng has no voice %s", settings.voice.c_str());
        return false;
    }
    library.setParameter(espeakRATE, std::clamp(settings.wordsPerMinute, 80, 450), 0);
    library.setParameter(espeakVOLUME, std::clamp(settings.volume, 0, 200), 0);
    library.setParameter(espeakPITCH, std::clamp(settings.pitch, 0, 100), 0);
    out->samples.clear();
    out->sampleRate = rate;
    currentOutput = out;
    currentCancel = cancel;
    const espeak_ERROR result =
        library.synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    // All output must have arrived before the globals are cleared.
    library.synchronize();
    currentOutput = nullptr;
    currentCancel = nullptr;
    if (result != EE_OK) {
        writeLog("[speech] espeak-ng refused the text (error %d)", int(result));
        return false;
    }
    return true;
}

void EspeakVoice::end() {
    std::lock_guard<std::mutex> lock(espeakMutex);
    // Leaves -1 in place, so a failed set-up is not retried after an end.
    if (rate <= 0) return;
    library.terminate();
    rate = 0;
}

bool synthesizeSpeech(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                      const std::atomic<bool>* cancel) {
    return EspeakVoice::process().synthesize(settings, text, out, cancel);
}

void endSpeechSynthesis() { EspeakVoice::process().end(); }

// Each output sample mixes two neighbouring input samples by distance. With 2205 samples going
// from 22050 to 16000 Hz, count is 1600 and step 1.378125; output 1 reads position 1.378, so it
// takes about 62% of sample 1 and 38% of sample 2.
std::vector<int16_t> resampleMono(const std::vector<int16_t>& samples, int fromRate, int toRate) {
    if (samples.empty() || fromRate <= 0 || toRate <= 0 || fromRate == toRate) return samples;
    const size_t count = size_t(double(samples.size()) * toRate / fromRate);
    std::vector<int16_t> out(count);
    const double step = double(fromRate) / toRate;
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const size_t index = size_t(at);
        const double fraction = at - double(index);
        // Clamping repeats the last sample where the position has no right-hand neighbour.
        const double a = samples[std::min(index, samples.size() - 1)];
        const double b = samples[std::min(index + 1, samples.size() - 1)];
        out[i] = int16_t(a + (b - a) * fraction);
    }
    return out;
}

} // namespace kestrel::speech
