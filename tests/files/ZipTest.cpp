// Reading zip entries: through the file utilities and through ZipFile's index.
#include "FileUtilsFixture.h"
#include "files/ZipFile.h"

#include <zip.h>

#include <cstdlib>
#include <map>

namespace kestrel::test {
namespace {

// Writes a zip archive of the entries; stored (not deflated) when asked, so
// that tests can find and change an entry's bytes.
std::string makeZip(const std::string& path, const std::map<std::string, std::string>& entries, bool stored) {
    // Creates a new archive with minizip. A failed open is recorded with EXPECT_NE because gtest's
    // fatal assertions need a function that returns void, and this one returns the path.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    // The map is sorted by name, so entries are written in that order, whatever order the test
    // listed them in.
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, entry.second.data(), unsigned(entry.second.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory at the end of the file, without which readers find no
    // entries; it must come before the path is handed out.
    zipClose(zip, nullptr);
    return path;
}

std::string readViaFileUtils(const std::string& zipPath, const std::string& name) {
    // Starts at -1 so that the check for 0 below shows that a failed read sets the size itself.
    ssize_t size = -1;
    unsigned char* bytes = FileUtils::getInstance()->readFileFromZip(zipPath, name, &size);
    if (bytes == nullptr) {
        EXPECT_EQ(size, 0);
        return "<failed>";
    }
    // Built from the reported size, not a terminator, so zero bytes in an entry would be kept. The
    // caller owns the buffer and releases it with free.
    std::string result(reinterpret_cast<char*>(bytes), size_t(size));
    free(bytes);
    return result;
}

class ZipTest : public FileUtilsTest {};

TEST_F(ZipTest, EntriesReadWholeByExactName) {
    // The 100000 equal bytes deflate to far fewer, so this entry shows that a read returns the
    // full unpacked length.
    const std::string zip = makeZip(tree.path("a.zip"),
                                    {{"res/a.txt", "alpha"}, {"res/b.txt", std::string(100000, 'b')}, {"c", "c"}}, false);
    EXPECT_EQ(readViaFileUtils(zip, "res/a.txt"), "alpha");
    EXPECT_EQ(readViaFileUtils(zip, "res/b.txt"), std::string(100000, 'b'));
    EXPECT_EQ(readViaFileUtils(zip, "RES/A.TXT"), "<failed>") << "names compare case-sensitively";
    EXPECT_EQ(readViaFileUtils(zip, "missing"), "<failed>");
    EXPECT_EQ(readViaFileUtils(tree.path("none.zip"), "c"), "<failed>");
    EXPECT_EQ(readViaFileUtils("", "c"), "<failed>");
}

TEST_F(ZipTest, CorruptEntriesAreNotRead) {
    const std::string content = "the entry's stored bytes, long enough to find";
    // Stored, so that the content appears in the file byte for byte and the search below can find
    // it.
    const std::string path = makeZip(tree.path("s.zip"), {{"e.txt", content}}, true);
    std::string bytes = tree.read("s.zip");
    const size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);

    std::string flipped = bytes;
    // Index 3 is the space after "the": 0x20 ^ 0x20 gives 0. The length is unchanged, so only the
    // checksum can reveal the change.
    flipped[at + 3] ^= 0x20;  // the CRC no longer matches
    tree.write("crc.zip", flipped);
    EXPECT_EQ(readViaFileUtils(tree.path("crc.zip"), "e.txt"), "<failed>");

    std::string longer = bytes;
    // The signature of a central directory header; the archive has one entry, so the first match
    // belongs to it.
    const size_t central = longer.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Offset 24 holds the low byte of the uncompressed size: 45 becomes 46, with no carry into the
    // next byte.
    longer[central + 24] = char(longer[central + 24] + 1);  // the declared size exceeds the data
    tree.write("size.zip", longer);
    EXPECT_EQ(readViaFileUtils(tree.path("size.zip"), "e.txt"), "<failed>");

    // The first half lacks the directory at the end of the archive. The untouched file is read
    // last, to show that the failures come from the changes.
    tree.write("cut.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(readViaFileUtils(tree.path("cut.zip"), "e.txt"), "<failed>");
    EXPECT_EQ(readViaFileUtils(path, "e.txt"), content);
}

TEST_F(ZipTest, IndexHoldsEntriesUnderThePrefix) {
    const std::string zip =
        makeZip(tree.path("i.zip"), {{"assets/x", "X"}, {"assets/y", "Y"}, {"other/z", "Z"}}, false);
    // The prefix only filters: names keep it, so the lookups below use "assets/x", not "x".
    ZipFile archive(zip, "assets/");
    EXPECT_TRUE(archive.hasEntry("assets/x"));
    EXPECT_TRUE(archive.hasEntry("assets/y"));
    EXPECT_FALSE(archive.hasEntry("other/z"));
    std::string text;
    ResizableBufferAdapter<std::string> target(&text);
    EXPECT_TRUE(archive.readEntry("assets/y", &target));
    EXPECT_EQ(text, "Y");
    // The entry is in the archive but not in the index, so it cannot be read.
    EXPECT_FALSE(archive.readEntry("other/z", &target));
    ssize_t size = 0;
    unsigned char* bytes = archive.readEntry("assets/x", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "X");
    free(bytes);

    // Indexing again with an empty prefix takes in each entry. The count of 3 below shows that the
    // two already indexed are not listed twice.
    ASSERT_TRUE(archive.indexEntries(""));
    EXPECT_TRUE(archive.hasEntry("other/z"));
    std::vector<std::string> names;
    // An empty name marks the end of the walk.
    for (std::string name = archive.firstEntryName(); !name.empty(); name = archive.nextEntryName()) {
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), 3u);

    // Without an archive, indexing fails and the first name is empty, so a walk like the one above
    // would end at once.
    ZipFile closed;
    EXPECT_FALSE(closed.indexEntries(""));
    EXPECT_EQ(closed.firstEntryName(), "");
    ZipFile missing(tree.path("none.zip"));
    EXPECT_FALSE(missing.hasEntry("assets/x"));
}

TEST_F(ZipTest, ArchiveInMemory) {
    makeZip(tree.path("m.zip"), {{"one", "1"}, {"two", "22"}}, false);
    // Declared before the archive so that it is destroyed after it.
    const std::string bytes = tree.read("m.zip");
    std::unique_ptr<ZipFile> archive(ZipFile::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(archive, nullptr);
    std::string text;
    ResizableBufferAdapter<std::string> target(&text);
    EXPECT_TRUE(archive->readEntry("two", &target));
    EXPECT_EQ(text, "22");
    EXPECT_EQ(ZipFile::createFromBuffer(nullptr, 10), nullptr);
    EXPECT_EQ(ZipFile::createFromBuffer(bytes.data(), 0), nullptr);
    const std::string junk = "this is not a zip archive at all";
    EXPECT_EQ(ZipFile::createFromBuffer(junk.data(), junk.size()), nullptr);
    // The cut begins like a real archive but has lost its directory, unlike the junk text, which
    // never was one.
    const std::string cut = bytes.substr(0, bytes.size() / 2);
    EXPECT_EQ(ZipFile::createFromBuffer(cut.data(), cut.size()), nullptr);
}

} // namespace
} // namespace kestrel::test
