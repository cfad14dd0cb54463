#pragma once
// Holds the one vertex effect (jitter, or swirl with a power or power-out
// interpolation) that scripts give a skeleton renderer; the render pass
// applies it to every drawn vertex.
#include "core/Ref.h"
#include "spine-runtime/VertexEffect.h"

#include <cstdint>
#include <string>

namespace spine {

class VertexEffectDelegate : public kestrel::Ref {
public:
    VertexEffectDelegate() = default;
    ~VertexEffectDelegate() override;

    JitterVertexEffect* initJitter(float jitterX, float jitterY);
    SwirlVertexEffect* initSwirlWithPow(float radius, int32_t power);
    SwirlVertexEffect* initSwirlWithPowOut(float radius, int32_t power);
    void clear();

    VertexEffect* getVertexEffect() const { return vertexEffect; }
    JitterVertexEffect* getJitterVertexEffect() const;
    SwirlVertexEffect* getSwirlVertexEffect() const;
    const std::string& getEffectType() const { return effectType; }

private:
    VertexEffect* vertexEffect = nullptr;
    Interpolation* interpolation = nullptr;
    std::string effectType = "none";
};

} // namespace spine
