/*
 * Encodes 16-bit PCM as Ogg Vorbis entirely in memory. An Encoding owns the library states of one
 * call; encodeOggVorbis sets them up, sends the three header packets, then feeds the samples in
 * steps and drains after each. Data moves from blocks to packets to pages, whose bytes are
 * appended to the result. The end of the stream must be marked before the last drain and flush, or
 * the tail is lost.
 */
#include "game/voice/OggVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <random>

namespace kestrel::voice {
namespace {

void appendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

// The libvorbis and libogg states of one encoding, released together.
struct Encoding {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Covers both `dsp` and `block`: a return before they are set up must not clear them.
    bool analysing = false;
    bool streaming = false;

    Encoding() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoding() {
        if (streaming) ogg_stream_clear(&stream);
        if (analysing) {
            // The block refers to `dsp` and `dsp` to `info`, so they are cleared in that order.
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // Hands every finished block to the stream and its full pages to `out`.
    void drain(std::string& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here: the bitrate manager receives the block and gives out the
            // packets.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) appendPage(out, page);
            }
        }
    }
};

} // namespace

std::string encodeOggVorbis(const std::vector<int16_t>& samples, int channels, int sampleRate, float quality) {
    if (channels < 1 || channels > 2 || sampleRate <= 0) return {};
    Encoding encoding;
    if (vorbis_encode_init_vbr(&encoding.info, channels, sampleRate, std::clamp(quality, -0.1f, 1.0f)) != 0) return {};
    vorbis_comment_add_tag(&encoding.comment, "ENCODER", "Kestrel");
    if (vorbis_analysis_init(&encoding.dsp, &encoding.info) != 0) return {};
    vorbis_block_init(&encoding.dsp, &encoding.block);
    encoding.analysing = true;
    // The mask keeps the random serial number within a non-negative int.
    ogg_stream_init(&encoding.stream, int(std::random_device{}() & 0x7fffffff));
    encoding.streaming = true;

    std::string out;
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&encoding.dsp, &encoding.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&encoding.stream, &identification);
    ogg_stream_packetin(&encoding.stream, &comments);
    ogg_stream_packetin(&encoding.stream, &codebooks);
    ogg_page page;
    // The audio starts on a page of its own, as players expect.
    while (ogg_stream_flush(&encoding.stream, &page) != 0) appendPage(out, page);

    constexpr size_t framesPerStep = 1024;
    // Samples short of a whole frame are dropped: 5 samples in stereo make 2 frames.
    const size_t frames = samples.size() / size_t(channels);
    for (size_t first = 0; first < frames; first += framesPerStep) {
        // 2500 frames go in as 1024, 1024 and 452.
        const size_t count = std::min(framesPerStep, frames - first);
        float** buffer = vorbis_analysis_buffer(&encoding.dsp, int(count));
        // libvorbis wants one array per channel, as floats: 16384 becomes 0.5.
        for (size_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < channels; ++channel)
                buffer[channel][frame] = float(samples[(first + frame) * size_t(channels) + size_t(channel)]) / 32768.0f;
        }
        vorbis_analysis_wrote(&encoding.dsp, int(count));
        encoding.drain(out);
    }
    vorbis_analysis_wrote(&encoding.dsp, 0);  // the end of the stream
    encoding.drain(out);
    while (ogg_stream_flush(&encoding.stream, &page) != 0) appendPage(out, page);
    // Not empty even without samples, since the headers are there.
    return out;
}

} // namespace kestrel::voice
