// The texture containers: level tables, device-dependent formats, and the
// refusal of headers that describe more than the file holds.
#include <cstring>
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "files/TextureContainerPkm.h"
#include "files/TextureDeviceSupport.h"

namespace kestrel::testing {
namespace {

using PF = Image::PixelFormat;
using FT = Image::FileType;

// Writes the lowest byte first and overwrites four bytes that must already be there, as the vector
// is not grown. The value 0x12 becomes 12 00 00 00.
void putLittle32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// PKM headers store the high byte first, unlike the other containers here, so they need a writer
// of their own: 256 becomes 01 00.
void putBig16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}

// Pixel bytes numbered 0, 1, 2, ... so that their origin can be checked.
void appendCountingBytes(Bytes& bytes, size_t count)
{
    // The numbering wraps after 255, so byte 256 is 0 again. A check on a pixel byte is telling
    // only for small distances from the start.
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(uint8_t(i));
}

// Height is stored before width. The data length in the header and the number of pixel bytes
// really added are separate arguments, so a test can describe more data than the file holds. No
// level count is written: the levels have to follow from the data length.
Bytes pvr2File(uint32_t width, uint32_t height, uint32_t pixelType, uint32_t dataLength, size_t pixelBytes)
{
    Bytes file(52, 0);
    putLittle32(file, 0, 52);
    putLittle32(file, 4, height);
    putLittle32(file, 8, width);
    putLittle32(file, 16, pixelType);
    putLittle32(file, 20, dataLength);
    std::memcpy(&file[44], "PVR!", 4);
    appendCountingBytes(file, pixelBytes);
    return file;
}

// Fills eight header bytes: four channel letters, then the bits of each. Unused channels are zero
// in both arrays. Compressed formats put a number in the first byte and leave the rest, and all
// the bits, at zero.
struct Pvr3Format {
    const char channels[4];
    unsigned char bits[4];
};
constexpr Pvr3Format pvr3Rgba8888{{'r', 'g', 'b', 'a'}, {8, 8, 8, 8}};

Bytes pvr3File(uint32_t width, uint32_t height, const Pvr3Format& format, uint32_t levels, uint32_t metadataLength,
               size_t pixelBytes, uint32_t flags = 0)
{
    Bytes file(52, 0);
    std::memcpy(&file[0], "PVR\x03", 4);
    putLittle32(file, 4, flags);
    std::memcpy(&file[8], format.channels, 4);
    std::memcpy(&file[12], format.bits, 4);
    putLittle32(file, 24, height);
    putLittle32(file, 28, width);
    putLittle32(file, 44, levels);
    putLittle32(file, 48, metadataLength);
    // The filler is capped at 4096 bytes so that an enormous metadata length does not make an
    // enormous file. Its value 0xEE differs from the low numbers at the start of the pixels, so a
    // decoder that failed to skip it would show up.
    file.insert(file.end(), std::min<size_t>(metadataLength, 4096), 0xEE);
    appendCountingBytes(file, pixelBytes);
    return file;
}

// The magic must have at least six characters, as six are copied, and they include the version, as
// in "PKM 20". The encoded size and the visible size are set separately because the header tests
// need them to disagree.
Bytes pkmFile(const char* magic, uint16_t dataType, uint16_t encodedWidth, uint16_t encodedHeight, uint16_t width,
              uint16_t height, size_t pixelBytes)
{
    Bytes file(16, 0);
    std::memcpy(&file[0], magic, 6);
    putBig16(file, 6, dataType);
    putBig16(file, 8, encodedWidth);
    putBig16(file, 10, encodedHeight);
    putBig16(file, 12, width);
    putBig16(file, 14, height);
    appendCountingBytes(file, pixelBytes);
    return file;
}

// As in the PVR headers, height comes before width. The four-character code at byte 84 names the
// compression, and the pixels start right after the 128 header bytes.
Bytes ddsFile(uint32_t width, uint32_t height, uint32_t levels, const char* fourCc, size_t pixelBytes)
{
    Bytes file(128, 0);
    std::memcpy(&file[0], "DDS ", 4);
    putLittle32(file, 12, height);
    putLittle32(file, 16, width);
    putLittle32(file, 28, levels);
    std::memcpy(&file[84], fourCc, 4);
    appendCountingBytes(file, pixelBytes);
    return file;
}

// Leaves the bytes it does not set at zero. Byte 0 is the length of the TGA identification field,
// so zero there means that pixels follow the 18 header bytes directly.
Bytes tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor)
{
    Bytes file(18, 0);
    file[2] = type;
    file[12] = uint8_t(width);
    file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height);
    file[15] = uint8_t(height >> 8);
    file[16] = depth;
    file[17] = descriptor;
    return file;
}

