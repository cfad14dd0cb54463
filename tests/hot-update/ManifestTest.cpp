/*
 * Exercises Manifest from reading JSON through comparing versions and assets to saving it again.
 * Most tests build a manifest from inline text through parsed(), query it and end with
 * dropReference(); those that need real files write them into a TemporaryTree. Three tests share
 * one text, sample, which mixes well-formed members with wrongly typed ones, so an edit to it
 * moves the expectations of all three. The last test also changes the search paths of the
 * FileUtils singleton and has to put them back.
 */
#include "files/FileUtils.h"
#include "hot-update/Manifest.h"
#include "tests/support/TemporaryTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrel::extension {
namespace {

using kestrel::test::TemporaryTree;
using ::testing::HasSubstr;

// Each odd value here backs an expectation further down: a group version that is a number, sizes
// of the wrong kind, an asset that is not an object, and search paths that must be dropped. The
// accepted search paths come back after the root and in reverse, so "deep/" precedes "res".
const char* const sample = R"({
    "packageUrl": "http://cdn.example/game",
    "remoteManifestUrl": "http://cdn.example/project.manifest",
    "remoteVersionUrl": "http://cdn.example/version.manifest",
    "version": "1.2.0",
    "engineVersion": "3.8",
    "groupVersions": {"1": "1.0", "2": 7},
    "custom": {"kept": true},
    "assets": {
        "a.png": {"md5": "aaa", "size": 1024, "downloadState": 0},
        "b.png": {"md5": "bbb", "path": "img/b.png", "size": 1024.5, "compressed": true},
        "c.bin": {"md5": "ccc", "size": "12", "downloadState": 1},
        "d.bin": {"md5": "ddd", "size": 4000000000, "downloadState": 2},
        "e.bin": "not an object"
    },
    "searchPaths": ["res", "", 3, "../outside", "/abs", "deep/"]
})";

// The caller owns the returned reference and has to end with dropReference(). The root carries its
// trailing slash because asset paths are appended to it directly.
Manifest* parsed(const std::string& text, const std::string& root = "root/") {
    return new Manifest(text, root);
}

TEST(ManifestTest, ReadsEveryMemberWithItsDefaults) {
    Manifest* manifest = parsed(sample);
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_TRUE(manifest->isVersionLoaded());
    EXPECT_FALSE(manifest->isUpdating());
    // The sample's URL has no trailing slash; one is added so that a path can be appended as is.
    EXPECT_EQ(manifest->getPackageUrl(), "http://cdn.example/game/");
    EXPECT_EQ(manifest->getManifestFileUrl(), "http://cdn.example/project.manifest");
    EXPECT_EQ(manifest->getVersionFileUrl(), "http://cdn.example/version.manifest");
    EXPECT_EQ(manifest->getVersion(), "1.2.0");
    EXPECT_EQ(manifest->getEngineVersion(), "3.8");
    // Group "2" has the number 7 where a string is expected, yet its key is still listed.
    EXPECT_EQ(manifest->getGroups(), (std::vector<std::string>{"1", "2"}));
    const auto& assets = manifest->assetTable();
    ASSERT_EQ(assets.size(), 5u);
    EXPECT_EQ(assets.at("a.png").path, "a.png");
    EXPECT_FLOAT_EQ(assets.at("a.png").size, 1024.0f);
    EXPECT_EQ(assets.at("b.png").path, "img/b.png");
    EXPECT_TRUE(assets.at("b.png").compressed);
    // A size that is not a plain whole number in range reads as 0 and is not rounded or converted:
    // 1024.5 here, the string "12" for c.bin, and 4000000000 for d.bin, which exceeds a signed
    // 32-bit integer.
    EXPECT_EQ(assets.at("b.png").size, 0.0f);
    // No recorded state is different from state 0: a.png, with 0, is later listed as unfinished,
    // while b.png is not.
    EXPECT_EQ(assets.at("b.png").downloadState, ManifestAsset::UNTRACKED);
    EXPECT_EQ(assets.at("c.bin").size, 0.0f);
    EXPECT_EQ(assets.at("d.bin").size, 0.0f);
    // An entry that is not an object still keeps its key, which also serves as its path.
    EXPECT_EQ(assets.at("e.bin").path, "e.bin");
    EXPECT_EQ(assets.at("e.bin").md5, "");
    // Search paths that would leave the manifest's folder are never used.
    EXPECT_EQ(manifest->getSearchPaths(), (std::vector<std::string>{"root/", "root/deep/", "root/", "root/res/"}));
    manifest->dropReference();

    Manifest* noSlash = parsed(R"({"packageUrl": ""})");
    EXPECT_EQ(noSlash->getPackageUrl(), "");
    noSlash->dropReference();
}

