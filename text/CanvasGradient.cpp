#include "text/CanvasGradient.h"

namespace kestrel {

void CanvasGradient::addColorStop(float /*offset*/, const std::string& /*colour*/) {}

} // namespace kestrel
