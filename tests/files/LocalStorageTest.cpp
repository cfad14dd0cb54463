// Local storage: order of keys, persistence across a reopen, binary-safe text.
#include "tests/support/TemporaryTree.h"
#include "files/LocalStorage.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace kestrel::test {
namespace {

class LocalStorageTest : public ::testing::Test {
protected:
    void SetUp() override { localStorageOpen(database()); }
    void TearDown() override { localStorageClose(); }

    std::string database() const { return tree.path("jsb.sqlite"); }

    static std::string keyAt(int index) {
        std::string key = "<unchanged>";
        localStorageKeyAt(index, &key);
        return key;
    }
    static int count() {
        int32_t n = -1;
        localStorageCount(&n);
        return n;
    }
    static std::string item(const std::string& key) {
        std::string value;
        return localStorageGetItem(key, &value) ? value : "<null>";
    }

    TemporaryTree tree;
};

TEST_F(LocalStorageTest, KeysFollowInsertionAndReplacement) {
    localStorageSetItem("a", "1");
    localStorageSetItem("b", "2");
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(keyAt(0), "a");
    EXPECT_EQ(keyAt(1), "b");
    localStorageSetItem("a", "3");
    EXPECT_EQ(keyAt(0), "b");
    EXPECT_EQ(keyAt(1), "a");
    EXPECT_EQ(item("a"), "3");
    EXPECT_EQ(keyAt(5), "<unchanged>");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(keyAt(-1), "<unchanged>");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in input localStorage index Less than zero\n");
}

TEST_F(LocalStorageTest, MissingKeysRemoveAndClear) {
    EXPECT_EQ(item("missing"), "<null>");
    localStorageSetItem("k", "v");
    ::testing::internal::CaptureStdout();
    localStorageRemoveItem("absent");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    localStorageRemoveItem("k");
    EXPECT_EQ(item("k"), "<null>");
    localStorageSetItem("x", "1");
    localStorageSetItem("y", "2");
    localStorageClear();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(keyAt(0), "<unchanged>");
}

TEST_F(LocalStorageTest, TextKeepsEveryByte) {
    const std::string key = std::string("k\0ey", 4);
    const std::string value = std::string("va\0lue with 'quotes'; DROP TABLE data; --", 42);
    localStorageSetItem(key, value);
    localStorageSetItem("k", "other");
    EXPECT_EQ(item(key), value);
    EXPECT_EQ(item("k"), "other");
    localStorageSetItem("empty", "");
    EXPECT_EQ(item("empty"), "");
    EXPECT_EQ(count(), 3);
}

TEST_F(LocalStorageTest, ValuesSurviveAReopenAndAreInTheFile) {
    localStorageSetItem("score", "1200");
    localStorageClose();
    localStorageOpen(database());
    EXPECT_EQ(item("score"), "1200");
    localStorageClose();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key='score';", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "1200");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    localStorageOpen(database());
}

TEST_F(LocalStorageTest, EmptyPathLivesInMemoryOnly) {
    localStorageClose();
    localStorageOpen("");
    localStorageSetItem("m", "1");
    EXPECT_EQ(item("m"), "1");
    localStorageClose();
    localStorageOpen("");
    EXPECT_EQ(item("m"), "<null>");
}

TEST_F(LocalStorageTest, AnUnopenableDatabaseReportsAndNeverCrashes) {
    localStorageClose();
    ::testing::internal::CaptureStdout();
    localStorageOpen(tree.path("no/such/folder/db.sqlite"));
    localStorageSetItem("a", "b");
    EXPECT_EQ(item("a"), "<null>");
    EXPECT_EQ(count(), 0);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error initializing DB\n"), std::string::npos);
    EXPECT_NE(output.find("Error in localStorage.setItem()\n"), std::string::npos);
    EXPECT_NE(output.find("Error in localStorage.length\n"), std::string::npos);
}

} // namespace
} // namespace kestrel::test
