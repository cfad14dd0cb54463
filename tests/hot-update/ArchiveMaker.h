#pragma once
// Zip archives written by the tools others use (Python's zipfile, Info-ZIP's
// zip) through make_archive.py beside this file, which lists the kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrel::test {

// The archive of the kind written as `path`; false (and a test failure) when
// the maker fails.
inline bool makeArchive(const std::string& path, const char* kind, const char* count = nullptr) {
    std::vector<std::string> command = {systemPython, KESTREL_SOURCE_DIR "/tests/hot-update/make_archive.py", kind,
                                        path};
    if (count) command.push_back(count);
    ChildProcess maker;
    const bool made = maker.start(command) && maker.waitForExit() == 0;
    EXPECT_TRUE(made) << "make_archive.py " << kind;
    return made;
}

} // namespace kestrel::test
