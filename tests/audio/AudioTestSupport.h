#pragma once
// Shared helpers of the audio tests: sound fixtures made with Debian's encoders
// (sox, oggenc, lame) and decoded independently (oggdec, mpg123), a reader of
// the wave file that OpenAL Soft's wave writer records, simple signal measures,
// and a pump that advances the engine's scheduler like the main loop does.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include "audio/AudioDecoder.h"
#include "audio/AudioEngine.h"
#include "core/Scheduler.h"
#include "tests/audio/RunTool.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

// Writes a 16-bit WAV made by sox's synth effect: "sine 440", "sine 200-2000"
// (a sweep), or one generator per channel ("sine 440 sine 660").
inline std::string makeWav(const TemporaryTree& tree, const std::string& name, int rate, int channels,
                           double seconds, const std::vector<std::string>& synth) {
    const std::string path = tree.path(name + ".wav");
    std::vector<std::string> arguments = {"sox",  "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                                          "-b",   "16", path, "synth", std::to_string(seconds)};
    arguments.insert(arguments.end(), synth.begin(), synth.end());
    arguments.insert(arguments.end(), {"vol", "0.5"});
    return runTool(arguments) == 0 ? path : std::string();
}

inline std::string encodeOgg(const std::string& wavPath) {
    const std::string path = wavPath.substr(0, wavPath.size() - 4) + ".ogg";
    return runTool({"oggenc", "-Q", "-q", "5", "-o", path, wavPath}) == 0 ? path : std::string();
}

inline std::string encodeMp3(const std::string& wavPath) {
    const std::string path = wavPath.substr(0, wavPath.size() - 4) + ".mp3";
    return runTool({"lame", "--quiet", "-b", "192", wavPath, path}) == 0 ? path : std::string();
}

// A sound fixture: a tone (or sweep) encoded to Ogg or MP3.
inline std::string makeSound(const TemporaryTree& tree, const std::string& name, const std::string& extension,
                             int rate, int channels, double seconds, const std::vector<std::string>& synth) {
    const std::string wav = makeWav(tree, name, rate, channels, seconds, synth);
    if (wav.empty()) return {};
    return extension == ".ogg" ? encodeOgg(wav) : encodeMp3(wav);
}

// Copies an Ogg Vorbis file with the granule position of its last page (the
// length that decoders announce) set to `frames`, as a broken muxer may write
// it; the page checksum is made anew. The audio itself stays as long as it was.
inline std::string withAnnouncedLength(const TemporaryTree& tree, const std::string& oggPath, uint64_t frames) {
    std::string bytes = readWholeFile(oggPath);
    size_t lastPage = std::string::npos, lastSize = 0;
    for (size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        const size_t segments = uint8_t(bytes[at + 26]);
        if (at + 27 + segments > bytes.size()) return {};
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += uint8_t(bytes[at + 27 + i]);
        lastPage = at;
        lastSize = size;
        at += size;
    }
    if (lastPage == std::string::npos || lastPage + lastSize > bytes.size()) return {};
    for (int i = 0; i < 8; ++i) bytes[lastPage + 6 + size_t(i)] = char(uint8_t(frames >> (8 * i)));
    auto* page = reinterpret_cast<unsigned char*>(&bytes[lastPage]);
    const size_t headerSize = 27 + size_t(page[26]);
    ogg_page view{page, long(headerSize), page + headerSize, long(lastSize - headerSize)};
    ogg_page_checksum_set(&view);
    return tree.write("announced-" + std::to_string(frames) + ".ogg", bytes);
}

// Every sample the decoder gives from where it stands to its end, in reads of
// 4410 frames.
inline std::vector<int16_t> decodeAll(AudioDecoder& decoder) {
    std::vector<int16_t> samples;
    std::vector<char> chunk(4410 * decoder.frameSize());
    for (;;) {
        const uint32_t got = decoder.readFrames(4410, chunk.data());
        if (got == 0) break;
        const size_t count = size_t(got) * decoder.channelCount();
        const size_t at = samples.size();
        samples.resize(at + count);
        std::memcpy(samples.data() + at, chunk.data(), count * 2);
    }
    return samples;
}

inline std::vector<int16_t> bytesToSamples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Raw 16-bit PCM of a fixture decoded by the command-line tools.
inline std::vector<int16_t> referenceDecode(const TemporaryTree& tree, const std::string& soundPath) {
    const std::string raw = tree.path("reference.raw");
    const bool ogg = soundPath.size() > 4 && soundPath.compare(soundPath.size() - 4, 4, ".ogg") == 0;
    const int status = ogg ? runTool({"oggdec", "-Q", "-R", "-o", raw, soundPath})
                           : runTool({"mpg123", "-q", "-e", "s16", "-O", raw, soundPath});
    if (status != 0) return {};
    return bytesToSamples(readWholeFile(raw));
}

// One link of an Ogg Vorbis file as libvorbisfile decodes it.
struct OggLinkDecode {
    int channels = 0;
    long rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// libvorbisfile's own decode of an Ogg Vorbis file, link by link, from a seek
// to its start (ov_pcm_seek to frame 0, then ov_read to the end, passing over
// holes): the sound the file holds for the library the decoder sits on. Empty
// when libvorbisfile cannot open it.
inline std::vector<OggLinkDecode> libvorbisfileDecode(const std::string& path) {
    std::vector<OggLinkDecode> links;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return links;
    if (ov_pcm_seek(&file, 0) == 0) {
        std::vector<char> chunk(8192);
        int last = -1;
        for (;;) {
            int section = 0;
            const long got = ov_read(&file, chunk.data(), int(chunk.size()), 0, 2, 1, &section);
            if (got == OV_HOLE) continue;
            if (got <= 0) break;
            if (section != last || links.empty()) {
                const vorbis_info* info = ov_info(&file, section);
                links.push_back({info->channels, info->rate, {}});
                last = section;
            }
            std::vector<int16_t>& samples = links.back().samples;
            const size_t at = samples.size();
            samples.resize(at + size_t(got) / 2);
            std::memcpy(samples.data() + at, chunk.data(), size_t(got));
        }
    }
    ov_clear(&file);
    return links;
}

// The Vorbis streams that ogginfo reads in the file.
inline int ogginfoVorbisStreams(const TemporaryTree& tree, const std::string& path) {
    const std::string report = tree.path("ogginfo.txt");
    if (runTool({"ogginfo", path}, report) < 0) return -1;
    const std::string text = readWholeFile(report);
    int count = 0;
    for (size_t at = text.find("type vorbis"); at != std::string::npos; at = text.find("type vorbis", at + 1)) ++count;
    return count;
}

struct WaveRecording {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved

    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    // One channel of frames [from, to).
    std::vector<double> channel(int index, size_t from, size_t to) const {
        std::vector<double> out;
        for (size_t frame = from; frame < to && frame < frames(); ++frame) {
            out.push_back(samples[frame * size_t(channels) + size_t(index)] / 32768.0);
        }
        return out;
    }
};

// Reads a 16-bit PCM WAV (plain or extensible format chunk).
inline WaveRecording readWave(const std::string& path) {
    WaveRecording recording;
    const std::string bytes = readWholeFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return recording;
    size_t at = 12;
    auto u16 = [&](size_t offset) { return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8); };
    auto u32 = [&](size_t offset) { return uint32_t(u16(offset)) | uint32_t(u16(offset + 2)) << 16; };
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            recording.channels = u16(body + 2);
            recording.rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data") {
            // A writer that is still running has not filled in the size yet.
            size_t available = std::min<size_t>(size, bytes.size() - body);
            if (size == 0 || size == 0xFFFFFFFFu) available = bytes.size() - body;
            if (recording.channels > 0) available -= available % (size_t(recording.channels) * 2);
            if (bits == 16) recording.samples = bytesToSamples(bytes.substr(body, available));
            break;
        }
        at = body + size + (size & 1);
    }
    return recording;
}

