/*
 * Resolves resource names to full paths and reads or writes files through them. A relative name
 * goes through the filename lookup, then is tried under the pairs of search path and resolution
 * folder until a file exists; the hit is kept in fullPathCache. Search paths, resolution folders,
 * lookup, cache and roots are shared state under stateLock, which is not recursive: the methods
 * ending in Locked expect it to be held, and the searches on disk run after it is released.
 */
#include "files/FileUtils.h"

#include "core/AsciiText.h"
#include "files/BufferHandoff.h"
#include "files/ZipEntryReader.h"

#include <atomic>

namespace kestrel {
namespace {

FileUtils* sharedInstance = nullptr;
std::atomic<bool> popupNotify{false};

// An empty path stays empty: a slash would turn it into the root folder.
std::string withTrailingSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + '/';
}

} // namespace

// Made on first use. If init() fails nothing is kept, so the next call tries again.
FileUtils* FileUtils::getInstance() {
    if (sharedInstance == nullptr) {
        FileUtils* created = createForPlatform();
        if (!created->init()) {
            delete created;
            return nullptr;
        }
        sharedInstance = created;
    }
    return sharedInstance;
}

// Takes ownership: the old instance is deleted, and pointers got from getInstance() before are no
// longer valid. After null the next getInstance() makes a new one.
void FileUtils::setDelegate(FileUtils* delegate) {
    delete sharedInstance;
    sharedInstance = delegate;
}

void FileUtils::deleteInstance() { setDelegate(nullptr); }

FileUtils::~FileUtils() = default;

bool FileUtils::init() {
    std::lock_guard<std::mutex> guard(stateLock);
    searchPaths.push_back(defaultResourceRoot);
    searchResolutionsOrder.emplace_back();
    return true;
}

// Leaves searchPaths alone, so it has to run before init() copies the root into them.
void FileUtils::setInitialResourceRoot(const std::string& root) {
    std::lock_guard<std::mutex> guard(stateLock);
    defaultResourceRoot = root;
}

std::string FileUtils::normalizePath(const std::string& path) {
    std::string result;
    result.reserve(path.size());
    // "/./" becomes "/", one left-to-right pass over non-overlapping matches.
    for (size_t i = 0; i < path.size();) {
        if (path.compare(i, 3, "/./") == 0) {
            result += '/';
            i += 3;
        } else {
            result += path[i++];
        }
    }
    if (result.size() >= 2 && result.compare(result.size() - 2, 2, "/.") == 0) result.resize(result.size() - 2);
    // Each whole ".." segment removes the segment before it.
    for (;;) {
        size_t dots = std::string::npos;
        for (size_t from = 0;;) {
            size_t found = result.find("/..", from);
            if (found == std::string::npos) break;
            const size_t after = found + 3;
            // A name that merely starts with two dots, as in /..data, is no parent step and is
            // passed over.
            if (after == result.size() || result[after] == '/') {
                dots = found + 1;
                break;
            }
            from = found + 1;
        }
        // Stops when there is no slash before the segment to remove: a/../b and /../b stay as they
        // are.
        if (dots == std::string::npos || dots <= 2) break;
        const size_t slash = result.rfind('/', dots - 2);
        if (slash == std::string::npos) break;
        // Erases from the slash before the dropped segment through the two dots. In a/b/../c dots
        // is 4 and slash is 1, so 5 characters go and a/c is left.
        result.erase(slash, dots + 2 - slash);
    }
    return result;
}

// Empty both for a bare name and for a file directly under /, as the last slash is cut off too.
std::string FileUtils::getFileDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return normalizePath(path.substr(0, slash));
}

void FileUtils::purgeCachedEntries() {
    std::lock_guard<std::mutex> guard(stateLock);
    fullPathCache.clear();
}

// Absolute names are just normalized, with no check that they exist; relative ones give an empty
// string when nothing is found. Misses are not cached, so a file created later can still be found.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return std::string();
    if (isAbsolutePath(filename)) return normalizePath(filename);

    std::vector<std::string> paths;
    std::vector<std::string> orders;
    std::string mapped;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto cached = fullPathCache.find(filename);
        if (cached != fullPathCache.end()) return cached->second;
        mapped = lookupFilenameLocked(filename);
        // Copied under the lock, so that the disk is searched without holding it and without the
        // lists changing on the way.
        paths = searchPaths;
        orders = searchResolutionsOrder;
    }
    // Search path first, then resolution: an earlier search path wins, in whichever resolution
    // folder the file lies, over a later one.
    for (const auto& searchPath : paths) {
        for (const auto& order : orders) {
            std::string candidate = candidatePathFor(mapped, order, searchPath);
            if (!candidate.empty()) {
                std::lock_guard<std::mutex> guard(stateLock);
                // Stored under the name as it was asked for, not the mapped one, since the look
                // into the cache comes before the mapping.
                fullPathCache.emplace(filename, candidate);
                return candidate;
            }
        }
    }
    return std::string();
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const {
    const size_t slash = relativeFile.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return directory + lookupFilename(filename);
}

