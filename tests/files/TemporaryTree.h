#pragma once
// A temporary folder that a test fills with files and that is removed with
// everything in it when the test ends.
#include <string>

namespace kestrel::test {

class TemporaryTree {
public:
    TemporaryTree();
    ~TemporaryTree();
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    // The folder, ending in '/'.
    const std::string& root() const { return rootPath; }
    std::string path(const std::string& relative) const { return rootPath + relative; }
    // Writes a file below the root, making its folders.
    void write(const std::string& relative, const std::string& contents) const;
    void makeDirectory(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    std::string read(const std::string& relative) const;

private:
    std::string rootPath;
};

} // namespace kestrel::test