TEST(ManifestTest, BrokenTextsLeaveItNotLoaded) {
    // The array and the quoted string are valid JSON, but the top level has to be an object.
    for (const char* text : {"", "{", "[1, 2]", "\"text\"", "{\"version\": }"}) {
        Manifest* manifest = parsed(text);
        EXPECT_FALSE(manifest->isLoaded()) << text;
        EXPECT_FALSE(manifest->isVersionLoaded()) << text;
        manifest->dropReference();
    }
}

TEST(ManifestTest, DeeplyNestedTextIsRefusedWithoutExhaustingTheStack) {
    // A crafted file (200 000 nested brackets is a 200 KB download) must not
    // take the game down, whether read from text, from a file or as a
    // version file; nesting that real manifests use still reads and saves.
    const std::string deepArray(200000, '[');
    const std::string deepInAssets = "{\"version\": \"2\", \"assets\": {\"a\": " + std::string(200000, '[') + "}}";
    std::string deepObject = "{\"version\": \"2\", \"custom\": ";
    for (int i = 0; i < 100000; ++i) deepObject += "{\"k\":";
    TemporaryTree folder;
    // Pointers avoid copying texts of several hundred kilobytes.
    for (const std::string* text : std::vector<const std::string*>{&deepArray, &deepInAssets, &deepObject}) {
        Manifest* manifest = parsed(*text);
        EXPECT_FALSE(manifest->isLoaded());
        EXPECT_FALSE(manifest->isVersionLoaded());
        manifest->dropReference();

        folder.write("deep.manifest", *text);
        // With one argument the constructor takes a file path; with two it takes the text and the
        // root.
        Manifest* fromFile = new Manifest(folder.path("deep.manifest"));
        EXPECT_FALSE(fromFile->isLoaded());
        fromFile->parseVersionOnly(folder.path("deep.manifest"));
        EXPECT_FALSE(fromFile->isVersionLoaded());
        fromFile->dropReference();
    }

    std::string nested = "{\"version\": \"3\", \"custom\": ";
    std::string closing = "}";
    // Each round opens an object and an array, so 40 rounds give 80 levels inside the outer
    // object. The closing text grows at its front to mirror the openings.
    for (int i = 0; i < 40; ++i) {
        nested += "{\"k\": [";
        closing = "]}" + closing;
    }
    nested += "1" + closing;
    Manifest* manifest = parsed(nested, folder.root());
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_EQ(manifest->getVersion(), "3");
    manifest->setUpdating(true);
    ASSERT_TRUE(manifest->saveJson(folder.path("nested.manifest")));
    Manifest* reread = new Manifest(folder.path("nested.manifest"));
    EXPECT_TRUE(reread->isLoaded());
    EXPECT_TRUE(reread->isUpdating());
    reread->dropReference();
    manifest->dropReference();
}

TEST(ManifestTest, VersionComparison) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Parts compare as numbers, so 10 beats 9, and absent parts count as 0. Only the first four
    // parts matter, which makes the 5 and 9 in fifth place equal. Names such as "x2" and "x10"
    // compare as text, where '2' sorts after '1'.
    const Case cases[] = {
        {"1.10", "1.9", 1},       {"1.2", "1.2.0.0", 0},      {"2", "1.9.9", 1}, {"", "0", 0},
        {"x2", "x10", 1},         {"1.2.3.4.5", "1.2.3.4.9", 0}, {"1.0.1", "1.0.2", -1},
    };
    for (const Case& c : cases) {
        const int result = Manifest::versionCompare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign matters: 5 gives 1 - 0, and -5
        // gives 0 - 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    Manifest* older = parsed(R"({"version": "1.0"})");
    Manifest* newer = parsed(R"({"version": "1.1"})");
    EXPECT_TRUE(newer->newerThan(older, nullptr));
    EXPECT_FALSE(older->newerThan(older, nullptr));
    // Comparing a manifest with itself separates the two calls: newerThan() is strict,
    // notOlderThan() accepts equality.
    EXPECT_TRUE(older->notOlderThan(older, nullptr));
    // A handle replaces the comparison, this manifest's version first.
    std::vector<std::string> seen;
    auto reversed = [&seen](const std::string& a, const std::string& b) {
        seen = {a, b};
        return -Manifest::versionCompare(a, b);
    };
    // The built-in order puts 1.0 below 1.1; negated, the result is positive, so the older
    // manifest counts as newer.
    EXPECT_TRUE(older->newerThan(newer, reversed));
    EXPECT_EQ(seen, (std::vector<std::string>{"1.0", "1.1"}));
    older->dropReference();
    newer->dropReference();
}

TEST(ManifestTest, SameVersionNeedsTheSameGroups) {
    Manifest* a = parsed(R"({"version": "2", "groupVersions": {"g": "1"}})");
    Manifest* b = parsed(R"({"version": "2", "groupVersions": {"g": "1"}})");
    Manifest* c = parsed(R"({"version": "2", "groupVersions": {"g": "2"}})");
    Manifest* d = parsed(R"({"version": "2"})");
    EXPECT_TRUE(a->sameVersionAs(b));
    EXPECT_FALSE(a->sameVersionAs(c));
    EXPECT_FALSE(a->sameVersionAs(d));
    for (Manifest* m : {a, b, c, d}) m->dropReference();
}

