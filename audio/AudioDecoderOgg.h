#pragma once
// The Ogg Vorbis decoder over libvorbisfile: 16-bit signed little-endian PCM,
// mono or stereo.
#include <vorbis/vorbisfile.h>

#include "audio/AudioDecoder.h"

namespace kestrel {

class AudioDecoderOgg final : public AudioDecoder {
public:
    AudioDecoderOgg() = default;
    ~AudioDecoderOgg() override { closeFile(); }

    bool openFile(const std::string& path) override;
    void closeFile() override;
    uint32_t readFrames(uint32_t frameCount, char* destination) override;
    bool seek(uint32_t frameOffset) override;
    uint32_t tellFrame() const override;

private:
    mutable OggVorbis_File stream{};
};

} // namespace kestrel
