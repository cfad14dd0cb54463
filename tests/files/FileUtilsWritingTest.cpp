// The writable folder, writes, directories, renames and listings.
#include "FileUtilsFixture.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TestNeeds.h"
#include "files/FileUtilsLinux.h"
#include "files/LocalStorage.h"
#include "platform/ProcessPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeLogRecorder.h"
#include "tests/support/ScopedEnvironment.h"

#include <sys/stat.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace kestrel::test {
namespace {

// These tests change real folders through FileUtils and compare both its answer and what is left
// on the disk. They cover the choice of the writable folder, whole-file writes, directories,
// renames and listings. The write tests share one pattern: old contents are laid down first, then
// the disk or the folder's permissions are made to refuse, and a refused write must leave the old
// contents readable and no temporary file behind. Permission cases run in a forked child that
// gives up root, because root passes permission checks and a process cannot take its identity back
// afterwards.
class WritingTest : public FileUtilsTest {};

// Directory entries come in no fixed order, so listings are compared sorted. The list is taken by
// value, which leaves the caller's order intact for later position checks.
std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

TEST_F(WritingTest, WritableFolderFollowsXdgDataHomeAndTheOverride) {
    const char* saved = getenv("XDG_DATA_HOME");
    // The value is copied because a later setenv may overwrite or move the string that getenv
    // pointed to.
    const std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", tree.path("data").c_str(), 1);
    const std::string writable = files->getWritablePath();
    EXPECT_EQ(writable, tree.path("data/files_tests/"));
    EXPECT_TRUE(files->isDirectoryExist(writable)) << "the default folder is created";
    // The override is handed back exactly as given: no slash is added, and XDG_DATA_HOME, still
    // set here, no longer matters.
    files->setWritablePath("/save/here");
    EXPECT_EQ(files->getWritablePath(), "/save/here");
    // Unset and empty are different states, so the variable is removed if it did not exist before.
    // Only EXPECT checks stand above, so a failed one still reaches this restore.
    if (saved) setenv("XDG_DATA_HOME", previous.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// The writable folder falls back as far as it must: the per-user folder,
// made when missing, while it takes files; else the executable's folder;
// else one line names both folders with their reasons, and the folder that
// still holds the game's files is handed out, where every read works. As the
// user nobody, whom the executable's folder (the build's, root's) refuses,
// and as root, whom it takes.
TEST_F(WritingTest, WritableFolderFallsBackWhenTheDataFolderTakesNoFiles) {
    // The unprivileged child needs search permission on the tree's top folder, or each path below
    // it would fail for the wrong reason.
    ASSERT_EQ(chmod(tree.folder().c_str(), 0755), 0);
    const std::string executableFolder = platform::parentDirectory(platform::executablePath()) + "/";
    tree.makeDirectory("open");
    ASSERT_EQ(chmod(tree.path("open").c_str(), 0777), 0);
    // The folder belongs to the user running the test and is not opened to others, unlike "open"
    // above, so nobody cannot create files_tests in it.
    tree.makeDirectory("locked");
    tree.write("plain", "a file, not a folder");
    // Saves of an earlier run that this user may read but not change.
    tree.makeDirectory("saved/files_tests");
    // The database is made here, before any fork, so it belongs to the parent's user and the child
    // meets it as a file of someone else.
    localStorageOpen(tree.path("saved/files_tests/jsb.sqlite"));
    localStorageSetItem("best", "12840");
    localStorageClose();
    // The dot tells the two apart: the folder name has none and gets 0755, the database has one
    // and gets 0644. Others may then enter and read, but not write.
    for (const char* file : {"saved/files_tests", "saved/files_tests/jsb.sqlite"})
        ASSERT_EQ(chmod(tree.path(file).c_str(), std::string(file).find('.') == std::string::npos ? 0755 : 0644), 0);

    struct Case {
        const char* name;
        bool asNobody;
        std::string dataHome;
        std::string writable;  // what getWritablePath gives
        std::string line;      // what it says; empty: nothing
    };
    const std::string noFolder = "Error: no folder takes the game's files and saves: ";
    const std::string refused = " cannot be written; files are still read, every write fails\n";
    // The reason in the line depends on where the attempt fails. Below "locked" the folder cannot
    // be made for lack of permission; below "plain" it cannot because a file stands where a folder
    // is needed. "saved/files_tests" already exists, so only its refusal is named, and it is still
    // returned because it holds the saves. The last case stays root, whom the executable's folder
    // takes, so nothing is logged.
    const Case cases[] = {
        {"a data home the user may write", true, tree.path("open"), tree.path("open/files_tests/"), ""},
        {"a read-only data home", true, tree.path("locked"), executableFolder,
         noFolder + tree.path("locked/files_tests/") + " (cannot be made: Permission denied) and " + executableFolder +
             " (Permission denied)" + refused},
        {"a data home below a plain file", true, tree.path("plain/data"), executableFolder,
         noFolder + tree.path("plain/data/files_tests/") + " (cannot be made: Not a directory) and " +
             executableFolder + " (Permission denied)" + refused},
        {"saves the user may only read", true, tree.path("saved"), tree.path("saved/files_tests/"),
         noFolder + tree.path("saved/files_tests/") + " (Permission denied) and " + executableFolder +
             " (Permission denied)" + refused},
        {"a data home below a plain file, for a user the executable's folder takes", false, tree.path("plain/data"),
         executableFolder, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the fork, so that the child inherits it.
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome.c_str());
        // Dropping root cannot be undone, so each case does it in a child; the string the lambda
        // returns arrives in the parent as run.output.
        const ForkedRun run = runForked([&] {
            // The group must change first, since setuid gives up the right to change it. Exit code
            // 3 makes the exitedWithZero check fail, so a child that kept root is never taken for
            // a result.
            if (c.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            NativeLogRecorder log;
            const std::string writable = files->getWritablePath();
            files->getWritablePath();  // the line comes once
            // What the folder holds is read (the build's folder, which root may
            // write, is left alone).
            std::string best = "(none)";
            if (c.asNobody) {
                localStorageOpen(writable + "jsb.sqlite");
                if (const std::string* found = localStorageItem("best")) best = *found;
                localStorageClose();
            }
            // Three parts in a fixed order: the folder, the save that was read, and the log. A
            // second log line from the repeated call would break the exact comparison in the
            // parent.
            return writable + "\n" + best + "\n" + log.text();
        });
        ASSERT_TRUE(run.exitedWithZero()) << run.status;
        // Only this folder has the database with "12840". In the other cases, including the root
        // case that skips the read, the child reports "(none)".
        const bool holdsSaves = c.writable == tree.path("saved/files_tests/");
        EXPECT_EQ(run.output, c.writable + "\n" + (holdsSaves ? "12840" : "(none)") + "\n" + c.line);
    }
}

// Only the last dot counts, so "my.game.x86_64" loses "x86_64" and keeps "my.game". A dot in first
// place does not cut, since ".hidden" would leave an empty name.
TEST(WritableFolderName, TheExecutableNameCutAtItsLastDot) {
    const struct {
        const char* executable;
        const char* folder;
    } cases[] = {
        {"kestrel", "kestrel"},       {"game.bin", "game"},   {"my.game.x86_64", "my.game"},
        {"trailing.", "trailing"},    {".hidden", ".hidden"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(writableFolderNameOf(c.executable), c.folder) << c.executable;
}

TEST_F(WritingTest, WriteReplacesWholeFilesAndLeavesNoTemporary) {
    const std::string path = tree.path("out.txt");
    // A short text then replaces a longer one: had the file been overwritten in place without
    // being cut, "v2" would be followed by the rest of "first version".
    ASSERT_TRUE(files->writeStringToFile("first version", path));
    ASSERT_TRUE(files->writeStringToFile("v2", path));
    EXPECT_EQ(tree.read("out.txt"), "v2");
    ASSERT_TRUE(files->writeStringToFile("", path));
    EXPECT_EQ(tree.read("out.txt"), "");
    EXPECT_EQ(files->listFiles(tree.root()).size(), 3u) << "only ., .. and the file";
}

// Every way to write a whole file, with the old contents there: each answers
// whether the new contents took the file's place, and the file reads whole.
std::string outcomeOfTheWrites(FileUtils* files, const std::string& folder, const std::string& contents) {
    Data data;
    data.copyFrom(contents.data(), ssize_t(contents.size()));
    std::string outcome;
    // Each write is tried whatever the one before it gave, so the outcome string shows exactly
    // which of the three was refused.
    outcome += files->writeStringToFile(contents, folder + "/text.txt") ? "text written, " : "text refused, ";
    outcome += files->writeDataToFile(data, folder + "/data.bin") ? "data written, " : "data refused, ";
    // The contents sit under the key "level", which contentsOfTheFiles reads back.
    outcome += files->writeValueMapToFile(ValueMap{{"level", Value(contents)}}, folder + "/map.plist")
                   ? "map written"
                   : "map refused";
    return outcome;
}

// A void function of its own, because GoogleTest's ASSERT macros return without a value and cannot
// stand in a function that returns a string.
void writeOldFiles(FileUtils* files, const std::string& folder) {
    ASSERT_EQ(outcomeOfTheWrites(files, folder, "old"), "text written, data written, map written");
}

// What the three files read: "old", "new", or what else they hold.
std::string contentsOfTheFiles(FileUtils* files, const std::string& folder) {
    // The text and data files are read raw, but the map has to be parsed, as its file holds the
    // value inside a property list.
    return readWholeFile(folder + "/text.txt") + " " + readWholeFile(folder + "/data.bin") + " " +
           files->getValueMapFromFile(folder + "/map.plist")["level"].toString();
}

// On a disk that fails the writes of file contents, every whole-file write
// is refused and the old contents stay, in the session and on the disk; once
// the disk works again, the writes reach it. The control: a disk that never
// fails.
TEST_F(WritingTest, AWriteTheDiskFailsIsRefusedAndTheOldContentsStay) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "on a disk that fails" : "on a sound disk");
        FailingDisk disk;
        TEST_NEEDS(disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + disk.error());
        writeOldFiles(files, disk.folder());
        if (failing) {
            // The failure is switched on only after the old files are in place, so there is
            // something to preserve.
            ASSERT_TRUE(disk.fail());
        }
        EXPECT_EQ(outcomeOfTheWrites(files, disk.folder(), "new"),
                  failing ? "text refused, data refused, map refused" : "text written, data written, map written");
        // This read shows the running session's view; the one after the remount further down shows
        // what really reached the disk.
        EXPECT_EQ(contentsOfTheFiles(files, disk.folder()), failing ? "old old old" : "new new new");
        ASSERT_TRUE(disk.work());
        if (failing) {
            // Proves that writes did hit the failing disk, so that the refusals above cannot have
            // come from some other cause.
            EXPECT_GT(disk.failedWrites(), 0u);
            EXPECT_EQ(outcomeOfTheWrites(files, disk.folder(), "mended"), "text written, data written, map written");
        }
        // Mounting the file system anew drops what the kernel had cached, so the contents compared
        // next come from the disk.
        ASSERT_TRUE(disk.checkAndRemount()) << disk.error();
        EXPECT_EQ(contentsOfTheFiles(files, disk.folder()), failing ? "mended mended mended" : "new new new");
        EXPECT_EQ(files->listFiles(disk.folder() + "/").size(), 6u) << "., .., lost+found and the three files";
    }
}

// A folder whose entries cannot be brought to the disk (here one its user may
// write and not read, so that it cannot be opened to be synced): a write
// that would leave the new file's entry off the disk is refused, and the old
// contents stay under the name. The control: a folder its user may read.
TEST_F(WritingTest, AWriteWhoseFolderCannotBeSyncedIsRefusedAndTheOldContentsStay) {
    for (const mode_t mode : {mode_t(0700), mode_t(0300)}) {
        SCOPED_TRACE(mode == 0700 ? "a folder its user may read" : "a folder its user may not read");
        ::chmod(tree.folder().c_str(), 0755);
        // The folder's name is the mode in decimal: 0700 gives "448" and 0300 gives "192", so the
        // two rounds never share a folder.
        const std::string folder = tree.path(std::to_string(mode));
        tree.makeDirectory(std::to_string(mode));
        writeOldFiles(files, folder);
        // The empty name stands for the folder itself. All four change owner after the old files
        // are written, so the child owns what it is about to replace.
        for (const std::string name : {"", "/text.txt", "/data.bin", "/map.plist"}) {
            ASSERT_EQ(::chown((folder + name).c_str(), 65534, 65534), 0);
        }
        // Mode 0300 lets the owner create, rename and reach entries by name, but not open the
        // folder for reading. So the old files can still be read while the sync of the folder
        // fails.
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        const ForkedRun writer = runForked([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            const std::string outcome = outcomeOfTheWrites(files, folder, "new");
            return outcome + "; " + contentsOfTheFiles(files, folder);
        });
        ASSERT_TRUE(writer.exitedWithZero()) << writer.status;
        EXPECT_EQ(writer.output, mode == 0700 ? "text written, data written, map written; new new new"
                                              : "text refused, data refused, map refused; old old old");
        ::chmod(folder.c_str(), 0700);
        // The read permission was just given back; the count then shows that a refused write left
        // no temporary file.
        EXPECT_EQ(files->listFiles(folder + "/").size(), 5u) << "only ., .. and the three files";
    }
}

TEST_F(WritingTest, WriteFailsWhenTheFolderIsMissing) {
    EXPECT_FALSE(files->writeStringToFile("x", tree.path("no/such/folder/out.txt")));
    // A path that ends in a slash names no file to write.
    EXPECT_FALSE(files->writeStringToFile("x", tree.path("dir/")));
}

TEST_F(WritingTest, CreateDirectoryMakesEveryLevel) {
    EXPECT_TRUE(files->createDirectory(tree.path("w/a/b/c")));
    EXPECT_TRUE(files->isDirectoryExist(tree.path("w/a/b/c/")));
    tree.write("file", "x");
    // When the path is already taken by a plain file the call still returns true, yet no directory
    // appears, as the next check shows. To be sure of a directory, ask isDirectoryExist.
    EXPECT_TRUE(files->createDirectory(tree.path("file")));
    EXPECT_FALSE(files->isDirectoryExist(tree.path("file")));
    tree.write("blocker", "x");
    // A file in the middle of the path cannot hold a folder, so this creation fails.
    EXPECT_FALSE(files->createDirectory(tree.path("blocker/inner/")));
}

TEST_F(WritingTest, RemoveDirectoryNeedsTheSeparatorAndNeverFollowsLinks) {
    tree.write("w/a/x.txt", "x");
    tree.write("w/a/sub/y.txt", "y");
    tree.write("outside/keep.txt", "keep");
    ASSERT_EQ(symlink(tree.path("outside").c_str(), tree.path("w/a/link").c_str()), 0);
    // Without the trailing slash the call is refused before anything is deleted.
    EXPECT_FALSE(files->removeDirectory(tree.path("w/a")));
    EXPECT_TRUE(tree.exists("w/a/x.txt"));
    EXPECT_TRUE(files->removeDirectory(tree.path("w/a/")));
    EXPECT_FALSE(tree.exists("w/a"));
    EXPECT_EQ(tree.read("outside/keep.txt"), "keep") << "the link was removed, not its target";
    ASSERT_EQ(symlink(tree.path("outside").c_str(), tree.path("dirlink").c_str()), 0);
    // A link in place of the folder itself is refused even with the slash, so its target keeps its
    // contents.
    EXPECT_FALSE(files->removeDirectory(tree.path("dirlink/")));
    EXPECT_TRUE(tree.exists("outside/keep.txt"));
}

TEST_F(WritingTest, RemoveAndRenameFiles) {
    tree.write("old.txt", "new contents");
    tree.write("target.txt", "old contents");
    // An existing target is replaced. The same call repeated below fails because the source is
    // gone, and the target stays as it was.
    EXPECT_TRUE(files->renameFile(tree.path("old.txt"), tree.path("target.txt")));
    EXPECT_EQ(tree.read("target.txt"), "new contents");
    EXPECT_FALSE(tree.exists("old.txt"));
    EXPECT_FALSE(files->renameFile(tree.path("old.txt"), tree.path("target.txt")));
    EXPECT_EQ(tree.read("target.txt"), "new contents") << "a failed move keeps the target";
    // This form takes the folder once and then the old and the new name within it.
    EXPECT_TRUE(files->renameFile(tree.root(), "target.txt", "moved.txt"));
    EXPECT_TRUE(tree.exists("moved.txt"));
    EXPECT_TRUE(files->removeFile(tree.path("moved.txt")));
    EXPECT_FALSE(files->removeFile(tree.path("moved.txt")));
    tree.makeDirectory("d");
    EXPECT_FALSE(files->removeFile(tree.path("d")));
}

TEST_F(WritingTest, FileSizes) {
    tree.write("five.bin", "12345");
    tree.makeDirectory("d");
    EXPECT_EQ(files->getFileSize(tree.path("five.bin")), 5);
    // A missing file and a directory both give 0, so the size alone cannot tell them from an empty
    // file.
    EXPECT_EQ(files->getFileSize(tree.path("missing.bin")), 0);
    EXPECT_EQ(files->getFileSize(tree.path("d")), 0);
}

TEST_F(WritingTest, ListingIncludesSelfAndParent) {
    tree.write("w/x", "x");
    tree.makeDirectory("w/y");
    const std::string base = tree.path("w");
    EXPECT_EQ(sorted(files->listFiles(base)),
              sorted({base + "/./", base + "/../", base + "/x", base + "/y/"}));
    // Doubled trailing slashes are reduced, so the entries read the same as for "w". In both
    // listings directories end in a slash and plain files do not.
    EXPECT_EQ(sorted(files->listFiles(tree.path("w//"))),
              sorted({base + "/./", base + "/../", base + "/x", base + "/y/"}));
    EXPECT_TRUE(files->listFiles(tree.path("nothing")).empty());
    EXPECT_TRUE(files->listFiles("w").empty()) << "a relative name resolves only to files";
}

TEST_F(WritingTest, RecursiveListingIsDepthFirstAndSkipsDotNamesAndLinks) {
    tree.write("w/x", "x");
    tree.write("w/y/z", "z");
    tree.write("w/y/deeper/q", "q");
    tree.write("w/.hidden", "h");
    tree.write("elsewhere/secret", "s");
    ASSERT_EQ(symlink(tree.path("elsewhere").c_str(), tree.path("w/link").c_str()), 0);
    // This link points back to the folder being listed; a walk that followed it would go round in
    // circles.
    ASSERT_EQ(symlink(tree.path("w").c_str(), tree.path("w/y/loop").c_str()), 0);
    std::vector<std::string> found = {"kept"};
    files->listFilesRecursively(tree.path("w"), &found);
    ASSERT_EQ(found.front(), "kept") << "the list is appended to";
    const std::string base = tree.path("w");
    // Both links appear as plain entries without a slash, nothing below them is listed, and
    // ".hidden" is left out.
    EXPECT_EQ(sorted(found), sorted({"kept", base + "/x", base + "/link", base + "/y/", base + "/y/z",
                                     base + "/y/loop", base + "/y/deeper/", base + "/y/deeper/q"}));
    const auto position = [&](const std::string& p) { return std::find(found.begin(), found.end(), p); };
    // A folder has to come before its own contents. The order among siblings is left open, as the
    // file system decides it.
    EXPECT_LT(position(base + "/y/"), position(base + "/y/z"));
    EXPECT_LT(position(base + "/y/deeper/"), position(base + "/y/deeper/q"));
}

} // namespace
} // namespace kestrel::test
