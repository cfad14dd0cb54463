/*
 * Checks the readers of memory and disk figures in two ways. Made-up meminfo texts, each written
 * to a temporary file, have exact expected answers. The running machine's own figures are unknown
 * beforehand, so there only their relations are checked.
 */
#include <gtest/gtest.h>

#include "platform/MachineFigures.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::TemporaryTree;

TEST(MachineFigures, MemoryFromMeminfoText) {
    TemporaryTree folder;
    // A figure counts only as a whole number with the unit kB, turned into bytes by 1024:
    // "MemTotal: 4 kB" gives 4096. Both lines are needed, in either order. Twenty nines overflow
    // 64 bits and must fail the read, not wrap round.
    const struct {
        std::string text;
        bool read;
        uint64_t total, available;
    } cases[] = {
        {"MemTotal:       16303428 kB\nMemFree:         1200000 kB\nMemAvailable:    9876543 kB\n", true,
         16303428ull * 1024, 9876543ull * 1024},
        {"MemAvailable: 2 kB\nMemTotal: 4 kB\n", true, 4096, 2048},
        {"MemTotal:       16303428 kB\nMemFree:         1200000 kB\n", false, 0, 0},
        {"MemTotal: lots kB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"MemTotal: 10 MB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"MemTotalX: 10 kB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& each : cases) {
        MemoryFigures figures;
        // The 7 is a marker: a failed read must leave totalBytes as it was.
        figures.totalBytes = 7;
        EXPECT_EQ(readMemoryFigures(figures, folder.write("meminfo", each.text)), each.read) << each.text;
        EXPECT_EQ(figures.totalBytes, each.read ? each.total : 7u) << each.text;
        if (each.read) {
            EXPECT_EQ(figures.availableBytes, each.available) << each.text;
        }
    }
    MemoryFigures unread;
    EXPECT_FALSE(readMemoryFigures(unread, folder.path("missing")));
}

TEST(MachineFigures, ThisMachine) {
    MemoryFigures memory;
    ASSERT_TRUE(readMemoryFigures(memory));
    EXPECT_GT(memory.totalBytes, 0u);
    EXPECT_LE(memory.availableBytes, memory.totalBytes);

    TemporaryTree folder;
    DiskFigures disk;
    ASSERT_TRUE(readDiskFigures(folder.folder(), disk));
    EXPECT_GT(disk.totalBytes, 0u);
    EXPECT_LE(disk.freeBytes, disk.totalBytes);
    // Only the return value is checked here, since disk still holds the figures of the earlier
    // read.
    EXPECT_FALSE(readDiskFigures(folder.path("missing"), disk));
    EXPECT_FALSE(readDiskFigures("", disk));

    // This build targets x86-64 or another 64-bit machine.
    EXPECT_EQ(nativeArchitectureIs64Bit(), sizeof(void*) == 8);
}