struct Level {
    int32_t offset;
    int32_t length;
};

std::vector<Level> levelsOf(const Image& image)
{
    std::vector<Level> levels;
    for (int32_t i = 0; i < image.getMipmapCount(); ++i) {
        const Image::MipmapInfo& level = image.getMipmaps()[i];
        // Each level's address must point into the image's own data at its stated offset. The
        // check is here so that every test which compares level tables makes it as well.
        EXPECT_EQ(level.address, image.getData() + level.offset);
        levels.push_back({level.offset, level.length});
    }
    return levels;
}

// Needed so that EXPECT_EQ can compare whole vectors of levels; the stream operator below lets a
// failure print them.
bool operator==(const Level& a, const Level& b)
{
    return a.offset == b.offset && a.length == b.length;
}

std::ostream& operator<<(std::ostream& out, const Level& level)
{
    return out << "{" << level.offset << ", " << level.length << "}";
}

// Each test states the device it decodes for; the default is restored after.
class TextureContainerTest : public ::testing::Test {
protected:
    // The device settings belong to no single image and would outlive the test that changed them,
    // so a later test would otherwise run with the wrong device. Tests that never call useDevice
    // rely on these defaults.
    void TearDown() override { setTextureDeviceSupport(TextureDeviceSupport{}); }
    static void useDevice(bool pvrtc, bool bgra8888, bool npot)
    {
        TextureDeviceSupport support;
        support.pvrtc = pvrtc;
        support.bgra8888 = bgra8888;
        support.npot = npot;
        setTextureDeviceSupport(support);
    }
    ImageHandle image;
    // Decodes into the fixture's own image so that the test can look at the result afterwards. A
    // test that needs an untouched image makes another ImageHandle.
    bool decode(const Bytes& file) { return image->initWithEncodedData(file.data(), int32_t(file.size())); }
};

TEST_F(TextureContainerTest, Pvr2LevelsKeepTheTwoByTwoMinimum)
{
    // At four bytes a pixel the levels are 4 × 4 = 64 bytes, 2 × 2 = 16, and a 1 × 1 level that is
    // still stored as 2 × 2 and takes 16 more, which makes up the 96 bytes.
    ASSERT_TRUE(decode(pvr2File(4, 4, 0x12, 96, 96)));
    EXPECT_EQ(image->getFileType(), FT::PVR);
    EXPECT_EQ(image->getPixelFormat(), PF::RGBA8888);
    EXPECT_FALSE(image->isPremultipliedAlpha());
    EXPECT_EQ(levelsOf(*image.image), (std::vector<Level>{{0, 64}, {64, 16}, {80, 16}}));
    EXPECT_EQ(image->getData()[0], 0);
}

TEST_F(TextureContainerTest, Pvr2LastLevelIsCutToTheDataLength)
{
    // At two bytes a pixel the first level takes 32 bytes and the 2 × 2 level 8. That uses up the
    // 40 bytes, so the table ends there and has no 1 × 1 entry.
    ASSERT_TRUE(decode(pvr2File(4, 4, 0x13, 40, 40)));
    EXPECT_EQ(image->getPixelFormat(), PF::RGB565);
    EXPECT_EQ(levelsOf(*image.image), (std::vector<Level>{{0, 32}, {32, 8}}));
}

TEST_F(TextureContainerTest, Pvr2RefusesADataLengthPastTheFile)
{
    // The header promises 96 bytes and the file holds 95. The second length would be -1 if it were
    // read as a signed number, and must not slip under a size check that way.
    EXPECT_FALSE(decode(pvr2File(4, 4, 0x12, 96, 95)));
    EXPECT_FALSE(decode(pvr2File(4, 4, 0x12, 0xFFFFFFFF, 96)));
}

