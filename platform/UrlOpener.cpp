#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kestrel::platform {

bool openUrlWithDesktop(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return false;
    // Reap the helper when it ends so it leaves no zombie behind.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace kestrel::platform
