/*
 * Emits, moves, ages and draws the particles of one emitter. Everything per frame happens in
 * render(): placeEmitter() fixes the emit position and the world rotation, emitForFrame() adds new
 * particles from them, and one loop then retires, advances and writes each particle as a quad.
 * reset() is what starts a system, and after stop() the live particles play out until the finished
 * callback fires. The free list of records and the random engine are shared by all simulators,
 * while settings, particles and clocks belong to each one.
 */
#include "middleware/ParticleSimulator.h"

#include "core/Log.h"
#include "core/math/Mat4.h"
#include "core/math/Quat4.h"
#include "middleware/MeshBuffer.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "middleware/NodeBinding.h"
#include "render/tree/NodeProxy.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kestrel {
namespace {

constexpr float DegreesToRadians = 0.017453292f;
constexpr float RadiansToDegrees = 57.29578f;
// Four floats (x, y, u, v) and one packed 32-bit colour: 4 * 4 + 4 = 20. It must match what
// render() appends for each corner, or the vertex start worked out from the write cursor is wrong.
constexpr uint32_t BytesPerVertex = 20;

// Records of dead particles, shared by every simulator (main thread only).
std::vector<Particle*>& freeList() {
    static std::vector<Particle*> list;
    return list;
}

// Seeded from the system's random source on first use, so runs differ unless seedRandom() is
// called.
std::mt19937& randomEngine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

// A record from the list was cleared when it was recycled, so only the pool mark has to be undone
// and the caller gets the same defaults as from new.
Particle* takeRecord() {
    std::vector<Particle*>& list = freeList();
    if (list.empty()) return new Particle();
    Particle* record = list.back();
    list.pop_back();
    record->inPool = false;
    return record;
}

void recycle(Particle* record) {
    record->clear();
    // Set after clear(), which resets the whole record and this mark with it.
    record->inPool = true;
    freeList().push_back(record);
}

float clampByte(float value) {
    return std::min(std::max(value, 0.0f), 255.0f);
}

template <typename T>
void holdReferenced(T*& held, T* value) {
    // Needed for more than speed: the old reference is dropped before the new one is added, so
    // holding the same object again could free it in between.
    if (held == value) return;
    if (held) held->dropReference();
    held = value;
    if (held) held->addReference();
}

} // namespace

void Particle::clear() {
    *this = Particle();
}

ParticleSimulator::ParticleSimulator() = default;

ParticleSimulator::~ParticleSimulator() {
    onDisable();
    if (effectVariant) effectVariant->dropReference();
    if (effect) effect->dropReference();
    middleware::rebindNode(nodeProxy, nullptr);
    // Live particles are deleted here, not recycled, so a destroyed system does not lengthen the
    // shared free list.
    for (Particle* particle : particles) delete particle;
    particles.clear();
}

void ParticleSimulator::onEnable() {
    middleware::MiddlewareManager::getInstance()->addMiddleware(this);
}

void ParticleSimulator::onDisable() {
    // No manager means nothing was ever listed (or the manager is gone).
    if (middleware::MiddlewareManager* manager = middleware::MiddlewareManager::existingInstance()) {
        manager->removeMiddleware(this);
    }
}

// Empty because render() gets the frame's step itself and does the emitting and moving along with
// the drawing.
void ParticleSimulator::update(float) {}

uint32_t ParticleSimulator::getVisitOrder() {
    return nodeProxy ? uint32_t(nodeProxy->getRenderOrder()) : 0;
}

void ParticleSimulator::bindNodeProxy(renderer::NodeProxy* node) {
    middleware::rebindNode(nodeProxy, node);
}

// Setting the effect already held keeps its variant. Any other value replaces the variant, and
// null leaves none, which makes render() return early. Nothing adds a reference to the new
// variant: the single dropReference here or in the destructor gives it up.
void ParticleSimulator::setEffect(renderer::Effect* value) {
    if (effect == value) return;
    holdReferenced(effect, value);
    if (effectVariant) effectVariant->dropReference();
    effectVariant = effect ? new renderer::EffectVariant(effect) : nullptr;
}

void ParticleSimulator::seedRandom(uint32_t seed) {
    randomEngine().seed(seed);
}

float ParticleSimulator::randomMinus1To1() {
    static std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    return distribution(randomEngine());
}

size_t ParticleSimulator::freeListSize() {
    return freeList().size();
}

