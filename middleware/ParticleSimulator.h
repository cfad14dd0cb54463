#pragma once
// The native simulation of one 2D particle system: script fills the emitter
// settings, the particle image's texture coordinates, an effect and a node;
// then, once per frame inside the middleware manager's render pass, the
// simulator emits, moves and ages its particles and writes one coloured,
// textured quad per particle into the shared mesh buffer of format 5, handed
// to the node's custom assembler as one draw range.
#include "core/Color.h"
#include "core/Ref.h"
#include "core/math/Vec3.h"
#include "middleware/MiddlewareManager.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::renderer {
class AssemblerBase;
class Effect;
class EffectVariant;
class NodeProxy;
} // namespace kestrel::renderer

namespace kestrel {

// One live particle; records are recycled through a free list shared by all
// simulators.
struct Particle {
    Vec3 position;       // relative to the start position, except in grouped mode
    Vec3 startPosition;  // where it was emitted
    float color[4] = {0, 0, 0, 1};       // r, g, b, a as 0..255
    float deltaColor[4] = {0, 0, 0, 1};  // per second
    float size = 0;
    float deltaSize = 0;
    float rotation = 0;  // degrees
    float deltaRotation = 0;
    float timeToLive = 0;  // seconds
    // Gravity mode.
    Vec3 direction;
    float radialAccel = 0;
    float tangentialAccel = 0;
    // Radius mode.
    float angle = 0;  // radians
    float angularSpeed = 0;  // radians per second
    float radius = 0;
    float deltaRadius = 0;
    bool inPool = false;

    // Positions, direction and scalars to 0, colours to (0, 0, 0, 1).
    void clear();
};

class ParticleSimulator : public middleware::IMiddleware, public Ref {
public:
    enum PositionType : int32_t { Free = 0, Relative = 1, Grouped = 2 };
    enum EmitterMode : int32_t { Gravity = 0, Radius = 1 };
    // The most particles one system holds: four vertices each must stay
    // within the 65535 a 16-bit index reaches.
    static constexpr uint32_t MaxParticles = 16383;
    // The longest step simulated in one frame.
    static constexpr float MaxStep = 0.0333f;

    using Callback = std::function<void()>;

    ParticleSimulator();
    ~ParticleSimulator() override;

    void onEnable();
    void onDisable();

    void update(float deltaTime) override;
    void render(float deltaTime) override;
    uint32_t getVisitOrder() override;

    void bindNodeProxy(renderer::NodeProxy* node);
    void setEffect(renderer::Effect* effect);
    void setFinishedCallback(const Callback& callback) { finishedCallback = callback; }
    void setStopCallback(const Callback& callback) { stopCallback = callback; }
    // The quad's corners u, v in the order bottom-left, bottom-right,
    // top-left, top-right; anything but 8 values keeps the system from drawing.
    void updateUVs(const std::vector<float>& uvs) { textureCoordinates = uvs; }

    void emitParticle(const Vec3& position);
    void reset();
    void stop();
    bool active() const { return isActive; }
    uint32_t getParticleCount() const { return uint32_t(particles.size()); }
    bool isFinished() const { return finished; }
    float getElapsed() const { return elapsed; }
    const std::vector<Particle*>& getParticles() const { return particles; }

    // Reseeds the process-wide random source (reproducible runs).
    static void seedRandom(uint32_t seed);
    // A uniform float in [-1, 1) from the process-wide random source.
    static float randomMinus1To1();
    // Records waiting on the shared free list.
    static size_t freeListSize();

