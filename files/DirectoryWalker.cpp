/*
 * Lists one directory by reading its entries in a loop and appending a record for each to the
 * caller's vector, which is not cleared first.
 */
#include "files/DirectoryWalker.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrel {

bool readDirectoryEntries(const std::string& directory, std::vector<DirectoryEntry>* entries) {
    if (directory.empty()) return false;
    std::string base = directory;
    while (!base.empty() && base.back() == '/') base.pop_back();
    DIR* handle = opendir(directory.c_str());
    if (handle == nullptr) return false;
    for (;;) {
        // readdir returns null both at the end and on an error; errno tells them apart, so it is
        // zeroed before each call.
        errno = 0;
        const dirent* entry = readdir(handle);
        if (entry == nullptr) break;
        DirectoryEntry record;
        record.name = entry->d_name;
        record.path = base + '/' + record.name;
        // Some file systems give no type here; the entry itself is then asked, without following a
        // link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            record.isDirectory = fstatat(dirfd(handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(info.st_mode);
        } else {
            record.isDirectory = entry->d_type == DT_DIR;
        }
        entries->push_back(std::move(record));
    }
    const bool readFailed = errno != 0;
    closedir(handle);
    return !readFailed;
}

} // namespace kestrel
