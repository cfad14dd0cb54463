/*
 * Checks the splitting of paths as plain text, the paths and arguments of the running test
 * program, and the change of its working directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/ProcessPaths.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;

TEST(ProcessPaths, ParentDirectoryAndFileName) {
    struct Case { const char* path; const char* parent; const char* file; };
    // The split is at the last slash: "a/b/" has the parent "a/b" and an empty file name. Without
    // a slash the parent is ".", and a file directly under the root keeps "/".
    const Case cases[] = {
        {"/opt/kestrel/kestrel", "/opt/kestrel", "kestrel"},
        {"kestrel", ".", "kestrel"},
        {"", ".", ""},
        {"/kestrel", "/", "kestrel"},
        {"a/b/", "a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentDirectory(c.path), c.parent) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.file) << c.path;
    }
}

TEST(ProcessPaths, ExecutableAndArgumentsOfThisProcess) {
    const std::string path = executablePath();
    EXPECT_EQ(path.front(), '/');
    // The test program must be built under this name, or the test fails.
    EXPECT_EQ(fileNameOf(path), "platform_tests");
    EXPECT_EQ(executableOfProcess(getpid()), path);
    const auto arguments = processArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(fileNameOf(arguments[0]), "platform_tests");
}

TEST(ProcessPaths, ChangeWorkingDirectory) {
    TemporaryTree folder;
    // The working directory belongs to the whole process, so it is noted here and restored at the
    // end for later tests.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    ASSERT_TRUE(changeWorkingDirectory(folder.folder()));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    // getcwd gives a path without symbolic links, so the expected one is resolved too.
    EXPECT_EQ(std::string(now), std::filesystem::canonical(folder.folder()).string());
    EXPECT_FALSE(changeWorkingDirectory(folder.folder() + "/missing"));
    EXPECT_FALSE(changeWorkingDirectory(""));
    ASSERT_TRUE(changeWorkingDirectory(before));
}
