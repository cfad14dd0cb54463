// Resolution along search paths and resolution orders, the full-path cache and
// the filename-lookup dictionary.
#include "FileUtilsFixture.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/TestNeeds.h"

#include <cstdio>

namespace kestrel::test {
namespace {

// These tests drive FileUtils from a file name to a full path, with real files in temporary trees
// deciding each answer. A name is first mapped through the lookup dictionary, then tried under
// each search path in turn and, within one path, under each resolution folder. The first file that
// exists wins and its path is cached, while a miss is not. Because a cached answer survives
// deletion of its file, the tests purge the cache or reset the search paths before they ask again.
// The remaining tests check static path and extension helpers that touch no disk.
struct PrecedenceCase {
    std::vector<std::string> present;  // files below the root
    std::string expected;              // relative to the root; empty: not found
};

class ResolutionTest : public FileUtilsTest {};

// With path "res" and order "hd", the candidates are res/hd/a.png, res/a.png, hd/a.png and a.png,
// in that order. The third case proves the nesting: res/a.png beats hd/a.png, though only the
// latter lies in the preferred resolution folder. The last case finds nothing, since "sd" is not
// in the order.
TEST_F(ResolutionTest, SearchPathIsOuterLoopAndResolutionOrderInner) {
    const PrecedenceCase cases[] = {
        {{"a.png", "res/a.png"}, "res/a.png"},
        {{"res/hd/a.png", "hd/a.png"}, "res/hd/a.png"},
        {{"hd/a.png", "res/a.png"}, "res/a.png"},
        {{"res/a.png", "res/hd/a.png"}, "res/hd/a.png"},
        {{"a.png", "hd/a.png"}, "hd/a.png"},
        {{"a.png"}, "a.png"},
        {{"res/sd/a.png", "b.png"}, ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own tree, so files of an earlier case cannot satisfy a later one.
        TemporaryTree local;
        for (const auto& file : c.present) local.write(file, "x");
        files->setDefaultResourceRootPath(local.root());
        files->setSearchPaths({"res"});
        files->setSearchResolutionsOrder({"hd"});
        // The root is appended as the last search path and the empty entry as the last resolution.
        // These give the plain a.png its turn at the end.
        ASSERT_EQ(files->getSearchPaths(), (std::vector<std::string>{local.root() + "res/", local.root()}));
        ASSERT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", ""}));
        const std::string expected = c.expected.empty() ? "" : local.root() + c.expected;
        EXPECT_EQ(files->fullPathForFilename("a.png"), expected) << c.present.front();
        // The root returns to the fixture's tree before the local one goes out of scope at the end
        // of the round.
        files->setDefaultResourceRootPath(tree.root());
    }
}

// Under p3 the candidates are p3/dir/r0/f.txt, p3/dir/r1/f.txt and p3/dir/f.txt. All three come
// before p4/dir/r0/f.txt, although r0 is the first resolution. Deleting the winner twice walks
// down this list, and p3/r1/dir/f.txt is never an answer.
TEST_F(ResolutionTest, FiveSearchPathsByThreeOrdersPickTheFirstPair) {
    files->setSearchPaths({"p0", "p1", "p2", "p3", "p4"});
    files->setSearchResolutionsOrder({"r0", "r1"});
    tree.write("p3/r1/dir/f.txt", "x");  // the resolution folder goes after the name's folder
    tree.write("p4/dir/r0/f.txt", "x");
    tree.write("p3/dir/f.txt", "x");
    tree.write("p3/dir/r1/f.txt", "x");
    EXPECT_EQ(files->fullPathForFilename("dir/f.txt"), tree.path("p3/dir/r1/f.txt"));
    std::remove(tree.path("p3/dir/r1/f.txt").c_str());
    // Without the purge the cached path of the deleted file would be returned again.
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("dir/f.txt"), tree.path("p3/dir/f.txt"));
    std::remove(tree.path("p3/dir/f.txt").c_str());
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("dir/f.txt"), tree.path("p4/dir/r0/f.txt"));
}

TEST_F(ResolutionTest, EmptyAndAbsoluteNames) {
    EXPECT_EQ(files->fullPathForFilename(""), "");
    // An absolute name is only normalized: "/./" shrinks to "/" and "dir/.." cancels out. The path
    // comes back although no such file exists, so a caller needs isFileExist to learn that.
    EXPECT_EQ(files->fullPathForFilename("/no/such/./dir/../file"), "/no/such/file");
    EXPECT_FALSE(files->isFileExist("/no/such/file"));
}

TEST_F(ResolutionTest, CacheKeepsAnswersUntilEmptied) {
    tree.write("a.txt", "x");
    const std::string found = files->fullPathForFilename("a.txt");
    ASSERT_EQ(found, tree.path("a.txt"));
    std::remove(found.c_str());
    EXPECT_EQ(files->fullPathForFilename("a.txt"), found) << "a cached answer outlives the file";
    // The new folder goes in front of the root, yet names already resolved keep their old path
    // until the cache is emptied.
    files->addSearchPath("more", true);
    EXPECT_EQ(files->fullPathForFilename("a.txt"), found) << "addSearchPath keeps the cache";
    files->setSearchPaths({});
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "") << "setSearchPaths empties the cache";
    // The lookup just before this missed. Since misses are not stored, the file is found as soon
    // as it exists, with no purge in between.
    tree.write("a.txt", "x");
    EXPECT_EQ(files->fullPathForFilename("a.txt"), found) << "a failure is not cached";
    std::remove(found.c_str());
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "");
}

