#pragma once
// The one check every path from outside goes through before it is joined to
// the hot-update storage folder (asset paths, manifest search paths, zip entry
// names): nothing it accepts can name a place outside that folder.
#include <string>

namespace kestrel::extension {

// False for absolute paths and for any ".." segment, backslash or NUL byte;
// an empty path is accepted only when allowEmpty is set (it names the folder
// itself).
bool isContainedRelativePath(const std::string& path, bool allowEmpty = false);

} // namespace kestrel::extension
