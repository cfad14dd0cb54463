// TGA files: true-colour and greyscale, raw or run-length encoded.
#include "files/TextureContainerTga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/Image.h"
#include "files/ImageByteOrder.h"
#include "files/ImageLimits.h"

namespace kestrel {
namespace {

constexpr int32_t tgaHeaderSize = 18;
constexpr int32_t tgaTrueColour = 2;
constexpr int32_t tgaGreyscale = 3;
constexpr int32_t tgaColourMapped = 1;
constexpr int32_t tgaRunLengthTrueColour = 10;
constexpr unsigned char tgaTopLeftOrigin = 0x20;

bool isSupportedDepth(int32_t depth)
{
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Files store blue before red; pixels of 24 bits and more are turned to RGB.
void storePixel(unsigned char* out, const unsigned char* in, int32_t pixelBytes)
{
    // The copy comes first, so in a 32-bit pixel the fourth byte stays where it is and the swap
    // touches the outer two colours alone.
    std::memcpy(out, in, size_t(pixelBytes));
    if (pixelBytes >= 3)
        std::swap(out[0], out[2]);
}

// The caller must have checked that size bytes follow the header. As size is a whole number of
// pixels, the swap at i + 2 stays inside the buffer.
void readRawPixels(TgaLoadRecord& record, const unsigned char* bytes, int64_t size)
{
    const int32_t pixelBytes = record.pixelDepth / 8;
    unsigned char* out = record.pixels.get();
    std::memcpy(out, bytes + tgaHeaderSize, size_t(size));
    if (pixelBytes >= 3) {
        for (int64_t i = 0; i < size; i += pixelBytes)
            std::swap(out[i], out[i + 2]);
    }
}

// Input that ends early leaves the remaining pixels cleared.
void readRunLengthPixels(TgaLoadRecord& record, const unsigned char* bytes, int64_t length)
{
    const int32_t pixelBytes = record.pixelDepth / 8;
    const int64_t pixelCount = int64_t(record.width) * record.height;
    unsigned char* out = record.pixels.get();
    int64_t position = tgaHeaderSize;
    // Pixels the current packet still owes after the one being handled. Header 0x83 starts a run
    // of 4 pixels: the first is read, pending becomes 3 and the next three passes reuse it. Header
    // 0x03 also covers 4 pixels, but each is read from the input.
    int32_t pending = 0;
    bool runPacket = false;
    unsigned char pixel[4] = {};
    for (int64_t i = 0; i < pixelCount; ++i) {
        bool readPixel = true;
        if (pending > 0) {
            --pending;
            // A run repeats the pixel already held; a raw packet reads a new one each time.
            readPixel = !runPacket;
        } else {
            if (position >= length)
                return;
            const unsigned char header = bytes[position++];
            runPacket = (header & 0x80) != 0;
            pending = runPacket ? header - 128 : header;
        }
        if (readPixel) {
            // A pixel cut off by the end of the input is dropped whole, so nothing is read past
            // length.
            if (position + pixelBytes > length)
                return;
            storePixel(pixel, bytes + position, pixelBytes);
            position += pixelBytes;
        }
        // The loop counts pixels and not packets, so a packet may cross rows, and one longer than
        // the image is cut at the last pixel.
        std::memcpy(out + i * pixelBytes, pixel, size_t(pixelBytes));
    }
}

// Swaps rows from the outside inwards through a one-row buffer. With 5 rows, 0 and 4 change
// places, then 1 and 3, and row 2 stays. If the buffer cannot be allocated, the pixels are left as
// they were and flipped stays set.
bool flipRows(TgaLoadRecord& record)
{
    const size_t rowBytes = size_t(record.width) * size_t(record.pixelDepth / 8);
    std::vector<unsigned char> swapRow;
    try {
        swapRow.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* pixels = record.pixels.get();
    for (int32_t row = 0; row < record.height / 2; ++row) {
        unsigned char* top = pixels + size_t(row) * rowBytes;
        unsigned char* bottom = pixels + size_t(record.height - 1 - row) * rowBytes;
        std::memcpy(swapRow.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, swapRow.data(), rowBytes);
    }
    record.flipped = false;
    return true;
}

} // namespace

// The record starts as HeaderUnreadable, so a return that sets no other status reports that one.
// Callers must look at the status before using the pixels.
TgaLoadRecord loadTga(const unsigned char* bytes, int32_t length)
{
    TgaLoadRecord record;
    if (!bytes || length < tgaHeaderSize)
        return record;
    record.imageType = bytes[2];
    if (record.imageType == tgaColourMapped) {
        record.status = TgaStatus::ColourMapped;
        return record;
    }
    if (record.imageType != tgaTrueColour && record.imageType != tgaGreyscale
        && record.imageType != tgaRunLengthTrueColour) {
        record.status = TgaStatus::UnsupportedType;
        return record;
    }
    // Sizes are signed 16-bit fields: negative ones are refused with the rest.
    record.width = int16_t(readLittle16(bytes + 12));
    record.height = int16_t(readLittle16(bytes + 14));
    record.pixelDepth = bytes[16];
    record.flipped = (bytes[17] & tgaTopLeftOrigin) != 0;
    if (!isSupportedDepth(record.pixelDepth))
        return record;
    const int64_t size = imageByteSize(record.width, record.height, record.pixelDepth / 8);
    // Pixels of 8, 24 and 32 bits reach script as RGBA; 16-bit ones keep their packing.
    const int64_t loadedBytesPerPixel = record.pixelDepth == 16 ? 2 : rgbaBytesPerPixel;
    // Both sizes must fit: the pixels as stored in the file, and the same image once loaded. A
    // 24-bit image may pass the first test and fail the second.
    if (size < 0 || imageByteSize(record.width, record.height, loadedBytesPerPixel) < 0)
        return record;
    const bool runLength = record.imageType == tgaRunLengthTrueColour;
    // Raw data has a known length and can be checked up front. The length of run-length data is
    // known only by expanding it, so that reader checks its bounds as it goes.
    if (!runLength && length < size + tgaHeaderSize) {
        record.status = TgaStatus::DataUnreadable;
        return record;
    }
    // Cleared memory matters here, because the run-length reader may return before it has written
    // all pixels.
    record.pixels.reset(static_cast<unsigned char*>(std::calloc(size_t(size), 1)));
    if (!record.pixels)
        return record;

    if (runLength)
        readRunLengthPixels(record, bytes, length);
    else
        readRawPixels(record, bytes, size);
    record.status = TgaStatus::Ok;
    // The pixels stay in the record after a failed flip, but decodeTga refuses them because the
    // status is no longer Ok.
    if (record.flipped && !flipRows(record))
        record.status = TgaStatus::HeaderUnreadable;
    return record;
}

// Moves the pixel buffer out of the record into the image, so after success the record holds none.
bool Image::decodeTga(TgaLoadRecord& record)
{
    if (record.status != TgaStatus::Ok || !record.pixels)
        return false;
    PixelFormat format = PixelFormat::NONE;
    if (record.imageType == tgaTrueColour || record.imageType == tgaRunLengthTrueColour) {
        if (record.pixelDepth == 16)
            format = PixelFormat::RGB5A1;
        else if (record.pixelDepth == 24)
            format = PixelFormat::RGB888;
        else if (record.pixelDepth == 32)
            format = PixelFormat::RGBA8888;
    } else if (record.imageType == tgaGreyscale && record.pixelDepth == 8) {
        format = PixelFormat::I8;
    }
    // The loader lets through pairs that have no format here, such as 8-bit true colour or 16-bit
    // greyscale. Their pixels are freed and the image fields stay unchanged.
    if (format == PixelFormat::NONE) {
        record.pixels.reset();
        return false;
    }
    pixelFormat = format;
    width = record.width;
    height = record.height;
    premultipliedAlpha = false;
    fileType = FileType::TGA;
    // Sixteen-bit pixels keep the file's byte order.
    adoptPixels(record.pixels.release(), record.width * record.height * (record.pixelDepth / 8));
    return true;
}

} // namespace kestrel
