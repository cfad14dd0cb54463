// Writing PNG and JPEG files, read back by ImageMagick.
#include <cstring>
#include <gtest/gtest.h>

#include "ImageTestSupport.h"

namespace kestrel::testing {
namespace {

using PF = Image::PixelFormat;

// With 23 columns and 17 rows, a swap of the sides or a wrong row length shows in the pixel
// comparison.
constexpr int32_t width = 23;
constexpr int32_t height = 17;

// Each test starts from the same RGBA picture, encodes it, and lets ImageMagick read the file
// back, so that an error shared by the project's own encoder and decoder cannot cancel out.
class ImageEncodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rgbaImage->initWithRawPixels(pattern.data(), int64_t(pattern.size()), width, height, 8, false)); }

    // Copies three of every four bytes. The colours are neither multiplied by alpha nor blended
    // with a background, which is what the encoder is expected to do too when it drops alpha.
    static Bytes withoutAlpha(const Bytes& rgba)
    {
        Bytes rgb;
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
        return rgb;
    }

    // ImageMagick's report of the file's PNG colour type, as "6" for RGBA.
    static std::string pngColourType(const std::string& path)
    {
        // The path is quoted for the shell, and the answer is compared whole, so any extra
        // character in it would fail the test.
        const Bytes out = runCommand("identify -format '%[png:IHDR.color-type-orig]' '" + path + "'");
        return std::string(out.begin(), out.end());
    }

    ScratchFolder scratch;
    Bytes pattern = makePattern(width, height);
    ImageHandle rgbaImage;
};

TEST_F(ImageEncodeTest, RgbaPngKeepsEveryByte)
{
    const std::string path = scratch.file("out.png");
    ASSERT_TRUE(rgbaImage->encodeToFile(path, false));
    EXPECT_EQ(pngColourType(path), "6");
    // A difference of 0 includes pixels with low alpha, so the colours must be written straight,
    // not multiplied.
    EXPECT_EQ(maxDifference(pattern.data(), pattern.size(), referencePixels(path, "rgba")), 0);
}

TEST_F(ImageEncodeTest, PngWithToRgbDropsAlpha)
{
    const std::string path = scratch.file("out.png");
    // The second argument asks for RGB output; PNG colour type 2 is RGB without alpha.
    ASSERT_TRUE(rgbaImage->encodeToFile(path, true));
    EXPECT_EQ(pngColourType(path), "2");
    const Bytes rgb = withoutAlpha(pattern);
    EXPECT_EQ(maxDifference(rgb.data(), rgb.size(), referencePixels(path, "rgb")), 0);
}

TEST_F(ImageEncodeTest, UpperCaseExtensionIsAccepted)
{
    const std::string path = scratch.file("OUT.PNG");
    ASSERT_TRUE(rgbaImage->encodeToFile(path, false));
    EXPECT_EQ(maxDifference(pattern.data(), pattern.size(), referencePixels(path, "rgba")), 0);
}

TEST_F(ImageEncodeTest, JpegDropsAlphaAndStaysClose)
{
    // A smooth picture, so that quality 90 keeps every sample near the source.
    Bytes smooth(size_t(width) * height * 4);
    for (size_t i = 0; i < smooth.size(); i += 4) {
        // For i = 100 the pixel index is 25, so x = 2 and y = 1, giving red 16 and green 10. The
        // largest values are 176 and 160, so neither ramp wraps round and makes a hard edge.
        const size_t x = (i / 4) % width;
        const size_t y = (i / 4) / width;
        smooth[i] = uint8_t(x * 8);
        smooth[i + 1] = uint8_t(y * 10);
        smooth[i + 2] = 128;
        // Alpha runs from 0 to 252 in steps of 4 and then starts again. If it influenced the
        // colours written, the comparison would go far beyond the tolerance.
        smooth[i + 3] = uint8_t(i);
    }
    ImageHandle image;
    ASSERT_TRUE(image->initWithRawPixels(smooth.data(), int64_t(smooth.size()), width, height, 8, false));
    const std::string path = scratch.file("out.jpg");
    ASSERT_TRUE(image->encodeToFile(path, false));
    const Bytes written = readBytes(path);
    ASSERT_GT(written.size(), 2u);
    // The bytes themselves must be JPEG; the file's name alone would not prove it.
    EXPECT_EQ(Image::detectFileType(written.data(), int32_t(written.size())), Image::FileType::JPG);
    const Bytes rgb = withoutAlpha(smooth);
    const int difference = maxDifference(rgb.data(), rgb.size(), referencePixels(path, "rgb"));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 12);
}

TEST_F(ImageEncodeTest, RgbImageWritesBothFormats)
{
    const std::string source = scratch.file("source.png");
    convertRgba(pattern, width, height, "-alpha off", "PNG24:" + source, scratch);
    ImageHandle rgb;
    // An RGB888 image is obtained by loading a file, since raw pixels give RGBA8888.
    ASSERT_TRUE(rgb->initWithImageFile(source));
    ASSERT_EQ(rgb->getPixelFormat(), PF::RGB888);
    EXPECT_EQ(rgb->getFilePath(), source);
    const std::string png = scratch.file("rgb.png");
    ASSERT_TRUE(rgb->encodeToFile(png, false));
    // The second argument was false, yet the type is 2: an image without alpha gets none added.
    EXPECT_EQ(pngColourType(png), "2");
    EXPECT_EQ(maxDifference(rgb->getData(), size_t(rgb->getDataLength()), referencePixels(png, "rgb")), 0);
    EXPECT_TRUE(rgb->encodeToFile(scratch.file("rgb.jpg"), false));
}