TEST_F(ResolutionTest, AddSearchPathFrontAndBack) {
    tree.write("front/a.txt", "x");
    tree.write("a.txt", "x");
    // False puts the folder behind the root, so the root's a.txt wins; true, further down, puts it
    // in front.
    files->addSearchPath("front", false);
    EXPECT_EQ(files->fullPathForFilename("a.txt"), tree.path("a.txt"));
    files->purgeCachedEntries();
    files->addSearchPath("front", true);
    EXPECT_EQ(files->fullPathForFilename("a.txt"), tree.path("front/a.txt"));
    // The original list keeps the names as they were given: no root, no slash added, and the
    // duplicate left in.
    EXPECT_EQ(files->getOriginalSearchPaths(), (std::vector<std::string>{"front", "front"}));
}

TEST_F(ResolutionTest, SetSearchPathsListsTheRootOnce) {
    // A root that is passed explicitly is not appended a second time.
    files->setSearchPaths({tree.root()});
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{tree.root()}));
    files->setSearchPaths({"/abs/dir"});
    // An absolute folder gets its slash but no root in front of it.
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"/abs/dir/", tree.root()}));
    EXPECT_EQ(files->getOriginalSearchPaths(), (std::vector<std::string>{"/abs/dir"}));
}

TEST_F(ResolutionTest, NewDefaultRootReappliesTheSearchPaths) {
    files->setSearchPaths({"res"});
    TemporaryTree other;
    // The root is passed without its final slash, and the getter must give it back with one. The
    // search paths are rebuilt from the original name "res", so nothing of the old root stays in
    // them.
    files->setDefaultResourceRootPath(other.root().substr(0, other.root().size() - 1));
    EXPECT_EQ(files->getDefaultResourceRootPath(), other.root());
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{other.root() + "res/", other.root()}));
}

TEST_F(ResolutionTest, ResolutionOrderAddsSlashesAndTheEmptyEntry) {
    // An empty entry in the list keeps its place and stops another from being appended, so here
    // the plain folder is tried before "sd/".
    files->setSearchResolutionsOrder({"hd", "", "sd/"});
    EXPECT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", "", "sd/"}));
    files->addSearchResolutionsOrder("xl", true);
    EXPECT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"xl/", "hd/", "", "sd/"}));
}

