/*
 * Turns the entries of one folder, or of a whole folder tree, into a flat list of paths in which a
 * trailing '/' marks a folder.
 */
#include "files/DirectoryWalker.h"
#include "files/FileUtils.h"

namespace kestrel {

std::vector<std::string> FileUtils::listFiles(const std::string& directoryPath) const {
    std::vector<std::string> files;
    const std::string fullPath = fullPathForFilename(directoryPath);
    if (!isDirectoryExist(fullPath)) return files;
    std::vector<DirectoryEntry> entries;
    readDirectoryEntries(fullPath, &entries);
    for (const auto& entry : entries) files.push_back(entry.isDirectory ? entry.path + '/' : entry.path);
    return files;
}

void FileUtils::listFilesRecursively(const std::string& directoryPath, std::vector<std::string>* files) const {
    const std::string fullPath = fullPathForFilename(directoryPath);
    if (!isDirectoryExist(fullPath)) return;
    std::vector<DirectoryEntry> entries;
    readDirectoryEntries(fullPath, &entries);
    for (const auto& entry : entries) {
        // Names starting with '.' are left out, a hidden folder with all its content; this also
        // keeps "." and ".." from being descended into.
        if (entry.name.empty() || entry.name[0] == '.') continue;
        if (entry.isDirectory) {
            // A folder is listed before its own content.
            files->push_back(entry.path + '/');
            listFilesRecursively(entry.path + '/', files);
        } else {
            files->push_back(entry.path);
        }
    }
}

} // namespace kestrel
