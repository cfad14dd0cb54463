#pragma once
// A decoded image: pixel data of every mipmap level, size and pixel format.
// Recognises the file kind by signature, unwraps gzip and CCZ containers, and
// decodes PNG, JPEG, TIFF, WebP and the texture containers PVR, PKM, DDS and TGA.
// Writes RGB and RGBA images to PNG or JPEG files. One image is used by one thread.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Ref.h"

namespace kestrel {

struct TgaLoadRecord;

// Frees bytes that were malloc'd, as the image's pixel buffers are.
struct FreeDeleter {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

class Image : public Ref {
public:
    enum class FileType : int32_t {
        JPG = 0, PNG = 1, TIFF = 2, WEBP = 3, PVR = 4, ETC = 5, ETC2 = 6, S3TC = 7, TGA = 8,
        UNKNOWN = 10,
    };

    enum class PixelFormat : int32_t {
        NONE = -1,
        BGRA8888 = 1, RGBA8888 = 2, RGB888 = 3, RGB565 = 4, A8 = 5, I8 = 6, AI88 = 7,
        RGBA4444 = 8, RGB5A1 = 9,
        PVRTC4 = 10, PVRTC4A = 11, PVRTC2 = 12, PVRTC2A = 13, ETC = 14,
        ETC2_RGB = 15, ETC2_RGBA = 16, S3TC_DXT1 = 17, S3TC_DXT3 = 18, S3TC_DXT5 = 19,
    };

    // One row of the pixel-format table. 0xFFFFFFFF marks the GL format and type
    // that a compressed format does not have.
    struct PixelFormatInfo {
        uint32_t internalFormat;
        uint32_t format;
        uint32_t type;
        int32_t bitsPerPixel;
        bool compressed;
        bool alpha;
    };

    struct MipmapInfo {
        unsigned char* address = nullptr;
        int32_t offset = 0;
        int32_t length = 0;
    };

    static constexpr int32_t maxMipmapCount = 16;

    // The table row of a format, or null for formats without one (NONE, the
    // PVRTC family and ETC).
    static const PixelFormatInfo* findPixelFormatInfo(PixelFormat format);

    Image() = default;
    ~Image() override;

    bool initWithImageFile(const std::string& path);
    bool initWithEncodedData(const unsigned char* bytes, int32_t length);
    // Copies width × height × 4 RGBA bytes; fails when length is shorter.
    bool initWithRawPixels(const unsigned char* bytes, int64_t length, int32_t width, int32_t height,
                           int32_t bitsPerComponent, bool premultiplied);
    // Writes a ".png" or ".jpg" file of an RGB888 or RGBA8888 image. toRGB drops
    // the alpha channel of a PNG.
    bool encodeToFile(const std::string& path, bool toRGB) const;

    static FileType detectFileType(const unsigned char* bytes, int32_t length);

    // The table row of pixelFormat; an all-zero row when it has none.
    const PixelFormatInfo& getPixelFormatInfo() const;
    int32_t getBitsPerPixel() const { return getPixelFormatInfo().bitsPerPixel; }
    bool hasAlphaChannel() const { return getPixelFormatInfo().alpha; }
    bool isCompressedFormat() const { return getPixelFormatInfo().compressed; }

    unsigned char* getData() const { return data; }
    int32_t getDataLength() const { return dataLength; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    FileType getFileType() const { return fileType; }
    PixelFormat getPixelFormat() const { return pixelFormat; }
    const MipmapInfo* getMipmaps() const { return mipmaps.data(); }
    int32_t getMipmapCount() const { return mipmapCount; }
    bool isPremultipliedAlpha() const { return premultipliedAlpha; }
    // Hands the pixel buffer (getDataLength() bytes, malloc'd) to the caller,
    // who frees it with free(). The image keeps its size, format and the
    // offsets of its mip table, but no pixels.
    unsigned char* takePixels();
    const std::string& getFilePath() const { return filePath; }

    // Decoders of the common formats.
    bool decodeJpeg(const unsigned char* bytes, int32_t length);
    bool decodePng(const unsigned char* bytes, int32_t length);
    bool decodeTiff(const unsigned char* bytes, int32_t length);
    bool decodeWebp(const unsigned char* bytes, int32_t length);
    // Decoders of the texture containers.
    bool decodePvr(const unsigned char* bytes, int32_t length);
    bool decodeEtc1(const unsigned char* bytes, int32_t length);
    bool decodeEtc2(const unsigned char* bytes, int32_t length);
    bool decodeS3tc(const unsigned char* bytes, int32_t length);
    // Takes the record's pixel buffer on success.
    bool decodeTga(TgaLoadRecord& record);

private:
    bool decodeByType(const unsigned char* bytes, int32_t length);
    bool decodePvrVersion2(const unsigned char* bytes, int32_t length);
    bool decodePvrVersion3(const unsigned char* bytes, int32_t length);
    // The mip chain of a PVR payload of `bytes` bytes, levels halving from the
    // image size: `levels` of them, or as many as the bytes hold.
    static constexpr uint32_t pvrLevelsTheBytesHold = UINT32_MAX;
    bool addPvrLevels(int32_t bitsPerPixel, int64_t bytes, uint32_t levels);
    // Replaces the pixel buffer with size bytes (malloc'd, not cleared); false
    // when size lies outside the decode budget or the allocation fails.
    bool allocatePixels(int64_t size);
    // Replaces the pixel buffer with a copy of the given bytes.
    bool copyPixels(const unsigned char* bytes, int64_t size);
    void adoptPixels(unsigned char* pixels, int32_t size);
    // Appends one level of the mip table; false when the table is full or the
    // level runs past the pixel data.
    bool addMipmap(int64_t offset, int64_t length);
    void releasePixels();

    unsigned char* data = nullptr;
    int32_t dataLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    FileType fileType = FileType::UNKNOWN;
    PixelFormat pixelFormat = PixelFormat::NONE;
    std::array<MipmapInfo, maxMipmapCount> mipmaps{};
    int32_t mipmapCount = 0;
    bool premultipliedAlpha = false;
    std::string filePath;
};

} // namespace kestrel
