// The outside libraries that nothing needs at start-up are opened by their
// first call: they are not mapped when the process starts (read before any
// test runs), the first call reaches the function with every argument as the
// caller passed it (the six integer registers, the eight vector registers, the
// vector count of a variadic call and the arguments on the stack), and first
// calls from many threads at once are all answered. A library that cannot be
// opened, or lacks a function, ends the program with the reason.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <uuid/uuid.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/first-use/FirstUseLibrary.h"

namespace {

using kestrel::platform::isLibraryLoaded;

// Read before main: no test has called either library yet.
const bool sqliteAtStart = isLibraryLoaded("libsqlite3.so.0");
const bool uuidAtStart = isLibraryLoaded("libuuid.so.1");

TEST(FirstUseLibrary, TheFirstCallOpensTheLibraryAndPassesEveryArgumentAsItWasGiven) {
    EXPECT_FALSE(sqliteAtStart) << "libsqlite3 was loaded with the program";
    EXPECT_FALSE(isLibraryLoaded("libsqlite3.so.0"));
    // Variadic, with more integers than registers and more doubles than vector
    // registers: the rest go on the stack, and AL tells how many are in registers.
    char* text = sqlite3_mprintf("%s %d %d %d %d %d %lld | %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f", "first",
                                 1, 2, 3, 4, 5, 6000000000LL, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first 1 2 3 4 5 6000000000 | 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5");
    EXPECT_TRUE(isLibraryLoaded("libsqlite3.so.0"));

    // Later calls go straight to the library, including through a function
    // pointer that the library itself calls back.
    char* again = sqlite3_mprintf("%s/%d", "again", 7);
    EXPECT_STREQ(again, "again/7");
    sqlite3_free(again);
    sqlite3_free(text);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE t(v); INSERT INTO t VALUES(41.5)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT v * 2, ?1 FROM t", -1, &statement, nullptr), SQLITE_OK);
    char* bound = sqlite3_mprintf("bound");
    ASSERT_EQ(sqlite3_bind_text(statement, 1, bound, -1, sqlite3_free), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_DOUBLE_EQ(sqlite3_column_double(statement, 0), 83.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "bound");
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

TEST(FirstUseLibrary, FirstCallsFromManyThreadsAtOnceAreAllAnswered) {
    EXPECT_FALSE(uuidAtStart) << "libuuid was loaded with the program";
    const char* const given = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    std::vector<std::string> results(16);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&result, given] {
            uuid_t parsed;
            if (uuid_parse(given, parsed) != 0) return;
            char text[37] = {};
            uuid_unparse_lower(parsed, text);
            result = text;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, given);
    EXPECT_TRUE(isLibraryLoaded("libuuid.so.1"));
}

TEST(FirstUseLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProgramWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* slots[2] = {nullptr, nullptr};
    kestrel::platform::FirstUseLibrary absent{"libkestrel-absent.so.1", "open_it\0", slots, 1, nullptr};
    EXPECT_DEATH(kestrelResolveFirstUse(&absent, 0), "libkestrel-absent.so.1 could not be opened");
    kestrel::platform::FirstUseLibrary lacking{"libuuid.so.1", "uuid_parse\0kestrel_absent_function\0", slots, 2,
                                               nullptr};
    EXPECT_DEATH(kestrelResolveFirstUse(&lacking, 1),
                 "libuuid.so.1 lacks a function the program calls: kestrel_absent_function");
}

} // namespace