// The resolution folder goes between the name's own folder and the file: search path /res/, name
// ui/a.png and resolution hd/ give /res/ui/hd/a.png.
std::string FileUtils::candidatePathFor(const std::string& filename, const std::string& resolutionDirectory,
                                        const std::string& searchPath) const {
    const size_t slash = filename.rfind('/');
    std::string directoryPart;
    std::string filePart = filename;
    if (slash != std::string::npos) {
        directoryPart = filename.substr(0, slash + 1);
        filePart = filename.substr(slash + 1);
    }
    return joinExistingPath(searchPath + directoryPart + resolutionDirectory, filePart);
}

std::string FileUtils::joinExistingPath(const std::string& directory, const std::string& filename) const {
    std::string joined = directory;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined = normalizePath(joined + filename);
    return fileExistsAt(joined) ? joined : std::string();
}

// The caller holds stateLock. A name without an entry maps to itself.
std::string FileUtils::lookupFilenameLocked(const std::string& filename) const {
    auto entry = filenameLookup.find(filename);
    return entry == filenameLookup.end() ? filename : entry->second.toString();
}

std::string FileUtils::lookupFilename(const std::string& filename) const {
    std::lock_guard<std::mutex> guard(stateLock);
    return lookupFilenameLocked(filename);
}

void FileUtils::replaceFilenameLookup(const ValueMap& lookup) {
    std::lock_guard<std::mutex> guard(stateLock);
    // Cached paths were found through the old mapping.
    fullPathCache.clear();
    filenameLookup = lookup;
}

// A file that is missing, or whose metadata lacks version 1, leaves the mapping as it was; one
// with good metadata but no filenames map clears it.
void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) return;
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty()) return;
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.type() != Value::Type::MAP) return;
    const ValueMap& meta = metadata->second.mapRef();
    auto version = meta.find("version");
    if (version == meta.end() || version->second.toInt() != 1) return;
    auto filenames = dict.find("filenames");
    const bool hasFilenames = filenames != dict.end() && filenames->second.type() == Value::Type::MAP;
    replaceFilenameLookup(hasFilenames ? filenames->second.mapRef() : ValueMap());
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& orders) {
    std::lock_guard<std::mutex> guard(stateLock);
    if (orders == searchResolutionsOrder) return;
    fullPathCache.clear();
    searchResolutionsOrder.clear();
    bool hasEmpty = false;
    for (const auto& order : orders) {
        hasEmpty = hasEmpty || order.empty();
        searchResolutionsOrder.push_back(withTrailingSlash(order));
    }
    // Without an empty entry, files that lie outside the resolution folders would not be found;
    // added last, it is the fallback.
    if (!hasEmpty) searchResolutionsOrder.emplace_back();
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
    std::lock_guard<std::mutex> guard(stateLock);
    const std::string entry = withTrailingSlash(order);
    if (front) {
        searchResolutionsOrder.insert(searchResolutionsOrder.begin(), entry);
    } else {
        searchResolutionsOrder.push_back(entry);
    }
}

std::vector<std::string> FileUtils::getSearchResolutionsOrder() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return searchResolutionsOrder;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> guard(stateLock);
    setSearchPathsLocked(paths);
}

void FileUtils::setSearchPathsLocked(const std::vector<std::string>& paths) {
    if (&paths != &originalSearchPaths) originalSearchPaths = paths;
    fullPathCache.clear();
    searchPaths.clear();
    bool hasDefaultRoot = false;
    for (const auto& entry : originalSearchPaths) {
        // Relative entries are put under the default root: with root /res/ the entry ui becomes
        // /res/ui/.
        const std::string prefix = isAbsolutePath(entry) ? std::string() : defaultResourceRoot;
        hasDefaultRoot = hasDefaultRoot || entry == defaultResourceRoot;
        searchPaths.push_back(prefix + withTrailingSlash(entry));
    }
    // The default root is searched last unless the list names it exactly as stored, which lets a
    // caller choose its rank.
    if (!hasDefaultRoot) searchPaths.push_back(defaultResourceRoot);
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return searchPaths;
}

std::vector<std::string> FileUtils::getOriginalSearchPaths() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return originalSearchPaths;
}

