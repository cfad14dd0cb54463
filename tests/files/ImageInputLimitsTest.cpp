// Headers that describe more than the limits allow are refused, for every
// format: a byte budget, computed without overflow, on the pixels as the load
// hands them over (RGBA for byte channels), and no side beyond what the format
// carries; long strips within the budget decode; chunks that declare more than
// their file holds cost nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "ImageTestSupport.h"
#include "tests/support/StripImageFiles.h"
#include "files/ImageLimits.h"

namespace kestrel::testing {
namespace {

using kestrel::test::grayStripJpeg;
using kestrel::test::stripPng;

TEST(ImageByteSizeTest, SidesAndBudget)
{
    const struct {
        int64_t width, height, bytesPerPixel, expected;
    } cases[] = {
        {1, 1, 1, 1},
        {16384, 1, 4, 65536},
        {8192, 8192, 4, 268435456},     // exactly the budget
        {8192, 8193, 4, -1},            // one row past it
        {16385, 1, 1, 16385},           // a long strip
        {1, 70000, 4, 280000},
        {1, 67108864, 4, 268435456},    // the budget as one column
        {1, 67108865, 4, -1},
        {0x7FFFFFFF, 1, 1, -1},         // past the budget
        {0x80000000LL, 1, 1, -1},       // no image has a side this long
        {1, -0x7FFFFFFFLL - 1, 1, -1},
        {0, 5, 4, -1},
        {5, -1, 4, -1},
        {16384, 16384, 4, -1},          // 1 GiB: above the budget
        {65535, 65535, 4, -1},          // would overflow 32 bits
        {4, 4, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageByteSize(c.width, c.height, c.bytesPerPixel), c.expected) << c.width << "x" << c.height;
}

void putBig32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A valid PNG whose IHDR claims the given size, with its CRC fixed.
Bytes pngClaiming(Bytes png, uint32_t width, uint32_t height)
{
    putBig32(png, 16, width);
    putBig32(png, 20, height);
    putBig32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// A valid JPEG whose frame header claims the given size.
Bytes jpegClaiming(Bytes jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A lossless WebP whose VP8L header claims the given size (up to 16384).
Bytes webpClaiming(Bytes webp, uint32_t width, uint32_t height)
{
    EXPECT_EQ(std::memcmp(&webp[12], "VP8L", 4), 0);
    const uint32_t bits = (width - 1) | ((height - 1) << 14) | (uint32_t(webp[24] >> 4 & 1) << 28);
    for (int i = 0; i < 4; ++i)
        webp[21 + size_t(i)] = uint8_t(bits >> (8 * i));
    return webp;
}

// A little-endian TIFF with one single-valued tag set to a LONG value.
Bytes tiffWithTag(Bytes tiff, uint16_t tag, uint32_t value)
{
    const uint32_t directory = uint32_t(tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24);
    const uint16_t entries = uint16_t(tiff[directory] | tiff[directory + 1] << 8);
    for (uint32_t i = 0; i < entries; ++i) {
        unsigned char* entry = &tiff[directory + 2 + i * 12];
        if ((entry[0] | entry[1] << 8) == tag) {
            entry[2] = 4;  // LONG
            entry[3] = 0;
            for (int b = 0; b < 4; ++b)
                entry[8 + b] = uint8_t(value >> (8 * b));
            return tiff;
        }
    }
    ADD_FAILURE() << "no tag " << tag;
    return tiff;
}

class ImageInputLimitsTest : public ::testing::Test {
protected:
    Bytes fixture(const std::string& settings, const std::string& prefix, const std::string& name)
    {
        const std::string path = scratch.file(name);
        convertRgba(makePattern(8, 8), 8, 8, settings, prefix + path, scratch);
        return readBytes(path);
    }
    ScratchFolder scratch;
};

TEST_F(ImageInputLimitsTest, PngHeaders)
{
    const Bytes png = fixture("", "PNG32:", "a.png");
    ASSERT_TRUE(decodes(png));
    EXPECT_FALSE(decodes(pngClaiming(png, 16385, 8)));
    EXPECT_FALSE(decodes(pngClaiming(png, 8, 65536)));
    EXPECT_FALSE(decodes(pngClaiming(png, 16384, 16384)));
    EXPECT_FALSE(decodes(pngClaiming(png, 0x7FFFFFFF, 0x7FFFFFFF)));
    EXPECT_FALSE(decodes(pngClaiming(png, 8, 8388609)));  // one row past the budget
    EXPECT_FALSE(decodes(pngClaiming(png, 0x7FFFFFFF, 1)));
}

// What a decode did in a child process of its own: whether it succeeded, and
// how far it raised the child's peak resident memory.
struct DecodeInChild {
    bool reported = false;
    bool decoded = false;
    int64_t peakGrowthBytes = -1;
};

DecodeInChild decodeInChild(const Bytes& bytes)
{
    DecodeInChild result;
    int channel[2];
    if (pipe(channel) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool decoded = decodes(bytes);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const int64_t report[2] = {decoded ? 1 : 0, int64_t(after.ru_maxrss - before.ru_maxrss) * 1024};
        const bool written = write(channel[1], report, sizeof report) == ssize_t(sizeof report);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    int64_t report[2] = {0, 0};
    result.reported = child > 0 && read(channel[0], report, sizeof report) == ssize_t(sizeof report);
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    result.decoded = report[0] == 1;
    result.peakGrowthBytes = report[1];
    return result;
}

void appendBig32(Bytes& bytes, uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    putBig32(bytes, bytes.size() - 4, value);
}

// A PNG chunk of the type and data, with its CRC.
Bytes pngChunk(const char* type, const Bytes& data)
{
    Bytes chunk;
    appendBig32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    appendBig32(chunk, uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
    return chunk;
}

// A 1 × 1 gray PNG of 67 bytes: signature, header, then a chunk of the type
// whose length field says 0x7F000000 while the file ends 26 bytes into its data.
Bytes pngWithHugeChunk(const char* type)
{
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes png(signature, signature + 8);
    const Bytes header = {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
    const Bytes headerChunk = pngChunk("IHDR", header);
    png.insert(png.end(), headerChunk.begin(), headerChunk.end());
    appendBig32(png, 0x7F000000);
    png.insert(png.end(), type, type + 4);
    const char keyword[] = "Comment";
    png.insert(png.end(), keyword, keyword + sizeof keyword);
    png.resize(67, 'x');
    return png;
}

TEST(ImageChunkLimitsTest, ChunksDeclaringGigabytesAreRefusedWithoutAllocatingThem)
{
    // The same file with an ordinary chunk of the type decodes: a refusal below
    // comes from the declared length alone.
    Bytes complete = pngWithHugeChunk("tEXt");
    complete.resize(33);
    const Bytes text = pngChunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    complete.insert(complete.end(), text.begin(), text.end());
    uLongf packedLength = 64;
    Bytes packed(packedLength);
    const Bytes row = {0, 0x80};
    ASSERT_EQ(compress(packed.data(), &packedLength, row.data(), uLong(row.size())), Z_OK);
    packed.resize(packedLength);
    for (const Bytes& chunk : {pngChunk("IDAT", packed), pngChunk("IEND", {})})
        complete.insert(complete.end(), chunk.begin(), chunk.end());
    ASSERT_TRUE(decodes(complete));

    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
        SCOPED_TRACE(type);
        const Bytes png = pngWithHugeChunk(type);
        ASSERT_EQ(png.size(), 67u);
        const DecodeInChild child = decodeInChild(png);
        ASSERT_TRUE(child.reported);
        EXPECT_FALSE(child.decoded);
        // libpng once cleared a buffer of the declared 2 GiB before finding the file short.
        EXPECT_LT(child.peakGrowthBytes, int64_t(32) << 20);
    }
}

// The budget covers the pixels as the load hands them over, RGBA, whatever the
// file stores: gray files are judged as RGBA ones of their size, before any
// row is decoded (a gray file of 1 GiB as RGBA once decoded to 256 MiB of gray
// and then 1 GiB of RGBA).
TEST(ImageBudgetTest, GrayImagesAreJudgedAsTheRgbaTheyBecome)
{
    struct Case {
        const char* what;
        Bytes file;
        bool decodes;
    };
    const Case cases[] = {
        {"gray PNG 16384 x 16384", stripPng(16384, 16384), false},
        {"gray PNG 8192 x 8193, one row past the budget as RGBA", stripPng(8192, 8193), false},
        {"gray PNG 8192 x 8192, the budget as RGBA", stripPng(8192, 8192), true},
        {"gray JPEG 8192 x 8193", grayStripJpeg(8192, 8193), false},
        {"gray JPEG 8192 x 8192", grayStripJpeg(8192, 8192), true},
        {"RGBA PNG 8192 x 8192, the budget", stripPng(8192, 8192, PNG_COLOR_TYPE_RGB_ALPHA), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        const DecodeInChild child = decodeInChild(c.file);
        ASSERT_TRUE(child.reported);
        EXPECT_EQ(child.decoded, c.decodes);
        if (!c.decodes) {
            EXPECT_LT(child.peakGrowthBytes, int64_t(16) << 20);
        }
    }
}

TEST(ImageStripTest, PngTallerThan65535RowsDecodesCompletely)
{
    const Bytes png = stripPng(3, 70000);
    ImageHandle image;
    ASSERT_TRUE(image->initWithEncodedData(png.data(), int32_t(png.size())));
    ASSERT_EQ(image->getWidth(), 3);
    ASSERT_EQ(image->getHeight(), 70000);
    ASSERT_EQ(image->getPixelFormat(), Image::PixelFormat::I8);
    ASSERT_EQ(image->getDataLength(), 3 * 70000);
    int wrongRows = 0;
    for (int32_t r = 0; r < 70000; ++r) {
        const unsigned char* row = image->getData() + size_t(r) * 3;
        if (row[0] != r % 251 || row[1] != r % 251 || row[2] != r % 251)
            ++wrongRows;
    }
    EXPECT_EQ(wrongRows, 0);
}

TEST(ImageStripTest, TgaWiderThan16384DecodesCompletely)
{
    constexpr uint16_t width = 20000;
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width & 0xFF), uint8_t(width >> 8), 1, 0, 32, 8};
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t bgra[] = {uint8_t(x), uint8_t(x >> 8), 7, 255};
        tga.insert(tga.end(), bgra, bgra + 4);
    }
    ImageHandle image;
    ASSERT_TRUE(image->initWithEncodedData(tga.data(), int32_t(tga.size())));
    ASSERT_EQ(image->getWidth(), int32_t(width));
    ASSERT_EQ(image->getHeight(), 1);
    ASSERT_EQ(image->getDataLength(), int32_t(width) * 4);
    const unsigned char* last = image->getData() + (width - 1) * 4;
    EXPECT_EQ(last[0], 7);  // red, from the file's blue-green-red order
    EXPECT_EQ(last[1], uint8_t((width - 1) >> 8));
    EXPECT_EQ(last[2], uint8_t(width - 1));
}

TEST_F(ImageInputLimitsTest, TallPngDecodesEveryRow)
{
    const std::string path = scratch.file("tall.png");
    // ImageMagick's own policy stops at 16000 rows.
    runCommand("convert -size 1x16000 gradient:white-black -define png:color-type=0 -define png:bit-depth=8 'PNG:"
               + path + "'");
    ImageHandle image;
    const Bytes file = readBytes(path);
    ASSERT_TRUE(image->initWithEncodedData(file.data(), int32_t(file.size())));
    EXPECT_EQ(image->getHeight(), 16000);
    EXPECT_EQ(maxDifference(image->getData(), size_t(image->getDataLength()), referencePixels(path, "gray")), 0);
}

TEST_F(ImageInputLimitsTest, JpegHeaders)
{
    const Bytes jpeg = fixture("-alpha off", "JPEG:", "a.jpg");
    ASSERT_TRUE(decodes(jpeg));
    // Wider than 16384 but within the budget: no longer refused (libjpeg fills
    // the rows its data lacks, as it does for any cut-off file).
    ImageHandle strip;
    const Bytes wide = jpegClaiming(jpeg, 16385, 8);
    ASSERT_TRUE(strip->initWithEncodedData(wide.data(), int32_t(wide.size())));
    EXPECT_EQ(strip->getWidth(), 16385);
    EXPECT_EQ(strip->getDataLength(), 16385 * 8 * 3);
    EXPECT_FALSE(decodes(jpegClaiming(jpeg, 16384, 16384)));
    EXPECT_FALSE(decodes(jpegClaiming(jpeg, 65535, 65535)));
}

TEST_F(ImageInputLimitsTest, WebpHeaders)
{
    const Bytes webp = fixture("-define webp:lossless=true", "WEBP:", "a.webp");
    ASSERT_TRUE(decodes(webp));
    EXPECT_FALSE(decodes(webpClaiming(webp, 16384, 16384)));
    EXPECT_FALSE(decodes(webpClaiming(webp, 16384, 8192)));
}

TEST_F(ImageInputLimitsTest, TiffHeaders)
{
    const Bytes tiff = fixture("-compress None", "TIFF:", "a.tif");
    ASSERT_EQ(tiff[0], 'I');
    ASSERT_TRUE(decodes(tiff));
    constexpr uint16_t imageWidthTag = 256;
    constexpr uint16_t stripOffsetsTag = 273;
    EXPECT_FALSE(decodes(tiffWithTag(tiff, imageWidthTag, 16385)));
    EXPECT_FALSE(decodes(tiffWithTag(tiff, imageWidthTag, 0xFFFFFFFF)));
    // Pixel data past the end of the file: the RGBA read fails, and so does the decode.
    EXPECT_FALSE(decodes(tiffWithTag(tiff, stripOffsetsTag, uint32_t(tiff.size()) + 100)));
}

TEST(ImageSignatureTest, DetectionOrderAndLengths)
{
    const Bytes pngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0};
    const struct {
        const char* what;
        Bytes bytes;
        Image::FileType expected;
    } cases[] = {
        {"png", pngSignature, Image::FileType::PNG},
        {"png signature alone", Bytes(pngSignature.begin(), pngSignature.end() - 1), Image::FileType::UNKNOWN},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0}, Image::FileType::JPG},
        {"jpeg of 4 bytes", {0xFF, 0xD8, 0xFF, 0xE0}, Image::FileType::UNKNOWN},
        {"tiff intel", {'I', 'I', 0x2A, 0, 8}, Image::FileType::TIFF},
        {"tiff motorola", {'M', 'M', 0, 0x2A, 0}, Image::FileType::TIFF},
        {"tiff wrong order", {'I', 'I', 0, 0x2A, 0}, Image::FileType::UNKNOWN},
        {"webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 0}, Image::FileType::WEBP},
        {"riff of another kind", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0}, Image::FileType::UNKNOWN},
        {"dds", {'D', 'D', 'S'}, Image::FileType::S3TC},
        {"nothing", {1, 2, 3, 4, 5, 6}, Image::FileType::UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Image::detectFileType(c.bytes.data(), int32_t(c.bytes.size())), c.expected) << c.what;
}

TEST(ImageSignatureTest, EmptyOrNullInputFails)
{
    const unsigned char byte = 0;
    ImageHandle image;
    EXPECT_FALSE(image->initWithEncodedData(nullptr, 10));
    EXPECT_FALSE(image->initWithEncodedData(&byte, 0));
    EXPECT_FALSE(image->initWithEncodedData(&byte, -1));
    EXPECT_FALSE(image->initWithImageFile("/nonexistent/kestrel/image.png"));
    EXPECT_EQ(image->getFilePath(), "/nonexistent/kestrel/image.png");
}

TEST(ImageSignatureTest, UnknownBytesAreTriedAsTgaAndFail)
{
    Bytes text(64, 'x');
    ImageHandle image;
    EXPECT_FALSE(image->initWithEncodedData(text.data(), int32_t(text.size())));
    EXPECT_EQ(image->getFileType(), Image::FileType::UNKNOWN);
    EXPECT_EQ(image->getPixelFormat(), Image::PixelFormat::NONE);
}

Bytes gzipped(const Bytes& bytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, uLong(bytes.size())) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes cczWrapped(const Bytes& bytes)
{
    uLongf packedLength = compressBound(uLong(bytes.size()));
    Bytes packed(packedLength);
    EXPECT_EQ(compress(packed.data(), &packedLength, bytes.data(), uLong(bytes.size())), Z_OK);
    // Plain container, zlib, version 2, then the unpacked length.
    Bytes out(16 + packedLength, 0);
    std::memcpy(out.data(), "CCZ!\0\0\0\2", 8);
    putBig32(out, 12, uint32_t(bytes.size()));
    std::memcpy(out.data() + 16, packed.data(), packedLength);
    return out;
}

TEST_F(ImageInputLimitsTest, WrappedPngDecodesAsThePlainOne)
{
    const Bytes png = fixture("", "PNG32:", "w.png");
    ImageHandle plain;
    ASSERT_TRUE(plain->initWithEncodedData(png.data(), int32_t(png.size())));
    const Bytes plainPixels(plain->getData(), plain->getData() + plain->getDataLength());
    for (const Bytes& wrapped : {gzipped(png), cczWrapped(png)}) {
        ImageHandle image;
        ASSERT_TRUE(image->initWithEncodedData(wrapped.data(), int32_t(wrapped.size())));
        EXPECT_EQ(image->getFileType(), Image::FileType::PNG);
        EXPECT_EQ(Bytes(image->getData(), image->getData() + image->getDataLength()), plainPixels);
    }
}

TEST_F(ImageInputLimitsTest, BrokenWrappersAreRefused)
{
    const Bytes png = fixture("", "PNG32:", "b.png");
    const Bytes gzip = gzipped(png);
    EXPECT_FALSE(decodes(Bytes(gzip.begin(), gzip.begin() + long(gzip.size() / 2))));
    Bytes ccz = cczWrapped(png);
    ccz[20] ^= 0xFF;
    EXPECT_FALSE(decodes(ccz));
    Bytes wrongLength = cczWrapped(png);
    putBig32(wrongLength, 12, 10);
    EXPECT_FALSE(decodes(wrongLength));
}

TEST(ImagePixelFormatTableTest, RowsAndMissingRows)
{
    using PF = Image::PixelFormat;
    const Image::PixelFormatInfo* rgba = Image::findPixelFormatInfo(PF::RGBA8888);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->internalFormat, 0x1908u);
    EXPECT_EQ(rgba->type, 0x1401u);
    EXPECT_EQ(rgba->bitsPerPixel, 32);
    const Image::PixelFormatInfo* dxt5 = Image::findPixelFormatInfo(PF::S3TC_DXT5);
    ASSERT_NE(dxt5, nullptr);
    EXPECT_TRUE(dxt5->compressed);
    EXPECT_FALSE(dxt5->alpha);
    EXPECT_EQ(dxt5->format, 0xFFFFFFFFu);
    EXPECT_FALSE(Image::findPixelFormatInfo(PF::A8)->alpha);
    EXPECT_EQ(Image::findPixelFormatInfo(PF::RGB565)->type, 0x8363u);
    for (const PF missing : {PF::NONE, PF::PVRTC4, PF::PVRTC4A, PF::PVRTC2, PF::PVRTC2A, PF::ETC})
        EXPECT_EQ(Image::findPixelFormatInfo(missing), nullptr) << int(missing);
    ImageHandle empty;
    EXPECT_EQ(empty->getBitsPerPixel(), 0);
    EXPECT_FALSE(empty->hasAlphaChannel());
}

} // namespace
} // namespace kestrel::testing
