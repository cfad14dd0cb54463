/*
 * Builds the path from the environment and the executable's name, reading both anew at each call.
 */
#include "platform/ApplicationDataFolder.h"

#include <cstdlib>

#include "platform/ProcessPaths.h"

namespace kestrel::platform {

std::string localApplicationDataFolder() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/') base = dataHome;
    else if (home != nullptr && home[0] == '/') base = std::string(home) + "/.local/share";
    const std::string name = fileNameOf(executablePath());
    if (base.empty() || name.empty()) return {};
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A base of "/" has been trimmed to nothing by now, which gives "/name".
    return base + "/" + name;
}

} // namespace kestrel::platform
