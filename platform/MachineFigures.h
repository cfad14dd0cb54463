#pragma once
// Figures about the machine that the device queries report: physical memory
// from /proc/meminfo, the space of the file system under a folder, and whether
// the processor runs 64-bit code natively.
#include <cstdint>
#include <string>

namespace kestrel::platform {

struct MemoryFigures {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};
// Reads "MemTotal" and "MemAvailable" (in kB) from a meminfo file; false when
// the file cannot be read or either line is missing or malformed.
bool readMemoryFigures(MemoryFigures& figures, const std::string& meminfoPath = "/proc/meminfo");

struct DiskFigures {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // what an unprivileged process may still use
};
// The file system that holds `folder`; false when it cannot be queried.
bool readDiskFigures(const std::string& folder, DiskFigures& figures);

// True when the kernel's machine name is a 64-bit architecture (x86_64,
// aarch64 and the like).
bool nativeArchitectureIs64Bit();

} // namespace kestrel::platform
