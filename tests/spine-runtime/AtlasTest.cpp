// Atlas text: pages and regions of the real exports, every region field, the
// texture loader's part, and an error (with nothing kept) for bad atlases.
#include <gtest/gtest.h>

#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Builds an atlas from text in memory, passing the length explicitly. Parse failures come back
// through getError, so the helper hands over an Atlas even for bad text. The dir argument goes in
// front of each page name: with the default, "first.png" becomes "pages/first.png". A loader
// passed here must outlive the returned atlas, which calls it again when destroyed.
std::unique_ptr<Atlas> atlasOf(const std::string& text, PlainImageLoader* loader = nullptr, const char* dir = "pages") {
    return std::make_unique<Atlas>(text.data(), static_cast<int>(text.size()), dir, loader);
}

TEST(Atlas, ReadsTheRealExports) {
    struct Case {
        const char* file;
        size_t regions;
        int width, height;
    } cases[] = {{"coin.atlas", 7, 1024, 1024}, {"goblins.atlas", 41, 1024, 128}, {"spineboy.atlas", 40, 1024, 256}};
    for (const Case& c : cases) {
        // Declared before the atlas so that it is destroyed after it; the atlas unloads its
        // textures through this loader.
        PlainImageLoader loader;
        Atlas atlas(String(fixturePath(c.file)), &loader);
        EXPECT_TRUE(atlas.getError().isEmpty()) << atlas.getError().str();
        // An ASSERT rather than an EXPECT, because the next lines index page 0. A failure here
        // leaves the whole test, so later exports in the table are not checked.
        ASSERT_EQ(atlas.getPages().size(), 1u) << c.file;
        EXPECT_EQ(atlas.getRegions().size(), c.regions) << c.file;
        AtlasPage& page = *atlas.getPages()[0];
        EXPECT_EQ(page.width, c.width) << c.file;
        EXPECT_EQ(page.height, c.height) << c.file;
        EXPECT_EQ(page.minFilter, TextureFilter_Linear);
        EXPECT_EQ(page.magFilter, TextureFilter_Linear);
        EXPECT_EQ(page.uWrap, TextureWrap_ClampToEdge);
        EXPECT_EQ(page.format, Format_RGBA8888);
        // The loader made a plain image of the page's size, from the atlas's folder.
        ASSERT_EQ(loader.loadedPaths.size(), 1u);
        EXPECT_EQ(loader.loadedPaths[0], fixturePath(page.name.str()));
        auto* image = static_cast<PlainImage*>(page.getRendererObject());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.width);
        // Four bytes a pixel. The cast comes first so the whole product is computed as size_t.
        EXPECT_EQ(image->pixels.size(), static_cast<size_t>(c.width) * c.height * 4);
    }
}

TEST(Atlas, RotatedRegionsTakeATurnedFootprint) {
    // coin-side-straight: rotate true, xy 2, 2, size 17 x 282 on a 1024 page.
    Atlas atlas(String(fixturePath("coin.atlas")), nullptr, false);
    AtlasRegion* region = atlas.findRegion("coin-side-straight");
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->rotate);
    EXPECT_EQ(region->degrees, 90);
    EXPECT_EQ(region->width, 17);
    EXPECT_EQ(region->height, 282);
    // Width and height keep the unturned size, 17 x 282, while the UVs span the turned area on the
    // page: 282 across and 17 down. So u2 is 284 / 1024 and v2 is 19 / 1024.
    EXPECT_FLOAT_EQ(region->u, 2 / 1024.0f);
    EXPECT_FLOAT_EQ(region->u2, (2 + 282) / 1024.0f);
    EXPECT_FLOAT_EQ(region->v2, (2 + 17) / 1024.0f);
    EXPECT_EQ(atlas.findRegion("missing"), nullptr);
}

