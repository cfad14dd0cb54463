#pragma once
// TGA files: the loader that reads the header and expands raw or run-length
// pixels into a record, which Image::decodeTga then takes over.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "files/Image.h"

namespace kestrel {

enum class TgaStatus : int32_t {
    Ok = 0,
    DataUnreadable = 2,
    ColourMapped = 3,
    HeaderUnreadable = 4,  // also: a size outside the limits, or memory exhausted
    UnsupportedType = 5,
};

struct TgaLoadRecord {
    TgaStatus status = TgaStatus::HeaderUnreadable;
    int32_t imageType = 0;
    int32_t pixelDepth = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<unsigned char, FreeDeleter> pixels;
    bool flipped = false;
};

TgaLoadRecord loadTga(const unsigned char* bytes, int32_t length);

} // namespace kestrel
