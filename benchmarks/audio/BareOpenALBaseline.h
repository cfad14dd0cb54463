#pragma once
// The baseline of the audio start-up benchmarks: a bare OpenAL source on the
// shared device, started on a buffer that is already filled. Each iteration
// times alSourcePlay until the source reports playing, or until its sample
// position has moved (the first sample really mixed).
#include <benchmark/benchmark.h>

#include <AL/al.h>

#include <chrono>
#include <vector>

#include "audio/OpenALDevice.h"

namespace kestrel::bench {

inline void measureBareOpenALStart(benchmark::State& state, bool untilSamplesMove) {
    if (!OpenALDevice::acquire()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    ALuint source = 0, buffer = 0;
    alGenSources(1, &source);
    alGenBuffers(1, &buffer);
    std::vector<int16_t> tone(22050, 1000);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 44100);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        alSourcePlay(source);
        const auto limit = start + std::chrono::seconds(2);
        for (;;) {
            ALint value = 0;
            alGetSourcei(source, untilSamplesMove ? AL_SAMPLE_OFFSET : AL_SOURCE_STATE, &value);
            if ((untilSamplesMove ? value > 0 : value == AL_PLAYING) || std::chrono::steady_clock::now() > limit) break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        alSourceStop(source);
    }
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    OpenALDevice::release();
}

} // namespace kestrel::bench
