// The WebGL unpack flags applied to pixel data before an upload: bytes in,
// bytes out, no GL context needed.
#include "render/GLStateCache.h"
#include "render/PixelUnpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kestrel::renderer::describePixelRows;
using kestrel::renderer::PixelRows;

// Shared by the tests that run the whole transform. The flags live in the GL state cache, outside
// the fixture, and changed pixels are written to copy_.
class FlipAndPremultiplyTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps flags left by another test out of this one, and this one's
    // flags out of the next.
    void SetUp() override { glCacheInvalidate(); }
    void TearDown() override { glCacheInvalidate(); }

    // Both flags are written each time, so naming one as false really switches it off.
    static void setFlags(bool flipY, bool premultiply) {
        glCachePixelStorei(0x9240, flipY);
        glCachePixelStorei(0x9241, premultiply);
    }

    // Runs the upload transform over pixels and returns the bytes GL would get.
    Bytes upload(GLenum format, GLenum type, GLsizei width, GLsizei height, GLint alignment,
                 const Bytes& pixels) {
        // The result can point into copy_ or at the caller's own bytes. It is therefore read
        // before the next call, which may overwrite copy_.
        const UnpackedPixels result = glCacheFlipAndPremultiply(format, type, width, height, alignment,
                                                                pixels.size(), pixels.data(), copy_);
        EXPECT_TRUE(result.valid);
        // EXPECT_TRUE does not stop the function, so this return keeps a refused result, whose
        // pointer is null, from being read.
        if (!result.valid) {
            return {};
        }
        const auto* bytes = static_cast<const unsigned char*>(result.pixels);
        // The transform changes values and row order but not the size, so the input's length also
        // holds for the output.
        return Bytes(bytes, bytes + pixels.size());
    }

    // A member, so that the memory a result points to outlives the call that filled it.
    Bytes copy_;
};

// Counting up from 1 makes the bytes differ within the sizes used here, so a row in the wrong
// place cannot pass for the right one.
Bytes sequence(size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(1));
    return bytes;
}

TEST_F(FlipAndPremultiplyTest, FlipReversesRowsOnACopy) {
    setFlags(true, false);
    struct Case {
        GLenum format;
        GLenum type;
        GLsizei width;
        size_t rowBytes;
    };
    // The last number is width times bytes per pixel: four RGB pixels take 4 × 3 = 12, and two
    // packed 16-bit pixels take 2 × 2 = 4.
    const Case cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, 2, 8},
        {GL_RGB, GL_UNSIGNED_BYTE, 4, 12},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 4},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, 4, 4},
        {GL_ALPHA, GL_UNSIGNED_BYTE, 4, 4},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 4},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 4},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 4},
        {GL_RGBA, GL_FLOAT, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " type " << c.type);
        // One row must come back unchanged, an odd count has a middle row that stays in place, and
        // an even count has none.
        for (GLsizei height : {1, 2, 3, 4}) {
            SCOPED_TRACE(height);
            const Bytes pixels = sequence(c.rowBytes * height);
            const Bytes original = pixels;
            // Alignment 1 means no padding, so each row begins right after the one before.
            const Bytes flipped = upload(c.format, c.type, c.width, height, 1, pixels);
            ASSERT_EQ(flipped.size(), pixels.size());
            for (GLsizei row = 0; row < height; ++row) {
                // Output row r must equal input row height - 1 - r: with three rows, row 0 comes
                // from row 2 and row 1 from itself.
                const auto from = pixels.begin() + (height - 1 - row) * c.rowBytes;
                EXPECT_TRUE(std::equal(from, from + c.rowBytes, flipped.begin() + row * c.rowBytes))
                    << "row " << row;
            }
            EXPECT_EQ(pixels, original) << "the caller's bytes must stay as they were";
        }
    }
}

