// Decoding of the common formats and TGA, compared pixel by pixel with
// ImageMagick's decode of the same file.
#include <gtest/gtest.h>

#include "ImageTestSupport.h"

namespace kestrel::testing {
namespace {

using PF = Image::PixelFormat;
using FT = Image::FileType;

// The sides are odd, so an RGB row takes 57 bytes and a grey one 19. Neither is a multiple of 4,
// so rows padded to 4 bytes would show up as a length or pixel difference.
constexpr int32_t fixtureWidth = 19;
constexpr int32_t fixtureHeight = 13;

// How the reference pixels become what the decoder is expected to give.
enum class Expect { AsIs, Premultiplied, GreyAlpha };

// One row describes how to make a file, what the decoder must report about it, and how the
// reference pixels are turned into the expected ones.
struct DecodeCase {
    const char* name;
    const char* options;    // ImageMagick output options, prefix included
    const char* extension;
    FT fileType;
    PF format;
    // Channels asked of ImageMagick. Greyscale with alpha needs "rgba", because greyAlpha picks
    // its two bytes out of four.
    const char* referenceMap;
    Expect expect;
    // Largest difference allowed in any single byte; 0 demands an exact match.
    int tolerance;
};

// PNG and TGA keep alpha straight, while TIFF and WebP with alpha come out premultiplied. Opaque
// TIFF also counts as premultiplied: with alpha 255 the multiplication gives each sample back
// unchanged, which is why it can demand a tolerance of 0. Lossy formats allow a small difference
// because two decoders may round differently.
const DecodeCase decodeCases[] = {
    {"PngRgba", "PNG32:", ".png", FT::PNG, PF::RGBA8888, "rgba", Expect::AsIs, 0},
    {"PngRgb", "-alpha off PNG24:", ".png", FT::PNG, PF::RGB888, "rgb", Expect::AsIs, 0},
    {"PngGrey8", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 PNG:", ".png",
     FT::PNG, PF::I8, "gray", Expect::AsIs, 0},
    // 16-bit samples are stripped to their high byte; ImageMagick rounds.
    {"PngGrey16", "-alpha off -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:",
     ".png", FT::PNG, PF::I8, "gray", Expect::AsIs, 1},
    {"PngGrey2Bit", "-alpha off -colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2 PNG:",
     ".png", FT::PNG, PF::I8, "gray", Expect::AsIs, 0},
    {"PngGreyAlpha", "-colorspace Gray -define png:color-type=4 PNG:", ".png", FT::PNG, PF::AI88, "rgba",
     Expect::GreyAlpha, 0},
    {"PngPaletteWithTransparency", "PNG8:", ".png", FT::PNG, PF::RGBA8888, "rgba", Expect::AsIs, 0},
    {"PngPaletteOpaque", "-alpha off PNG8:", ".png", FT::PNG, PF::RGB888, "rgb", Expect::AsIs, 0},
    {"PngInterlaced", "-interlace PNG PNG32:", ".png", FT::PNG, PF::RGBA8888, "rgba", Expect::AsIs, 0},
    {"JpegColour", "-alpha off -quality 92 JPEG:", ".jpg", FT::JPG, PF::RGB888, "rgb", Expect::AsIs, 1},
    {"JpegGrey", "-alpha off -colorspace Gray JPEG:", ".jpg", FT::JPG, PF::I8, "gray", Expect::AsIs, 1},
    {"JpegProgressive", "-alpha off -interlace JPEG JPEG:", ".jpg", FT::JPG, PF::RGB888, "rgb", Expect::AsIs, 1},
    {"TiffRgba", "TIFF:", ".tif", FT::TIFF, PF::RGBA8888, "rgba", Expect::Premultiplied, 1},
    {"TiffRgbLzw", "-alpha off -compress LZW TIFF:", ".tif", FT::TIFF, PF::RGBA8888, "rgba", Expect::Premultiplied, 0},
    {"WebpLosslessAlpha", "-define webp:lossless=true WEBP:", ".webp", FT::WEBP, PF::RGBA8888, "rgba",
     Expect::Premultiplied, 1},
    {"WebpLossyOpaque", "-alpha off -quality 80 WEBP:", ".webp", FT::WEBP, PF::RGB888, "rgb", Expect::AsIs, 2},
    // ImageMagick writes bottom-left TGA files and reports their rows in stored
    // order, which is the order such files keep.
    {"Tga24", "-alpha off TGA:", ".tga", FT::TGA, PF::RGB888, "rgb", Expect::AsIs, 0},
    {"Tga32", "TGA:", ".tga", FT::TGA, PF::RGBA8888, "rgba", Expect::AsIs, 0},
    {"Tga32RunLength", "-compress RLE TGA:", ".tga", FT::TGA, PF::RGBA8888, "rgba", Expect::AsIs, 0},
    {"TgaGrey", "-alpha off -colorspace Gray -type Grayscale TGA:", ".tga", FT::TGA, PF::I8, "gray",
     Expect::AsIs, 0},
};

// Multiplies each colour by its alpha and rounds to the nearest integer by adding 127 before the
// division. For colour 200 and alpha 128 that is (25600 + 127) / 255 = 100. Alpha itself is copied
// unchanged, and alpha 0 turns any colour into 0.
Bytes premultiply(const Bytes& rgba)
{
    Bytes out(rgba);
    for (size_t i = 0; i < out.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = uint8_t((rgba[i + c] * rgba[i + 3] + 127) / 255);
    }
    return out;
}

// Keeps the first and fourth byte of each pixel. In a grey picture red, green and blue are equal,
// so red stands for the grey value.
Bytes greyAlpha(const Bytes& rgba)
{
    Bytes out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out.push_back(rgba[i]);
        out.push_back(rgba[i + 3]);
    }
    return out;
}

Bytes expectedPixels(const DecodeCase& c, const std::string& path)
{
    // The reference is decoded from the encoded file, not taken from the pattern, so losses in a
    // JPEG or WebP file affect both sides alike and only the decoders are compared.
    const Bytes reference = referencePixels(path, c.referenceMap);
    switch (c.expect) {
    case Expect::Premultiplied: return premultiply(reference);
    case Expect::GreyAlpha: return greyAlpha(reference);
    default: return reference;
    }
}

class ImageDecodeTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    std::string makeFixture(const DecodeCase& c)
    {
        const std::string path = scratch.file(std::string(c.name) + c.extension);
        // The last word of the options is the output's format prefix.
        const std::string options = c.options;
        // Splits "-alpha off PNG24:" at index 11 into the options "-alpha off " and the prefix
        // "PNG24:", which then goes in front of the path. An entry without a space, such as
        // "PNG32:", is all prefix and leaves the options empty.
        const size_t split = options.rfind(' ') == std::string::npos ? 0 : options.rfind(' ') + 1;
        convertRgba(makePattern(fixtureWidth, fixtureHeight), fixtureWidth, fixtureHeight, options.substr(0, split),
                    options.substr(split) + path, scratch);
        return path;
    }
    ScratchFolder scratch;
};

