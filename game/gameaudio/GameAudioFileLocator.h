#pragma once
// The game-audio engine's low-level file access: a list of base folders
// (searched latest first, each with a language subfolder before the folder
// itself) and the loaded file packages (zip archives whose entries are found
// before any folder). The engine asks it for every bank and sound file.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrel::gameaudio {

class GameAudioFileLocator {
public:
    static constexpr size_t maxPathLength = 259;

    GameAudioFileLocator();
    virtual ~GameAudioFileLocator();
    GameAudioFileLocator(const GameAudioFileLocator&) = delete;
    GameAudioFileLocator& operator=(const GameAudioFileLocator&) = delete;

    // Refused (InvalidParameter, nothing added) when the path and the language
    // name are longer than 259 characters together; otherwise the folder goes
    // first in the list and the result is Success only when it exists.
    int32_t addBasePath(const std::string& path);
    void setLanguage(const std::string& language);
    const std::string& language() const { return currentLanguage; }
    std::vector<std::string> basePaths() const;

    // A zip archive found along the base folders; its entries are unpacked into
    // a private folder for the decoders. The package id, or 0 with the result set.
    uint32_t loadFilePackage(const std::string& name, int32_t* result);
    int32_t unloadFilePackage(uint32_t packageId);
    int32_t unloadAllFilePackages();

    // The full path of a file the engine needs, or empty when it is found nowhere.
    std::string resolve(const std::string& name) const;

private:
    struct Package;
    std::string findInFolders(const std::string& name) const;

    mutable std::mutex mutex;
    std::vector<std::string> folders;  // latest first, each ending in '/'
    std::string currentLanguage;
    std::map<uint32_t, std::unique_ptr<Package>> packages;
    uint32_t nextPackageId = 1;
};

} // namespace kestrel::gameaudio
