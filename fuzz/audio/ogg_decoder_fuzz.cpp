// Ogg Vorbis bytes through the engine's Ogg decoder. Plain byte mutations
// almost always break a page checksum, and a page with a wrong checksum is
// only skipped, so half of the mutations here work on whole pages (dropping,
// repeating or swapping pages, changing their numbers, granule positions,
// flags, lacing and bodies) and every page's checksum is made right again:
// the damage then reaches libogg's stream state and libvorbis's decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <ogg/ogg.h>

#include "DecoderFuzz.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioLog.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Page {
    size_t offset;
    size_t length;
};

std::vector<Page> pagesOf(const uint8_t* data, size_t size) {
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= size;) {
        const void* found = memmem(data + at, size - at, "OggS", 4);
        if (found == nullptr) break;
        const size_t start = size_t(static_cast<const uint8_t*>(found) - data);
        if (start + 27 > size) break;
        const size_t segments = data[start + 26];
        if (start + 27 + segments > size) break;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += data[start + 27 + i];
        if (start + length > size) break;
        pages.push_back({start, length});
        at = start + length;
    }
    return pages;
}

void fixChecksums(uint8_t* data, size_t size) {
    for (const Page& page : pagesOf(data, size)) {
        const size_t headerLength = 27 + size_t(data[page.offset + 26]);
        ogg_page view{data + page.offset, long(headerLength), data + page.offset + headerLength,
                      long(page.length - headerLength)};
        ogg_page_checksum_set(&view);
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    const std::vector<Page> pages = pagesOf(data, size);
    const unsigned kind = random() % 16;
    if (pages.size() < 2 || kind >= 8) {
        size = LLVMFuzzerMutate(data, size, maxSize);
        if (kind % 2 == 0) fixChecksums(data, size);
        return size;
    }
    std::vector<uint8_t> bytes(data, data + size);
    const Page a = pages[random() % pages.size()], b = pages[random() % pages.size()];
    uint8_t* header = bytes.data() + a.offset;
    switch (kind) {
    case 0:  // a page lost
        bytes.erase(bytes.begin() + long(a.offset), bytes.begin() + long(a.offset + a.length));
        break;
    case 1: {  // a page repeated elsewhere
        const std::vector<uint8_t> copy(bytes.begin() + long(a.offset), bytes.begin() + long(a.offset + a.length));
        bytes.insert(bytes.begin() + long(b.offset), copy.begin(), copy.end());
        break;
    }
    case 2:  // page number
        header[18 + random() % 4] ^= uint8_t(1u << (random() % 8));
        break;
    case 3: {  // granule position: unknown, moved, or any
        // In unsigned arithmetic, which wraps as the field's 64 bits do: a
        // granule position near either end moves past it without overflow.
        uint64_t granule = 0;
        std::memcpy(&granule, header + 6, 8);
        const unsigned how = random() % 3;
        granule = how == 0 ? ~uint64_t(0) : how == 1 ? granule + uint64_t(random() % 8192) - 4096 : uint64_t(random());
        std::memcpy(header + 6, &granule, 8);
        break;
    }
    case 4:  // continued, first or last page flags
        header[5] ^= uint8_t(1u << (random() % 3));
        break;
    case 5: {  // a lacing value changed, the body grown or cut to match
        const size_t segments = header[26];
        if (segments == 0) break;
        const size_t segment = random() % segments;
        const size_t old = header[27 + segment];
        const size_t now = random() % 2 ? (old == 255 ? random() % 255 : 255) : random() % 256;
        size_t at = a.offset + 27 + segments;
        for (size_t i = 0; i < segment; ++i) at += header[27 + i];
        header[27 + segment] = uint8_t(now);
        if (now > old) {
            bytes.insert(bytes.begin() + long(at), now - old, uint8_t(random()));
        } else {
            bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + old - now));
        }
        break;
    }
    case 6: {  // bits of the body
        const size_t headerLength = 27 + size_t(header[26]);
        if (a.length <= headerLength) break;
        for (unsigned i = 0; i < 1 + random() % 4; ++i) {
            header[headerLength + random() % (a.length - headerLength)] ^= uint8_t(1u << (random() % 8));
        }
        break;
    }
    default:  // cut inside a page
        bytes.resize(a.offset + random() % a.length);
        break;
    }
    if (bytes.size() > maxSize) bytes.resize(maxSize);
    fixChecksums(bytes.data(), bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::setAudioLogSink([](std::string_view) {});
    kestrel::AudioDecoderOgg decoder;
    kestrel::fuzz::decodeInput(decoder, data, size);
    return 0;
}
