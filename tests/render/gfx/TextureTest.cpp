// 2D textures against GL: levels and mip chains, the sampler rules of textures
// whose sides are not powers of two, filters, unpack alignment, sub-image
// updates read back from GL, and refused uploads.
#include "DeviceFixture.h"

#include "GLCallLog.h"
#include "GuardedBytes.h"

#include "render/gfx/NameHash.h"

#include <cstring>

namespace kestrel::renderer::gfxtest {
namespace {

// Binds the texture on whichever unit is active and leaves 0 bound there, so a test that cares
// about bindings has to read them without this helper. GL leaves value alone when a query fails,
// so -1 means an error, while a level that was never defined answers with a width of 0.
GLint levelParameter(const Texture2D* texture, GLint level, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, texture->getHandle());
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Asks GL for the sampler state of the texture object, which can differ from what the options
// requested. It leaves texture 0 bound, as levelParameter does.
GLint textureParameter(const Texture2D* texture, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, texture->getHandle());
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// GL writes the whole level whatever the size of the vector, so bytes must be at least width *
// height * 4 of that level: 16 for the 2x2 level of a 4x4 texture. The 0xEE fill makes bytes that
// GL did not write stand out. The pack alignment stays at 1 afterwards.
std::vector<uint8_t> levelPixels(const Texture2D* texture, GLint level, size_t bytes) {
    std::vector<uint8_t> pixels(bytes, 0xEE);
    glBindTexture(GL_TEXTURE_2D, texture->getHandle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Takes a count of pixels, not bytes: solid(16, 10) is 64 bytes, a 4x4 RGBA image with all four
// channels, alpha included, at 10.
std::vector<uint8_t> solid(size_t pixels, uint8_t value) {
    return std::vector<uint8_t>(pixels * 4, value);
}

// Sets the size and the GL format; filters, wrap modes, bpp and images keep their defaults until a
// test changes them.
Texture::Options rgbaOptions(uint32_t width, uint32_t height) {
    Texture::Options options;
    options.width = width;
    options.height = height;
    options.glFormat = GL_RGBA;
    return options;
}

using TextureTest = DeviceTest;

// A mip code of 255 selects the filters without mipmaps. Filter 2 and mip 7 are outside the known
// codes: both fall back to linear and leave a warning.
TEST_F(TextureTest, FilterCodesMapToGLFilters) {
    const struct {
        uint8_t filter;
        uint8_t mip;
        GLenum expected;
    } cases[] = {
        {0, 255, GL_NEAREST}, {0, 0, GL_NEAREST_MIPMAP_NEAREST}, {0, 1, GL_NEAREST_MIPMAP_LINEAR},
        {1, 255, GL_LINEAR},  {1, 0, GL_LINEAR_MIPMAP_NEAREST},  {1, 1, GL_LINEAR_MIPMAP_LINEAR},
        {2, 255, GL_LINEAR},  {2, 1, GL_LINEAR_MIPMAP_LINEAR},   {1, 7, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << int(c.filter) << " mip " << int(c.mip));
        // Without the clear, a warning from an earlier case would still be found in a later one.
        // The comparisons below work both ways: the message must appear for the unknown code and
        // must be absent for the others.
        logs->clear();
        EXPECT_EQ(Texture::filterToGL(c.filter, c.mip), c.expected);
        EXPECT_EQ(logs->contains("W/renderer (106): Unknown filter: 2\n"), c.filter == 2);
        EXPECT_EQ(logs->contains("W/renderer (112): Unknown mipFilter: 7\n"), c.mip == 7);
    }
}

// With no images given, init still makes one glTexImage2D call, so level 0 has its full size in GL
// and later partial updates have storage to write to.
TEST_F(TextureTest, InitWithoutImagesAllocatesLevelZeroEmpty) {
    auto* texture = keep(new Texture2D());
    GLCallLog calls;
    ASSERT_TRUE(texture->init(device, rgbaOptions(32, 16)));
    EXPECT_EQ(calls.count("glTexImage2D"), 1) << calls.sequence();
    EXPECT_EQ(texture->getTarget(), GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_HEIGHT), 16);

    // A null device makes init return false.
    EXPECT_FALSE(keep(new Texture2D())->init(nullptr, rgbaOptions(4, 4)));
}

// A 4x4 chain halves to 2x2 and then 1x1, which is 16, 4 and 1 pixels. Every level has its own
// value, so reading a level back also shows that the images landed in the right order.
TEST_F(TextureTest, MipChainMustEndAtOnePixel) {
    const std::vector<uint8_t> level0 = solid(16, 10), level1 = solid(4, 20), level2 = solid(1, 30);
    Texture::Options options = rgbaOptions(4, 4);
    // The entries are raw pointers with byte lengths, so the three vectors have to stay alive and
    // unchanged through both init calls of this test.
    options.images = {{level0.data(), level0.size()}, {level1.data(), level1.size()}, {level2.data(), level2.size()}};
    auto* full = keep(new Texture2D());
    ASSERT_TRUE(full->init(device, options));
    EXPECT_FALSE(logs->contains("mipmap is invalid")) << logs->text();
    EXPECT_EQ(levelParameter(full, 2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelPixels(full, 2, 4), level2);
    EXPECT_EQ(levelPixels(full, 1, 16), level1);

    // Leaves 4x4 and 2x2 without the closing 1x1 level. That is reported as an error in the log,
    // yet init succeeds and the levels that were given are uploaded.
    options.images.pop_back();
    auto* cut = keep(new Texture2D());
    ASSERT_TRUE(cut->init(device, options));
    EXPECT_TRUE(logs->contains("E/renderer (86): texture-2d mipmap is invalid, should have a 1x1 mipmap.\n"));
    EXPECT_EQ(levelPixels(cut, 1, 16), level1);
}

// A 4x2 image goes to 2x1 and then 1x1. The height reaches 1 first and has to stay there, because
// halving it again would give a level of height 0. The images therefore hold 8, 2 and 1 pixels.
TEST_F(TextureTest, NonSquareChainsKeepOnePixelSides) {
    const std::vector<uint8_t> level0 = solid(8, 1), level1 = solid(2, 2), level2 = solid(1, 3);
    Texture::Options options = rgbaOptions(4, 2);
    options.images = {{level0.data(), level0.size()}, {level1.data(), level1.size()}, {level2.data(), level2.size()}};
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, options));
    EXPECT_EQ(levelParameter(texture, 2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelParameter(texture, 2, GL_TEXTURE_HEIGHT), 1);
}

// One side is enough to lose repeat and mipmaps: 64 is a power of two and 100 is not. Init
// overrides the requested options instead of failing, and logs a warning for the wrap mode and
// another for the filter.
TEST_F(TextureTest, SidesThatAreNotPowersOfTwoClampAndTakeNoMipmapFilter) {
    Texture::Options options = rgbaOptions(100, 64);
    options.wrapS = GL_REPEAT;
    options.genMipmaps = true;
    options.mipFilter = Texture::FilterLinear;
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, options));
    EXPECT_TRUE(logs->contains("W/renderer (270): WebGL1 doesn't support all wrap modes with NPOT textures\n"));
    EXPECT_TRUE(logs->contains("W/renderer (278): NPOT textures do not support mipmap filter\n"));
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // The getter has to report the mode in force, not the GL_REPEAT that was asked for.
    EXPECT_EQ(texture->getWrapS(), GLenum(GL_CLAMP_TO_EDGE));
    // A mipmap filter over a texture that has only level 0 would leave it incomplete for sampling,
    // so the plain linear filter must be the one that reaches GL.
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(levelParameter(texture, 1, GL_TEXTURE_WIDTH), 0) << "no mipmaps for this size";
}

// 64 is 2 to the 6th, so the generated chain runs from level 0 to level 6, and level 6 is 1x1.
// Averaging a single colour gives that colour back, which is why the last level can be compared
// exactly with 200.
TEST_F(TextureTest, PowerOfTwoTextureGeneratesItsMipChain) {
    const std::vector<uint8_t> pixels = solid(64 * 64, 200);
    Texture::Options options = rgbaOptions(64, 64);
    options.images = {{pixels.data(), pixels.size()}};
    options.genMipmaps = true;
    options.wrapS = options.wrapT = GL_REPEAT;
    auto* texture = keep(new Texture2D());
    GLCallLog calls;
    ASSERT_TRUE(texture->init(device, options));
    EXPECT_EQ(calls.count("glGenerateMipmap"), 1) << calls.sequence();
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(levelParameter(texture, 6, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelPixels(texture, 6, 4), solid(1, 200));
    EXPECT_FALSE(logs->contains("NPOT")) << logs->text();
}

// The alignment is the largest of 8, 4, 2 and 1 that divides width * bpp / 8: 2 pixels of 32 bits
// make 8 bytes and give 8, while 3 pixels of 8 bits make 3 bytes and give 1. Without mipmaps it
// stays 1, and a bpp of 0, which would make an empty row, also gives 1.
TEST_F(TextureTest, UnpackAlignmentFollowsTheRowBytesOfMipmappedTextures) {
    const struct {
        uint32_t width;
        uint8_t bpp;
        bool mipmaps;
        GLint alignment;
    } cases[] = {
        {2, 32, true, 8}, {1, 32, true, 4}, {1, 16, true, 2}, {3, 8, true, 1},
        {2, 32, false, 1}, {2, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels of " << int(c.bpp) << " bits, mipmaps " << c.mipmaps);
        Texture::Options options = rgbaOptions(c.width, 1);
        options.bpp = c.bpp;
        options.genMipmaps = c.mipmaps;
        auto* texture = keep(new Texture2D());
        ASSERT_TRUE(texture->init(device, options));
        // The unpack alignment is state of the GL context, not of the texture, so this reads what
        // the init just above left behind.
        EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), c.alignment);
    }
}

// Starts from an all-zero 4x4 image and writes a 2x2 patch of 255 at x 1, y 2. All sixteen pixels
// are then checked, so a patch that is shifted, or that spills past its rectangle, fails too.
TEST_F(TextureTest, SubImageUpdatesOnlyItsRectangle) {
    const std::vector<uint8_t> base = solid(16, 0);
    Texture::Options options = rgbaOptions(4, 4);
    options.images = {{base.data(), base.size()}};
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, options));

    const std::vector<uint8_t> patch = solid(4, 255);
    Texture::SubImageOption rect;
    rect.x = 1;
    rect.y = 2;
    rect.width = 2;
    rect.height = 2;
    rect.data = patch.data();
    rect.length = uint32_t(patch.size());
    ASSERT_TRUE(texture->updateSubImage(rect));

    const std::vector<uint8_t> pixels = levelPixels(texture, 0, 64);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 2 && y <= 3;
            // Looks at the first byte of the pixel: for x 1, y 2 the index is (2 * 4 + 1) * 4 =
            // 36.
            EXPECT_EQ(pixels[size_t(y * 4 + x) * 4], inside ? 255 : 0) << "pixel " << x << ", " << y;
        }
    }
}

