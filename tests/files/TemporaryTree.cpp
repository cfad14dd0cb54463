/*
 * Makes a uniquely named folder in the system's temporary directory, resolves each relative path
 * against it, and removes the folder with its contents on destruction.
 */
#include "TemporaryTree.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdlib>

namespace kestrel::test {

namespace fs = std::filesystem;

TemporaryTree::TemporaryTree() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "kestrel-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    rootPath = pattern + '/';
}

TemporaryTree::~TemporaryTree() {
    // Taking an error code keeps the removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(rootPath, ignored);
}

void TemporaryTree::write(const std::string& relative, const std::string& contents) const {
    const fs::path file = rootPath + relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
}

void TemporaryTree::makeDirectory(const std::string& relative) const { fs::create_directories(rootPath + relative); }

bool TemporaryTree::exists(const std::string& relative) const {
    // The link itself is examined, not its target, so a dangling link counts as existing.
    std::error_code ignored;
    return fs::exists(fs::symlink_status(rootPath + relative, ignored));
}

std::string TemporaryTree::read(const std::string& relative) const {
    std::ifstream in(rootPath + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace kestrel::test
