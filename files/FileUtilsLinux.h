#pragma once
// The file utilities over POSIX calls. The default resource root is the
// executable's folder; the writable folder defaults to
// $XDG_DATA_HOME/<executable name without its extension>/ (~/.local/share when
// the variable is unset).
#include "files/FileUtils.h"

namespace kestrel {

class FileUtilsLinux : public FileUtils {
public:
    std::string getWritablePath() const override;
    bool createDirectory(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;
    bool removeFile(const std::string& path) override;
    bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) override;
    using FileUtils::renameFile;
    int32_t getFileSize(const std::string& path) override;

protected:
    bool init() override;
    ReadStatus readResolvedContents(const std::string& fullPath, ResizableBuffer* buffer) override;
    bool fileExistsAt(const std::string& path) const override;
    bool directoryExistsAt(const std::string& path) const override;
};

// The writable folder's name: the executable's file name cut before its last
// '.', so "game.bin" gives "game"; a name whose only '.' is its first
// character stays whole.
std::string writableFolderNameOf(const std::string& executableName);

} // namespace kestrel