// GL returns rows in the order they were uploaded, so the swapped rows in the read-back show that
// the flip happened before the upload.
TEST_F(TextureTest, UpdateImageFlipsRowsWhenAsked) {
    const std::vector<uint8_t> rows = {1, 1, 1, 1, 2, 2, 2, 2};  // a 1 × 2 image: row 0 then row 1
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, rgbaOptions(1, 2)));
    Texture::ImageOption image;
    image.data = rows.data();
    image.length = uint32_t(rows.size());
    image.width = 1;
    image.height = 2;
    image.flipY = true;
    ASSERT_TRUE(texture->updateImage(image));
    EXPECT_EQ(levelPixels(texture, 0, 8), (std::vector<uint8_t>{2, 2, 2, 2, 1, 1, 1, 1}));
    // The flip has to work on a copy, because the caller still owns these bytes and may upload
    // them again.
    EXPECT_EQ(rows[0], 1) << "the caller's bytes stay as they were";
}

// A 4x4 RGBA image needs 4 * 4 * 4 = 64 bytes, so 63 is the longest length that must be refused.
// GL is given no length with the pointer, so the check has to come before the call.
TEST_F(TextureTest, UploadShorterThanItsImageIsRefusedBeforeGLReadsIt) {
    const std::vector<uint8_t> base = solid(16, 9);
    Texture::Options options = rgbaOptions(4, 4);
    options.images = {{base.data(), base.size()}};
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, options));

    GuardedBytes shortData(63);
    std::memset(shortData.data(), 77, shortData.size());
    Texture::ImageOption image;
    image.data = shortData.data();
    image.length = uint32_t(shortData.size());
    image.width = 4;
    image.height = 4;
    // A flipped upload has to read the rows in order to reorder them, so the length check must
    // come before that step as well as before GL.
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "as it is");
        logs->clear();
        image.flipY = flip;
        EXPECT_FALSE(texture->updateImage(image));
        EXPECT_TRUE(logs->contains("Failed to upload texture data: 4x4 pixels need 64 bytes, 63 given")) << logs->text();
        // The values from init are still there, so a refused upload leaves the texture as it was.
        EXPECT_EQ(levelPixels(texture, 0, 64), solid(16, 9));
    }

    // The same limit for part of the texture: 3 * 3 * 4 = 36 bytes, so 35 is refused and 36 is
    // accepted. The lengths are stated by hand and both lie within the 63 bytes of the buffer.
    Texture::SubImageOption rect;
    rect.width = 3;
    rect.height = 3;
    rect.data = shortData.data();
    rect.length = 35;
    EXPECT_FALSE(texture->updateSubImage(rect));
    rect.length = 36;
    EXPECT_TRUE(texture->updateSubImage(rect));
}

