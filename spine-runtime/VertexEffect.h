#pragma once
// Effects that move each drawn vertex: jitter (random offsets) and swirl (a twist
// around a centre that fades out toward the radius, shaped by an interpolation).
// The renderer calls begin with the skeleton, transform for every vertex, then end.
#include <random>

#include "spine-runtime/Color.h"
#include "spine-runtime/Extension.h"

namespace spine {

class Skeleton;

// An easing of 0..1 onto 0..1.
class Interpolation : public SpineObject {
public:
    virtual float apply(float a) = 0;
    float interpolate(float start, float end, float a) { return start + (end - start) * apply(a); }
};

// Power easing in and out.
class PowInterpolation : public Interpolation {
public:
    explicit PowInterpolation(int power) : power(power) {}
    float apply(float a) override;

private:
    int power;
};

// Power easing out.
class PowOutInterpolation : public Interpolation {
public:
    explicit PowOutInterpolation(int power) : power(power) {}
    float apply(float a) override;

private:
    int power;
};

class VertexEffect : public SpineObject {
public:
    virtual void begin(Skeleton& skeleton) = 0;
    virtual void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) = 0;
    virtual void end() = 0;
};

class JitterVertexEffect : public VertexEffect {
public:
    JitterVertexEffect(float jitterX, float jitterY) : jitterX(jitterX), jitterY(jitterY) {}

    void begin(Skeleton& skeleton) override;
    // Moves the vertex by up to jitterX and jitterY either way.
    void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
    void end() override;

    float getJitterX() const { return jitterX; }
    void setJitterX(float value) { jitterX = value; }
    float getJitterY() const { return jitterY; }
    void setJitterY(float value) { jitterY = value; }

private:
    float random(float range);

    float jitterX, jitterY;
    std::mt19937 generator{0x5b1e5eedu};
};

class SwirlVertexEffect : public VertexEffect {
public:
    // Keeps a reference to the interpolation, which must outlive the effect.
    SwirlVertexEffect(float radius, Interpolation& interpolation) : radius(radius), interpolation(interpolation) {}

    // The centre is (centerX, centerY) from the skeleton's position.
    void begin(Skeleton& skeleton) override;
    void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
    void end() override;

    float getCenterX() const { return centerX; }
    void setCenterX(float value) { centerX = value; }
    float getCenterY() const { return centerY; }
    void setCenterY(float value) { centerY = value; }
    float getRadius() const { return radius; }
    void setRadius(float value) { radius = value; }
    // Set in degrees, kept and returned in radians.
    float getAngle() const { return angle; }
    void setAngle(float degrees) { angle = degrees * 0.017453292f; }
    float getWorldX() const { return worldX; }
    void setWorldX(float value) { worldX = value; }
    float getWorldY() const { return worldY; }
    void setWorldY(float value) { worldY = value; }

private:
    float centerX = 0, centerY = 0, radius, angle = 0, worldX = 0, worldY = 0;
    Interpolation& interpolation;
};

} // namespace spine
