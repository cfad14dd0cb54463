#include "platform/GlDriverPreload.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrel {
namespace platform {
namespace {

// Where Mesa looks for its drivers: the first folder of LIBGL_DRIVERS_PATH,
// or the folder Debian's Mesa is built with.
std::string driverFolder() {
    const char* asked = std::getenv("LIBGL_DRIVERS_PATH");
    if (asked != nullptr && asked[0] != '\0') {
        const char* end = std::strchr(asked, ':');
        return end ? std::string(asked, end) : std::string(asked);
    }
    return "/usr/lib/x86_64-linux-gnu/dri";
}

} // namespace

void preloadGlDriver() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return;
    const char* vendor = std::getenv("__GLX_VENDOR_LIBRARY_NAME");
    if (vendor != nullptr && vendor[0] != '\0' && std::strcmp(vendor, "mesa") != 0) return;
    // The flags libglvnd and Mesa open them with: the first opening decides.
    if (dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL) == nullptr) return;
    dlopen((driverFolder() + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
}

} // namespace platform
} // namespace kestrel
