// Image life cycle, signature detection and the decode road.
#include "files/Image.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/ArchiveUtils.h"
#include "files/FileUtils.h"
#include "files/ImageByteOrder.h"
#include "files/ImageLimits.h"
#include "files/TextureContainerPkm.h"
#include "files/TextureContainerTga.h"

namespace kestrel {
namespace {

// The bytes to decode after taking off a CCZ or gzip wrapper. An empty buffer
// with wrapped set means the unwrapping failed.
struct UnwrappedBytes {
    MallocBytes buffer;
    int64_t length = 0;
    bool wrapped = false;
};

// Takes off one wrapper at most, testing for CCZ before gzip. With neither header the result stays
// empty with wrapped false, which tells the caller to decode the original bytes.
UnwrappedBytes unwrap(const unsigned char* bytes, int32_t length)
{
    UnwrappedBytes result;
    unsigned char* out = nullptr;
    if (ArchiveUtils::hasCczHeader(bytes, size_t(length))) {
        result.wrapped = true;
        // A masked container is unmasked in place: work on a copy.
        MallocBytes copy(static_cast<unsigned char*>(std::malloc(size_t(length))));
        // wrapped is already true here, so a failed allocation counts as a failed unwrapping and
        // the packed bytes are not decoded as an image.
        if (!copy)
            return result;
        std::memcpy(copy.get(), bytes, size_t(length));
        result.length = ArchiveUtils::unpackCczBuffer(copy.get(), size_t(length), &out);
    } else if (ArchiveUtils::hasGzipHeader(bytes, size_t(length))) {
        result.wrapped = true;
        result.length = ArchiveUtils::inflateBuffer(bytes, size_t(length), &out);
    } else {
        return result;
    }
    // The result takes ownership of the unpacked buffer; out is still null when the unpacker set
    // nothing.
    result.buffer.reset(out);
    return result;
}

} // namespace

Image::~Image()
{
    releasePixels();
}

// Can be called repeatedly: freeing null does nothing, and the pointer is cleared after each free.
void Image::releasePixels()
{
    std::free(data);
    data = nullptr;
    dataLength = 0;
}

bool Image::allocatePixels(int64_t size)
{
    // The old pixels go before the size is checked, so a refused size or a failed allocation
    // leaves the image without pixels.
    releasePixels();
    // The size is 64-bit but dataLength is 32-bit; the cast below relies on this bound.
    if (size < 1 || size > maxImageBytes)
        return false;
    data = static_cast<unsigned char*>(std::malloc(size_t(size)));
    if (!data)
        return false;
    dataLength = int32_t(size);
    return true;
}

// The source must not lie inside this image's own pixels, because allocatePixels frees those
// before the copy.
bool Image::copyPixels(const unsigned char* bytes, int64_t size)
{
    if (!allocatePixels(size))
        return false;
    std::memcpy(data, bytes, size_t(size));
    return true;
}

// Takes ownership without copying. The buffer must come from malloc, since releasePixels ends it
// with std::free, and must not be the one already held.
void Image::adoptPixels(unsigned char* pixels, int32_t size)
{
    releasePixels();
    data = pixels;
    dataLength = size;
}

// Hands the buffer to the caller, who must release it with std::free. The mipmap addresses point
// into that buffer, so they are cleared too; their offsets and lengths stay.
unsigned char* Image::takePixels()
{
    unsigned char* pixels = data;
    data = nullptr;
    dataLength = 0;
    for (int32_t level = 0; level < mipmapCount; ++level)
        mipmaps[size_t(level)].address = nullptr;
    return pixels;
}

// Records a level as a range of the pixels already held, so the pixels must be in place first.
// With a dataLength of 80, offset 64 and length 16 end exactly at 80 and are accepted; length 17
// is refused.
bool Image::addMipmap(int64_t offset, int64_t length)
{
    if (mipmapCount >= maxMipmapCount || offset < 0 || length < 1 || offset + length > dataLength)
        return false;
    MipmapInfo& level = mipmaps[size_t(mipmapCount++)];
    level.address = data + offset;
    level.offset = int32_t(offset);
    level.length = int32_t(length);
    return true;
}

bool Image::initWithImageFile(const std::string& path)
{
    // The path is kept even when the load then fails.
    filePath = path;
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    const Data contents = fileUtils->getDataFromFile(path);
    return !contents.isEmpty() && initWithEncodedData(contents.bytes(), contents.length());
}

bool Image::initWithEncodedData(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length <= 0)
        return false;
    const UnwrappedBytes unwrapped = unwrap(bytes, length);
    if (!unwrapped.wrapped)
        return decodeByType(bytes, length);
    // The decoders take a 32-bit length, so a larger unpacked size is refused before the cast
    // below.
    if (!unwrapped.buffer || unwrapped.length <= 0 || unwrapped.length > INT32_MAX)
        return false;
    // The unwrapped buffer lives until this call returns and is then freed, so a decoder must not
    // keep pointers into it.
    return decodeByType(unwrapped.buffer.get(), int32_t(unwrapped.length));
}