inline double rms(const std::vector<double>& signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (double value : signal) sum += value * value;
    return std::sqrt(sum / double(signal.size()));
}

// Frequency from upward zero crossings, good for one clean tone.
inline double zeroCrossingFrequency(const std::vector<double>& signal, int rate) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0.0 && signal[i] >= 0.0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return double(count - 1) * rate / double(last - first);
}

// Magnitude of one frequency (Goertzel), normalised to the amplitude of a sine.
inline double toneMagnitude(const std::vector<double>& signal, double frequency, int rate) {
    const double omega = 2.0 * M_PI * frequency / rate;
    double real = 0.0, imaginary = 0.0;
    for (size_t i = 0; i < signal.size(); ++i) {
        real += signal[i] * std::cos(omega * double(i));
        imaginary += signal[i] * std::sin(omega * double(i));
    }
    return 2.0 * std::sqrt(real * real + imaginary * imaginary) / double(signal.size());
}

// The first frame of channel 0 or 1 whose level rises above the threshold, at or after `from`.
inline size_t firstLoudFrame(const WaveRecording& recording, size_t from, double threshold = 0.02) {
    for (size_t frame = from; frame < recording.frames(); ++frame) {
        for (int c = 0; c < recording.channels; ++c) {
            if (std::abs(recording.samples[frame * size_t(recording.channels) + size_t(c)]) / 32768.0 > threshold) {
                return frame;
            }
        }
    }
    return recording.frames();
}