// Lowering the count removes no live particles; emission just pauses until enough of them have
// died.
bool ParticleSimulator::setTotalParticles(int64_t value) {
    if (value < 0) {
        writeLog("ParticleSimulator: totalParticles %lld is negative, refused", static_cast<long long>(value));
        return false;
    }
    // At the cap, 16383 * 4 = 65532 vertices, so the highest index is 65531.
    if (value > int64_t(MaxParticles)) {
        writeLog("ParticleSimulator: totalParticles %lld is more than %u, capped", static_cast<long long>(value),
                 MaxParticles);
        value = MaxParticles;
    }
    totalParticles = uint32_t(value);
    return true;
}

// Besides clearing the clocks, this is the one place that turns isActive on, so a new system emits
// nothing by itself until it is called. Live particles go back to the shared free list, and the
// settings and callbacks stay.
void ParticleSimulator::reset() {
    elapsed = 0;
    emitCounter = 0;
    isActive = true;
    readyToPlay = true;
    finished = false;
    for (Particle* particle : particles) recycle(particle);
    particles.clear();
}

// Ends emission only. Clearing both flags is what lets render() finish the system once the last
// particle has died.
void ParticleSimulator::stop() {
    isActive = false;
    readyToPlay = false;
    elapsed = duration;
    emitCounter = 0;
}

// Each setting becomes value + variance * random, with the random factor in [-1, 1). The order of
// the draws is part of the result: adding, removing or moving one changes what a given seed
// produces.
void ParticleSimulator::emitParticle(const Vec3& position) {
    Particle* p = takeRecord();
    particles.push_back(p);

    p->timeToLive = life + lifeVar * randomMinus1To1();
    // The lifetime is the divisor of every rate below, so it must stay above zero. The negated
    // comparison also catches NaN.
    if (!(p->timeToLive > 0.001f)) p->timeToLive = 0.001f;
    const float ttl = p->timeToLive;

    p->position.x = sourcePos.x + posVar.x * randomMinus1To1();
    p->position.y = sourcePos.y + posVar.y * randomMinus1To1();

    const uint8_t start[4] = {startColor.r, startColor.g, startColor.b, startColor.a};
    const uint8_t startVar[4] = {startColorVar.r, startColorVar.g, startColorVar.b, startColorVar.a};
    for (int c = 0; c < 4; ++c) {
        // The start colour is cut to a whole number, the end colour is not. The rate leads from
        // one to the other over the lifetime: from 200 to 100 in 2 seconds is -50 per second.
        p->color[c] = float(int(clampByte(start[c] + startVar[c] * randomMinus1To1())));
    }
    const uint8_t end[4] = {endColor.r, endColor.g, endColor.b, endColor.a};
    const uint8_t endVar[4] = {endColorVar.r, endColorVar.g, endColorVar.b, endColorVar.a};
    for (int c = 0; c < 4; ++c) {
        const float e = clampByte(end[c] + endVar[c] * randomMinus1To1());
        p->deltaColor[c] = (e - p->color[c]) / ttl;
    }

    p->size = std::max(startSize + startSizeVar * randomMinus1To1(), 0.0f);
    // An end size of -1 means the particle keeps its start size; no random number is drawn for it
    // then.
    if (endSize != -1.0f) {
        const float e = std::max(endSize + endSizeVar * randomMinus1To1(), 0.0f);
        p->deltaSize = (e - p->size) / ttl;
    } else {
        p->deltaSize = 0;
    }

    const float spinStart = startSpin + startSpinVar * randomMinus1To1();
    const float spinEnd = endSpin + endSpinVar * randomMinus1To1();
    p->rotation = spinStart;
    p->deltaRotation = (spinEnd - spinStart) / ttl;

    p->startPosition.x = position.x;
    p->startPosition.y = position.y;

    // worldRotation comes from the last placeEmitter() call, so render() must place the emitter
    // before it emits. All three angles are in degrees up to here.
    const float a = (angle + worldRotation + angleVar * randomMinus1To1()) * DegreesToRadians;
    const float r2 = randomMinus1To1();
    if (emitterMode == Gravity) {
        const float s = speed + speedVar * r2;
        p->direction = Vec3(std::cos(a) * s, std::sin(a) * s, 0);
        p->radialAccel = radialAccel + radialAccelVar * randomMinus1To1();
        p->tangentialAccel = tangentialAccel + tangentialAccelVar * randomMinus1To1();
        // Replaces the start spin by the flight direction: a particle leaving along +y gets -90
        // degrees. The spin rate set above still applies afterwards.
        if (rotationIsDir) p->rotation = -std::atan2(p->direction.y, p->direction.x) * RadiansToDegrees;
    } else {
        p->radius = startRadius + startRadiusVar * r2;
        const float r3 = randomMinus1To1();
        // An end radius of -1 keeps the start radius. The position set above does not matter in
        // this mode, since advance() recomputes it from angle and radius before the particle is
        // drawn.
        p->deltaRadius = endRadius == -1.0f ? 0.0f : (endRadius + endRadiusVar * r3 - p->radius) / ttl;
        p->angle = a;
        p->angularSpeed = (rotatePerS + rotatePerSVar * randomMinus1To1()) * DegreesToRadians;
    }
}

