/*
 * Reads maps and lists from plists and writes them back as plist text. Reading from a file
 * resolves the name first and hands the full path to a DictMaker made for that one call. Writing
 * builds the whole text in memory before any file is touched and uses the given path without a
 * search.
 */
#include "files/DictMaker.h"
#include "files/FileUtils.h"
#include "files/PlistWriter.h"

#include "core/Log.h"

#include <optional>

namespace kestrel {
namespace {

// The plist's text written to the file; false, with the reason logged, for a
// value nested deeper than a plist is read back.
bool writePlistText(FileUtils* files, const std::optional<std::string>& text, const std::string& fullPath) {
    // No text means the value was too deep; returning here leaves a file already at the path as it
    // was.
    if (!text) {
        writeLog("FileUtils: plist %s not written: its lists and maps nest deeper than %d levels", fullPath.c_str(),
                 maxValueNesting);
        return false;
    }
    return files->writeStringToFile(*text, fullPath);
}

} // namespace

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    // An unresolved name gives an empty map, which a caller cannot tell from a plist that holds no
    // entries.
    if (fullPath.empty()) return ValueMap();
    DictMaker maker;
    return maker.dictionaryFromFile(fullPath);
}

ValueMap FileUtils::getValueMapFromData(const char* bytes, int length) {
    // The length is signed, so it is checked before the cast to size_t, where -1 would become a
    // huge size.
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
    return writePlistText(this, plistTextOf(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) {
    return writePlistText(this, plistTextOf(array), fullPath);
}

} // namespace kestrel
