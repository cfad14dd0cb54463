#pragma once
// "jsb"."loadImage" and "jsb"."saveImageData": images are read from files or
// data URLs, decoded on a pool of three image threads and described to the
// script on the engine thread.
#include <cstdint>

#include "files/Image.h"
#include "scripting/kit/Call.h"

// The description of one decoded image handed to the script. Uncompressed
// images of one byte per channel come back as RGBA; `data` holds either their
// expansion or the image's own pixels, taken from it, and is handed to the
// script as it is: the pixels are never copied.
struct ImageInfo {
    ImageInfo() = default;
    ImageInfo(ImageInfo&&) = default;
    ImageInfo& operator=(ImageInfo&&) = default;
    ImageInfo(const ImageInfo&) = delete;
    ImageInfo& operator=(const ImageInfo&) = delete;

    uint32_t length = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    kestrel::MallocBytes data;
    uint32_t glFormat = 0x1908;
    uint32_t glInternalFormat = 0x1908;
    uint32_t type = 0x1401;
    uint8_t bpp = 0;
    uint8_t numberOfMipmaps = 0;
    bool hasAlpha = false;
    bool premultiplyAlpha = false;
    bool compressed = false;
};

// Fills `info` from a decoded image and takes the image's pixels: either as
// they are or, for one byte per channel, expanded to RGBA in a new buffer,
// the image's own freed at once. False when its pixels cannot be expanded to
// RGBA (a GL format that has no RGBA expansion, fewer pixel bytes than its size
// needs, or no memory for the expansion): the record then describes RGBA
// pixels but holds no data.
bool describeImage(kestrel::Image& image, ImageInfo* info);

// The image threads: made anew at every launch, dropped before clean-up.
// Loads still decoding then are finished but never called back.
void startImagePool();
void dropImagePool();

bool js_loadImage(kit::Call& call);
bool js_saveImageData(kit::Call& call);
