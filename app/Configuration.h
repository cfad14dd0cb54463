#pragma once
// What the current GL context supports among the formats and features the
// engine asks about; probed once, on first use, on the thread of the context.
#include <cstdint>

#include "core/Ref.h"

namespace kestrel {

struct GlCapabilities {
    bool supportsPVRTC = false;
    bool supportsETC2 = false;
    bool supportsNPOT = false;
    bool supportsBGRA8888 = false;
    bool supportsFloatTexture = false;
    bool supportsStandardDerivatives = false;
};

// The flags from an extension text (may be null) and the list of compressed
// texture formats; ETC2 needs more than one ETC2 entry.
GlCapabilities capabilitiesFrom(const char* extensions, const int32_t* compressedFormats, int32_t formatCount);

class Configuration : public Ref {
public:
    static Configuration* getInstance();

    bool hasPVRTC() const { return capabilities.supportsPVRTC; }
    bool hasETC1() const { return false; }
    bool hasETC2() const { return capabilities.supportsETC2; }
    bool hasNPOT() const { return capabilities.supportsNPOT; }
    bool hasBGRA8888() const { return capabilities.supportsBGRA8888; }
    bool hasFloatTexture() const { return capabilities.supportsFloatTexture; }
    bool hasStandardDerivatives() const { return capabilities.supportsStandardDerivatives; }
    const char* extensions() const { return glExtensions; }

private:
    Configuration() = default;
    void probeGLCapabilities();

    GlCapabilities capabilities;
    const char* glExtensions = nullptr;
};

} // namespace kestrel
