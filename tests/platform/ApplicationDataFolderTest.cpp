/*
 * Runs localApplicationDataFolder() under different values of XDG_DATA_HOME and HOME and compares
 * the folder it returns.
 */
#include <gtest/gtest.h>

#include "platform/ApplicationDataFolder.h"
#include "tests/support/ScopedEnvironment.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;

TEST(ApplicationDataFolder, FromTheEnvironmentAndTheExecutableName) {
    // An absolute XDG_DATA_HOME wins, and its trailing slashes do not double up: "/" gives
    // "/platform_tests". Unset, empty or relative, it gives way to .local/share under HOME. When
    // HOME is not absolute either, the result is an empty string.
    const struct {
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/home", "/home/player", "/data/home/platform_tests"},
        {"/data/home//", "/home/player", "/data/home/platform_tests"},
        {nullptr, "/home/player", "/home/player/.local/share/platform_tests"},
        {"relative/data", "/home/player", "/home/player/.local/share/platform_tests"},
        {"", "/home/player", "/home/player/.local/share/platform_tests"},
        {"/", "/home/player", "/platform_tests"},
        {nullptr, "relative", ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& each : cases) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", each.dataHome);
        ScopedEnvironment home("HOME", each.home);
        EXPECT_EQ(localApplicationDataFolder(), each.expected)
            << (each.dataHome ? each.dataHome : "(unset)") << " " << (each.home ? each.home : "(unset)");
    }
}