TEST_F(FlipAndPremultiplyTest, ThreeRowImageKeepsItsMiddleRow) {
    setFlags(true, false);
    // The middle row swaps with nothing, yet it still has to be written to the copy, or it would
    // hold whatever was there before.
    const Bytes pixels = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(upload(GL_RGBA, GL_UNSIGNED_BYTE, 1, 3, 4, pixels),
              (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST_F(FlipAndPremultiplyTest, FlipHonoursTheRowAlignment) {
    setFlags(true, false);
    // RGB, 3 pixels: 9 bytes a row, padded to 12 under alignment 4; the last
    // row carries no padding, so two rows take 21 bytes.
    Bytes pixels(21, 0);
    // The first row gets 10 to 18 and the second 30 to 38, while the padding stays 0, so a copy
    // from a wrong offset is noticed.
    for (int i = 0; i < 9; ++i) {
        pixels[i] = static_cast<unsigned char>(10 + i);
        pixels[12 + i] = static_cast<unsigned char>(30 + i);
    }
    const Bytes flipped = upload(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 4, pixels);
    ASSERT_EQ(flipped.size(), 21u);
    // The flipped image keeps the 12 byte distance between rows. The second row, at offset 12,
    // moves to 0, and the first moves to 12, where its 9 bytes end exactly at 21.
    EXPECT_TRUE(std::equal(pixels.begin() + 12, pixels.end(), flipped.begin()));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 9, flipped.begin() + 12));
}

TEST_F(FlipAndPremultiplyTest, PremultipliesEightBitColourByAlpha) {
    setFlags(false, true);
    struct Case {
        GLenum format;
        Bytes in;
        Bytes out;
    };
    // Each colour becomes colour × alpha / 255, rounded up. At alpha 128, 255 gives 128, 128 gives
    // 64.25 and so 65, and 1 gives 0.5 and so 1. Alpha 0 clears the colour, alpha 255 keeps it,
    // and alpha itself never changes.
    const Case cases[] = {
        {GL_RGBA, {255, 128, 1, 128}, {128, 65, 1, 128}},
        {GL_RGBA, {200, 100, 50, 0}, {0, 0, 0, 0}},
        {GL_RGBA, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {GL_LUMINANCE_ALPHA, {255, 128, 90, 0, 90, 255}, {128, 128, 0, 0, 90, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        // The width follows from the byte count, at 4 bytes for an RGBA pixel and 2 for luminance
        // with alpha.
        const GLsizei width = static_cast<GLsizei>(c.in.size() / (c.format == GL_RGBA ? 4 : 2));
        EXPECT_EQ(upload(c.format, GL_UNSIGNED_BYTE, width, 1, 1, c.in), c.out);
    }
}

// Packed 16-bit pixels are premultiplied channel by channel: each colour is
// widened to 8 bits, premultiplied and packed back; alpha stays.
TEST_F(FlipAndPremultiplyTest, PremultipliesThePackedChannelsOfSixteenBitPixels) {
    setFlags(false, true);
    struct Case {
        GLenum type;
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;
    };
    // Packing back rounds to the nearest step. In 0x8887 each colour 8 widens to 136; at alpha 119
    // that gives 63.5, rounded up to 64, and 64 / 17 = 3.8 is packed as 4.
    const Case cases[] = {
        // 4-4-4-4 (R15 G8 B1 A8): 255, 136, 17 at alpha 136 give 136, 73, 10, packed as 8, 4, 1.
        {GL_UNSIGNED_SHORT_4_4_4_4, {0xF818, 0x123F, 0xFFF0, 0x8887}, {0x8418, 0x123F, 0x0000, 0x4447}},
        // 5-5-5-1: one alpha bit keeps or clears the colour.
        {GL_UNSIGNED_SHORT_5_5_5_1, {0xFFFF, 0xFFFE, 0x8421, 0x8420}, {0xFFFF, 0x0000, 0x8421, 0x0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes pixels(c.in.size() * 2);
        // Copying whole 16-bit values in and out keeps the machine's own byte order, so the
        // expected numbers do not depend on it.
        std::memcpy(pixels.data(), c.in.data(), pixels.size());
        const Bytes out = upload(GL_RGBA, c.type, static_cast<GLsizei>(c.in.size()), 1, 2, pixels);
        ASSERT_EQ(out.size(), pixels.size());
        std::vector<uint16_t> packed(c.in.size());
        std::memcpy(packed.data(), out.data(), out.size());
        EXPECT_EQ(packed, c.out);
    }
}

TEST_F(FlipAndPremultiplyTest, PremultiplyRoundsUpForEveryAlphaAndColour) {
    setFlags(false, true);
    // Pixel (colour, alpha) for every pair: 256 × 256 RGBA pixels.
    Bytes pixels;
    pixels.reserve(256 * 256 * 4);
    // Alpha is constant along a row and colour runs across it. The third channel holds 255 -
    // colour, so a result taken from the wrong channel differs from the expected one.
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            pixels.insert(pixels.end(), {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour),
                                         static_cast<unsigned char>(255 - colour), static_cast<unsigned char>(alpha)});
        }
    }
    const Bytes out = upload(GL_RGBA, GL_UNSIGNED_BYTE, 256, 256, 4, pixels);
    ASSERT_EQ(out.size(), pixels.size());
    // Mismatches are counted and checked once at the end, since a check per byte could print
    // 262,144 failures.
    int wrong = 0;
    for (size_t p = 0; p < out.size(); p += 4) {
        const double alpha = pixels[p + 3];
        for (size_t c = 0; c < 3; ++c) {
            // The product is a whole number that a double holds exactly, so rounding up is not
            // upset by an earlier error. Alpha 1 with colour 1 gives 1, not 0.
            const auto expected = static_cast<unsigned char>(std::ceil(alpha * pixels[p + c] / 255.0));
            wrong += out[p + c] != expected;
        }
        wrong += out[p + 3] != pixels[p + 3];
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FlipAndPremultiplyTest, FlipAndPremultiplyTogether) {
    setFlags(true, true);
    // The last row comes out first: at alpha 51, 255 gives 51, 0 stays 0, and 128 gives 25.6 and
    // so 26. The first row has alpha 0 and ends up last, all zero.
    const Bytes pixels = {255, 255, 255, 0, 100, 50, 10, 255, 255, 0, 128, 51};
    EXPECT_EQ(upload(GL_RGBA, GL_UNSIGNED_BYTE, 1, 3, 4, pixels),
              (Bytes{51, 0, 26, 51, 100, 50, 10, 255, 0, 0, 0, 0}));
}

TEST_F(FlipAndPremultiplyTest, PremultiplyLeavesOtherFormatsAndTypesAlone) {
    setFlags(false, true);
    struct Case {
        GLenum format;
        GLenum type;
    };
    // These have no alpha, no colour, or a float type, which premultiplying does not touch. With
    // the flip off too, the result has to be the caller's own pointer.
    for (const Case& c : {Case{GL_RGB, GL_UNSIGNED_BYTE}, Case{GL_ALPHA, GL_UNSIGNED_BYTE},
                          Case{GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, Case{GL_RGBA, GL_FLOAT}}) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " type " << c.type);
        // 64 bytes is what the largest case needs, 2 × 2 float pixels of 16 bytes; the smaller
        // ones leave bytes over, which is allowed.
        const Bytes pixels = sequence(64);
        const UnpackedPixels result =
            glCacheFlipAndPremultiply(c.format, c.type, 2, 2, 4, pixels.size(), pixels.data(), copy_);
        EXPECT_TRUE(result.valid);
        EXPECT_EQ(result.pixels, pixels.data()) << "nothing to change: no copy";
    }
}

TEST_F(FlipAndPremultiplyTest, CallerBytesPassThroughWhenNothingApplies) {
    const Bytes pixels = sequence(16);
    setFlags(false, false);
    UnpackedPixels result = glCacheFlipAndPremultiply(GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 4, 16, pixels.data(), copy_);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.pixels, pixels.data());

    // Formats the flip does not know (compressed data among them) stay as they are.
    setFlags(true, true);
    result = glCacheFlipAndPremultiply(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 4, 4, 4, 16,
                                       pixels.data(), copy_);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.pixels, pixels.data());

    // With width 0 both flags are set but there is no pixel to work on, so the result is valid and
    // nothing is copied.
    result = glCacheFlipAndPremultiply(GL_RGBA, GL_UNSIGNED_BYTE, 0, 2, 4, 16, pixels.data(), copy_);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.pixels, pixels.data()) << "an empty image has nothing to change";

    // Null pixels are how GL is asked for storage without data. They must pass through as valid
    // and null, not be refused for being too short.
    result = glCacheFlipAndPremultiply(GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 4, 0, nullptr, copy_);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.pixels, nullptr);
}