Vec3 ParticleSimulator::placeEmitter(renderer::AssemblerBase* assembler) {
    Vec3 emitPosition;
    Vec3 euler;
    Quat4 rotation;
    // Free particles are written in world space, so the model matrix is switched off and they stay
    // behind when the node moves. The emit position is the translation in the node's world matrix.
    if (positionType == Free) {
        nodeProxy->getWorldRotation(rotation);
        rotation.toEulerDegrees(euler);
        worldRotation = euler.z;
        const Mat4 world = nodeProxy->getWorldMatrix();
        emitPosition = Vec3(world.m[12], world.m[13], 0);
        assembler->setUseModel(false);
    } else if (positionType == Relative) {
        nodeProxy->getRotation(rotation);
        rotation.toEulerDegrees(euler);
        worldRotation = euler.z;
        nodeProxy->getPosition(emitPosition);
        assembler->setUseModel(true);
        renderer::NodeProxy* parent = nodeProxy->getParent();
        assembler->setOwnWorldMatrix(parent ? parent->getWorldMatrix() : Mat4::identityMatrix);
    } else {
        worldRotation = 0;
        assembler->setUseModel(true);
        assembler->clearCustomWorldMatrix();
    }
    return emitPosition;
}

void ParticleSimulator::emitForFrame(float dt, const Vec3& emitPosition) {
    // A rate of 0 leaves before the division below, and also before elapsed grows.
    if (!isActive || emissionRate == 0) return;
    const float rate = 1.0f / emissionRate;
    // A full system adds nothing to the counter, so no backlog builds up to burst out when places
    // become free.
    if (particles.size() < totalParticles) {
        emitCounter += dt;
        // The remainder carries over to the next frame. At 60 per second and a step of 0.0333, the
        // counter passes 0.01667 once and keeps 0.01663; the next step then emits two.
        while (particles.size() < totalParticles && emitCounter > rate) {
            emitParticle(emitPosition);
            emitCounter -= rate;
        }
    }
    elapsed += dt;
    // A duration of -1 never ends. Nothing here clears isActive, so the callback comes again on
    // each later step until stop() or reset() is called.
    if (duration != -1.0f && elapsed > duration && stopCallback) stopCallback();
}

void ParticleSimulator::advance(Particle& p, float dt) {
    if (emitterMode == Gravity) {
        Vec3 radial;
        // The centre has no direction to normalize, so the radial and tangential pulls are left
        // out there. At (3, 4) the radial is (0.6, 0.8) and the tangential (-0.8, 0.6).
        if (p.position.x != 0 || p.position.y != 0) radial = p.position.normalizedCopy();
        const Vec3 tangential(-radial.y, radial.x, radial.z);
        p.direction.x += (radial.x * p.radialAccel + tangential.x * p.tangentialAccel + gravity.x) * dt;
        p.direction.y += (radial.y * p.radialAccel + tangential.y * p.tangentialAccel + gravity.y) * dt;
        p.direction.z += (radial.z * p.radialAccel + tangential.z * p.tangentialAccel + gravity.z) * dt;
        // Uses the velocity just updated, so the order of these two steps affects the path.
        p.position.x += p.direction.x * dt;
        p.position.y += p.direction.y * dt;
        p.position.z += p.direction.z * dt;
    } else {
        p.angle += p.angularSpeed * dt;
        p.radius += p.deltaRadius * dt;
        p.position.x = -std::cos(p.angle) * p.radius;
        p.position.y = -std::sin(p.angle) * p.radius;
    }
    for (int c = 0; c < 4; ++c) p.color[c] = clampByte(p.color[c] + p.deltaColor[c] * dt);
    p.size += p.deltaSize * dt;
    if (p.size < 0) p.size = 0;
    p.rotation += p.deltaRotation * dt;
}