TEST_F(TextureContainerTest, Pvr2RefusesMoreThanSixteenLevels)
{
    // A 1 × 1 RGBA8888 level takes 16 bytes (2 × 2 minimum).
    EXPECT_TRUE(decode(pvr2File(1, 1, 0x12, 16 * 16, 16 * 16)));
    // The chain goes on past 1 × 1 for as long as data is left, so the data length alone decides
    // the count: 256 bytes give 16 levels, and the 272 bytes below would give 17.
    EXPECT_EQ(image->getMipmapCount(), 16);
    // The fixture's image already holds the first result, so the refusal is tested on a new one.
    ImageHandle second;
    const Bytes seventeen = pvr2File(1, 1, 0x12, 17 * 16, 17 * 16);
    EXPECT_FALSE(second->initWithEncodedData(seventeen.data(), int32_t(seventeen.size())));
}

TEST_F(TextureContainerTest, PvrtcIsRefusedWithOrWithoutDeviceSupport)
{
    // Both file versions are tried under both settings, so that turning device support on cannot
    // make these files decode.
    for (const bool pvrtc : {false, true}) {
        useDevice(pvrtc, false, true);
        EXPECT_FALSE(decodes(pvr2File(8, 8, 0x19, 32, 32))) << "pvrtc support " << pvrtc;
        EXPECT_FALSE(decodes(pvr3File(8, 8, {{3, 0, 0, 0}, {0, 0, 0, 0}}, 1, 0, 32))) << "pvrtc support " << pvrtc;
    }
    // ETC1 in a version 3 file: the device never takes it.
    EXPECT_FALSE(decodes(pvr3File(8, 8, {{6, 0, 0, 0}, {0, 0, 0, 0}}, 1, 0, 32)));
}

TEST_F(TextureContainerTest, PvrBgraNeedsDeviceSupport)
{
    // Both files carry the full 16 bytes for 2 × 2 pixels and stay the same throughout, so only
    // the bgra8888 setting can change the outcome.
    const Bytes version2 = pvr2File(2, 2, 0x1A, 16, 16);
    const Bytes version3 = pvr3File(2, 2, {{'b', 'g', 'r', 'a'}, {8, 8, 8, 8}}, 1, 0, 16);
    useDevice(false, false, true);
    EXPECT_FALSE(decodes(version2));
    EXPECT_FALSE(decodes(version3));
    useDevice(false, true, true);
    EXPECT_TRUE(decodes(version2));
    ASSERT_TRUE(decode(version3));
    EXPECT_EQ(image->getPixelFormat(), PF::BGRA8888);
}

TEST_F(TextureContainerTest, Pvr2NeedsPowerOfTwoSizesOnlyWithoutNpotSupport)
{
    // 3 × 4 pixels of four bytes make 48, so the data is complete. It decodes first under the
    // default settings and is refused once npot is off, while the 4 × 4 file still passes and
    // shows that only the size matters.
    const Bytes oddSize = pvr2File(3, 4, 0x12, 48, 48);
    EXPECT_TRUE(decodes(oddSize));
    useDevice(false, false, false);
    EXPECT_FALSE(decodes(oddSize));
    EXPECT_TRUE(decodes(pvr2File(4, 4, 0x12, 64, 64)));
}

TEST_F(TextureContainerTest, Pvr2PixelTypes)
{
    const struct {
        uint32_t type;
        PF format;
    } cases[] = {{0x10, PF::RGBA4444}, {0x11, PF::RGB5A1}, {0x12, PF::RGBA8888}, {0x13, PF::RGB565},
                 {0x15, PF::RGB888}, {0x16, PF::I8}, {0x17, PF::AI88}, {0x1B, PF::A8}};
    for (const auto& c : cases) {
        ImageHandle decoded;
        // The same 16 bytes serve every type. They are exactly one 2 × 2 level at four bytes a
        // pixel, and for the smaller formats they leave bytes over after the first level, which
        // must not prevent decoding.
        const Bytes file = pvr2File(2, 2, c.type, 16, 16);
        ASSERT_TRUE(decoded->initWithEncodedData(file.data(), int32_t(file.size()))) << c.type;
        EXPECT_EQ(decoded->getPixelFormat(), c.format) << c.type;
    }
    // This type lies between two accepted ones, 0x13 and 0x15, so the decoder has to look types up
    // and not accept a whole range.
    EXPECT_FALSE(decodes(pvr2File(2, 2, 0x14, 16, 16)));
}