TEST(ManifestTest, DiffComparesKeysAndDigestsOnly) {
    // "same" differs in path and size but not in md5, so it must not appear in the diff.
    Manifest* local = parsed(R"({"assets": {"same": {"md5": "1", "path": "p1", "size": 3},
        "changed": {"md5": "old"}, "removed": {"md5": "r"}}})");
    Manifest* remote = parsed(R"({"assets": {"same": {"md5": "1", "path": "other", "size": 9},
        "changed": {"md5": "new"}, "added": {"md5": "a"}}})");
    const AssetDiff diff = local->diffAgainst(remote);
    ASSERT_EQ(diff.size(), 3u);
    EXPECT_EQ(diff.at("changed").kind, AssetChange::CHANGED);
    // A changed entry carries the remote asset, not the local one.
    EXPECT_EQ(diff.at("changed").asset.md5, "new");
    EXPECT_EQ(diff.at("removed").kind, AssetChange::REMOVED);
    EXPECT_EQ(diff.at("added").kind, AssetChange::ADDED);
    EXPECT_TRUE(local->diffAgainst(local).empty());
    local->dropReference();
    remote->dropReference();
}

TEST(ManifestTest, UnfinishedAssetsAreListedWithoutQuery) {
    Manifest* manifest = parsed(sample);
    DownloadItems items;
    manifest->collectUnfinished(items);
    // States 0 and 1 count as unfinished. State 2 (d.bin) is done, and b.png and e.bin have no
    // state at all.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.at("a.png").url, "http://cdn.example/game/a.png");
    EXPECT_EQ(items.at("a.png").storagePath, "root/a.png");
    EXPECT_EQ(items.at("c.bin").assetKey, "c.bin");
    manifest->dropReference();
}

TEST(ManifestTest, SavedFileKeepsUnknownMembersAndRecordedStates) {
    TemporaryTree folder;
    Manifest* manifest = parsed(sample, folder.root());
    // b.png has no downloadState yet, so the member is appended after "compressed"; a.png has one,
    // which is replaced in place.
    manifest->markAssetState("b.png", ManifestAsset::IN_PROGRESS);
    manifest->markAssetState("a.png", ManifestAsset::DOWNLOADED);
    manifest->markAssetState("missing", ManifestAsset::DOWNLOADED);
    manifest->setUpdating(true);
    EXPECT_TRUE(manifest->isUpdating());
    ASSERT_TRUE(manifest->saveJson(folder.path("saved.manifest")));
    const std::string saved = folder.read("saved.manifest");
    EXPECT_THAT(saved, HasSubstr("\"custom\": {\n        \"kept\": true\n    }"));
    EXPECT_THAT(saved, HasSubstr("\"compressed\": true,\n            \"downloadState\": 1\n        }"));
    // Only a.png can match: b.png has size 1024.5, and d.bin, also in state 2, has another size.
    EXPECT_THAT(saved, HasSubstr("\"size\": 1024,\n            \"downloadState\": 2\n"));
    EXPECT_THAT(saved, HasSubstr("\n    \"updating\": true\n}\n"));
    EXPECT_EQ(saved.back(), '\n');

    Manifest* reread = new Manifest(folder.path("saved.manifest"));
    EXPECT_TRUE(reread->isUpdating());
    EXPECT_EQ(reread->assetTable().at("a.png").downloadState, ManifestAsset::DOWNLOADED);
    EXPECT_EQ(reread->getManifestRoot(), folder.root());
    manifest->dropReference();
    reread->dropReference();

    Manifest* blank = new Manifest();
    blank->setUpdating(true);
    // A manifest that has loaded nothing ignores setUpdating().
    EXPECT_FALSE(blank->isUpdating());
    blank->dropReference();
}

TEST(ManifestTest, ParseFileSetsTheRootAndSearchPathsComeFirst) {
    TemporaryTree folder;
    folder.write("storage/project.manifest", R"({"version": "1", "searchPaths": ["res"]})");
    Manifest* manifest = new Manifest(folder.path("storage/project.manifest"));
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_EQ(manifest->getManifestRoot(), folder.path("storage/"));
    FileUtils* files = FileUtils::getInstance();
    // The singleton outlives this test, so its paths are kept here and restored at the end.
    const std::vector<std::string> before = files->getSearchPaths();
    manifest->prependToSearchPaths();
    const std::vector<std::string> after = files->getSearchPaths();
    ASSERT_GE(after.size(), 2u);
    // The manifest's own search path goes ahead of its root, so a file in res/ is found before one
    // of the same name in the root.
    EXPECT_EQ(after[0], folder.path("storage/res/"));
    EXPECT_EQ(after[1], folder.path("storage/"));
    files->setSearchPaths(before);
    manifest->dropReference();
}

} // namespace
} // namespace kestrel::extension
