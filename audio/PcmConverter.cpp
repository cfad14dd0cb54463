/*
 * Converts interleaved 16-bit frames to an equal or higher rate and channel count. start sets the
 * formats and positions, each push appends the output it can complete, and finish appends the tail
 * that was waiting for later input. At equal rates push copies samples straight through; otherwise
 * it queues them as floats in held, and produce weighs them with a shared table of filter taps.
 * Positions are whole 64-bit frame counts, so rounding does not build up over a long part.
 */
#include "audio/PcmConverter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrel {
namespace {

constexpr int halfTaps = 8;  // input frames on each side of an output frame
constexpr int taps = 2 * halfTaps;
constexpr int phases = 1024;  // of an input frame, linearly interpolated between

// The interpolation kernel at each phase: tap j (0..15) weighs input frame
// floor(position) - 7 + j, at distance j - 7 - phase / phases from the
// output frame's position; sinc windowed by a Blackman window, its taps
// summing to one at every phase.
using Kernel = std::array<std::array<float, taps>, phases + 1>;

const Kernel& kernel() {
    static const Kernel table = [] {
        Kernel built{};
        const double pi = 3.14159265358979323846;
        // The extra row at phase 1024 lets the last interval, 1023 to 1024, be interpolated like
        // the others.
        for (int phase = 0; phase <= phases; ++phase) {
            const double fraction = double(phase) / phases;
            double sum = 0;
            std::array<double, taps> weights{};
            for (int j = 0; j < taps; ++j) {
                const double distance = double(j - (halfTaps - 1)) - fraction;
                // The distance is exactly 0 for tap 7 at phase 0 and for tap 8 at phase 1024,
                // where the quotient would be 0 / 0; its limit is 1.
                const double sinc = distance == 0 ? 1.0 : std::sin(pi * distance) / (pi * distance);
                const double t = distance / halfTaps;
                const double window = std::fabs(t) >= 1 ? 0.0 : 0.42 + 0.5 * std::cos(pi * t) + 0.08 * std::cos(2 * pi * t);
                weights[size_t(j)] = sinc * window;
                sum += weights[size_t(j)];
            }
            for (int j = 0; j < taps; ++j) built[size_t(phase)][size_t(j)] = float(weights[size_t(j)] / sum);
        }
        return built;
    }();
    return table;
}

// Negative taps can push a sum past the 16-bit range near loud peaks, so it is clamped before the
// cast.
int16_t toSample(float value) {
    return int16_t(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
}

} // namespace

// Rounds up by adding inRate - 1 before dividing: 3 frames from 32000 to 48000 Hz give (144000 +
// 31999) / 32000 = 5, the ceiling of 4.5. inRate must not be zero.
uint64_t PcmConverter::outputFrameOf(uint64_t inFrame, uint32_t inRate, uint32_t outRate) {
    return (inFrame * outRate + inRate - 1) / inRate;
}

uint64_t PcmConverter::inputFrameOf(uint64_t outFrame, uint32_t inRate, uint32_t outRate) {
    return outFrame * inRate / outRate;
}

void PcmConverter::start(uint32_t partChannels, uint32_t partRate, uint32_t wholeChannels, uint32_t wholeRate,
                         uint64_t inFrame) {
    inChannels = partChannels;
    inRate = partRate;
    outChannels = wholeChannels;
    outRate = wholeRate;
    held.clear();
    heldFrom = inFrame;
    inputEnd = inFrame;
    nextOutput = outputFrameOf(inFrame, inRate, outRate);
}

void PcmConverter::push(const int16_t* frames, size_t count, std::vector<int16_t>& out) {
    if (inRate == outRate) {
        // The same rate: only the channels change (mono to stereo).
        for (size_t frame = 0; frame < count; ++frame) {
            for (uint32_t channel = 0; channel < outChannels; ++channel) {
                out.push_back(frames[frame * inChannels + std::min(channel, inChannels - 1)]);
            }
        }
        inputEnd += count;
        nextOutput = inputEnd;
        return;
    }
    const size_t at = held.size();
    held.resize(at + count * outChannels);
    for (size_t frame = 0; frame < count; ++frame) {
        for (uint32_t channel = 0; channel < outChannels; ++channel) {
            held[at + frame * outChannels + channel] = frames[frame * inChannels + std::min(channel, inChannels - 1)];
        }
    }
    inputEnd += count;
    produce(out, false);
}

void PcmConverter::finish(std::vector<int16_t>& out) {
    // At equal rates push has already written each frame, so nothing is waiting here.
    if (inRate != outRate) produce(out, true);
    held.clear();
    heldFrom = inputEnd;
}

void PcmConverter::produce(std::vector<int16_t>& out, bool ended) {
    const Kernel& table = kernel();
    const uint64_t last = outputFrameOf(inputEnd, inRate, outRate);  // output frames of the part so far
    for (; nextOutput < last; ++nextOutput) {
        const uint64_t position = nextOutput * inRate;
        const uint64_t base = position / outRate;
        // Tap 15 reads input frame base + 8. From 22050 to 44100 Hz, 9 pushed frames complete
        // output frames 0 and 1 (base 0), while frame 2 (base 1) needs input frame 9 and waits.
        if (!ended && base + halfTaps >= inputEnd) break;  // its last tap is not here yet
        // From 32000 to 48000 Hz, output frame 1 leaves remainder 32000, so phase is about 682.67:
        // rows 682 and 683 are mixed, two thirds from the latter.
        const double phase = double(position % outRate) * phases / outRate;
        const auto lower = size_t(phase);
        const float upperWeight = float(phase - double(lower));
        const auto& a = table[lower];
        const auto& b = table[std::min<size_t>(lower + 1, phases)];
        for (uint32_t channel = 0; channel < outChannels; ++channel) {
            float sum = 0;
            for (int j = 0; j < taps; ++j) {
                const int64_t frame = int64_t(base) - (halfTaps - 1) + j;
                if (frame < int64_t(heldFrom) || frame >= int64_t(inputEnd)) continue;  // silence
                const float weight = a[size_t(j)] + (b[size_t(j)] - a[size_t(j)]) * upperWeight;
                sum += weight * held[size_t(uint64_t(frame) - heldFrom) * outChannels + channel];
            }
            out.push_back(toSample(sum));
        }
    }
    // What the next output frame's first tap no longer needs.
    const uint64_t needed = nextOutput * inRate / outRate;
    const uint64_t keepFrom = needed >= halfTaps - 1 ? needed - (halfTaps - 1) : 0;
    if (keepFrom > heldFrom) {
        // held and heldFrom move by the same number of frames, which keeps the first held frame at
        // input frame heldFrom; the cap stops the erase at the end of held.
        const uint64_t drop = std::min<uint64_t>(keepFrom - heldFrom, held.size() / outChannels);
        held.erase(held.begin(), held.begin() + std::ptrdiff_t(drop * outChannels));
        heldFrom += drop;
    }
}

} // namespace kestrel
