#include "hot-update/Md5.h"
#include "hot-update/RelativePath.h"
#include "hot-update/Unzip.h"
#include "ArchiveMaker.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"
#include "tests/support/ZipBuilder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

    static std::string makeArchive(const TemporaryTree& folder, const char* kind, const char* count = nullptr) {
        const std::string path = folder.path(std::string(kind) + ".zip");
        return kestrel::test::makeArchive(path, kind, count) ? path : std::string();
    }
    // Regular files below the folder.
    static size_t filesIn(const std::string& folder) {
        size_t count = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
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

// Archives other tools write, each case a row: accepted ones unpack whole,
// refused ones put none of their files in place.
TEST_F(UnzipTest, ArchivesOfOtherToolsUnpackOrAreRefusedWhole) {
    const std::string zip64Text = "This small file is in ZIP64 format.\n";
    std::string beta;
    for (int i = 0; i < 300; ++i) beta += "beta ";
    struct Case {
        const char* kind;
        bool unpacks;
    };
    const Case cases[] = {
        {"empty", true},           // the 22-byte end record alone
        {"python-zip64", true},    // ZIP64 sizes in the local headers
        {"infozip64", true},       // zip -fz: the directory's sizes in the ZIP64 field
        {"infozip64-stored", true},
        {"huge", false},           // a ZIP64 size of 2^50 bytes, more than the disk holds
        {"bad-crc", false},        // minizip leaves the CRC of a ZIP64 entry unchecked
        {"no-zip64-field", false}, // sizes of 0xFFFFFFFF with no field to give the real ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TemporaryTree folder;
        const std::string zip = makeArchive(folder, c.kind);
        ASSERT_FALSE(zip.empty());
        EXPECT_EQ(unzipArchive(zip), c.unpacks);
        if (c.unpacks && std::string(c.kind) != "empty") {
            EXPECT_EQ(folder.read("res/a.txt"), zip64Text);
            EXPECT_EQ(folder.read("res/deep/b.txt"), beta);
        } else {
            EXPECT_FALSE(folder.exists("res/a.txt"));
            EXPECT_FALSE(folder.exists("res/deep/b.txt"));
        }
        const bool unpackedFiles = c.unpacks && std::string(c.kind) != "empty";
        EXPECT_EQ(filesIn(folder.folder()), unpackedFiles ? size_t(3) : size_t(1)) << "the archive and what it unpacked";
    }
}

// 70 000 files, past any fixed count and past the 65 535 that a ZIP64 end
// record carries. They go to memory-backed files where the machine has them:
// on a busy shared disk, removing 70 000 files alone takes minutes.
TEST_F(UnzipTest, ManyThousandEntriesUnpack) {
    const bool memoryBacked = std::filesystem::is_directory("/dev/shm");
    TemporaryTree folder(memoryBacked ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string());
    const std::string zip = makeArchive(folder, "many", "70000");
    ASSERT_FALSE(zip.empty());
    ASSERT_TRUE(unzipArchive(zip));
    EXPECT_EQ(folder.read("many/000/00000.txt"), "0");
    EXPECT_EQ(folder.read("many/069/69999.txt"), "69999");
    EXPECT_EQ(filesIn(folder.path("many")), size_t(70000));
}

// On a disk that fails the writes of file contents, an archive is refused
// whole and the files it would replace stay; once the disk works again the
// same archive unpacks, though the kernel still holds the failure for the
// first sync of the whole file system after it. The control: a disk that
// never fails. The verdict is what the disk holds.
TEST_F(UnzipTest, AnArchiveTheDiskDidNotTakeIsRefusedAndTheOldFilesStay) {
    const std::string a(100000, 'a');
    const std::string b(50000, 'b');
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "on a disk that fails" : "on a sound disk");
        kestrel::test::FailingDisk disk;
        TEST_NEEDS(disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + disk.error());
        std::filesystem::create_directory(disk.path("res"));
        std::ofstream(disk.path("res/a.bin"), std::ios::binary) << "old a";
        ASSERT_TRUE(writeZip(disk.path("pack.zip"), {{"res/a.bin", a}, {"res/b.bin", b}}));
        ASSERT_TRUE(disk.flush()) << disk.error();
        if (failing) {
            ASSERT_TRUE(disk.fail());
            EXPECT_FALSE(unzipArchive(disk.path("pack.zip")));
            EXPECT_GT(disk.failedWrites(), 0u);
            EXPECT_EQ(kestrel::test::readWholeFile(disk.path("res/a.bin")), "old a");
            EXPECT_FALSE(std::filesystem::exists(disk.path("res/b.bin")));
            ASSERT_TRUE(disk.work());
        }
        EXPECT_TRUE(unzipArchive(disk.path("pack.zip")));
        ASSERT_TRUE(disk.checkAndRemount()) << disk.error();
        EXPECT_TRUE(kestrel::test::readWholeFile(disk.path("res/a.bin")) == a) << "res/a.bin is not what was unpacked";
        EXPECT_TRUE(kestrel::test::readWholeFile(disk.path("res/b.bin")) == b) << "res/b.bin is not what was unpacked";
    }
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
