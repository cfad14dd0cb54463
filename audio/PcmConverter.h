#pragma once
// Turns the 16-bit PCM of one part of a sound into the format of the whole:
// mono to stereo (the one channel on both), and a rate to a higher one, by a
// windowed-sinc interpolation over 16 input frames around each output frame.
// A chained Ogg file whose links differ in format plays through one OpenAL
// format, that of its widest and fastest link.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class PcmConverter {
public:
    // Starts a part of `inChannels` and `inRate`, converted to `outChannels`
    // (not fewer) and `outRate` (not lower), at its input frame `inFrame`
    // (what comes before it is taken as silence). The first output frame is
    // outputFrameOf(inFrame).
    void start(uint32_t inChannels, uint32_t inRate, uint32_t outChannels, uint32_t outRate, uint64_t inFrame = 0);

    // Takes input frames of the part; appends the output frames that they
    // complete to `out` (interleaved samples).
    void push(const int16_t* frames, size_t count, std::vector<int16_t>& out);
    // The part has ended after its last pushed frame: appends the rest of it,
    // so that a part of n input frames gives ceil(n * outRate / inRate)
    // output frames in all.
    void finish(std::vector<int16_t>& out);

    // The first output frame at or after the time of input frame `inFrame`
    // (and so the number of output frames of `inFrame` input frames).
    static uint64_t outputFrameOf(uint64_t inFrame, uint32_t inRate, uint32_t outRate);
    // The input frame at or before the time of output frame `outFrame`.
    static uint64_t inputFrameOf(uint64_t outFrame, uint32_t inRate, uint32_t outRate);

private:
    // Appends every output frame whose taps the input held covers, reading
    // silence past `inputEnd` when the part has ended.
    void produce(std::vector<int16_t>& out, bool ended);

    uint32_t inChannels = 1;
    uint32_t outChannels = 1;
    uint32_t inRate = 1;
    uint32_t outRate = 1;
    // Input frames held (outChannels floats each), the first being input
    // frame `heldFrom` of the part; frames before the part are silence.
    std::vector<float> held;
    uint64_t heldFrom = 0;
    uint64_t inputEnd = 0;  // input frames pushed, counted from the part's start
    uint64_t nextOutput = 0;
};

} // namespace kestrel
