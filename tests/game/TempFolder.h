#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test; files are written into it by relative name.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kestrel::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-game-XXXXXX").string();
        root = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& relative) const { return root + "/" + relative; }

    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path target = path(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
        return target.string();
    }

    std::string read(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string root;
};

} // namespace kestrel::test
