#pragma once
// What a test does when the machine lacks something it needs that the set-up
// provides (an X display, a GL context, a font): under CI (CI=true) and under
// tools/test.sh (which exports KESTREL_NO_SKIPS=1) the test fails with the
// reason, so that a run which could not test never passes; a binary run by
// hand elsewhere skips the test and says why, and that CI would fail it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrel::test {

// Whether the variable is set to anything but "", "0" or "false".
inline bool environmentFlag(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    const std::string text = value;
    return !text.empty() && text != "0" && text != "false";
}

// Whether this run must fail a test whose needs are missing instead of
// skipping it: CI's runs and tools/test.sh's.
inline bool missingNeedsFail() { return environmentFlag("CI") || environmentFlag("KESTREL_NO_SKIPS"); }

inline bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

inline bool fileReadable(const std::string& path) { return std::ifstream(path).good(); }

// What a missing display is called in the tests' messages.
inline const char* const missingDisplay = "an X display, and DISPLAY is unset (tools/test.sh starts Xvfb)";

} // namespace kestrel::test

// Ends the calling test, or the SetUp it is in, when `available` is false:
// with a failure under CI and tools/test.sh, else with a skip. `what` names
// what is missing (and why, when that is known).
#define TEST_NEEDS(available, what)                                                                         \
    do {                                                                                                    \
        if (!(available)) {                                                                                 \
            if (::kestrel::test::missingNeedsFail())                                                        \
                GTEST_FAIL() << "needs " << (what) << "; a test that cannot reach what it needs fails "     \
                             << "under CI and tools/test.sh";                                               \
            GTEST_SKIP() << "needs " << (what) << "; skipped in this run by hand, "                         \
                         << "but under CI or tools/test.sh (KESTREL_NO_SKIPS=1) this fails";                 \
        }                                                                                                   \
    } while (false)

// The same for the X display that a test's windows or program runs need.
#define TEST_NEEDS_DISPLAY() TEST_NEEDS(::kestrel::test::haveDisplay(), ::kestrel::test::missingDisplay)
