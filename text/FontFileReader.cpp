#include "text/FontFileReader.h"

#include "core/Log.h"
#include "files/FileUtils.h"

namespace kestrel {

Data readFontFile(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    // The size is checked before reading, so an oversized file is never loaded.
    const int32_t size = files->getFileSize(path);
    if (size > 0 && static_cast<size_t>(size) > maxFontFileBytes) {
        writeLog("[error] font file %s has %d bytes, more than the %zu a font may have", path.c_str(), size,
                 maxFontFileBytes);
        return Data();
    }
    return files->getDataFromFile(path);
}

} // namespace kestrel
