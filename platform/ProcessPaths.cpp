/*
 * Answers questions about processes from the links and files under /proc, and splits paths as
 * plain text without touching the disk. Changing the working directory affects the whole process,
 * and with it every relative path used later.
 */
#include "platform/ProcessPaths.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace kestrel::platform {
namespace {

std::string readLink(const std::string& link) {
    char target[PATH_MAX];
    ssize_t length = readlink(link.c_str(), target, sizeof(target));
    // readlink adds no terminating null and cuts a long target silently, so a full buffer counts
    // as failure.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(target))) return {};
    return std::string(target, static_cast<size_t>(length));
}

} // namespace

std::string executablePath() { return readLink("/proc/self/exe"); }

std::string executableOfProcess(long pid) {
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string parentDirectory(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/bin" has its only slash at 0, where the text before it would be empty.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool changeWorkingDirectory(const std::string& folder) {
    return !folder.empty() && chdir(folder.c_str()) == 0;
}

std::vector<std::string> processArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        // Each argument ends in a null byte, so two in a row mean an empty argument, which is
        // kept.
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace kestrel::platform
