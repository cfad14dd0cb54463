#pragma once
// Unpacking a downloaded zip asset next to itself, with every entry name
// checked to stay inside that folder, entries capped in size and number, and
// each file written whole or not at all. Safe on a background thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::extension {

struct UnzipLimits {
    size_t maxEntries = 10000;
    uint64_t maxEntryBytes = uint64_t(256) << 20;
    uint64_t maxTotalBytes = uint64_t(1) << 30;
};

// Unpacks into the archive's own folder; false (with a log line) on the first
// failure. Files written before it stay, complete.
bool unzipArchive(const std::string& zipPath, const UnzipLimits& limits = UnzipLimits());

} // namespace kestrel::extension
