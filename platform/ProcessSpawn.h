#pragma once
// Runs a program as a child process and waits for it to end. The program is
// started directly with its arguments as separate strings: nothing passes
// through a shell's command line, so no argument can become shell syntax.
// Programs this process starts get its environment less its own secrets.
#include <string>
#include <vector>

namespace kestrel::platform {

struct ProcessOutcome {
    enum class Status { Exited, Signalled, NotStarted };
    Status status = Status::NotStarted;
    int code = 0;  // the exit status, the signal number or the errno of the failed start
};

// Starts `program` (an absolute or relative path, never looked up in PATH)
// with `arguments` as its argv (the first is the program's own name), in the
// current working directory and the child environment below, and waits until
// it has ended.
ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments);

// The environment for a program this process starts (null-terminated, as
// posix_spawn takes it): this process's own, less the secrets of its
// settings, KESTREL_VOICE_APP_KEY and KESTREL_LOG_UPLOAD_PASSWORD, which are
// for the services they belong to. The entries are this process's own
// strings, valid until its environment changes.
std::vector<char*> childEnvironment();

} // namespace kestrel::platform
