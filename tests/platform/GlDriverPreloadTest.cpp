// Mesa's GLX vendor library and its DRI driver are opened ahead of the window
// only when there is a display to draw on and no other vendor is asked for.
// Each case runs in a fresh process, where nothing of GL is loaded yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/GlDriverPreload.h"
#include "platform/first-use/FirstUseLibrary.h"

namespace {

const char* const driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

struct Case {
    const char* display;
    const char* vendor;
    const char* driverFolders;
    bool vendorLoaded;
    bool driverLoaded;
};

void setOrClear(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// Exits with a code that tells which of the two libraries were loaded.
[[noreturn]] void preloadAndReport(const Case& each) {
    setOrClear("DISPLAY", each.display);
    setOrClear("__GLX_VENDOR_LIBRARY_NAME", each.vendor);
    setOrClear("LIBGL_DRIVERS_PATH", each.driverFolders);
    const bool before = kestrel::platform::isLibraryLoaded("libGLX_mesa.so.0") ||
                        kestrel::platform::isLibraryLoaded(driver);
    kestrel::platform::preloadGlDriver();
    std::exit(before ? 9
                     : (kestrel::platform::isLibraryLoaded("libGLX_mesa.so.0") ? 1 : 0) +
                           (kestrel::platform::isLibraryLoaded(driver) ? 2 : 0));
}

TEST(GlDriverPreloadDeathTest, OpensMesasDriverOnlyForADisplayAndMesasVendor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {":0", nullptr, nullptr, true, true},
        {":0", "mesa", nullptr, true, true},
        {":0", "nvidia", nullptr, false, false},
        {nullptr, nullptr, nullptr, false, false},
        {"", nullptr, nullptr, false, false},
        // The first folder of the path is the one Mesa looks in.
        {":0", nullptr, "/usr/lib/x86_64-linux-gnu/dri:/nowhere", true, true},
        {":0", nullptr, "/nowhere:/usr/lib/x86_64-linux-gnu/dri", true, false},
    };
    for (const Case& each : cases) {
        const int expected = (each.vendorLoaded ? 1 : 0) + (each.driverLoaded ? 2 : 0);
        EXPECT_EXIT(preloadAndReport(each), ::testing::ExitedWithCode(expected), "")
            << "DISPLAY=" << (each.display ? each.display : "(unset)")
            << " vendor=" << (each.vendor ? each.vendor : "(unset)")
            << " LIBGL_DRIVERS_PATH=" << (each.driverFolders ? each.driverFolders : "(unset)");
    }
}

} // namespace
