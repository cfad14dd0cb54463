/*
 * Starts a program with a filtered copy of this process's environment, blocks until it ends, and
 * reports how. The outcome begins as NotStarted, so the early returns need to set only the error
 * code.
 */
#include "platform/ProcessSpawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kestrel::platform {
namespace {

// The variables of the program's settings that hold secrets.
constexpr const char* secretVariables[] = {"KESTREL_VOICE_APP_KEY", "KESTREL_LOG_UPLOAD_PASSWORD"};

bool isSecret(const char* entry) {
    for (const char* name : secretVariables) {
        const size_t length = std::strlen(name);
        // The '=' must follow at once, so a variable whose name merely begins with a secret's name
        // is kept.
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

} // namespace

std::vector<char*> childEnvironment() {
    std::vector<char*> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!isSecret(*entry)) kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    ProcessOutcome outcome;
    // An argument list without even the program's own name is refused before anything starts.
    if (program.empty() || arguments.empty()) {
        outcome.code = EINVAL;
        return outcome;
    }
    // argv takes pointers to writable characters, so it points into these copies, which must stay
    // unchanged until the start.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& each : copies) argv.push_back(each.data());
    argv.push_back(nullptr);
    std::vector<char*> environment = childEnvironment();
    pid_t child = 0;
    const int started = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environment.data());
    // posix_spawn returns the error number itself and does not report it through errno.
    if (started != 0) {
        outcome.code = started;
        return outcome;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        // A signal handled by this process can interrupt the wait while the child still runs, so
        // it is taken up again.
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
        // With no options waitpid reports only ended children, so one not killed by a signal has
        // exited.
        outcome.status = ProcessOutcome::Status::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

} // namespace kestrel::platform
