#pragma once
// Feeds one input to a decoder the way the engine uses it: the bytes become a
// file (an anonymous memory file, no disk), the decoder opens it, reads it all
// in padded and plain reads, seeks to its end, into the middle and back (as a
// player that loops or is set to a time does), and closes it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioDecoder.h"

namespace kestrel::fuzz {

inline void decodeInput(AudioDecoder& decoder, const uint8_t* data, size_t size) {
    const int fd = memfd_create("sound", 0);
    if (fd < 0) return;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (decoder.openFile(path)) {
        std::vector<char> buffer(size_t(4410) * decoder.frameSize());
        uint32_t total = 0;
        while (total <= decoder.frameCount() + 1000000u) {
            const uint32_t got = decoder.readFramesPadded(4410, buffer.data());
            if (got == 0) break;
            total += got;
        }
        if (decoder.seek(decoder.frameCount())) decoder.readFrames(4410, buffer.data());
        if (decoder.seek(decoder.frameCount() / 2)) decoder.readFrames(4410, buffer.data());
        if (decoder.seek(0)) decoder.readFrames(100, buffer.data());
        decoder.tellFrame();
        decoder.closeFile();
    }
    close(fd);
}

} // namespace kestrel::fuzz
