/*
 * Turns the name of a bank, sound or package into a path on disk. Loaded packages are tried before
 * the base folders, and inside each of them a copy under the current language comes before the
 * plain one. Loading a package unpacks it into a temporary folder that lives as long as its
 * Package record. resolve and loadFilePackage take the mutex and then call findInFolders, which
 * must not lock again because the mutex is not recursive.
 */
#include "game/gameaudio/GameAudioFileLocator.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/ZipFile.h"
#include "game/gameaudio/GameAudioTypes.h"

namespace kestrel::gameaudio {

// Owns one unpacked archive. Dropping the record deletes the files, so a path that resolve
// returned from it stops working at that moment.
struct GameAudioFileLocator::Package {
    std::string folder;                          // where its entries were unpacked, ending in '/'
    std::map<std::string, std::string> entries;  // entry name -> unpacked path
    ~Package() {
        // The error_code form reports a failed removal through its argument; a filesystem
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An archive entry name that is a plain relative path without "..".
bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.back() == '/' || name.find('\\') != std::string::npos) return false;
    // The added slashes let one search catch ".." at either end: "../a" becomes "/../a/" and is
    // refused, while "a..b" becomes "/a..b/" and passes.
    return ("/" + name + "/").find("/../") == std::string::npos && ("/" + name + "/").find("//") == std::string::npos;
}

} // namespace

GameAudioFileLocator::GameAudioFileLocator() : currentLanguage("English(US)") {}
GameAudioFileLocator::~GameAudioFileLocator() = default;

int32_t GameAudioFileLocator::addBasePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    // With the starting language, 11 characters long, a path of 248 characters is accepted and one
    // of 249 is refused.
    if (path.size() + currentLanguage.size() > maxPathLength) return InvalidParameter;
    std::string folder = path;
    if (folder.empty() || folder.back() != '/') folder += '/';
    folders.insert(folders.begin(), folder);
    return isDirectory(folder) ? Success : FileNotFound;
}

void GameAudioFileLocator::setLanguage(const std::string& language) {
    std::lock_guard<std::mutex> lock(mutex);
    currentLanguage = language;
}

std::vector<std::string> GameAudioFileLocator::basePaths() const {
    std::lock_guard<std::mutex> lock(mutex);
    return folders;
}

std::string GameAudioFileLocator::findInFolders(const std::string& name) const {
    // An absolute name skips the folders and the language. Only regular files count, so an empty
    // name or a directory ends in an empty result.
    if (!name.empty() && name[0] == '/') return isFile(name) ? name : std::string();
    for (const std::string& folder : folders) {
        if (!currentLanguage.empty() && isFile(folder + currentLanguage + "/" + name)) {
            return folder + currentLanguage + "/" + name;
        }
        if (isFile(folder + name)) return folder + name;
    }
    return {};
}

std::string GameAudioFileLocator::resolve(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Ids grow with each load, so walking the map backwards tries the newest package first. Its
    // plain entry wins over a language copy in an older package.
    for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
        for (const std::string& key : {currentLanguage + "/" + name, name}) {
            auto found = it->second->entries.find(key);
            if (found != it->second->entries.end()) return found->second;
        }
    }
    return findInFolders(name);
}

uint32_t GameAudioFileLocator::loadFilePackage(const std::string& name, int32_t* result) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string path = findInFolders(name);
    if (path.empty()) {
        *result = FileNotFound;
        return 0;
    }
    ZipFile archive(path);
    auto package = std::make_unique<Package>();
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-sound-package-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the name of the
    // folder it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        *result = Fail;
        return 0;
    }
    package->folder = pattern + "/";
    // The package owns the folder by now, so an early return below also deletes whatever was
    // unpacked so far.
    int unpacked = 0;
    for (std::string entry = archive.firstEntryName(); !entry.empty(); entry = archive.nextEntryName()) {
        if (!entry.empty() && entry.back() == '/') continue;
        if (!isSafeEntryName(entry)) {
            *result = InvalidFile;
            return 0;
        }
        ssize_t size = 0;
        unsigned char* bytes = archive.readEntry(entry, &size);
        if (bytes == nullptr) {
            *result = InvalidFile;
            return 0;
        }
        const std::string target = package->folder + entry;
        // An entry such as "a/b.wav" needs its subfolder made first, because ofstream does not
        // create directories.
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
        std::free(bytes);
        package->entries[entry] = target;
        ++unpacked;
    }
    if (unpacked == 0) {
        *result = InvalidFile;
        return 0;
    }
    // The id is taken only after everything is unpacked, and counting from 1 leaves 0 free to mean
    // failure.
    const uint32_t id = nextPackageId++;
    packages[id] = std::move(package);
    *result = Success;
    return id;
}

int32_t GameAudioFileLocator::unloadFilePackage(uint32_t packageId) {
    std::lock_guard<std::mutex> lock(mutex);
    return packages.erase(packageId) ? Success : IdNotFound;
}

int32_t GameAudioFileLocator::unloadAllFilePackages() {
    std::lock_guard<std::mutex> lock(mutex);
    packages.clear();
    return Success;
}

} // namespace kestrel::gameaudio