TEST_F(TextureTest, SizesPastTheMaximumAreClamped) {
    const GLint maximum = device->getCapabilities().maxTextureSize;
    ASSERT_GT(maximum, 0);
    // Needs a GL whose maximum is below 70000, or nothing would be clamped. The number also
    // exceeds 16 bits: cut to 16 bits before the clamp, it would turn into 4464 and pass as a
    // normal size.
    Texture::Options options = rgbaOptions(70000, 1);
    auto* texture = keep(new Texture2D());
    ASSERT_TRUE(texture->init(device, options));
    EXPECT_EQ(texture->getWidth(), maximum);
    EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_WIDTH), maximum);
    EXPECT_TRUE(logs->contains("exceeds the maximum texture size")) << logs->text();

    // Data for the full width: the first pixels of each row are kept.
    const uint32_t wide = uint32_t(maximum) + 2;
    std::vector<uint8_t> rows(size_t(wide) * 2 * 4, 0);
    for (uint32_t x = 0; x < wide; ++x) {
        // Row 1 starts at pixel wide, two further on than the clamped width. Were the rows read
        // with the clamped width as their stride, row 1 of the texture would start at pixel wide -
        // 2, still in the zero row, and the last check below would find 0.
        rows[size_t(wide + x) * 4] = 255;  // row 1 red
    }
    options = rgbaOptions(wide, 2);
    options.images = {{rows.data(), rows.size()}};
    auto* cropped = keep(new Texture2D());
    ASSERT_TRUE(cropped->init(device, options));
    const std::vector<uint8_t> pixels = levelPixels(cropped, 0, size_t(maximum) * 2 * 4);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[size_t(maximum) * 4], 255) << "row 1 starts at the data's row 1";
}

