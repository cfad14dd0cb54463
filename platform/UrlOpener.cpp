#include "platform/UrlOpener.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/ProcessSpawn.h"

namespace kestrel::platform {
namespace {

// The program as a search of PATH finds it (an executable file in one of its
// folders); empty when none has it.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace

bool openUrlWithDesktop(const std::string& url) {
    const std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return false;
    // A shell starts the opener in the background and ends at once: the
    // opener (which may wait as long as the browser it starts) is then no
    // child of this program, so nothing here waits for it and it leaves no
    // zombie. The opener and the link reach the shell as its arguments,
    // never as shell text.
    const ProcessOutcome started = runProgramAndWait("/bin/sh", {"sh", "-c", "\"$0\" \"$1\" &", opener, url});
    return started.status == ProcessOutcome::Status::Exited && started.code == 0;
}

} // namespace kestrel::platform
