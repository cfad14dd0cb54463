#pragma once
// Runs a program as a child process and waits for it to end. The program is
// started directly with its arguments as separate strings: nothing passes
// through a shell's command line, so no argument can become shell syntax.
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
// current working directory and environment, and waits until it has ended.
ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kestrel::platform