TEST_P(ImageDecodeTest, MatchesIndependentDecode)
{
    const DecodeCase& c = GetParam();
    const std::string path = makeFixture(c);
    const Bytes file = readBytes(path);
    // An empty file would mean that the fixture was not made, which says nothing about the
    // decoder.
    ASSERT_FALSE(file.empty());

    ImageHandle image;
    ASSERT_TRUE(image->initWithEncodedData(file.data(), int32_t(file.size())));
    EXPECT_EQ(image->getFileType(), c.fileType);
    EXPECT_EQ(image->getPixelFormat(), c.format);
    EXPECT_EQ(image->getWidth(), fixtureWidth);
    EXPECT_EQ(image->getHeight(), fixtureHeight);
    EXPECT_EQ(image->isPremultipliedAlpha(), c.expect == Expect::Premultiplied);
    // The 19 by 13 picture has 247 pixels, so RGB888 must give 741 bytes, AI88 494 and I8 247,
    // with no padding between rows.
    EXPECT_EQ(image->getDataLength(), fixtureWidth * fixtureHeight * image->getBitsPerPixel() / 8);
    const Bytes expected = expectedPixels(c, path);
    const int difference = maxDifference(image->getData(), size_t(image->getDataLength()), expected);
    // A negative difference stands for buffers of unequal length. It has to be ruled out first,
    // because it would pass the tolerance check below.
    EXPECT_GE(difference, 0) << "length " << image->getDataLength() << " against " << expected.size();
    EXPECT_LE(difference, c.tolerance);
}

// Cut files must fail, never read past their end.
TEST_P(ImageDecodeTest, TruncatedFileFails)
{
    const DecodeCase& c = GetParam();
    Bytes file = readBytes(makeFixture(c));
    // Three bytes are too few for a header, 20 reach just past the 18-byte TGA header, and half
    // the file cuts into the pixel data.
    for (const size_t keep : {size_t(3), size_t(20), file.size() / 2}) {
        const Bytes cut(file.begin(), file.begin() + long(keep));
        // Run-length TGA is the exception: once the header is complete the decoder accepts the
        // file even though its packets stop early.
        const bool runLengthTga = c.fileType == FT::TGA && std::string(c.options).find("RLE") != std::string::npos;
        if (runLengthTga && keep > 18)
            EXPECT_TRUE(decodes(cut)) << "a cut run-length TGA still loads, at " << keep;
        else
            EXPECT_FALSE(decodes(cut)) << "kept " << keep << " bytes";
    }
}

// Damaged bytes after the signature never break the decoder; whatever decodes
// still has a buffer that matches its size.
TEST_P(ImageDecodeTest, CorruptBytesDecodeConsistentlyOrFail)
{
    const DecodeCase& c = GetParam();
    const Bytes original = readBytes(makeFixture(c));
    // A fixed start value makes each run damage the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        // Each round starts from the intact file with at most four bytes changed, while the seed
        // runs on and picks new places.
        Bytes damaged = original;
        for (int hit = 0; hit < 4; ++hit) {
            seed = seed * 1103515245u + 12345u;
            // The first 8 bytes are never hit, so the damage falls on what follows them, up to the
            // last byte. The first seed computed is 3554416254: in a 108-byte file it selects byte
            // 8 + 13884438 % 100 = 46 and writes 207 there.
            const size_t at = 8 + (seed >> 8) % (damaged.size() - 8);
            damaged[at] = uint8_t(seed >> 3);
        }
        ImageHandle image;
        // Refusing the file is an acceptable result, so only a successful decode is checked
        // further.
        if (image->initWithEncodedData(damaged.data(), int32_t(damaged.size()))) {
            // The product is formed in 64 bits, because a damaged header may claim sides whose
            // product does not fit in 32.
            EXPECT_EQ(int64_t(image->getDataLength()),
                      int64_t(image->getWidth()) * image->getHeight() * image->getBitsPerPixel() / 8);
        }
    }
}

// The case names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Formats, ImageDecodeTest, ::testing::ValuesIn(decodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

} // namespace
} // namespace kestrel::testing
