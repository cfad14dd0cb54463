#include "files/DictMaker.h"
#include "files/FileUtils.h"
#include "files/PlistWriter.h"

namespace kestrel {

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) return ValueMap();
    DictMaker maker;
    return maker.dictionaryFromFile(fullPath);
}

ValueMap FileUtils::getValueMapFromData(const char* bytes, int length) {
    if (bytes == nullptr || length <= 0) return ValueMap();
    DictMaker maker;
    return maker.dictionaryFromData(bytes, size_t(length));
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) return ValueVector();
    DictMaker maker;
    return maker.arrayFromFile(fullPath);
}

bool FileUtils::writeToFile(const ValueMap& dict, const std::string& fullPath) {
    return writeValueMapToFile(dict, fullPath);
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) {
    return writeStringToFile(plistTextOf(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) {
    return writeStringToFile(plistTextOf(array), fullPath);
}

} // namespace kestrel
