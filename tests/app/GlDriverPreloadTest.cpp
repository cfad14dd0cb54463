// The GL driver is loaded by one GLX query right after glfwInit, before any
// other thread starts: libglvnd loads the vendor library it chooses for the
// display's screen and the vendor its driver, from every folder the driver
// loader searches, so the window's creation that follows loads no GL library
// of its own. Without a display nothing is loaded. Each case runs in a fresh
// process, where nothing of GL is loaded yet.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "app/DesktopView.h"
#include "tests/support/ChildProcess.h"

namespace {

// The GL vendor libraries, drivers and LLVM mapped in this process, by path.
std::set<std::string> glLibrariesLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const size_t start = line.find('/');
        if (start == std::string::npos) continue;
        const std::string path = line.substr(start);
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.rfind("libGLX_", 0) == 0 || name.find("_dri.so") != std::string::npos || name.rfind("libLLVM", 0) == 0)
            found.insert(path);
    }
    return found;
}

bool anyNamed(const std::set<std::string>& paths, const char* part) {
    for (const std::string& path : paths)
        if (path.find(part) != std::string::npos) return true;
    return false;
}

// The folder the driver comes from when nothing is asked, found by a
// process of its own so that this one stays fresh.
std::string defaultDriverFolder() {
    return kestrel::test::runForked([] {
               kestrel::DesktopView::initialiseWindowSystem();
               for (const std::string& path : glLibrariesLoaded()) {
                   if (path.find("_dri.so") != std::string::npos) return path.substr(0, path.rfind('/'));
               }
               return std::string();
           })
        .output;
}

struct Case {
    const char* name;
    bool display;
    bool driverFolderAfterAMissingOne;  // LIBGL_DRIVERS_PATH=/nowhere:<the driver's folder>
    const char* vendor;                  // __GLX_VENDOR_LIBRARY_NAME, or null
};

// Exits with 0 when the window system's start loaded what the window then
// needs (or, without a display, nothing), and lists what was loaded.
[[noreturn]] void preloadThenOpenAWindow(const Case& each) {
    if (!each.display) unsetenv("DISPLAY");
    if (each.driverFolderAfterAMissingOne) {
        const std::string folder = defaultDriverFolder();
        if (folder.empty()) _exit(5);
        setenv("LIBGL_DRIVERS_PATH", ("/nowhere:" + folder).c_str(), 1);
    }
    if (each.vendor) setenv("__GLX_VENDOR_LIBRARY_NAME", each.vendor, 1);
    if (!glLibrariesLoaded().empty()) _exit(9);

    kestrel::DesktopView::initialiseWindowSystem();
    const std::set<std::string> preloaded = glLibrariesLoaded();
    for (const std::string& path : preloaded) std::fprintf(stderr, "preloaded %s\n", path.c_str());
    if (!each.display) _exit(preloaded.empty() ? 0 : 1);
    if (!anyNamed(preloaded, "/libGLX_") || !anyNamed(preloaded, "_dri.so")) _exit(2);

    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "GL driver preload", nullptr, nullptr);
    if (window == nullptr) _exit(3);
    glfwMakeContextCurrent(window);
    const std::set<std::string> afterWindow = glLibrariesLoaded();
    for (const std::string& path : afterWindow)
        if (preloaded.count(path) == 0) std::fprintf(stderr, "loaded by the window %s\n", path.c_str());
    _exit(afterWindow == preloaded ? 0 : 4);
}

TEST(GlDriverPreloadDeathTest, LoadsWhatTheWindowNeedsBeforeTheWindowIsCreated) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"the vendor and driver libglvnd chooses for the screen", true, false, nullptr},
        {"a driver folder listed after one that does not exist", true, true, nullptr},
        {"a vendor asked for that is not installed (libglvnd falls back to the screen's)", true, false,
         "kestrel-absent"},
        {"no display", false, false, nullptr},
    };
    for (const Case& each : cases)
        EXPECT_EXIT(preloadThenOpenAWindow(each), ::testing::ExitedWithCode(0), "") << each.name;
}

} // namespace
