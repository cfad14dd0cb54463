/*
 * Asks the system for memory, disk space and processor width and converts the answers to bytes or
 * a yes or no. Memory comes from parsing text lines, the other two from system calls. The
 * functions share no state, and the two that fill a structure leave it untouched when they fail.
 */
#include "platform/MachineFigures.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace kestrel::platform {
namespace {

// "Name:   12345 kB" gives 12345 * 1024; false for anything else.
bool parseKilobyteLine(const std::string& line, const std::string& name, uint64_t& bytes) {
    // The colon is part of the comparison, so a longer name that begins the same way does not
    // match.
    if (line.compare(0, name.size() + 1, name + ":") != 0) return false;
    const char* digits = line.c_str() + name.size() + 1;
    while (*digits == ' ' || *digits == '\t') ++digits;
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long kilobytes = std::strtoull(digits, &end, 10);
    // Tested before multiplying: above 18014398509481983 kB the byte count would not fit in 64
    // bits.
    if (errno == ERANGE || kilobytes > std::numeric_limits<uint64_t>::max() / 1024) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (std::string(end) != "kB") return false;
    bytes = uint64_t(kilobytes) * 1024;
    return true;
}

} // namespace

bool readMemoryFigures(MemoryFigures& figures, const std::string& meminfoPath) {
    std::ifstream file(meminfoPath);
    if (!file) return false;
    bool haveTotal = false;
    bool haveAvailable = false;
    // Filled first and copied out only when both lines were found, so the caller never gets half a
    // result.
    MemoryFigures read;
    std::string line;
    while (std::getline(file, line) && !(haveTotal && haveAvailable)) {
        if (!haveTotal && parseKilobyteLine(line, "MemTotal", read.totalBytes)) haveTotal = true;
        else if (!haveAvailable && parseKilobyteLine(line, "MemAvailable", read.availableBytes)) haveAvailable = true;
    }
    if (!haveTotal || !haveAvailable) return false;
    figures = read;
    return true;
}

bool readDiskFigures(const std::string& folder, DiskFigures& figures) {
    struct statvfs info = {};
    if (folder.empty() || statvfs(folder.c_str(), &info) != 0) return false;
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0. For example, 1000
    // blocks of 4096 bytes give 4096000.
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    figures.totalBytes = uint64_t(info.f_blocks) * unit;
    figures.freeBytes = uint64_t(info.f_bavail) * unit;
    return true;
}

bool nativeArchitectureIs64Bit() {
    struct utsname name = {};
    // Without a kernel name the build's own pointer width decides. Otherwise the name does, so a
    // 32-bit build can still get true.
    if (uname(&name) != 0) return sizeof(void*) == 8;
    const std::string machine = name.machine;
    for (const char* wide : {"x86_64", "aarch64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "sparc64",
                             "loongarch64", "ia64", "alpha"}) {
        if (machine == wide) return true;
    }
    return false;
}

} // namespace kestrel::platform
