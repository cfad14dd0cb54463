#include "hot-update/Md5.h"
#include "hot-update/RelativePath.h"
#include "hot-update/Unzip.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/TemporaryTree.h"

#include <gtest/gtest.h>

namespace kestrel::extension {
namespace {

using kestrel::test::TemporaryTree;
using kestrel::test::writeZip;

TEST(Md5Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},  // padding spills into a second block
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5::ofBytes(c.input.data(), c.input.size()), c.digest) << c.input;

    TemporaryTree folder;
    const std::string big(300000, 'q');
    const std::string path = folder.write("big.bin", big);
    Md5 pieces;
    pieces.update(big.data(), 1);
    pieces.update(big.data() + 1, big.size() - 1);
    EXPECT_EQ(Md5::ofFile(path), pieces.hexDigest());
    EXPECT_EQ(Md5::ofFile(path), Md5::ofBytes(big.data(), big.size()));
    EXPECT_EQ(Md5::ofFile(folder.path("missing")), "");
}

TEST(RelativePathTest, OnlyPathsInsideTheFolderPass) {
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"a.txt", true},           {"res/img/a.png", true},   {"..a/b", true},      {"a../b", true},
        {"./a", true},             {"..", false},             {"../a", false},      {"a/../../b", false},
        {"a/..", false},           {"/etc/passwd", false},    {"a\\b", false},      {"..\\a", false},
        {std::string("a\0b", 3), false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isContainedRelativePath(c.path), c.accepted) << c.path;
    EXPECT_TRUE(isContainedRelativePath("", true));
}

class UnzipTest : public ::testing::Test {
protected:
    std::string zipAt(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string path = tree.path("out/" + name);
        tree.makeDirectory("out");
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }
    TemporaryTree tree;
};

TEST_F(UnzipTest, UnpacksNextToTheArchive) {
    const std::string zip = zipAt("pack.zip", {{"res/", ""}, {"res/a.txt", "alpha"}, {"b/c/d.txt", "delta"},
                                               {"empty.txt", ""}});
    ASSERT_TRUE(unzipArchive(zip));
    EXPECT_EQ(tree.read("out/res/a.txt"), "alpha");
    EXPECT_EQ(tree.read("out/b/c/d.txt"), "delta");
    EXPECT_TRUE(tree.exists("out/empty.txt"));
}

TEST_F(UnzipTest, RefusesNamesThatLeaveTheFolder) {
    for (const std::string name : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "a\\..\\evil.txt"}) {
        const std::string zip = zipAt("bad.zip", {{"fine.txt", "ok"}, {name, "evil"}});
        EXPECT_FALSE(unzipArchive(zip)) << name;
        EXPECT_FALSE(tree.exists("evil.txt")) << name;
        EXPECT_FALSE(tree.exists("out/evil.txt")) << name;
    }
}

TEST_F(UnzipTest, CapsEntriesAndLeavesNoPartialFile) {
    UnzipLimits small;
    small.maxEntryBytes = 1000;
    EXPECT_FALSE(unzipArchive(zipAt("large.zip", {{"first.txt", "1"}, {"large.bin", std::string(5000, 'L')}}), small));
    EXPECT_EQ(tree.read("out/first.txt"), "1");
    EXPECT_FALSE(tree.exists("out/large.bin"));

    UnzipLimits total;
    total.maxTotalBytes = 1500;
    EXPECT_FALSE(unzipArchive(zipAt("total.zip", {{"p1.bin", std::string(1000, 'a')}, {"p2.bin", std::string(1000, 'b')}}),
                              total));
    EXPECT_FALSE(tree.exists("out/p2.bin"));

    UnzipLimits few;
    few.maxEntries = 2;
    EXPECT_FALSE(unzipArchive(zipAt("many.zip", {{"m1", "1"}, {"m2", "2"}, {"m3", "3"}}), few));
    EXPECT_FALSE(tree.exists("out/m1"));
}

TEST_F(UnzipTest, DamagedArchiveFailsCleanly) {
    const std::string zip = zipAt("damaged.zip", {{"data.txt", std::string(4000, 'd')}});
    std::string bytes = tree.read("out/damaged.zip");
    bytes[60] = char(bytes[60] ^ 0x55);  // inside the compressed data
    tree.write("out/damaged.zip", bytes);
    EXPECT_FALSE(unzipArchive(zip));
    EXPECT_FALSE(tree.exists("out/data.txt"));
    tree.write("out/not.zip", "plain text");
    EXPECT_FALSE(unzipArchive(tree.path("out/not.zip")));
    EXPECT_FALSE(unzipArchive("no-folder.zip"));
}

} // namespace
} // namespace kestrel::extension