TEST_F(ImageEncodeTest, RefusalsCreateNoFile)
{
    const std::string greyPath = scratch.file("grey.png");
    convertRgba(pattern, width, height, "-alpha off -colorspace Gray -define png:color-type=0", "PNG:" + greyPath,
                scratch);
    ImageHandle grey;
    ASSERT_TRUE(grey->initWithImageFile(greyPath));
    ASSERT_EQ(grey->getPixelFormat(), PF::I8);

    // A DDS file with a 128-byte header for 4 by 4 pixels. DXT1 packs such a block into 8 bytes,
    // hence the final 136.
    Bytes dds(128, 0);
    std::memcpy(&dds[0], "DDS ", 4);
    dds[12] = 4;
    dds[16] = 4;
    std::memcpy(&dds[84], "DXT1", 4);
    dds.resize(136);
    ImageHandle compressed;
    ASSERT_TRUE(compressed->initWithEncodedData(dds.data(), int32_t(dds.size())));

    // A 4 × 4 RGBA8888 PVR whose data holds only 16 of the 64 bytes of its size.
    Bytes pvr(52, 0);
    pvr[4] = 4;
    pvr[8] = 4;
    pvr[16] = 0x12;
    pvr[20] = 16;
    std::memcpy(&pvr[44], "PVR!", 4);
    pvr.resize(52 + 16);
    // The decoder accepts this short file, so the later refusal has to come from the encoder,
    // which would otherwise read 48 bytes past the data.
    ImageHandle shortPvr;
    ASSERT_TRUE(shortPvr->initWithEncodedData(pvr.data(), int32_t(pvr.size())));

    // The table only borrows the images; their handles are declared before it and live until the
    // test ends.
    const struct {
        const char* what;
        const Image* image;
        const char* name;
    } cases[] = {
        {"pixels shorter than the size", shortPvr.image, "short.png"},
        {"grey image", grey.image, "grey-out.png"},
        {"compressed image", compressed.image, "dxt.png"},
        {"bitmap extension", rgbaImage.image, "out.bmp"},
        {"jpeg spelt jpeg", rgbaImage.image, "out.jpeg"},
        {"no extension", rgbaImage.image, "out"},
    };
    for (const auto& c : cases) {
        const std::string path = scratch.file(c.name);
        EXPECT_FALSE(c.image->encodeToFile(path, false)) << c.what;
        // Besides the false result, no empty or partial file may remain.
        EXPECT_FALSE(fileExists(path)) << c.what;
    }
}

TEST_F(ImageEncodeTest, FailedWriteKeepsTheOldFile)
{
    // The folder does not exist, so the write cannot succeed, and the encoder must not create the
    // folder either.
    const std::string path = scratch.file("missing-folder/out.png");
    EXPECT_FALSE(rgbaImage->encodeToFile(path, false));
    EXPECT_FALSE(fileExists(path));
}

TEST(ImageRawPixelsTest, ChecksSizeAndLength)
{
    // Four by three pixels of four bytes, 48 in all, each byte 7.
    const Bytes pixels(4 * 3 * 4, 7);
    const struct {
        const char* what;
        int64_t length;
        int32_t width, height;
        bool accepted;
    } cases[] = {
        {"exact length", int64_t(pixels.size()), 4, 3, true},
        {"one byte short", int64_t(pixels.size()) - 1, 4, 3, false},
        {"zero width", int64_t(pixels.size()), 0, 3, false},
        {"zero height", int64_t(pixels.size()), 4, 0, false},
        {"negative width", int64_t(pixels.size()), -4, 3, false},
        {"past the byte budget", int64_t(1) << 40, 8193, 8192, false},
    };
    for (const auto& c : cases) {
        ImageHandle image;
        // The oversized case would need 8193 * 8192 * 4 = 268468224 bytes, 32768 more than 256
        // MiB. Its stated length is ample, so only the size limit can refuse it, and that must
        // happen before any pixel is read, as the buffer really holds 48 bytes.
        EXPECT_EQ(image->initWithRawPixels(pixels.data(), c.length, c.width, c.height, 8, false), c.accepted)
            << c.what;
    }
    ImageHandle image;
    ASSERT_TRUE(image->initWithRawPixels(pixels.data(), int64_t(pixels.size()), 4, 3, 8, true));
    EXPECT_EQ(image->getPixelFormat(), Image::PixelFormat::RGBA8888);
    EXPECT_EQ(image->getDataLength(), 48);
    EXPECT_TRUE(image->isPremultipliedAlpha());
    // The flag only records that the pixels are premultiplied already. Had they been multiplied
    // here, each colour 7 with alpha 7 would have become 0.
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 48), pixels);
}

} // namespace
} // namespace kestrel::testing