TEST_F(TextureContainerTest, Pvr3TakesPixelsAfterTheMetadata)
{
    ASSERT_TRUE(decode(pvr3File(4, 4, pvr3Rgba8888, 1, 32, 64)));
    EXPECT_EQ(image->getDataLength(), 64);
    // The first pixel byte of the file, at 52 + 32 = 84, numbered 0.
    EXPECT_EQ(image->getData()[0], 0);
    EXPECT_EQ(image->getData()[63], 63);
    EXPECT_FALSE(image->isPremultipliedAlpha());
}

TEST_F(TextureContainerTest, Pvr3PremultipliedFlag)
{
    // The final argument sets the header's flags to 2. The files built with flags 0 report that
    // their alpha is not premultiplied.
    ASSERT_TRUE(decode(pvr3File(2, 2, pvr3Rgba8888, 1, 0, 16, 2)));
    EXPECT_TRUE(image->isPremultipliedAlpha());
}

TEST_F(TextureContainerTest, Pvr3FormatsOfTheTable)
{
    const struct {
        Pvr3Format header;
        PF format;
    } cases[] = {{{{'r', 'g', 'b', 'a'}, {4, 4, 4, 4}}, PF::RGBA4444}, {{{'r', 'g', 'b', 'a'}, {5, 5, 5, 1}}, PF::RGB5A1},
                 {{{'r', 'g', 'b', 0}, {5, 6, 5, 0}}, PF::RGB565},     {{{'r', 'g', 'b', 0}, {8, 8, 8, 0}}, PF::RGB888},
                 {{{'a', 0, 0, 0}, {8, 0, 0, 0}}, PF::A8},             {{{'l', 0, 0, 0}, {8, 0, 0, 0}}, PF::I8},
                 {{{'l', 'a', 0, 0}, {8, 8, 0, 0}}, PF::AI88}};
    for (const auto& c : cases) {
        ImageHandle decoded;
        const Bytes file = pvr3File(2, 2, c.header, 1, 0, 16);
        ASSERT_TRUE(decoded->initWithEncodedData(file.data(), int32_t(file.size())));
        EXPECT_EQ(decoded->getPixelFormat(), c.format);
    }
    // The letters match an accepted format but the last bit count does not, so letters and bits
    // have to be matched together.
    EXPECT_FALSE(decodes(pvr3File(2, 2, {{'r', 'g', 'b', 'a'}, {8, 8, 8, 4}}, 1, 0, 16)));
}

TEST_F(TextureContainerTest, Pvr3LevelsAreCutButNeverPastTheData)
{
    // Uncompressed levels stored down to 1 × 1: 64, 16 and 4 bytes.
    ASSERT_TRUE(decode(pvr3File(4, 4, pvr3Rgba8888, 3, 0, 84)));
    // The last level takes 4 bytes here, where the older version would store it as 2 × 2 and use
    // 16.
    EXPECT_EQ(levelsOf(*image.image), (std::vector<Level>{{0, 64}, {64, 16}, {80, 4}}));
    // A third level with no byte left.
    EXPECT_FALSE(decodes(pvr3File(4, 4, pvr3Rgba8888, 3, 0, 80)));
}

