/*
 * Answers the device queries with GLFW's data on the primary monitor and a motion reading that
 * stays zero.
 */
#include "app/Device.h"

#include <GLFW/glfw3.h>

namespace kestrel {

int32_t dpiOfScreen(int32_t widthPixels, int32_t widthMillimetres) {
    if (widthPixels <= 0 || widthMillimetres <= 0) return 96;
    return static_cast<int32_t>(widthPixels * 254.0 / widthMillimetres / 10.0);
}

int32_t Device::getDPI() {
    // -1 marks "not computed yet"; a first call that finds no monitor keeps the fallback of 96 for
    // the whole run.
    static int32_t dpi = -1;
    if (dpi != -1) return dpi;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    int widthMillimetres = 0;
    if (monitor) glfwGetMonitorPhysicalSize(monitor, &widthMillimetres, nullptr);
    dpi = dpiOfScreen(mode ? mode->width : 0, widthMillimetres);
    return dpi;
}

const DeviceMotionValue& Device::getDeviceMotionValue() {
    static const DeviceMotionValue motion;
    return motion;
}

} // namespace kestrel
