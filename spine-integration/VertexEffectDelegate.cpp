/*
 * Creates and frees the one vertex effect of a renderer: an init call drops the old effect before
 * it stores a new one with its type name, and the typed getters hand it out only if its class
 * matches.
 */
#include "spine-integration/VertexEffectDelegate.h"

#include <typeinfo>

namespace spine {

VertexEffectDelegate::~VertexEffectDelegate() {
    clear();
}

JitterVertexEffect* VertexEffectDelegate::initJitter(float jitterX, float jitterY) {
    // The delegate keeps ownership of what it returns, so the pointer dangles after the next init
    // or clear call.
    clear();
    auto* effect = new JitterVertexEffect(jitterX, jitterY);
    vertexEffect = effect;
    effectType = "jitter";
    return effect;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPow(float radius, int32_t power) {
    clear();
    // Kept in a member because the effect only refers to it and clear has to free it.
    interpolation = new PowInterpolation(power);
    auto* effect = new SwirlVertexEffect(radius, *interpolation);
    vertexEffect = effect;
    effectType = "swirl";
    return effect;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPowOut(float radius, int32_t power) {
    clear();
    interpolation = new PowOutInterpolation(power);
    auto* effect = new SwirlVertexEffect(radius, *interpolation);
    vertexEffect = effect;
    effectType = "swirl";
    return effect;
}

void VertexEffectDelegate::clear() {
    // The effect refers to the interpolation: it goes first.
    delete vertexEffect;
    vertexEffect = nullptr;
    delete interpolation;
    interpolation = nullptr;
    effectType = "none";
}

JitterVertexEffect* VertexEffectDelegate::getJitterVertexEffect() const {
    // typeid compares the exact class, so an effect of a derived class would give null here.
    return vertexEffect && typeid(*vertexEffect) == typeid(JitterVertexEffect)
               ? static_cast<JitterVertexEffect*>(vertexEffect)
               : nullptr;
}

SwirlVertexEffect* VertexEffectDelegate::getSwirlVertexEffect() const {
    return vertexEffect && typeid(*vertexEffect) == typeid(SwirlVertexEffect)
               ? static_cast<SwirlVertexEffect*>(vertexEffect)
               : nullptr;
}

} // namespace spine
