// The desktop entry point: runs the game's scripts from the program's own folder.
#include <unistd.h>

#include <climits>
#include <string>

#include "core/Log.h"

namespace {

// The folder of the running executable, so the scripts are found beside it
// whatever folder the program was started from.
std::string executableFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    std::string full(path, static_cast<size_t>(length));
    auto slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = executableFolder();
    if (folder.empty() || chdir(folder.c_str()) != 0) {
        kestrel::writeLog("kestrel: cannot enter the program's folder");
        return 1;
    }
    kestrel::writeLog("kestrel: started in %s", folder.c_str());
    return 0;
}