// The data is complete, 4 bytes for a 1x1 image, so the missing init is the one reason left to
// refuse it.
TEST_F(TextureTest, UploadsOfATextureNeverInitialisedAreRefused) {
    Texture2D texture;
    const std::vector<uint8_t> pixels = solid(1, 1);
    Texture::ImageOption image;
    image.data = pixels.data();
    image.length = 4;
    image.width = image.height = 1;
    EXPECT_FALSE(texture.updateImage(image));
    EXPECT_TRUE(logs->contains("it has not been initialised")) << logs->text();
    // Nothing reached texture 0.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture that never went through init has no GL name for the destructor to release. The message
// is matched up to the 0x, so the test does not depend on the value printed after it.
TEST_F(TextureTest, DestroyingATextureWithoutAGLNameIsLogged) {
    delete new Texture2D();
    EXPECT_TRUE(logs->contains("E/renderer (68): Invalid texture: 0x")) << logs->text();
}

// Uploading needs the texture bound, which disturbs the binding the last draw left on unit 0. If
// the upload did not restore it, GL and the device's committed state would disagree, and a later
// draw could sample the wrong texture.
TEST_F(TextureTest, UploadsPutTheCommittedTextureBackOnUnitZero) {
    Program* program = texturedProgram();
    VertexBuffer* triangle = viewportTriangle();
    Texture2D* drawn = rgbaTexture(1, 1, {1, 2, 3, 4});
    device->setProgram(program);
    device->setVertexBuffer(0, triangle);
    device->setTexture(hashName("u_texture"), drawn, 0);
    // The draw is what commits drawn to unit 0; the set calls before it describe the state for
    // that draw.
    ASSERT_TRUE(device->draw(0, 3));

    // Creating this texture is the first upload after the draw; the sub-image update further down
    // is the second. The binding is checked after both.
    Texture2D* other = rgbaTexture(1, 1, {5, 6, 7, 8});
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 0 has to be selected before it is
    // read.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_2D), GLint(drawn->getHandle()));
    const std::vector<uint8_t> pixel = {9, 9, 9, 9};
    Texture::SubImageOption rect;
    rect.width = rect.height = 1;
    rect.data = pixel.data();
    rect.length = 4;
    ASSERT_TRUE(other->updateSubImage(rect));
    EXPECT_EQ(glInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_2D), GLint(drawn->getHandle()));
}

} // namespace
} // namespace kestrel::renderer::gfxtest
