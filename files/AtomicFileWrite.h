#pragma once
// Replaces a file's contents without ever leaving it half-written: the bytes go
// to a new file beside it, which is flushed and then renamed over the target.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrel {

// False when any step fails, a short write included, or the new contents or
// the folder's entry for them did not reach the disk: the target then holds
// its old contents, or is missing as before (on a file system that cannot
// exchange two names, should only the folder's sync fail, it holds the new
// ones, whole). Once it returns true the new contents are on the disk under
// the target's name.
bool replaceFileContents(const std::string& path, const void* bytes, size_t size);

// A file's new contents written piece by piece to a new file beside it, which
// takes the target's place at commit() only; removed when never committed.
// Many of them can be written, flushed together (FileSystemWrites) and then
// committed, where one flush per file would cost a disk round trip each.
class PendingFile {
public:
    explicit PendingFile(const std::string& path);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    bool isOpen() const { return fd >= 0; }
    // False on a short write; the file then commits nothing.
    bool write(const void* bytes, size_t size);
    // Ends the writing; with flush, the bytes reach the disk first.
    bool finish(bool flush);
    // Renames the finished file over the target.
    bool commit();
    // Puts the finished file in the target's place and syncs the folder; when
    // that sync fails, the old file is put back (see replaceFileContents).
    bool commitDurably();

private:
    std::string target;
    std::string temporary;
    int fd = -1;
    bool failed = false;
    bool finished = false;
    bool committed = false;
};

// Moves the file at `from` to `to`, in the same folder, replacing what is
// there, and syncs the folder: true once the new name is on the disk. When
// that sync fails the move is undone (what was at `to` is put back where the
// file system can exchange two names) and the answer is false.
bool moveIntoPlaceDurably(const std::string& from, const std::string& to);

// Many such moves, each folder synced once for all of them (a commit of the
// file system's journal each, where one per file would cost a disk round
// trip each): for each move 0 once it is on the disk, else the error, and
// the move undone as above.
struct FileMove {
    std::string from;
    std::string to;
};
std::vector<int> moveIntoPlaceDurably(const std::vector<FileMove>& moves);

// Syncs the folder that holds the path: a file made or renamed there is in it
// after a power cut only once the folder is synced.
bool syncFolderOf(const std::string& path);

// The file system that holds a path, watched from the moment this is made:
// flush() brings everything written there to the disk, and is true only when
// no write made there since then failed to reach it. (The kernel reports a
// failed write-back of a file system once to each file opened before it, and
// to the first one opened after it that syncs: a failure from before is heard
// and set aside when this is made, with a sync of its own.)
class FileSystemWrites {
public:
    explicit FileSystemWrites(const std::string& path);
    FileSystemWrites(const FileSystemWrites&) = delete;
    FileSystemWrites& operator=(const FileSystemWrites&) = delete;
    ~FileSystemWrites();

    bool flush();

private:
    int fd = -1;
};

} // namespace kestrel