void ParticleSimulator::render(float dt) {
    if (finished) return;
    if (!(dt <= MaxStep)) dt = MaxStep;  // also a NaN step
    if (!nodeProxy || !effectVariant || textureCoordinates.size() != 8) return;
    // Only a custom assembler takes draw ranges of its own buffers.
    auto* assembler = dynamic_cast<renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    assembler->reset();
    assembler->updateEffect(0, effectVariant);
    middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
    // Outside the manager's render pass the particles neither age nor emit.
    if (!manager->isRendering()) return;

    middleware::MeshBuffer* mesh = manager->acquireMeshBuffer(5);
    if (!mesh) return;
    const Vec3 emitPosition = placeEmitter(assembler);
    {
        // The stop callback may rebind the node, its assembler or the
        // effect and let the old ones go: they live through it, and a step
        // whose node or assembler changed meanwhile draws nothing.
        renderer::NodeProxy* const node = nodeProxy;
        const RefHold holdNode(node);
        const RefHold holdAssembler(assembler);
        emitForFrame(dt, emitPosition);
        if (nodeProxy != node || nodeProxy->getAssembler() != assembler || !effectVariant ||
            textureCoordinates.size() != 8)
            return;
    }

    // Room for every particle at once, in one buffer pair: the count is capped
    // so that the whole system always fits one.
    const uint32_t count = getParticleCount();
    const middleware::MeshBuffer::Reservation room = mesh->reserve(count * 4, count * 6);
    if (!room.reserved) return;
    middleware::IOBuffer& vb = mesh->getVB();
    middleware::IOBuffer& ib = mesh->getIB();
    // The buffer may already hold other quads, so indices start at the current vertex: a cursor of
    // 400 bytes gives vertex 20. Indices take two bytes each.
    uint32_t vertexStart = vb.getWriteCursor() / BytesPerVertex;
    const uint32_t indexStart = ib.getWriteCursor() / 2;
    uint32_t indexCount = 0;
    const float* uv = textureCoordinates.data();
    const bool grouped = positionType != Free && positionType != Relative;

    for (size_t i = 0; i < particles.size();) {
        Particle* p = particles[i];
        p->timeToLive -= dt;
        if (!(p->timeToLive > 0)) {
            // The last particle fills the gap, and i stays put so that this one is handled next;
            // it has not been aged yet in this frame. Draw order is therefore not emission order.
            if (i != particles.size() - 1) particles[i] = particles.back();
            recycle(p);
            particles.pop_back();
            continue;
        }
        advance(*p, dt);

        float x = p->position.x;
        float y = p->position.y;
        if (!grouped) {
            x += p->startPosition.x;
            y += p->startPosition.y;
        }
        float width = p->size;
        float height = p->size;
        // The longer side keeps the particle's size: size 10 gives 5 by 10 at ratio 0.5, and 10 by
        // 5 at ratio 2.
        if (aspectRatio <= 1) {
            width = p->size * aspectRatio;
        } else {
            height = p->size / aspectRatio;
        }
        const float hw = width / 2;
        const float hh = height / 2;
        // Negated, so a positive rotation turns the quad clockwise with y pointing up.
        const float t = -(p->rotation * DegreesToRadians);
        const float c = std::cos(t);
        const float s = std::sin(t);
        // Red goes in the lowest byte and alpha in the highest: (255, 128, 0, 255) becomes
        // 0xFF0080FF.
        const uint32_t color = (uint32_t(p->color[0]) & 0xFF) | (uint32_t(p->color[1]) & 0xFF) << 8 |
                               (uint32_t(p->color[2]) & 0xFF) << 16 | (uint32_t(p->color[3]) & 0xFF) << 24;
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
        for (int k = 0; k < 4; ++k) {
            vb.appendFloat32(c * corners[k][0] - s * corners[k][1] + x);
            vb.appendFloat32(s * corners[k][0] + c * corners[k][1] + y);
            vb.appendFloat32(uv[k * 2]);
            vb.appendFloat32(uv[k * 2 + 1]);
            vb.appendUint32(color);
        }
        const uint16_t v = uint16_t(vertexStart);
        // Two triangles with the same winding sharing the diagonal: from vertex 20 they are 20,
        // 21, 22 and 21, 23, 22.
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3),
                                  uint16_t(v + 2)};
        for (uint16_t index : quad) ib.appendUint16(index);
        vertexStart += 4;
        indexCount += 6;
        ++i;
    }

    assembler->updateIABuffer(0, mesh->getCurrentVertexBuffer(), mesh->getCurrentIndexBuffer());
    assembler->setIARange(0, int32_t(indexStart), int32_t(indexCount));

    // Both flags are false only after stop(), so a system that is merely empty, or not yet
    // started, does not finish.
    if (particles.empty() && !isActive && !readyToPlay) {
        // Set before the callback, so that a reset() made inside it can clear the flag and restart
        // the system.
        finished = true;
        if (finishedCallback) finishedCallback();
    }
}

} // namespace kestrel
