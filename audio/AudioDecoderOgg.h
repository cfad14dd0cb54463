#pragma once
// The Ogg Vorbis decoder over libvorbisfile: 16-bit signed little-endian PCM,
// mono or stereo. Sound files are outside input, and libvorbisfile and libogg
// fault on some damaged ones, so the decoder guards every call it makes: the
// page structure of the file is checked when it opens, and libvorbisfile is
// asked to seek only in a file whose pages are whole and in order (elsewhere
// a seek decodes from the start up to the frame); after any error of the
// library it is never called on the stream again.
#include <vorbis/vorbisfile.h>

#include <string>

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

    // Whether every page of the file is whole and in order (known once open).
    bool hasIntactPages() const { return intactPages; }

private:
    // Opens the resolved file and checks what the library reports.
    bool openStream();
    // Logs the library's failure once, naming the file; the stream is left alone from then on.
    void stopAfterFailure(const char* what, long code);
    // A seek that never asks the library to seek: the file opened anew and
    // decoded up to the frame.
    bool seekByDecoding(uint32_t frameOffset);

    mutable OggVorbis_File stream{};
    std::string path;
    std::string resolvedPath;
    bool intactPages = false;
    bool failed = false;
};

} // namespace kestrel
