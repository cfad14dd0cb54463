#pragma once
// A fresh folder under the system's temporary folder that a test fills with
// files; it is removed with everything in it when the test ends. Files are
// named relative to it, and writing one makes the folders it needs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::test {

class TemporaryTree {
public:
    TemporaryTree() : TemporaryTree(std::filesystem::temp_directory_path().string()) {}
    // A fresh folder under the given one instead.
    explicit TemporaryTree(const std::string& parent) {
        std::string pattern = (std::filesystem::path(parent) / "kestrel-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) base = pattern;
    }
    ~TemporaryTree() {
        std::error_code ignored;
        if (!base.empty()) std::filesystem::remove_all(base, ignored);
    }
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    // The folder, without and with a trailing '/'.
    const std::string& folder() const { return base; }
    std::string root() const { return base + '/'; }
    std::string path(const std::string& relative) const { return base + '/' + relative; }

    // Writes the bytes to a file below the folder and returns its full path.
    std::string write(const std::string& relative, const std::string& contents) const {
        const std::filesystem::path file = path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }
    void makeDirectory(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
    bool exists(const std::string& relative) const {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(path(relative), ignored));
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string base;
};

} // namespace kestrel::test
