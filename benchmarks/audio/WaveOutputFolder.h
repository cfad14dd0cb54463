#pragma once
// A fresh folder under the system's temporary folder for an audio benchmark's
// sound files, with OpenAL Soft's wave writer set to write the output there,
// so that no sound card is needed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrel::bench {

// The folder's path, ending in '/'; empty when it could not be made.
inline std::string makeWaveOutputFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const std::string root = pattern + '/';
    std::ofstream(root + "alsoft.conf") << "[wave]\nfile = " << root << "out.wav\n";
    setenv("ALSOFT_CONF", (root + "alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return root;
}

} // namespace kestrel::bench
