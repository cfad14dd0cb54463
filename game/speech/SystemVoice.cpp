/*
 * Hands texts to one synthesis thread and plays the result on a single OpenAL source. speak keeps
 * at most one text pending, a newer one replacing it, and sets cancel to cut off the current one.
 * run takes the text, synthesizes without the lock, then locks again to start playback. The mutex
 * guards the source, the buffer and the plain flags.
 */
#include "game/speech/SystemVoice.h"

#include <cmath>

#include "audio/OpenALDevice.h"
#include "game/speech/EspeakVoice.h"
#include "core/Thread.h"
#include "platform/UserLocale.h"

namespace kestrel::speech {

SystemVoice* SystemVoice::create() {
    if (!OpenALDevice::acquire()) return nullptr;
    auto* voice = new SystemVoice();
    alGenSources(1, &voice->source);
    voice->thread = Thread(ThreadRole::systemVoice, [voice] {
        voice->run();
    });
    return voice;
}

SystemVoice::~SystemVoice() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        cancel = true;
    }
    wake.notify_one();
    // The lock is free here because run needs it to see stopping and return. The source may go
    // only after the thread can no longer use it.
    thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    stopSourceLocked();
    alDeleteSources(1, &source);
    OpenALDevice::release();
}

void SystemVoice::stopSourceLocked() {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    if (buffer != 0) {
        alDeleteBuffers(1, &buffer);
        buffer = 0;
    }
}

void SystemVoice::speak(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    cancel = true;  // what is being synthesized now is cut off
    stopSourceLocked();
    if (text.empty()) {
        // A text the thread has not taken yet is dropped here; one it is
        // synthesizing ends through `cancel`.
        havePending = false;
        // Stays true while the thread is still busy with a cancelled text; run clears it when
        // done.
        synthesizing = working;
        return;
    }
    pending = text;
    havePending = true;
    synthesizing = true;
    wake.notify_one();
}

bool SystemVoice::isSpeaking() const {
    // When there is sound to play, run starts the source before clearing this flag, so no gap
    // shows between synthesis and playback.
    if (synthesizing) return true;
    std::lock_guard<std::mutex> lock(mutex);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void SystemVoice::setRate(int32_t value) { rate = value < -10 ? -10 : value > 10 ? 10 : value; }

void SystemVoice::setVolume(uint16_t value) { volume = value > 100 ? 100 : value; }

void SystemVoice::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || havePending; });
        if (stopping) return;
        const std::string text = pending;
        havePending = false;
        cancel = false;
        working = true;
        lock.unlock();
        VoiceSettings settings;
        // The voice of the user's language, at a rate where each step of 10
        // triples or thirds the normal speed.
        settings.voice = platform::userLanguageCode();
        // Rate 0 gives 175 words per minute, 10 gives 525 and -10 gives 58.
        settings.wordsPerMinute = int(175.0 * std::pow(3.0, rate / 10.0));
        settings.volume = volume * 2;
        SpokenAudio spoken;
        bool ok = synthesizeSpeech(settings, text, &spoken, &cancel);
        if (!ok && settings.voice != "en") {
            settings.voice = "en";
            ok = synthesizeSpeech(settings, text, &spoken, &cancel);
        }
        lock.lock();
        if (ok && !cancel && !havePending && !spoken.samples.empty()) {
            // The speak that queued this text already stopped the source and freed its buffer, so
            // buffer is 0 here and no older one is overwritten.
            alGenBuffers(1, &buffer);
            alBufferData(buffer, AL_FORMAT_MONO16, spoken.samples.data(), ALsizei(spoken.samples.size() * 2),
                         spoken.sampleRate);
            alSourcei(source, AL_BUFFER, ALint(buffer));
            alSourcePlay(source);
        }
        working = false;
        // A text that arrived during synthesis keeps the flag set for the next pass.
        if (!havePending) synthesizing = false;
    }
}

} // namespace kestrel::speech
