#pragma once
// The MP3 decoder over libmpg123. Output is always signed 16-bit samples,
// mono or stereo, whatever the library would pick by itself.
#include <mpg123.h>

#include "audio/AudioDecoder.h"

namespace kestrel {

class AudioDecoderMp3 final : public AudioDecoder {
public:
    AudioDecoderMp3();
    ~AudioDecoderMp3() override { closeFile(); }

    bool openFile(const std::string& path) override;
    void closeFile() override;
    uint32_t readFrames(uint32_t frameCount, char* destination) override;
    bool seek(uint32_t frameOffset) override;
    uint32_t tellFrame() const override;

    // Once, when the back end that used the library goes away.
    static void shutDownLibrary();

private:
    void deleteHandle();

    mpg123_handle* handle = nullptr;
};

} // namespace kestrel