bool Image::decodeByType(const unsigned char* bytes, int32_t length)
{
    fileType = detectFileType(bytes, length);
    switch (fileType) {
    case FileType::JPG: return decodeJpeg(bytes, length);
    case FileType::PNG: return decodePng(bytes, length);
    case FileType::TIFF: return decodeTiff(bytes, length);
    case FileType::WEBP: return decodeWebp(bytes, length);
    case FileType::PVR: return decodePvr(bytes, length);
    case FileType::ETC: return decodeEtc1(bytes, length);
    case FileType::ETC2: return decodeEtc2(bytes, length);
    case FileType::S3TC: return decodeS3tc(bytes, length);
    // Data without a known signature is tried as TGA, and the image fails if that loader does not
    // report Ok.
    default: {
        TgaLoadRecord record = loadTga(bytes, length);
        return record.status == TgaStatus::Ok && decodeTga(record);
    }
    }
}

// Recognises a format by its leading bytes alone, not by a file name. Each length test comes
// before the comparison it protects, so short input is not read past its end.
Image::FileType Image::detectFileType(const unsigned char* bytes, int32_t length)
{
    static const unsigned char pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!bytes || length <= 0)
        return FileType::UNKNOWN;
    if (length > 8 && std::memcmp(bytes, pngSignature, 8) == 0)
        return FileType::PNG;
    if (length > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return FileType::JPG;
    // The two byte orders of TIFF, "II" little-endian and "MM" big-endian. The count is passed
    // because the signature contains a zero byte.
    if (length > 4 && (hasBytesAt(bytes, "II\x2A\x00", 4) || hasBytesAt(bytes, "MM\x00\x2A", 4)))
        return FileType::TIFF;
    // RIFF is a container shared with other formats such as WAV, so the form name at offset 8 must
    // match too.
    if (length > 12 && hasBytesAt(bytes, "RIFF", 4) && hasBytesAt(bytes + 8, "WEBP", 4))
        return FileType::WEBP;
    // The tag is accepted at offset 44 or at the start; 52 bytes cover both, as the later one ends
    // at byte 48.
    if (length >= 52 && (hasBytesAt(bytes + 44, "PVR!", 4) || hasBytesAt(bytes, "PVR\x03", 4)))
        return FileType::PVR;
    if (length >= pkmHeaderSize && isPkm10(bytes))
        return FileType::ETC;
    if (length >= pkmHeaderSize && isPkm20(bytes))
        return FileType::ETC2;
    if (length >= 3 && hasBytesAt(bytes, "DDS", 3))
        return FileType::S3TC;
    return FileType::UNKNOWN;
}

bool Image::initWithRawPixels(const unsigned char* bytes, int64_t length, int32_t w, int32_t h,
                              int32_t bitsPerComponent, bool premultiplied)
{
    // At 4 bytes a pixel, a 2 by 3 image needs 24 bytes: a length of 20 is refused, while 30 is
    // accepted and only the first 24 are copied.
    const int64_t size = imageByteSize(w, h, 4);
    if (!bytes || size < 0 || length < size)
        return false;
    width = w;
    height = h;
    premultipliedAlpha = premultiplied;
    pixelFormat = PixelFormat::RGBA8888;
    return copyPixels(bytes, size);
}

} // namespace kestrel