// Advances the engine's scheduler in 10 ms frames until the condition holds
// or the time runs out; true when it held.
inline bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds = 5.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto last = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = std::chrono::steady_clock::now();
        if (auto scheduler = engineScheduler()) scheduler->advance(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    return true;
}

inline void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// Collects the lines that a log sink receives while the object lives; the
// setter is the log's own (setLogSink, setAudioLogSink).
// The answer of a preload, once the engine has given it.
inline bool preloadAnswer(const std::string& path) {
    int answers = 0;
    bool answer = false;
    AudioEngine::preload(path, [&](bool ok) { ++answers, answer = ok; });
    EXPECT_TRUE(pumpUntil([&] { return answers == 1; })) << path;
    return answer;
}

template <typename Sink>
class LogCapture {
public:
    explicit LogCapture(void (*install)(Sink)) : installSink(install) {
        installSink([this](std::string_view piece) {
            std::lock_guard<std::mutex> lock(mutex);
            text.append(piece);
        });
    }
    ~LogCapture() { installSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }

private:
    void (*installSink)(Sink);
    std::mutex mutex;
    std::string text;
};

// OpenAL Soft's configuration for recording to `wavePath`: 44100 Hz stereo
// 16-bit, no dithering or limiter, so that levels can be compared with the source.
inline std::string waveWriterConfig(const std::string& wavePath) {
    return "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\ndither = false\n"
           "output-limiter = false\n[wave]\nfile = " + wavePath + "\n";
}

// The per-process OpenAL Soft set-up: its wave writer records the output to a
// file of this process's own temporary folder (tests of several processes run
// at once), 44100 Hz stereo 16-bit, no dithering or limiter, so that levels can
// be compared with the source.
class WaveOutput {
public:
    static WaveOutput& instance() {
        static WaveOutput output;
        return output;
    }
    const std::string& file() const { return wavePath; }
    const TemporaryTree& folder() const { return tree; }

private:
    WaveOutput() {
        wavePath = tree.path("output.wav");
        const std::string config = tree.write("alsoft.conf", waveWriterConfig(wavePath));
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    TemporaryTree tree;
    std::string wavePath;
};

} // namespace kestrel::test
