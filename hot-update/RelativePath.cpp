/*
 * Checks a path segment by segment, so "a/../b" is refused while "a..b/c" passes.
 */
#include "hot-update/RelativePath.h"

namespace kestrel::extension {

bool isContainedRelativePath(const std::string& path, bool allowEmpty) {
    if (path.empty()) return allowEmpty;
    if (path.front() == '/' || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // A trailing slash puts start at path.size(), which compare still accepts as an empty segment.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

} // namespace kestrel::extension
