// TIFF decoding through libtiff's RGBA interface over a memory buffer.
#include <cstring>

#include <tiffio.h>

#include "files/Image.h"
#include "files/ImageLimits.h"

namespace kestrel {
namespace {

// The record borrows the caller's bytes for the length of one decode. readTiff and seekTiff share
// offset and keep it within 0..length, which the unsigned subtraction in readTiff relies on.
struct TiffMemoryFile {
    const unsigned char* bytes;
    toff_t length;
    toff_t offset;
};

tmsize_t readTiff(thandle_t handle, void* out, tmsize_t count)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    // A read is all or nothing: at offset 90 of 100 bytes, a request for 20 returns 0 and leaves
    // the offset at 90 instead of handing over the last 10.
    if (count < 0 || toff_t(count) > file->length - file->offset)
        return 0;
    std::memcpy(out, file->bytes + file->offset, size_t(count));
    file->offset += toff_t(count);
    return count;
}

tmsize_t writeTiff(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekTiff(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    // toff_t is unsigned, so a backward seek of 8 arrives as a huge number; the signed cast turns
    // it back into -8.
    const auto delta = static_cast<int64_t>(offset);
    int64_t target = -1;
    if (whence == SEEK_SET)
        target = delta;
    else if (whence == SEEK_CUR)
        target = int64_t(file->offset) + delta;
    else if (whence == SEEK_END)
        target = int64_t(file->length) + delta;
    // An unknown whence leaves target at -1 and fails here too. Seeking exactly to the end is
    // allowed, and a refused seek leaves the offset where it was.
    if (target < 0 || target > int64_t(file->length))
        return toff_t(-1);
    file->offset = toff_t(target);
    return file->offset;
}

int closeTiff(thandle_t)
{
    return 0;
}

toff_t sizeTiff(thandle_t handle)
{
    return static_cast<TiffMemoryFile*>(handle)->length;
}

int mapTiff(thandle_t, void**, toff_t*)
{
    // Zero reports that no mapping is available, so libtiff goes through readTiff and seekTiff
    // instead.
    return 0;
}

void unmapTiff(thandle_t, void*, toff_t) {}

int ignoreTiffMessage(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero result marks the message as handled, which keeps libtiff from passing it on to the
    // process-wide handler.
    return 1;
}

// libtiff's messages are silenced and its own allocations kept within the
// decode budget, per file rather than process-wide.
TIFF* openTiff(TiffMemoryFile& file)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxImageBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, ignoreTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffMessage, nullptr);
    TIFF* tiff = TIFFClientOpenExt("file.tif", "r", &file, readTiff, writeTiff, seekTiff, closeTiff,
                                   sizeTiff, mapTiff, unmapTiff, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace

bool Image::decodeTiff(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length <= 0)
        return false;
    TiffMemoryFile file{bytes, toff_t(length), 0};
    TIFF* tiff = openTiff(file);
    if (!tiff)
        return false;
    // A missing tag leaves its zero in place, and imageByteSize rejects a side of zero.
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &imageWidth);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &imageHeight);
    bool decoded = false;
    if (imageByteSize(imageWidth, imageHeight, rgbaBytesPerPixel) >= 0 && allocatePixels(int64_t(imageWidth) * imageHeight * 4)) {
        width = int32_t(imageWidth);
        height = int32_t(imageHeight);
        pixelFormat = PixelFormat::RGBA8888;
        // The RGBA interface stores alpha multiplied in; a read error fails.
        decoded = TIFFReadRGBAImageOriented(tiff, imageWidth, imageHeight, reinterpret_cast<uint32_t*>(data),
                                            ORIENTATION_TOPLEFT, 1) != 0;
        premultipliedAlpha = decoded;
    }
    // Reached on failure as well as success. The handle points at the local file record, so it has
    // to be closed before this function returns.
    TIFFClose(tiff);
    return decoded;
}

} // namespace kestrel