TEST_F(FlipAndPremultiplyTest, ImagesTheBytesCannotHoldAreRefused) {
    setFlags(true, true);
    struct Case {
        GLenum format;
        GLenum type;
        GLsizei width;
        GLsizei height;
        GLint alignment;
        size_t length;
    };
    // An image needs (rows - 1) × stride + row bytes, so the padded RGB case needs 12 + 9 = 21.
    // The last case comes to about 2 to the power 66 bytes, more than 64 bits can count, and a
    // product that wrapped round could seem to fit.
    const Case cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 4, 15},           // one byte short
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 4, 20},            // padded row: 21 needed
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4, 4, 1, 31},  // 2 bytes a pixel: 32 needed
        {GL_RGBA, GL_UNSIGNED_BYTE, -1, 2, 4, 64},          // negative size
        {GL_RGBA, GL_UNSIGNED_BYTE, 2, -2, 4, 64},
        {GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 3, 64},  // no such alignment
        {GL_RGBA, GL_FLOAT, 0x7fffffff, 0x7fffffff, 8, 64},  // too large to address
    };
    const Bytes pixels(64, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " length " << c.length);
        const UnpackedPixels result = glCacheFlipAndPremultiply(c.format, c.type, c.width, c.height, c.alignment,
                                                                c.length, pixels.data(), copy_);
        EXPECT_FALSE(result.valid);
        // A refused result carries no pointer, so a caller that ignores valid does not get the
        // unchanged pixels by mistake.
        EXPECT_EQ(result.pixels, nullptr);
    }
    EXPECT_EQ(pixels, Bytes(64, 7));
}