    void setGravity(float x, float y, float z) { gravity = Vec3(x, y, z); }
    void setSourcePos(float x, float y, float z) { sourcePos = Vec3(x, y, z); }
    void setPosVar(float x, float y, float z) { posVar = Vec3(x, y, z); }
    void setStartColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { startColor = Color4B(r, g, b, a); }
    void setStartColorVar(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { startColorVar = Color4B(r, g, b, a); }
    void setEndColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { endColor = Color4B(r, g, b, a); }
    void setEndColorVar(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { endColorVar = Color4B(r, g, b, a); }

    // Refuses a negative count (logged, the old value kept, false); caps a
    // count above MaxParticles (logged).
    bool setTotalParticles(int64_t value);
    uint32_t getTotalParticles() const { return totalParticles; }

#define KESTREL_PARTICLE_SETTING(Type, name, Name) \
    Type get##Name() const { return name; }        \
    void set##Name(Type value) { name = value; }
    KESTREL_PARTICLE_SETTING(int32_t, positionType, PositionType)
    KESTREL_PARTICLE_SETTING(float, emissionRate, EmissionRate)
    KESTREL_PARTICLE_SETTING(float, duration, Duration)
    KESTREL_PARTICLE_SETTING(int32_t, emitterMode, EmitterMode)
    KESTREL_PARTICLE_SETTING(float, life, Life)
    KESTREL_PARTICLE_SETTING(float, lifeVar, LifeVar)
    KESTREL_PARTICLE_SETTING(float, startSize, StartSize)
    KESTREL_PARTICLE_SETTING(float, startSizeVar, StartSizeVar)
    KESTREL_PARTICLE_SETTING(float, endSize, EndSize)
    KESTREL_PARTICLE_SETTING(float, endSizeVar, EndSizeVar)
    KESTREL_PARTICLE_SETTING(float, startSpin, StartSpin)
    KESTREL_PARTICLE_SETTING(float, startSpinVar, StartSpinVar)
    KESTREL_PARTICLE_SETTING(float, endSpin, EndSpin)
    KESTREL_PARTICLE_SETTING(float, endSpinVar, EndSpinVar)
    KESTREL_PARTICLE_SETTING(float, angle, Angle)
    KESTREL_PARTICLE_SETTING(float, angleVar, AngleVar)
    KESTREL_PARTICLE_SETTING(float, speed, Speed)
    KESTREL_PARTICLE_SETTING(float, speedVar, SpeedVar)
    KESTREL_PARTICLE_SETTING(float, radialAccel, RadialAccel)
    KESTREL_PARTICLE_SETTING(float, radialAccelVar, RadialAccelVar)
    KESTREL_PARTICLE_SETTING(float, tangentialAccel, TangentialAccel)
    KESTREL_PARTICLE_SETTING(float, tangentialAccelVar, TangentialAccelVar)
    KESTREL_PARTICLE_SETTING(bool, rotationIsDir, RotationIsDir)
    KESTREL_PARTICLE_SETTING(float, startRadius, StartRadius)
    KESTREL_PARTICLE_SETTING(float, startRadiusVar, StartRadiusVar)
    KESTREL_PARTICLE_SETTING(float, endRadius, EndRadius)
    KESTREL_PARTICLE_SETTING(float, endRadiusVar, EndRadiusVar)
    KESTREL_PARTICLE_SETTING(float, rotatePerS, RotatePerS)
    KESTREL_PARTICLE_SETTING(float, rotatePerSVar, RotatePerSVar)
    KESTREL_PARTICLE_SETTING(float, aspectRatio, AspectRatio)
#undef KESTREL_PARTICLE_SETTING

private:
    // Where this frame's particles are emitted from; sets the world rotation
    // and the assembler's model matrix by position type.
    Vec3 placeEmitter(renderer::AssemblerBase* assembler);
    void emitForFrame(float dt, const Vec3& emitPosition);
    void advance(Particle& particle, float dt);

    std::vector<Particle*> particles;
    bool isActive = false;
    bool readyToPlay = true;
    bool finished = false;
    float elapsed = 0;
    float emitCounter = 0;
    float worldRotation = 0;
    Callback finishedCallback;
    Callback stopCallback;
    renderer::NodeProxy* nodeProxy = nullptr;
    std::vector<float> textureCoordinates;
    renderer::Effect* effect = nullptr;
    // The held effect as the per-draw instance the assembler takes.
    renderer::EffectVariant* effectVariant = nullptr;

    Vec3 gravity;
    Vec3 sourcePos;
    Vec3 posVar;
    Color4B startColor{0, 0, 0, 255};
    Color4B startColorVar{255, 255, 255, 255};
    Color4B endColor{0, 0, 0, 255};
    Color4B endColorVar{255, 255, 255, 255};
    int32_t positionType = Free;
    float emissionRate = 0;
    uint32_t totalParticles = 0;
    float duration = -1;
    int32_t emitterMode = Gravity;
    float life = 0, lifeVar = 0;
    float startSize = 0, startSizeVar = 0, endSize = 0, endSizeVar = 0;
    float startSpin = 0, startSpinVar = 0, endSpin = 0, endSpinVar = 0;
    float angle = 0, angleVar = 0;
    float speed = 0, speedVar = 0;
    float radialAccel = 0, radialAccelVar = 0;
    float tangentialAccel = 0, tangentialAccelVar = 0;
    bool rotationIsDir = false;
    float startRadius = 0, startRadiusVar = 0, endRadius = 0, endRadiusVar = 0;
    float rotatePerS = 0, rotatePerSVar = 0;
    float aspectRatio = 1;
};

} // namespace kestrel
