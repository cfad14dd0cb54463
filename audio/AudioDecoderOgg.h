#pragma once
// The Ogg Vorbis decoder over libvorbisfile: 16-bit signed little-endian PCM,
// mono or stereo. Sound files are outside input, and libvorbisfile and libogg
// fault on some damaged ones, so the decoder guards every call it makes: the
// file is checked as it opens (OggFileCheck.h), libvorbisfile opens it for
// seeking only where the check found nothing that could lead it to a fault,
// and otherwise reads it as a stream from its start (a seek there decodes
// from the start up to the frame); after any error of the library it is
// never called on the stream again.
//
// Every link of a chained file plays, in order: links whose format differs
// from the widest and fastest one are converted to it.
#include <vorbis/vorbisfile.h>

#include <string>
#include <vector>

#include "audio/AudioDecoder.h"
#include "audio/OggFileCheck.h"
#include "audio/PcmConverter.h"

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
    bool hasIntactPages() const { return layout.pagesIntact; }
    // Whether libvorbisfile seeks in the file (else a seek decodes up to the frame).
    bool seeksInTheFile() const { return seekable; }

private:
    // One link as it plays: its own format, and where its frames lie in the
    // frames of the whole file.
    struct Link {
        uint32_t channels = 0;
        uint32_t rate = 0;
        uint64_t frames = 0;       // its own
        uint64_t firstFrame = 0;   // of the whole, converted
        uint64_t outputFrames = 0; // converted
        uint64_t firstOwnFrame = 0; // in libvorbisfile's count of the whole file
    };

    // Opens the resolved file as the check allows.
    bool openStream();
    // The links and the format of the whole, from libvorbisfile or the check.
    bool readLinks();
    // Logs the library's failure once, naming the file; the stream is left alone from then on.
    void stopAfterFailure(const char* what, long code);
    // A seek that never asks the library to seek: the file opened anew and
    // decoded up to the frame.
    bool seekByDecoding(uint32_t frameOffset);
    // Reads through the converter (a file whose links differ in format, or
    // one read as a stream).
    uint32_t readConverted(uint32_t frameCount, char* destination);
    bool seekConverted(uint32_t frameOffset);
    // The link that has just ended: its last converted frames.
    void finishLink();

    mutable OggVorbis_File stream{};
    std::string path;
    std::string resolvedPath;
    OggFileLayout layout;
    std::vector<Link> links;
    bool seekable = false;
    bool converting = false;
    bool failed = false;
    bool ended = false;
    // The links after this many are ones libvorbisfile cannot read (said when the file opened).
    size_t playableLinks = 0;
    uint64_t position = 0;  // frames given since the start
    PcmConverter converter;
    int convertedLink = -1;  // the link the converter is in, -1 when none
    std::vector<int16_t> pending;  // converted samples not given yet
    size_t pendingAt = 0;
    uint64_t pendingSkip = 0;  // converted frames to drop, up to a frame sought
    std::vector<int16_t> scratch;
};

} // namespace kestrel