TEST(PixelRowsTest, RowBytesComeFromFormatAndType) {
    struct Case {
        GLenum format;
        GLenum type;
        GLsizei width;
        GLint alignment;
        size_t rowBytes;
        size_t stride;
    };
    // The stride is the row's bytes rounded up to the alignment: 9 under 4 gives 12, 5 under 2
    // gives 6, and 9 under 1 stays 9. A width of 0 is accepted and gives 0 for both.
    const Case cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, 3, 4, 12, 12},       {GL_RGB, GL_UNSIGNED_BYTE, 3, 4, 9, 12},
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 1, 9, 9},          {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 3, 8, 6, 8},
        {GL_ALPHA, GL_UNSIGNED_BYTE, 5, 2, 5, 6},        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 3, 4, 6, 8},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 4, 4, 4},   {GL_RGBA, GL_FLOAT, 2, 8, 32, 32},
        {GL_LUMINANCE, GL_HALF_FLOAT, 3, 4, 6, 8},       {GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " type " << c.type << " width " << c.width);
        PixelRows rows;
        ASSERT_TRUE(describePixelRows(c.format, c.type, c.width, 3, c.alignment, rows));
        EXPECT_EQ(rows.rowBytes, c.rowBytes);
        EXPECT_EQ(rows.stride, c.stride);
        EXPECT_EQ(rows.rows, 3u);
        // The last row has no padding, so three RGB rows of 9 bytes at stride 12 take 2 × 12 + 9 =
        // 33 bytes, not 36.
        EXPECT_EQ(rows.imageBytes, 2 * c.stride + c.rowBytes);
    }
    PixelRows rows;
    // A packed type fixes its channels: 4-4-4-4 goes with RGBA only and 5-6-5 with RGB only. BGRA
    // is not among the formats that can be described.
    EXPECT_FALSE(describePixelRows(GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 2, 2, 4, rows)) << "packed RGBA type with RGB";
    EXPECT_FALSE(describePixelRows(GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, 2, 2, 4, rows));
    EXPECT_FALSE(describePixelRows(GL_BGRA, GL_UNSIGNED_BYTE, 2, 2, 4, rows));
}

} // namespace