TEST(Atlas, ReadsEveryRegionFieldByKey) {
    // The first page uses CRLF line ends after a leading blank line and the second uses plain LF,
    // so both must parse alike. The blank line before "second.png" closes the first page; without
    // it the name would be read as another region.
    const std::string text =
        "\r\nfirst.png\r\nsize: 200,100\r\nformat: RGB565\r\nfilter: MipMapLinearNearest, Nearest\r\nrepeat: xy\r\n"
        "patch\r\n  rotate: false\r\n  xy: 10, 20\r\n  size: 30, 40\r\n  split: 1, 2, 3, 4\r\n  pad: -1, -1, 5, 6\r\n"
        "  orig: 50, 60\r\n  offset: 7, 8\r\n  index: 3\r\n"
        "\nsecond.png\nsize: 64,64\nrepeat: y\n"
        "turned\n  rotate: 270\n  bounds: 4, 4, 10, 20\n  offsets: 1, 2, 12, 24\n";
    auto atlas = atlasOf(text);
    ASSERT_TRUE(atlas->getError().isEmpty()) << atlas->getError().str();
    ASSERT_EQ(atlas->getPages().size(), 2u);
    AtlasPage& first = *atlas->getPages()[0];
    EXPECT_EQ(first.texturePath.str(), "pages/first.png");
    EXPECT_EQ(first.format, Format_RGB565);
    EXPECT_EQ(first.minFilter, TextureFilter_MipMapLinearNearest);
    EXPECT_EQ(first.magFilter, TextureFilter_Nearest);
    EXPECT_EQ(first.uWrap, TextureWrap_Repeat);
    EXPECT_EQ(first.vWrap, TextureWrap_Repeat);
    // "repeat: y" changes only the vertical wrap; the horizontal one keeps its clamped default.
    EXPECT_EQ(atlas->getPages()[1]->uWrap, TextureWrap_ClampToEdge);
    EXPECT_EQ(atlas->getPages()[1]->vWrap, TextureWrap_Repeat);
    AtlasRegion& patch = *atlas->findRegion("patch");
    EXPECT_EQ(patch.page, &first);
    EXPECT_EQ(patch.splits, Vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(patch.pads, Vector<int>({-1, -1, 5, 6}));
    EXPECT_EQ(patch.originalWidth, 50);
    EXPECT_FLOAT_EQ(patch.offsetY, 8);
    EXPECT_EQ(patch.index, 3);
    // 10 / 200 across, and (20 + 40) / 100 down for v2.
    EXPECT_FLOAT_EQ(patch.u, 0.05f);
    EXPECT_FLOAT_EQ(patch.v2, 0.6f);
    AtlasRegion& turned = *atlas->findRegion("turned");
    EXPECT_EQ(turned.degrees, 270);
    // The rotate flag stays false at 270 degrees, though "rotate: true" sets it along with 90.
    // Code that needs the actual turn has to read degrees.
    EXPECT_FALSE(turned.rotate);
    EXPECT_EQ(turned.height, 20);
    EXPECT_EQ(turned.originalHeight, 24);
    // A 270 degree turn also swaps the footprint, so the height of 20 runs along u: 24 / 64 =
    // 0.375.
    EXPECT_FLOAT_EQ(turned.u2, (4 + 20) / 64.0f);
    // Flips the regions in place, so the patch reference stays valid and its v2 goes from 0.6 to 1
    // - 0.6.
    atlas->flipV();
    EXPECT_FLOAT_EQ(patch.v2, 0.4f);
}

TEST(Atlas, TheTextureLoaderMayGiveThePageItsSize) {
    // No size in the atlas: the plain image is 1 x 1 and the UVs follow it.
    PlainImageLoader loader;
    // With an empty dir the page name reaches the loader unchanged, with no slash in front.
    auto atlas = atlasOf("page.png\nr\n  xy: 0, 0\n  size: 1, 1\n", &loader, "");
    ASSERT_TRUE(atlas->getError().isEmpty());
    EXPECT_EQ(loader.loadedPaths, std::vector<std::string>({"page.png"}));
    EXPECT_FLOAT_EQ(atlas->findRegion("r")->u2, 1);
    // Destroying the atlas is what triggers the unload, so the counts are read only afterwards.
    atlas.reset();
    EXPECT_EQ(loader.unloads, 1);
    EXPECT_TRUE(loader.live.empty());
}

TEST(Atlas, AnAtlasFileIsReadThroughTheExtension) {
    testExtension().files["memory:art/hero.atlas"] = "hero.png\nsize: 8,8\nhead\n  xy: 0, 0\n  size: 4, 4\n";
    // The extension is shared between tests, so the read is measured as a difference from the
    // count so far.
    const int reads = testExtension().memoryReads;
    PlainImageLoader loader;
    Atlas atlas(String("memory:art/hero.atlas"), &loader);
    EXPECT_EQ(testExtension().memoryReads, reads + 1);
    // The folder of the atlas path, "memory:art/", is carried over to its page names.
    EXPECT_EQ(loader.loadedPaths, std::vector<std::string>({"memory:art/hero.png"}));
    Atlas missing(String("memory:nowhere.atlas"), &loader);
    EXPECT_NE(missing.getError().str().find("cannot read"), std::string::npos);
}

// Each parameter pairs an atlas text with a fragment its error message must contain.
class BadAtlases : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(BadAtlases, KeepNothingAndSayWhy) {
    PlainImageLoader loader;
    auto atlas = atlasOf(GetParam().first, &loader);
    EXPECT_NE(atlas->getError().str().find(GetParam().second), std::string::npos) << atlas->getError().str();
    EXPECT_TRUE(atlas->getPages().empty());
    EXPECT_TRUE(atlas->getRegions().empty());
    // Every case but the first names a page before its fault, so this holds only if textures are
    // loaded after the whole text has parsed.
    EXPECT_TRUE(loader.loadedPaths.empty());
}

// Line numbers in messages count from 1, as the three-value xy shows. 99999999999 stands for a
// number too large for a 32-bit int, which must be refused and not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAtlases,
    testing::Values(std::make_pair("size: 1, 2\n", "outside any page"),
                    std::make_pair("p.png\nsize: 10\n", "bad page size"),
                    std::make_pair("p.png\nsize: -1,5\n", "bad page size"),
                    std::make_pair("p.png\nr\n  xy: 1, 2, 3\n", "line 3: bad region value"),
                    std::make_pair("p.png\nr\n  xy: a, b\n", "bad region value"),
                    std::make_pair("p.png\nr\n  size: -4, 4\n", "negative region size"),
                    std::make_pair("p.png\nr\n  xy: 99999999999, 1\n", "bad region value"),
                    std::make_pair("p.png\nr\n  split: 1, 2\n", "bad nine-patch value"),
                    std::make_pair("p.png\nr\n  rotate: sideways\n", "bad rotate value"),
                    std::make_pair("p.png\nr\n  index: 1.5\n", "bad region index")));

TEST(Atlas, TooManyPagesAreRefused) {
    std::string text;
    // The <= writes maxPages + 1 pages, one over the limit. The blank line after each name makes
    // the next one a new page and not a region.
    for (size_t i = 0; i <= Atlas::maxPages; ++i) text += "p" + std::to_string(i) + ".png\n\n";
    auto atlas = atlasOf(text);
    EXPECT_NE(atlas->getError().str().find("too many pages"), std::string::npos);
    EXPECT_TRUE(atlas->getPages().empty());
}

} // namespace
} // namespace spine::test
