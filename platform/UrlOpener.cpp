#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "platform/ProcessSpawn.h"

namespace kestrel::platform {

bool openUrlWithDesktop(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    // The opener, and the browser it starts, get no secret of this program.
    std::vector<char*> environment = childEnvironment();
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0) return false;
    // Reap the helper when it ends so it leaves no zombie behind.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace kestrel::platform
