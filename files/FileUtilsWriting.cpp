/*
 * Writes a Data object's bytes to the target through replaceFileContents and returns its result.
 */
#include "files/AtomicFileWrite.h"
#include "files/FileUtils.h"

namespace kestrel {

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
    return replaceFileContents(getSuitableFOpen(fullPath), data.bytes(), size_t(data.length()));
}

} // namespace kestrel
