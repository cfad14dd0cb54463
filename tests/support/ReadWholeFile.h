#pragma once
// A file's bytes for a test to compare or copy; empty when it cannot be read.
#include <cstdio>
#include <string>

namespace kestrel::test {

inline std::string readWholeFile(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

} // namespace kestrel::test
