// Whole-file reads and their statuses.
#include "FileUtilsFixture.h"

#include <cstdlib>

#include "files/FileUtilsLinux.h"

namespace kestrel::test {
namespace {

using Status = FileUtils::ReadStatus;

class ReadingTest : public FileUtilsTest {};

// A bare name that does not resolve to a file, a folder's included, gives NotExists. A full path
// gets as far as opening, so a missing file or a folder fails there with OpenFailed.
TEST_F(ReadingTest, StatusesByKindOfName) {
    tree.write("empty.bin", "");
    tree.write("full.bin", std::string("a\0b", 3));
    tree.makeDirectory("folder");
    struct Case {
        std::string name;
        Status status;
        std::string bytes;
    };
    const Case cases[] = {
        {"", Status::NotExists, ""},
        {"missing.bin", Status::NotExists, ""},
        {"folder", Status::NotExists, ""},
        {tree.path("folder"), Status::OpenFailed, ""},
        {tree.path("missing.bin"), Status::OpenFailed, ""},
        {"empty.bin", Status::Success, ""},
        {"full.bin", Status::Success, std::string("a\0b", 3)},
        {tree.path("full.bin"), Status::Success, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(files->readContents(c.name, text), c.status) << c.name;
        // The string is compared on success alone, so the table sets no rule for what a failed
        // read leaves in it. The fresh Data below is checked in each case and must have length
        // zero after a failure.
        if (c.status == Status::Success) {
            EXPECT_EQ(text, c.bytes) << c.name;
        }
        Data data;
        EXPECT_EQ(files->readContents(c.name, data), c.status) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data.bytes()), size_t(data.length())), c.bytes) << c.name;
    }
}

TEST_F(ReadingTest, ReadFileBytesGivesNullOnFailure) {
    // The start value 99 shows that a failed read sets the size to zero.
    ssize_t size = 99;
    EXPECT_EQ(files->readFileBytes("missing.bin", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    tree.write("x.bin", "12345");
    unsigned char* bytes = files->readFileBytes("x.bin", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "12345");
    free(bytes);
}

// These forms report no status: a missing file looks the same as an empty one. Callers that need
// the difference use readContents.
TEST_F(ReadingTest, StringAndDataForms) {
    tree.write("t.txt", "hello");
    EXPECT_EQ(files->getStringFromFile("t.txt"), "hello");
    EXPECT_EQ(files->getStringFromFile("nothing.txt"), "");
    EXPECT_EQ(files->getDataFromFile("t.txt").length(), 5);
    EXPECT_TRUE(files->getDataFromFile("nothing.txt").isEmpty());
}

// File utilities of their own beside the singleton, with one name of their own.
class AliasingFiles : public FileUtilsLinux {
public:
    // Built directly and not through getInstance, so it calls init itself. The target is stored
    // before that, as init may already reach the override below.
    explicit AliasingFiles(std::string target) : aliasTarget(std::move(target)) { init(); }
    std::string fullPathForFilename(const std::string& filename) const override {
        return filename == "alias" ? aliasTarget : FileUtilsLinux::fullPathForFilename(filename);
    }

private:
    std::string aliasTarget;
};

// Reading has to go through the virtual fullPathForFilename of the object it is called on. If it
// resolved through the singleton, "alias" would be unknown and both reads would come back empty.
TEST_F(ReadingTest, AnObjectReadsWhatItsOwnResolutionFinds) {
    AliasingFiles own(tree.write("real.txt", "its own"));
    EXPECT_EQ(own.getStringFromFile("alias"), "its own");
    EXPECT_EQ(own.getDataFromFile("alias").length(), 7);
    EXPECT_EQ(files->getStringFromFile("alias"), "") << "the singleton knows no such name";
}

} // namespace
} // namespace kestrel::test
