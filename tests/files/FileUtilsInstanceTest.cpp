// The singleton's life and the lock around the shared resolution state.
#include "FileUtilsFixture.h"

#include <atomic>
#include <thread>

namespace kestrel::test {
namespace {

TEST(FileUtilsInstance, StartsAtTheExecutableFolderAndCanBeReplaced) {
    FileUtils* first = FileUtils::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FileUtils::getInstance(), first);
    // From here on the first pointer is dangling and must not be used. The new address is not
    // compared with it, since the allocator may hand out the same one again.
    FileUtils::deleteInstance();
    FileUtils* fresh = FileUtils::getInstance();
    ASSERT_NE(fresh, nullptr);
    const std::string executableFolder = std::string(KESTREL_BINARY_DIR) + "/tests/";
    EXPECT_EQ(fresh->getDefaultResourceRootPath(), executableFolder);
    // A new instance already searches its resource root, with the empty resolution as its single
    // entry.
    EXPECT_EQ(fresh->getSearchPaths(), (std::vector<std::string>{executableFolder}));
    EXPECT_EQ(fresh->getSearchResolutionsOrder(), (std::vector<std::string>{""}));
    EXPECT_TRUE(fresh->isFileExist("files_tests")) << "the test binary sits in the resource root";
}

TEST(FileUtilsInstance, PopupNotifyIsOneFlag) {
    FileUtils* files = FileUtils::getInstance();
    files->setPopupNotify(true);
    EXPECT_TRUE(files->isPopupNotify());
    files->setPopupNotify(false);
    EXPECT_FALSE(files->isPopupNotify());
}

class ConcurrencyTest : public FileUtilsTest {};

TEST_F(ConcurrencyTest, ResolvingWhileTheSearchStateChanges) {
    for (int i = 0; i < 20; ++i) tree.write("res/f" + std::to_string(i) + ".txt", "x");
    files->setSearchPaths({"res"});
    std::atomic<bool> stop{false};
    // Readers count their misses atomically, and the main thread checks the total once they have
    // ended.
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                for (int i = 0; i < 20; ++i) {
                    if (files->fullPathForFilename("f" + std::to_string(i) + ".txt").empty()) ++misses;
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        // The names repeat, so the 200 rounds use five resolutions and three paths. The writer
        // adds entries and never removes "res", which is why no lookup may fail at any moment.
        files->addSearchResolutionsOrder("r" + std::to_string(round % 5));
        files->addSearchPath("extra" + std::to_string(round % 3));
        // Purging between additions makes the readers resolve names anew while the lists change.
        files->purgeCachedEntries();
    }
    stop = true;
    // The threads hold references to locals of this test, so they must be joined before it
    // returns.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(misses, 0) << "the search path holding the files is never lost";
}

} // namespace
} // namespace kestrel::test