TEST_F(TextureContainerTest, Pvr3RefusesBadMetadataLengthsAndLevelCounts)
{
    EXPECT_FALSE(decodes(pvr3File(2, 2, pvr3Rgba8888, 1, 17, 0)));  // metadata runs past the end
    Bytes huge = pvr3File(2, 2, pvr3Rgba8888, 1, 0, 16);
    // Patched in after the file is built, so the header claims nearly 4 GiB of metadata while the
    // file has none. Adding such a length to the header size in 32 bits would wrap round to a
    // small offset.
    putLittle32(huge, 48, 0xFFFFFFFF);
    EXPECT_FALSE(decodes(huge));
    // This version states its level count in the header. Both files hold 16 bytes for each level
    // they name, so it is the count of 17 that is refused and not a lack of data.
    EXPECT_TRUE(decodes(pvr3File(1, 1, pvr3Rgba8888, 16, 0, 16 * 16)));
    EXPECT_FALSE(decodes(pvr3File(1, 1, pvr3Rgba8888, 17, 0, 17 * 16)));
}

TEST_F(TextureContainerTest, PvrSignatureNeedsFiftyTwoBytesAndComesFirst)
{
    // Only the first three bytes are replaced. The PVR signature sits at byte 44 and stays whole,
    // so the file matches two formats and the order of the checks decides.
    Bytes file = pvr2File(2, 2, 0x12, 16, 16);
    std::memcpy(&file[0], "DDS", 3);  // also a DDS signature: PVR wins
    EXPECT_EQ(Image::detectFileType(file.data(), int32_t(file.size())), FT::PVR);
    EXPECT_EQ(Image::detectFileType(file.data(), 52), FT::PVR);
    // One byte less than the header is enough to lose the PVR match, even though the signature
    // itself ends at byte 48 and is still inside.
    EXPECT_NE(Image::detectFileType(file.data(), 51), FT::PVR);
    EXPECT_FALSE(decodes(Bytes(file.begin(), file.begin() + 51)));
}

TEST_F(TextureContainerTest, PkmHeaderTests)
{
    const struct {
        const char* magic;
        uint16_t type;
        uint16_t encodedWidth;
        uint16_t width;
        bool pkm10;
        bool pkm20;
    } cases[] = {
        {"PKM 20", 1, 256, 256, false, true}, {"PKM 20", 3, 256, 256, false, true},
        {"PKM 20", 4, 256, 256, false, false}, {"PKM 20", 1, 259, 256, false, true},
        {"PKM 20", 1, 260, 256, false, false}, {"PKM 20", 1, 255, 256, false, false},
        {"PKM 10", 0, 256, 256, true, false},  {"PKM 10", 1, 256, 256, false, false},
        {"PKM 11", 0, 256, 256, false, false},
    };
    // The encoded width may exceed the visible one by up to three pixels: for 256, the value 259
    // passes while 260 and 255 fail. The two checks receive a bare pointer without a length, and
    // the header built here has all 16 bytes even though no pixels follow.
    for (const auto& c : cases) {
        const Bytes header = pkmFile(c.magic, c.type, c.encodedWidth, 8, c.width, 8, 0);
        EXPECT_EQ(isPkm10(header.data()), c.pkm10) << c.magic << " " << c.type << " " << c.encodedWidth;
        EXPECT_EQ(isPkm20(header.data()), c.pkm20) << c.magic << " " << c.type << " " << c.encodedWidth;
    }
}

TEST_F(TextureContainerTest, Etc2DecodesWholeBlocksOnly)
{
    // 6 × 5 pixels in 8 × 8 encoded: 2 × 2 blocks of 8 (RGB) or 16 (RGBA) bytes.
    ASSERT_TRUE(decode(pkmFile("PKM 20", 1, 8, 8, 6, 5, 32)));
    EXPECT_EQ(image->getFileType(), FT::ETC2);
    EXPECT_EQ(image->getPixelFormat(), PF::ETC2_RGB);
    EXPECT_EQ(image->getWidth(), 6);
    EXPECT_EQ(image->getHeight(), 5);
    EXPECT_EQ(image->getDataLength(), 32);
    // This format gets no level table at all, unlike the PVR and DDS files, where even a single
    // level has an entry.
    EXPECT_EQ(image->getMipmapCount(), 0);
    EXPECT_TRUE(image->isCompressedFormat());

    EXPECT_TRUE(decodes(pkmFile("PKM 20", 3, 8, 8, 6, 5, 64)));
    // One byte short of the four 16-byte blocks. The file after it has enough data but a width of
    // zero, which is refused as well.
    EXPECT_FALSE(decodes(pkmFile("PKM 20", 3, 8, 8, 6, 5, 63)));
    EXPECT_FALSE(decodes(pkmFile("PKM 20", 1, 0, 8, 0, 8, 32)));
}

