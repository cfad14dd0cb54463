#pragma once
// The engine's one file-system access object: resolves resource names along
// search paths and resolution sub-directories (caching each answer), reads and
// writes whole files, handles plists, directories and listings. Paths are UTF-8
// with '/' separators; directory paths end in '/'.
#include "core/Data.h"
#include "core/Value.h"
#include "files/ResizableBuffer.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {

class FileUtils {
public:
    enum class ReadStatus { Success = 0, NotExists = 1, OpenFailed = 2, ReadFailed = 3, TooLarge = 5 };

    // The singleton, created (by the platform layer) and initialised on first
    // use; null when that initialisation fails.
    static FileUtils* getInstance();
    // Deletes the current singleton and installs the given object (may be null).
    static void setDelegate(FileUtils* delegate);
    static void deleteInstance();

    static std::string normalizePath(const std::string& path);
    // The text before the last '/', normalised; empty without a '/'.
    static std::string getFileDir(const std::string& path);

    virtual ~FileUtils();

    // Resolution and its cache.
    virtual void purgeCachedEntries();
    virtual std::string fullPathForFilename(const std::string& filename) const;
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const;
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void replaceFilenameLookup(const ValueMap& lookup);
    virtual std::string lookupFilename(const std::string& filename) const;

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& orders);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual std::vector<std::string> getSearchResolutionsOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& paths);
    virtual std::vector<std::string> getSearchPaths() const;
    virtual std::vector<std::string> getOriginalSearchPaths() const;
    void addSearchPath(const std::string& path, bool front = false);
    std::string getDefaultResourceRootPath() const;
    void setDefaultResourceRootPath(const std::string& path);

    // Reading. A name is resolved once, here; the platform reads the full path.
    virtual std::string getStringFromFile(const std::string& filename);
    virtual Data getDataFromFile(const std::string& filename);
    virtual ReadStatus readContents(const std::string& filename, ResizableBuffer* buffer);
    template <typename Target>
    ReadStatus readContents(const std::string& filename, Target& target) {
        ResizableBufferAdapter<Target> adapter(&target);
        return readContents(filename, &adapter);
    }
    // The whole file as a malloc'd buffer; null and a size of 0 on failure.
    virtual unsigned char* readFileBytes(const std::string& filename, const char* mode, ssize_t* size);
    // One entry of a zip archive as a malloc'd buffer; null and a size of 0
    // unless the entry was read whole and its CRC checked.
    virtual unsigned char* readFileFromZip(const std::string& zipPath, const std::string& entryName,
                                           ssize_t* size);

    // Plists.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* bytes, int length);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueVectorToFile(const ValueVector& array, const std::string& fullPath);

    // Writing. A write goes to a temporary file beside the target that is
    // then renamed over it, so a failed write never leaves a partial file.
    virtual bool writeStringToFile(const std::string& text, const std::string& fullPath);
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath);

    // The writable folder: the override when set, else the platform default.
    virtual std::string getWritablePath() const = 0;
    virtual void setWritablePath(const std::string& path);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    virtual std::string getSuitableFOpen(const std::string& path) const;
    virtual bool isFileExist(const std::string& filename) const;
    virtual std::string getFileExtension(const std::string& path) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& directoryPath) const;

    // Directories and files.
    virtual std::vector<std::string> listFiles(const std::string& directoryPath) const;
    virtual void listFilesRecursively(const std::string& directoryPath, std::vector<std::string>* files) const;
    virtual bool createDirectory(const std::string& path) = 0;
    virtual bool removeDirectory(const std::string& path) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) = 0;
    virtual bool renameFile(const std::string& directory, const std::string& oldName, const std::string& newName);
    virtual int32_t getFileSize(const std::string& path) = 0;

protected:
    FileUtils() = default;
    // The file utilities of this platform, not yet initialised (the platform file makes them).
    static FileUtils* createForPlatform();
    virtual bool init();
    // Reads the whole file at a resolved full path into the buffer.
    virtual ReadStatus readResolvedContents(const std::string& fullPath, ResizableBuffer* buffer) = 0;
    virtual bool fileExistsAt(const std::string& path) const = 0;
    virtual bool directoryExistsAt(const std::string& path) const = 0;
    virtual std::string candidatePathFor(const std::string& filename, const std::string& resolutionDirectory,
                                         const std::string& searchPath) const;
    virtual std::string joinExistingPath(const std::string& directory, const std::string& filename) const;

    // Set by the platform layer's init before the base init runs.
    void setInitialResourceRoot(const std::string& root);
    std::string writablePathOverride() const;

private:
    void setSearchPathsLocked(const std::vector<std::string>& paths);
    std::string lookupFilenameLocked(const std::string& filename) const;

    mutable std::mutex stateLock;  // guards every field below
    ValueMap filenameLookup;
    std::vector<std::string> searchResolutionsOrder;
    std::vector<std::string> searchPaths;
    std::vector<std::string> originalSearchPaths;
    std::string defaultResourceRoot;
    mutable std::unordered_map<std::string, std::string> fullPathCache;
    std::string writablePath;
};

} // namespace kestrel