TEST_F(ResolutionTest, LookupDictionaryMapsNamesOnlyForVersionOne) {
    tree.write("b.png", "x");
    const std::string lookupV2 =
        "<plist><dict><key>metadata</key><dict><key>version</key><integer>2</integer></dict>"
        "<key>filenames</key><dict><key>a.png</key><string>b.png</string></dict></dict></plist>";
    tree.write("lookup2.plist", lookupV2);
    // The version 2 file changes nothing: a.png stays unmapped and no file has that name. The miss
    // is not cached, so the same name can be asked for again after the next load.
    files->loadFilenameLookupDictionaryFromFile("lookup2.plist");
    EXPECT_EQ(files->fullPathForFilename("a.png"), "");

    std::string lookupV1 = lookupV2;
    // Ten characters cover "<integer>" and the digit; the closing tag stays as it was.
    lookupV1.replace(lookupV1.find("<integer>2"), 10, "<integer>1");
    tree.write("lookup1.plist", lookupV1);
    files->loadFilenameLookupDictionaryFromFile("lookup1.plist");
    EXPECT_EQ(files->lookupFilename("a.png"), "b.png");
    EXPECT_EQ(files->lookupFilename("c.png"), "c.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), tree.path("b.png"));
    std::remove(tree.path("b.png").c_str());
    EXPECT_EQ(files->fullPathForFilename("a.png"), tree.path("b.png")) << "cached under the name asked for";
    // The mapped name is joined to the folder of the second argument without a look at the disk. A
    // second argument without a folder, as below, leaves the name bare.
    EXPECT_EQ(files->fullPathFromRelativeFile("a.png", "/x/y/z.js"), "/x/y/b.png");
    EXPECT_EQ(files->fullPathFromRelativeFile("c.png", "z.js"), "c.png");
}

TEST_F(ResolutionTest, DirectoriesResolveAndShareTheCache) {
    tree.makeDirectory("res/levels/hd");  // a directory's resolution folder goes inside it
    files->setSearchPaths({"res"});
    files->setSearchResolutionsOrder({"hd"});
    EXPECT_TRUE(files->isDirectoryExist("levels/"));
    EXPECT_FALSE(files->isDirectoryExist("missing/"));
    EXPECT_TRUE(files->isDirectoryExist(tree.path("res")));
    EXPECT_FALSE(files->isDirectoryExist(tree.path("res/levels/nothing")));
    EXPECT_TRUE(files->isDirectoryExist("levels/")) << "answered from the cache";
    EXPECT_FALSE(files->isFileExist("levels")) << "a directory is not a file";
}

struct NormalizeCase {
    const char* in;
    const char* out;
};

// Only whole "." and ".." segments count, so "file..txt" and "dir..old" pass unchanged. Of two
// adjacent "/./" one stays, as "a/././b" becomes "a/./b", and a leading ".." has no folder to
// cancel and is kept.
TEST(NormalizePath, Table) {
    const NormalizeCase cases[] = {
        {"C:/a/./b/../c/.", "C:/a/c"},
        {"../x", "../x"},
        {"a/././b", "a/./b"},
        {"/a/b/../../c", "/c"},
        {"/game/dir/file..txt", "/game/dir/file..txt"},
        {"/game/dir..old/x", "/game/dir..old/x"},
        {"/a/b/..", "/a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtils::normalizePath(c.in), c.out) << c.in;
}

TEST(FileNames, DirectoriesAndExtensions) {
    EXPECT_EQ(FileUtils::getFileDir("C:/a/./b/c.txt"), "C:/a/b");
    EXPECT_EQ(FileUtils::getFileDir("c.txt"), "");
    FileUtils* files = FileUtils::getInstance();
    EXPECT_EQ(files->getFileExtension("Dir/Name.PNG"), ".png");
    EXPECT_EQ(files->getFileExtension("name"), "");
    // The extension runs from the last dot of the whole string, not of the last path segment, so a
    // dot in a folder name takes the slash and the file name with it.
    EXPECT_EQ(files->getFileExtension("dir.old/file"), ".old/file");
    EXPECT_TRUE(files->isAbsolutePath("/x"));
    EXPECT_FALSE(files->isAbsolutePath("x/y"));
    EXPECT_FALSE(files->isAbsolutePath(""));
}

// Extensions are lowered as in the C locale whatever the locale the window
// system took from the environment: under Turkish ones the C library lowers
// 'I' to itself or to a dotless i. The control is the C locale.
TEST(FileNames, ExtensionsLowerAsInTheCLocaleUnderEveryLocale) {
    FileUtils* files = FileUtils::getInstance();
    for (const char* name : {"C", turkishLocales[0], turkishLocales[1], turkishLocales[2]}) {
        SCOPED_TRACE(name);
        ScopedLocale locale(name);
        // The C library can only switch to a locale that is installed, so the check depends on
        // whether the switch took effect.
        TEST_NEEDS(locale.taken, std::string("the locale ") + name + " (Debian's locales-all)");
        EXPECT_EQ(files->getFileExtension("Config.PLIST"), ".plist");
        EXPECT_EQ(files->getFileExtension("SETTINGS.INI"), ".ini");
        EXPECT_EQ(files->getFileExtension("Maps.IMPORT/Index"), ".import/index");
        EXPECT_EQ(files->getFileExtension("name.\xC4\xB0NI"), ".\xC4\xB0ni");  // only ASCII letters change
    }
}

} // namespace
} // namespace kestrel::test
