#pragma once
// Reads the entries of one directory. Symbolic links are reported as what they
// are (not directories), so nothing that walks these entries follows them.
#include <string>
#include <vector>

namespace kestrel {

struct DirectoryEntry {
    std::string path;  // the directory (its trailing '/' removed), '/', the name
    std::string name;
    bool isDirectory = false;
};

// The entries in the system's order, "." and ".." included; false when the
// directory cannot be opened or read.
bool readDirectoryEntries(const std::string& directory, std::vector<DirectoryEntry>* entries);

} // namespace kestrel