TEST_F(TextureContainerTest, Etc1IsRecognisedButNotDecoded)
{
    const Bytes file = pkmFile("PKM 10", 0, 8, 8, 8, 8, 32);
    // Detection and decoding are separate steps: the type is still reported as ETC, although the
    // call below refuses the same complete file.
    EXPECT_EQ(Image::detectFileType(file.data(), int32_t(file.size())), FT::ETC);
    EXPECT_FALSE(decode(file));
}

TEST_F(TextureContainerTest, DdsLevels)
{
    // A level count of 0 still gives one level. Sizes are counted in blocks of 4 × 4 pixels, at
    // least one per level: 8 × 8 in DXT1 is four blocks of 8 bytes, or 32, and each smaller level
    // takes a single block of 8.
    const struct {
        uint32_t width, height, levels;
        const char* fourCc;
        PF format;
        std::vector<Level> expected;
    } cases[] = {
        {1, 1, 0, "DXT1", PF::S3TC_DXT1, {{0, 8}}},
        {1, 1, 0, "DXT5", PF::S3TC_DXT5, {{0, 16}}},
        {8, 8, 4, "DXT1", PF::S3TC_DXT1, {{0, 32}, {32, 8}, {40, 8}, {48, 8}}},
        {8, 4, 4, "DXT3", PF::S3TC_DXT3, {{0, 32}, {32, 16}, {48, 16}, {64, 16}}},
        // Both sides reach 0 after the 1 × 1 level: the chain ends there.
        {2, 2, 5, "DXT1", PF::S3TC_DXT1, {{0, 8}, {8, 8}}},
    };
    for (const auto& c : cases) {
        // The file gets exactly the bytes that the expected levels add up to, so a decoder that
        // wanted one level more would run out of data and fail.
        int32_t total = 0;
        for (const Level& level : c.expected)
            total += level.length;
        ImageHandle decoded;
        const Bytes file = ddsFile(c.width, c.height, c.levels, c.fourCc, size_t(total));
        ASSERT_TRUE(decoded->initWithEncodedData(file.data(), int32_t(file.size()))) << c.width << "x" << c.height;
        EXPECT_EQ(decoded->getFileType(), FT::S3TC);
        EXPECT_EQ(decoded->getPixelFormat(), c.format);
        EXPECT_EQ(levelsOf(*decoded.image), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(TextureContainerTest, DdsRefusals)
{
    // The four levels need 32 + 8 + 8 + 8 = 56 bytes, and one is missing.
    EXPECT_FALSE(decodes(ddsFile(8, 8, 4, "DXT1", 55)));   // last level past the data
    EXPECT_FALSE(decodes(ddsFile(8, 8, 1, "DXT2", 32)));   // unknown FourCC
    EXPECT_FALSE(decodes(ddsFile(1, 1, 17, "DXT1", 8 * 17)));
    EXPECT_FALSE(decodes(ddsFile(0, 8, 1, "DXT1", 32)));
    EXPECT_FALSE(decodes(ddsFile(16385, 4, 1, "DXT1", 8)));
    const Bytes file = ddsFile(4, 4, 1, "DXT1", 8);
    // The header alone takes 128 bytes, so this cuts into the header itself and not just the
    // pixels.
    EXPECT_FALSE(decodes(Bytes(file.begin(), file.begin() + 127)));
}

TEST_F(TextureContainerTest, TgaRowOrderFollowsTheOriginBit)
{
    // Two rows of one BGR pixel each: blue first, then red.
    const Bytes rows = {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};
    for (const bool topLeft : {false, true}) {
        Bytes file = tgaHeader(2, 1, 2, 24, topLeft ? 0x20 : 0x00);
        file.insert(file.end(), rows.begin(), rows.end());
        ImageHandle decoded;
        ASSERT_TRUE(decoded->initWithEncodedData(file.data(), int32_t(file.size())));
        EXPECT_EQ(decoded->getPixelFormat(), PF::RGB888);
        const Bytes blueThenRed = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
        const Bytes redThenBlue = {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};
        // Without the origin bit the rows stay in the order of the file; with 0x20 set they change
        // places. The decoded pixels are RGB, so the stored bytes FF 00 00, which are blue, come
        // out as 00 00 FF.
        EXPECT_EQ(Bytes(decoded->getData(), decoded->getData() + 6), topLeft ? redThenBlue : blueThenRed);
    }
}

TEST_F(TextureContainerTest, TgaSixteenBitPixelsKeepTheirBytes)
{
    Bytes file = tgaHeader(2, 2, 1, 16, 0);
    file.insert(file.end(), {0x12, 0x34, 0x56, 0x78});
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(image->getPixelFormat(), PF::RGB5A1);
    // Pixels of 24 and 32 bits have blue and red exchanged, but these two-byte pixels must come
    // out byte for byte as stored.
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST_F(TextureContainerTest, TgaRunLengthPacketsAndEarlyEnd)
{
    // 4 pixels of 32 bits: a run of 3, then a raw packet of 1; then cut short.
    Bytes file = tgaHeader(10, 4, 1, 32, 0);
    // In the packet byte 0x82 the high bit marks a run and the low seven bits hold the count less
    // one, so 2 means three pixels. 0x00 is a raw packet of one pixel. The colour 1, 2, 3, 4 is
    // stored as BGRA and comes out as 3, 2, 1, 4.
    file.insert(file.end(), {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8});
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 16),
              (Bytes{3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}));
    // Removes the last pixel but leaves its packet byte. Decoding still succeeds, and the pixel
    // that never arrived is zero.
    const Bytes cut(file.begin(), file.end() - 4);
    ImageHandle partial;
    ASSERT_TRUE(partial->initWithEncodedData(cut.data(), int32_t(cut.size())));
    EXPECT_EQ(Bytes(partial->getData() + 12, partial->getData() + 16), (Bytes{0, 0, 0, 0}));
}

TEST_F(TextureContainerTest, TgaRefusals)
{
    // The size rows probe the limits. 0x8000 is negative as a signed 16-bit number, 16385 is one
    // above the largest side, and 16384 × 16384 keeps to that side limit but needs 1 GiB at four
    // bytes a pixel.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"colour-mapped", tgaHeader(1, 1, 1, 8, 0)},
        {"run-length greyscale", tgaHeader(11, 1, 1, 8, 0)},
        {"true colour of 8 bits", tgaHeader(2, 1, 1, 8, 0)},
        {"greyscale of 16 bits", tgaHeader(3, 1, 1, 16, 0)},
        {"depth of 40 bits", tgaHeader(2, 1, 1, 40, 0)},
        {"depth of 0 bits", tgaHeader(2, 1, 1, 0, 0)},
        {"negative width", tgaHeader(2, 0x8000, 1, 24, 0)},
        {"zero height", tgaHeader(2, 1, 0, 24, 0)},
        {"16385 pixels wide", tgaHeader(2, 16385, 1, 24, 0)},
        {"above the byte budget", tgaHeader(10, 16384, 16384, 32, 0)},
        {"17 header bytes", Bytes(17, 0)},
    };
    for (const auto& c : cases) {
        Bytes file = c.file;
        file.insert(file.end(), 64, 0);
        // Padding gives the small images more pixel bytes than they need, so the header must be
        // what is refused. A header that is itself too short stays as it is, since the padding
        // would complete it.
        if (c.file.size() < 18)
            file = c.file;
        EXPECT_FALSE(decodes(file)) << c.what;
    }
    Bytes raw = tgaHeader(2, 2, 2, 24, 0);
    // 2 × 2 pixels of three bytes need 12. Uncompressed data that ends early is refused, unlike
    // the run-length data above, and adding the missing byte makes the same file decode.
    raw.insert(raw.end(), 11, 0);  // one byte short
    EXPECT_FALSE(decodes(raw));
    raw.push_back(0);
    EXPECT_TRUE(decodes(raw));
}

} // namespace
} // namespace kestrel::testing
