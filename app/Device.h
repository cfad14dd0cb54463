#pragma once
// The engine's device queries with their desktop answers.
#include <cstdint>
#include <string>

#include "core/math/Vec4.h"

namespace kestrel {

struct DeviceMotionValue {
    float accelerationX = 0, accelerationY = 0, accelerationZ = 0;
    float accelerationIncludingGravityX = 0, accelerationIncludingGravityY = 0, accelerationIncludingGravityZ = 0;
    float rotationRateAlpha = 0, rotationRateBeta = 0, rotationRateGamma = 0;
};

class Device {
public:
    // Dots per inch of the primary monitor, computed once and cached.
    static int32_t getDPI();
    static std::string getDeviceModel() { return "Windows"; }
    static float getBatteryLevel() { return 1.0f; }
    static int32_t getNetworkType() { return 1; }
    static float getDevicePixelRatio() { return 1.0f; }
    static int32_t getDeviceRotation() { return 0; }
    static Vec4 getSafeAreaEdge() { return Vec4(0, 0, 0, 0); }
    static const DeviceMotionValue& getDeviceMotionValue();
    static void setAccelerometerEnabled(bool) {}
    static void setAccelerometerInterval(float) {}
    static void setKeepScreenOn(bool) {}
    static void vibrate(float) {}
};

// pixels * 254 / millimetres / 10, truncated; 96, the X server's default,
// when the monitor reports no physical width.
int32_t dpiOfScreen(int32_t widthPixels, int32_t widthMillimetres);

} // namespace kestrel
