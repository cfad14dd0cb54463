#pragma once
// A canvas gradient. The canvas fills with plain colours only, so colour stops
// are accepted and ignored.
#include <string>

namespace kestrel {

class CanvasGradient {
public:
    void addColorStop(float offset, const std::string& colour);
};

} // namespace kestrel
