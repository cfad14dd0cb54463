#include "platform/ProcessSpawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace kestrel::platform {

ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    ProcessOutcome outcome;
    if (program.empty() || arguments.empty()) {
        outcome.code = EINVAL;
        return outcome;
    }
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& each : copies) argv.push_back(each.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (started != 0) {
        outcome.code = started;
        return outcome;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        outcome.code = errno;
        return outcome;
    }
    if (WIFSIGNALED(status)) {
        outcome.status = ProcessOutcome::Status::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.status = ProcessOutcome::Status::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

} // namespace kestrel::platform