// Kept in both lists: the path as given lets setDefaultResourceRootPath rebuild the full one under
// a new root.
void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::lock_guard<std::mutex> guard(stateLock);
    const std::string full = withTrailingSlash(isAbsolutePath(path) ? path : defaultResourceRoot + path);
    if (front) {
        originalSearchPaths.insert(originalSearchPaths.begin(), path);
        searchPaths.insert(searchPaths.begin(), full);
    } else {
        originalSearchPaths.push_back(path);
        searchPaths.push_back(full);
    }
}

std::string FileUtils::getDefaultResourceRootPath() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return defaultResourceRoot;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(stateLock);
    if (path == defaultResourceRoot) return;
    fullPathCache.clear();
    defaultResourceRoot = withTrailingSlash(path);
    // Rebuilt after the new root is set, because the rebuild puts it in front of the relative
    // entries.
    setSearchPathsLocked(originalSearchPaths);
}

FileUtils::ReadStatus FileUtils::readContents(const std::string& filename, ResizableBuffer* buffer) {
    if (filename.empty()) return ReadStatus::NotExists;
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) return ReadStatus::NotExists;
    return readResolvedContents(fullPath, buffer);
}

// The read status is dropped, so an empty string can mean a missing file as well as an empty one.
std::string FileUtils::getStringFromFile(const std::string& filename) {
    std::string text;
    readContents(filename, text);
    return text;
}

Data FileUtils::getDataFromFile(const std::string& filename) {
    Data data;
    readContents(filename, data);
    return data;
}

unsigned char* FileUtils::readFileBytes(const std::string& filename, const char* /*mode*/, ssize_t* size) {
    Data data;
    if (readContents(filename, data) != ReadStatus::Success) {
        *size = 0;
        return nullptr;
    }
    return handOverBytes(data, size);
}

unsigned char* FileUtils::readFileFromZip(const std::string& zipPath, const std::string& entryName, ssize_t* size) {
    *size = 0;
    if (zipPath.empty()) return nullptr;
    Data data;
    ResizableBufferAdapter<Data> target(&data);
    if (!readZipFileEntry(getSuitableFOpen(zipPath), entryName, &target)) return nullptr;
    return handOverBytes(data, size);
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) {
    Data data;
    data.copyFrom(text.data(), static_cast<int32_t>(text.size()));
    // Text that is not empty but left data empty was not copied; going on would write an empty
    // file in its place.
    if (!text.empty() && data.isEmpty()) return false;
    return writeDataToFile(data, fullPath);
}

void FileUtils::setWritablePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(stateLock);
    writablePath = path;
}

std::string FileUtils::writablePathOverride() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return writablePath;
}

void FileUtils::setPopupNotify(bool notify) { popupNotify = notify; }

bool FileUtils::isPopupNotify() const { return popupNotify; }

std::string FileUtils::getSuitableFOpen(const std::string& path) const { return path; }

bool FileUtils::isFileExist(const std::string& filename) const {
    if (isAbsolutePath(filename)) return fileExistsAt(normalizePath(filename));
    return !fullPathForFilename(filename).empty();
}

std::string FileUtils::getFileExtension(const std::string& path) const {
    const size_t dot = path.rfind('.');
    // The dot is part of the result: Photo.PNG gives .png and a.tar.gz gives .gz.
    if (dot == std::string::npos) return std::string();
    return asciiLowered(std::string_view(path).substr(dot));
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

bool FileUtils::isDirectoryExist(const std::string& directoryPath) const {
    if (isAbsolutePath(directoryPath)) return directoryExistsAt(normalizePath(directoryPath));
    std::vector<std::string> paths;
    std::vector<std::string> orders;
    std::string cachedPath;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto cached = fullPathCache.find(directoryPath);
        if (cached != fullPathCache.end()) {
            cachedPath = cached->second;
        } else {
            paths = searchPaths;
            orders = searchResolutionsOrder;
        }
    }
    // fullPathForFilename fills the same cache with files, so a hit still has to be checked for
    // being a directory.
    if (!cachedPath.empty()) return directoryExistsAt(cachedPath);
    for (const auto& searchPath : paths) {
        for (const auto& order : orders) {
            // Called without stateLock, which fullPathForFilename takes itself for a relative
            // name; locking it twice in one thread could hang. An absolute candidate comes back
            // unchecked, hence the directory test that follows.
            const std::string candidate = fullPathForFilename(searchPath + directoryPath + order);
            if (directoryExistsAt(candidate)) {
                std::lock_guard<std::mutex> guard(stateLock);
                fullPathCache.emplace(directoryPath, candidate);
                return true;
            }
        }
    }
    return false;
}

// The parts are joined as they stand, so directory must end with a slash.
bool FileUtils::renameFile(const std::string& directory, const std::string& oldName, const std::string& newName) {
    return renameFile(directory + oldName, directory + newName);
}

} // namespace kestrel
