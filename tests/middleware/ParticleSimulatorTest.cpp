// The particle simulator through the middleware manager's render pass on a
// real device: motion, colours, sizes and spin after fixed steps against the
// formulas worked out here, emission timing and caps, the quads and indices
// written to the shared mesh buffer, position types, stop and finish.
#include "middleware/ParticleSimulator.h"

#include "middleware/MeshBuffer.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"
#include "gfx/DeviceFixture.h"

#include <cmath>
#include <cstring>
#include <random>

namespace kestrel {
namespace {

using middleware::MeshBuffer;
using middleware::MiddlewareManager;

// Shorter than the 0.0333 s at which the system caps a step, so frames of this length pass through
// uncut and the sums in the tests can use it as it stands.
constexpr float Step = 0.02f;
constexpr float DegToRad = 0.017453292f;

// Mirrors one vertex as the simulator writes it, since drawnVertices copies the raw bytes straight
// into it: four floats take 16 bytes and the colour 4, with no padding between.
struct QuadVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(QuadVertex) == 20, "format 5 vertex");

// Fixture with one system on a node, its assembler and an effect. Tests emit particles by hand or
// through the emission rate, step the manager with frame(), then compare the particle records and
// the quads in the shared mesh buffer with values worked out in the test.
class ParticleTest : public renderer::gfxtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Bound before the proxies are made, because they name their entries in this unit by
        // index: 0 for the parent, 1 for the particle node.
        unit.bind(pool, 0);
        parent = new renderer::NodeProxy(0, 0, "parent", "parent");
        node = new renderer::NodeProxy(0, 1, "particles", "particles");
        assembler = new renderer::CustomAssembler();
        node->setAssembler(assembler);
        effect = new renderer::Effect();
        sim = new ParticleSimulator();
        quiet(*sim);
        sim->bindNodeProxy(node);
        sim->setEffect(effect);
        // Four u, v pairs in corner order. The numbers differ between the axes, so a swapped pair
        // or corner shows up in the layout test.
        sim->updateUVs({0.1f, 0.9f, 0.8f, 0.9f, 0.1f, 0.2f, 0.8f, 0.2f});
        // Enabling puts the system into the manager's render pass; frame() reaches it through that
        // pass.
        sim->onEnable();
    }
    void TearDown() override {
        // The system goes first because it empties its node's assembler on the way out, so both
        // must still exist. A test that has dropped it already sets the pointer to null.
        if (sim) sim->dropReference();
        node->dropReference();
        parent->dropReference();
        assembler->dropReference();
        effect->dropReference();
        // The manager owns the mesh buffer with its device buffers, so it has to go before the
        // device does.
        MiddlewareManager::destroyInstance();
        DeviceTest::TearDown();
    }

    // Every variance 0, so each particle follows the settings exactly.
    static void quiet(ParticleSimulator& s) {
        s.setStartColorVar(0, 0, 0, 0);
        s.setEndColorVar(0, 0, 0, 0);
        s.setStartColor(255, 255, 255, 255);
        s.setEndColor(255, 255, 255, 255);
        // Ten seconds outlasts the few frames most tests run, so no particle dies unless a test
        // shortens its life.
        s.setLife(10);
        s.setStartSize(10);
        // An end size of -1 means the particle keeps its start size, so the quads stay 10 wide.
        s.setEndSize(-1);
    }

    // Steps go through the manager because a direct call to the system's render outside its pass
    // changes nothing, as MissingPiecesFreezeTheFrame checks.
    static void frame(float dt = Step) { MiddlewareManager::getInstance()->render(dt); }
    static MeshBuffer* mesh() { return MiddlewareManager::getInstance()->acquireMeshBuffer(5); }

    // The quads of the assembler's draw range, read from the staging buffers.
    std::vector<QuadVertex> drawnVertices() const {
        std::vector<QuadVertex> out;
        const renderer::DrawInput* input = assembler->getIA(0);
        // A system that drew nothing has either no draw range or one with count 0; both give an
        // empty result, and indices[0] is not read.
        if (!input || input->count <= 0) return out;
        const auto* indices = reinterpret_cast<const uint16_t*>(mesh()->getIB().getBuffer()) + input->start;
        // The first index of a range is corner 0 of its first quad, and the quads follow one
        // another from there, so it gives the start of the vertices as well.
        const uint16_t first = indices[0];
        // Six indices and four vertices make a quad: a count of 12 is two quads, so 8 vertices.
        const size_t vertices = size_t(input->count) / 6 * 4;
        out.resize(vertices);
        // The staging buffers hold the pair being filled last, so this reads the right quads for
        // the last system rendered.
        std::memcpy(out.data(), mesh()->getVB().getBuffer() + size_t(first) * 20, vertices * 20);
        return out;
    }
    std::vector<uint16_t> drawnIndices() const {
        const renderer::DrawInput* input = assembler->getIA(0);
        if (!input || input->count <= 0) return {};
        const auto* indices = reinterpret_cast<const uint16_t*>(mesh()->getIB().getBuffer()) + input->start;
        // Copies the indices out, so a later frame that refills the staging buffer leaves the
        // result as it was.
        return std::vector<uint16_t>(indices, indices + input->count);
    }
    static float centreX(const std::vector<QuadVertex>& v, size_t quad) {
        // Corners 0 and 3 are opposite, so their midpoint is the centre of the quad whatever its
        // size or turn.
        return (v[quad * 4].x + v[quad * 4 + 3].x) / 2;
    }
    static float centreY(const std::vector<QuadVertex>& v, size_t quad) {
        return (v[quad * 4].y + v[quad * 4 + 3].y) / 2;
    }

    // Declared before the unit bound to it, so that it is destroyed after the unit.
    renderer::NodeMemPool pool;
    renderer::treetest::NodeUnit unit{4};
    renderer::NodeProxy* parent = nullptr;
    renderer::NodeProxy* node = nullptr;
    renderer::CustomAssembler* assembler = nullptr;
    renderer::Effect* effect = nullptr;
    ParticleSimulator* sim = nullptr;
};

TEST_F(ParticleTest, GravityModeFollowsDirectionRadialAndTangentialAcceleration) {
    sim->setSourcePos(10, 0, 0);
    sim->setSpeed(100);
    sim->setAngle(60);
    sim->setGravity(0, -30, 0);
    sim->setRadialAccel(20);
    sim->setTangentialAccel(-15);
    // The argument is the emitter offset. It is kept apart from the simulated position, which
    // starts at the source position (10, 0), and is added when the quad is drawn.
    sim->emitParticle(Vec3(3, 4, 0));

    // The expected path, worked out step by step.
    float px = 10, py = 0;
    float dx = std::cos(60 * DegToRad) * 100, dy = std::sin(60 * DegToRad) * 100;
    for (int f = 0; f < 12; ++f) {
        frame();
        // The pull is taken from the position before this frame's move. Using the moved position
        // would give a different path.
        const float length = std::sqrt(px * px + py * py);
        const float rx = px / length, ry = py / length;
        // Velocity changes first and the position then moves by the new velocity. In the first
        // frame the radial unit vector is (1, 0), so dx goes from 50 to 50 + 20 * 0.02 = 50.4 and
        // px to 10 + 50.4 * 0.02 = 11.008.
        dx += (rx * 20 + -ry * -15 + 0) * Step;
        // The tangent is the radial vector turned a quarter, (-ry, rx). In the first frame that
        // gives dy a change of (0 - 15 - 30) * 0.02 = -0.9.
        dy += (ry * 20 + rx * -15 - 30) * Step;
        px += dx * Step;
        py += dy * Step;
    }
    ASSERT_EQ(sim->getParticleCount(), 1u);
    const Particle& p = *sim->getParticles()[0];
    EXPECT_NEAR(p.position.x, px, 1e-3f);
    EXPECT_NEAR(p.position.y, py, 1e-3f);
    EXPECT_NEAR(p.direction.x, dx, 1e-3f);
    EXPECT_NEAR(p.direction.y, dy, 1e-3f);
    EXPECT_NEAR(p.timeToLive, 10 - 12 * Step, 1e-4f);
    const std::vector<QuadVertex> v = drawnVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(centreX(v, 0), px + 3, 1e-3f) << "free mode draws at the start position plus the offset";
    EXPECT_NEAR(centreY(v, 0), py + 4, 1e-3f);
}

// At the origin the vector from the centre has length 0 and can't be normalised, so both pushes
// must drop out. Gravity alone remains: -10 * 0.02 = -0.2 on y after one frame.
TEST_F(ParticleTest, ParticleAtTheOriginGetsNoRadialOrTangentialPush) {
    sim->setRadialAccel(50);
    sim->setTangentialAccel(50);
    sim->setGravity(0, -10, 0);
    sim->emitParticle(Vec3());
    frame();
    const Particle& p = *sim->getParticles()[0];
    EXPECT_FLOAT_EQ(p.direction.x, 0);
    EXPECT_FLOAT_EQ(p.direction.y, -10 * Step);
}

TEST_F(ParticleTest, RadiusModeCirclesWithShrinkingRadius) {
    sim->setEmitterMode(ParticleSimulator::Radius);
    sim->setLife(2);
    sim->setAngle(30);
    sim->setStartRadius(50);
    sim->setEndRadius(10);
    sim->setRotatePerS(90);
    sim->emitParticle(Vec3());
    float angle = 30 * DegToRad, radius = 50;
    for (int f = 0; f < 10; ++f) {
        frame();
        // Angle and radius move at constant rates: 1.8 degrees and -0.4 a frame. Ten frames lead
        // from 30 degrees and 50 to 48 degrees and 46.
        angle += 90 * DegToRad * Step;
        radius += (10.0f - 50.0f) / 2 * Step;
    }
    const Particle& p = *sim->getParticles()[0];
    EXPECT_NEAR(p.radius, radius, 1e-3f);
    // The position lies on the far side of the circle from the angle, hence the minus on both
    // axes.
    EXPECT_NEAR(p.position.x, -std::cos(angle) * radius, 1e-3f);
    EXPECT_NEAR(p.position.y, -std::sin(angle) * radius, 1e-3f);

    sim->setEndRadius(-1);
    sim->emitParticle(Vec3());
    frame();
    // New particles are added at the end of the list, so index 1 is the one emitted after the end
    // radius changed; the first is still alive at index 0.
    EXPECT_FLOAT_EQ(sim->getParticles()[1]->radius, 50) << "endRadius -1 keeps the start radius";
}

TEST_F(ParticleTest, ColourSizeAndSpinChangeLinearlyOverLife) {
    sim->setLife(1);
    sim->setStartColor(200, 100, 50, 255);
    sim->setEndColor(0, 200, 250, 55);
    sim->setStartSize(20);
    sim->setEndSize(40);
    sim->setStartSpin(0);
    sim->setEndSpin(90);
    sim->emitParticle(Vec3());
    for (int f = 0; f < 10; ++f) frame();
    // Ten frames are 0.2 of the one-second life, so the colour should be (160, 120, 90, 215), the
    // size 24 and the rotation 18 degrees.
    const float t = 10 * Step;
    const Particle& p = *sim->getParticles()[0];
    const float expected[4] = {200 - 200 * t, 100 + 100 * t, 50 + 200 * t, 255 - 200 * t};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.color[c], expected[c], 1e-2f) << "channel " << c;
    EXPECT_NEAR(p.size, 20 + 20 * t, 1e-3f);
    EXPECT_NEAR(p.rotation, 90 * t, 1e-3f);

    const std::vector<QuadVertex> v = drawnVertices();
    ASSERT_EQ(v.size(), 4u);
    // The record keeps fractional colours; the vertex holds bytes, so the fraction is cut off for
    // the comparison.
    EXPECT_EQ(v[0].r, uint8_t(expected[0]));
    EXPECT_EQ(v[0].g, uint8_t(expected[1]));
    EXPECT_EQ(v[0].b, uint8_t(expected[2]));
    EXPECT_EQ(v[0].a, uint8_t(expected[3]));
    // Corner 0 is (-hw, -hh) turned by -rotation.
    const float hw = p.size / 2, turn = -(p.rotation * DegToRad);
    EXPECT_NEAR(v[0].x, std::cos(turn) * -hw - std::sin(turn) * -hw, 1e-3f);
    EXPECT_NEAR(v[0].y, std::sin(turn) * -hw + std::cos(turn) * -hw, 1e-3f);
}

TEST_F(ParticleTest, ColourStaysWithinBytesAndSizeNeverNegative) {
    sim->setLife(0.1f);
    sim->setStartColor(250, 5, 0, 0);
    sim->setEndColor(255, 0, 0, 0);
    sim->setEndColorVar(0, 0, 0, 0);
    sim->setStartSize(5);
    sim->setEndSize(0);
    sim->setEndSizeVar(0);
    sim->emitParticle(Vec3());
    Particle& p = *sim->getParticles()[0];
    // The rates are written straight into the live record, since settings within byte range can't
    // overshoot this far. One frame adds 5000 * 0.02 = 100, taking 250 to 350, 5 to -95 and the
    // size 5 to -95 before the limits apply.
    p.deltaColor[0] = 5000;  // overshoot within one frame
    p.deltaColor[1] = -5000;
    p.deltaSize = -5000;
    // One step of 0.02 s is well within the life of 0.1 s, so the record is still in the system
    // when it is checked.
    frame();
    EXPECT_FLOAT_EQ(p.color[0], 255);
    EXPECT_FLOAT_EQ(p.color[1], 0);
    EXPECT_FLOAT_EQ(p.size, 0);
}

// Fixes the order in which emission takes its random numbers. Adding, removing or swapping a draw
// in the simulator shifts all the values after it and fails here.
TEST_F(ParticleTest, SeededVariancesMatchTheDrawOrder) {
    sim->setLife(2);
    sim->setLifeVar(0.5f);
    sim->setSourcePos(1, 2, 0);
    sim->setPosVar(10, 20, 0);
    sim->setStartColor(100, 100, 100, 100);
    sim->setStartColorVar(50, 60, 70, 80);
    sim->setEndColor(200, 10, 30, 255);
    sim->setEndColorVar(20, 30, 40, 50);
    sim->setStartSize(10);
    sim->setStartSizeVar(4);
    sim->setEndSize(30);
    sim->setEndSizeVar(6);
    sim->setStartSpin(5);
    sim->setStartSpinVar(3);
    sim->setEndSpin(50);
    sim->setEndSpinVar(7);
    sim->setAngle(45);
    sim->setAngleVar(15);
    sim->setSpeed(80);
    sim->setSpeedVar(8);
    sim->setRadialAccel(3);
    sim->setRadialAccelVar(1);
    sim->setTangentialAccel(4);
    sim->setTangentialAccelVar(2);

    // The generator is shared by all systems, so it is seeded right before the one emission under
    // test.
    ParticleSimulator::seedRandom(1234);
    sim->emitParticle(Vec3(7, 8, 0));

    std::mt19937 engine(1234);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Each draw below sits in its own statement or loop turn, because C++ leaves the order of two
    // calls within one expression open. There are 19 in all, from life to tangential acceleration;
    // z takes none.
    auto r = [&] { return uniform(engine); };
    const float ttl = 2 + 0.5f * r();
    const float x = 1 + 10 * r();
    const float y = 2 + 20 * r();
    const float startBytes[4] = {100, 100, 100, 100}, startVars[4] = {50, 60, 70, 80};
    const float endBytes[4] = {200, 10, 30, 255}, endVars[4] = {20, 30, 40, 50};
    float colour[4], delta[4];
    // The start colour is limited to a byte's range and then cut to a whole number.
    for (int c = 0; c < 4; ++c) colour[c] = float(int(std::clamp(startBytes[c] + startVars[c] * r(), 0.0f, 255.0f)));
    // The end colour is limited but not cut, and the rate divides by the life drawn above, not by
    // the set life of 2.
    for (int c = 0; c < 4; ++c) delta[c] = (std::clamp(endBytes[c] + endVars[c] * r(), 0.0f, 255.0f) - colour[c]) / ttl;
    // The limit at 0 applies to each size before the rate is formed, so a negative draw can't turn
    // the difference around.
    const float size = std::max(10 + 4 * r(), 0.0f);
    const float sizeDelta = (std::max(30 + 6 * r(), 0.0f) - size) / ttl;
    const float spinStart = 5 + 3 * r();
    const float spinEnd = 50 + 7 * r();
    const float a = (45 + 15 * r()) * DegToRad;
    const float s = 80 + 8 * r();
    const float radial = 3 + 1 * r();
    const float tangential = 4 + 2 * r();

    const Particle& p = *sim->getParticles()[0];
    // No frame has run, so the record still holds its values from emission, with nothing aged or
    // moved.
    EXPECT_FLOAT_EQ(p.timeToLive, ttl);
    EXPECT_FLOAT_EQ(p.position.x, x);
    EXPECT_FLOAT_EQ(p.position.y, y);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(p.color[c], colour[c]) << "channel " << c;
        EXPECT_FLOAT_EQ(p.deltaColor[c], delta[c]) << "channel " << c;
    }
    EXPECT_FLOAT_EQ(p.size, size);
    EXPECT_FLOAT_EQ(p.deltaSize, sizeDelta);
    EXPECT_FLOAT_EQ(p.rotation, spinStart);
    EXPECT_FLOAT_EQ(p.deltaRotation, (spinEnd - spinStart) / ttl);
    EXPECT_FLOAT_EQ(p.direction.x, std::cos(a) * s);
    EXPECT_FLOAT_EQ(p.direction.y, std::sin(a) * s);
    EXPECT_FLOAT_EQ(p.radialAccel, radial);
    EXPECT_FLOAT_EQ(p.tangentialAccel, tangential);
    // The start position is the offset passed in, with no variance; the variance goes to the
    // position.
    EXPECT_FLOAT_EQ(p.startPosition.x, 7);
    EXPECT_FLOAT_EQ(p.startPosition.y, 8);
}

TEST_F(ParticleTest, UnseededVariancesStayInTheirRanges) {
    sim->setLife(2);
    sim->setLifeVar(0.5f);
    sim->setPosVar(10, 20, 0);
    sim->setStartColor(100, 250, 0, 128);
    sim->setStartColorVar(50, 50, 50, 50);
    sim->setStartSize(2);
    sim->setStartSizeVar(4);
    sim->setSpeed(80);
    sim->setSpeedVar(8);
    sim->setAngle(90);
    sim->setAngleVar(10);
    // A new seed on every run, so the checks below are bounds that must hold for any sequence.
    ParticleSimulator::seedRandom(std::random_device{}());
    // Both start outside the possible lives of 1.5 to 2.5, so the first particle replaces them.
    float lowestLife = 10, highestLife = 0;
    // Particles emitted by hand don't count against the total, which this test leaves unset.
    for (int i = 0; i < 500; ++i) sim->emitParticle(Vec3());
    for (const Particle* p : sim->getParticles()) {
        lowestLife = std::min(lowestLife, p->timeToLive);
        highestLife = std::max(highestLife, p->timeToLive);
        EXPECT_GE(p->timeToLive, 1.5f);
        EXPECT_LT(p->timeToLive, 2.5f);
        EXPECT_LE(std::fabs(p->position.x), 10.0f);
        EXPECT_LE(std::fabs(p->position.y), 20.0f);
        EXPECT_GE(p->color[0], 50.0f);
        EXPECT_LE(p->color[0], 150.0f);
        EXPECT_GE(p->color[1], 200.0f);
        EXPECT_LE(p->color[1], 255.0f) << "clamped to a byte";
        EXPECT_GE(p->color[2], 0.0f) << "clamped to a byte";
        EXPECT_EQ(p->color[3], std::floor(p->color[3])) << "start colour is truncated";
        EXPECT_GE(p->size, 0.0f) << "negative start sizes become 0";
        const float speed = std::hypot(p->direction.x, p->direction.y);
        EXPECT_GE(speed, 72.0f - 1e-3f);
        EXPECT_LE(speed, 88.0f + 1e-3f);
        // Around 90 degrees atan2 is far from its jump at 180, so the plain range check works.
        const float degrees = std::atan2(p->direction.y, p->direction.x) / DegToRad;
        EXPECT_GE(degrees, 80.0f - 1e-3f);
        EXPECT_LE(degrees, 100.0f + 1e-3f);
    }
    // Lives can spread over 1 second; 500 draws should cover more than half of it, which a
    // constant value would not.
    EXPECT_GT(highestLife - lowestLife, 0.5f) << "the variance spreads the values";
}

TEST_F(ParticleTest, EmissionRateTenEmitsInTheFourthFrameThenEveryThird) {
    sim->setEmissionRate(10);
    sim->setTotalParticles(100);
    sim->reset();
    // At 10 a second a particle needs 0.1 s. Three frames give 0.0999, just short; the fourth
    // gives 0.1332, emits one and leaves 0.0332. Three more reach 0.1331 in frame 7, and so on.
    const uint32_t expected[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (float dt : {0.0333f, 0.1f, NAN}) {
        // Reset also clears the time left over from the previous step size; otherwise the next run
        // would emit earlier than the table says.
        sim->reset();
        for (size_t f = 0; f < std::size(expected); ++f) {
            frame(dt);
            EXPECT_EQ(sim->getParticleCount(), expected[f]) << "frame " << f + 1 << ", step " << dt;
        }
        EXPECT_NEAR(sim->getElapsed(), 10 * 0.0333f, 1e-4f) << "longer or missing steps count as 0.0333";
    }
}

TEST_F(ParticleTest, FullSystemDropsSurplusEmissionTime) {
    sim->setEmissionRate(100);
    sim->setTotalParticles(3);
    sim->reset();
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 3u) << "3.33 particles' worth of time, capped at 3";
    frame(0.0333f);
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 3u);
    // Room again: only the remainder and this frame's time turn into
    // particles, not the time that passed while the system was full.
    sim->setTotalParticles(100);
    // The remainder of 0.0033 plus 0.0333 pays for three particles at 0.01 s each, so 3 becomes 6.
    // Had the two full frames been saved up, about 0.103 s would have emitted ten.
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 6u);
}

TEST_F(ParticleTest, ParticlesEmittedBeforeTheyAgeAndDieInTheFrameTheirLifeEnds) {
    sim->setEmissionRate(100);
    sim->setTotalParticles(3);
    sim->setLife(0.1f);
    sim->reset();
    for (int f = 0; f < 3; ++f) frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 3u);
    // Three steps make 0.0999 of the 0.1 s life, so about 0.0001 is left. Without ageing in the
    // frame of emission a whole step more would remain.
    EXPECT_NEAR(sim->getParticles()[0]->timeToLive, 0.1f - 3 * 0.0333f, 1e-5f) << "aged in its own frame";
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 0u) << "the system was full when it emitted, then all three died";
    frame(0.0333f);
    // The places freed at the end of the previous frame are used by this frame's emission.
    EXPECT_EQ(sim->getParticleCount(), 3u);
}

TEST_F(ParticleTest, TotalParticlesNegativeRefusedAndAboveTheIndexReachCapped) {
    EXPECT_TRUE(sim->setTotalParticles(40));
    EXPECT_FALSE(sim->setTotalParticles(-1));
    // A refused value leaves the earlier setting in place.
    EXPECT_EQ(sim->getTotalParticles(), 40u);
    EXPECT_TRUE(logs->contains("totalParticles -1 is negative"));
    // Too large a total still succeeds, with the limit stored in its place, while a negative one
    // is refused.
    EXPECT_TRUE(sim->setTotalParticles(100000));
    EXPECT_EQ(sim->getTotalParticles(), ParticleSimulator::MaxParticles);
    EXPECT_TRUE(logs->contains("capped"));
}

TEST_F(ParticleTest, LargestSystemAfterAnotherMovesWholeToTheNextBufferPair) {
    // A first system fills part of pair 0.
    auto* first = new ParticleSimulator();
    quiet(*first);
    auto* otherNode = new renderer::NodeProxy(0, 2, "other", "other");
    auto* otherAssembler = new renderer::CustomAssembler();
    otherNode->setAssembler(otherAssembler);
    first->bindNodeProxy(otherNode);
    first->setEffect(effect);
    first->updateUVs({0, 0, 1, 0, 0, 1, 1, 1});
    // The first system renders before the large one.
    sim->onDisable();
    first->onEnable();
    sim->onEnable();
    // Ten quads take 40 vertices of pair 0. The largest system needs 65532, and both together
    // would go past what a 16-bit index can reach.
    for (int i = 0; i < 10; ++i) first->emitParticle(Vec3());

    sim->setTotalParticles(1000000);
    // One capped step at this rate is worth about 33300 particles, more than the limit, so a
    // single frame fills the system.
    sim->setEmissionRate(1e6f);
    sim->reset();
    frame(0.0333f);
    ASSERT_EQ(sim->getParticleCount(), ParticleSimulator::MaxParticles);
    const renderer::DrawInput* input = assembler->getIA(0);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->count, int32_t(ParticleSimulator::MaxParticles * 6));
    EXPECT_EQ(input->start, 0) << "the system starts the next pair";
    EXPECT_EQ(input->getVertexBuffer(), mesh()->getVertexBufferAt(1));
    EXPECT_EQ(otherAssembler->getIA(0)->getVertexBuffer(), mesh()->getVertexBufferAt(0));
    const std::vector<uint16_t> indices = drawnIndices();
    // A quad's indices end with its corner 2, so the last index is two below the vertex count,
    // 65532 - 2 = 65530. The largest index is corner 3 of the last quad, 65531.
    EXPECT_EQ(indices.back(), uint16_t(ParticleSimulator::MaxParticles * 4 - 2)) << "no index wrapped";
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65531);

    // Dropped before its node and assembler, as in TearDown, because it empties them when it goes.
    first->dropReference();
    otherNode->dropReference();
    otherAssembler->dropReference();
}

TEST_F(ParticleTest, QuadLayoutUvsAndIndices) {
    sim->setStartColor(1, 2, 3, 4);
    sim->setEndColor(1, 2, 3, 4);
    sim->emitParticle(Vec3(100, 200, 0));
    sim->emitParticle(Vec3(-50, 0, 0));
    // A step of 0 writes the quads without moving or ageing anything, so the corners can be
    // compared with the emission positions.
    frame(0);
    const std::vector<QuadVertex> v = drawnVertices();
    ASSERT_EQ(v.size(), 8u);
    // The particle at (100, 200) with size 10 reaches 5 to every side. Corners run left to right
    // along the lower y, then along the higher y, each with its pair from the UVs set in SetUp.
    const float expectedCorners[4][4] = {
        {95, 195, 0.1f, 0.9f}, {105, 195, 0.8f, 0.9f}, {95, 205, 0.1f, 0.2f}, {105, 205, 0.8f, 0.2f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].x, expectedCorners[k][0], 1e-4f) << "corner " << k;
        EXPECT_NEAR(v[k].y, expectedCorners[k][1], 1e-4f) << "corner " << k;
        EXPECT_FLOAT_EQ(v[k].u, expectedCorners[k][2]);
        EXPECT_FLOAT_EQ(v[k].v, expectedCorners[k][3]);
        EXPECT_EQ((std::array<int, 4>{v[k].r, v[k].g, v[k].b, v[k].a}), (std::array<int, 4>{1, 2, 3, 4}));
    }
    EXPECT_NEAR(centreX(v, 1), -50, 1e-4f);
    const renderer::DrawInput* input = assembler->getIA(0);
    // The mesh buffer is shared, so the test takes the base from the range itself and checks the
    // pattern relative to it.
    const uint16_t base = drawnIndices()[0];
    // Each quad is two triangles, corners 0, 1, 2 and 1, 3, 2, which share the edge from 1 to 2.
    // The second quad repeats the pattern four vertices on.
    EXPECT_EQ(drawnIndices(), (std::vector<uint16_t>{uint16_t(base), uint16_t(base + 1), uint16_t(base + 2),
                                                      uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2),
                                                      uint16_t(base + 4), uint16_t(base + 5), uint16_t(base + 6),
                                                      uint16_t(base + 5), uint16_t(base + 7), uint16_t(base + 6)}));
    EXPECT_EQ(input->getIndexBuffer(), mesh()->getCurrentIndexBuffer());
    EXPECT_EQ(assembler->getEffectAt(0)->getEffect(), effect);
    EXPECT_EQ(assembler->countIAs(), 1u);
}

TEST_F(ParticleTest, AspectRatioShapesTheQuad) {
    struct Case {
        // The longer side keeps the particle's size of 10 and the ratio shortens the other: 2
        // gives 10 by 5, 0.5 gives 5 by 10.
        float ratio, width, height;
    } cases[] = {{2, 10, 5}, {0.5f, 5, 10}, {1, 10, 10}};
    for (const Case& c : cases) {
        // Clears the particle of the previous case, so that the range holds one quad.
        sim->reset();
        sim->setAspectRatio(c.ratio);
        sim->emitParticle(Vec3());
        frame(0);
        const std::vector<QuadVertex> v = drawnVertices();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[3].x - v[0].x, c.width, 1e-4f) << "ratio " << c.ratio;
        EXPECT_NEAR(v[3].y - v[0].y, c.height, 1e-4f) << "ratio " << c.ratio;
    }
}

TEST_F(ParticleTest, RotationIsDirFacesTheDirection) {
    sim->setRotationIsDir(true);
    sim->setAngle(90);
    sim->setSpeed(10);
    sim->setStartSpin(33);
    sim->emitParticle(Vec3());
    // A direction of 90 degrees is stored as -90 because drawing turns the quad by minus the
    // rotation. The start spin of 33 has no say here.
    EXPECT_NEAR(sim->getParticles()[0]->rotation, -90, 1e-3f);
}

TEST_F(ParticleTest, ZeroLifeDiesBeforeItIsDrawnAndEndSizeMinusOneKeepsSize) {
    sim->setLife(0);
    sim->setEmissionRate(100);
    sim->setTotalParticles(10);
    sim->reset();
    // The step emits three particles, which age in the same frame and are gone before the quads
    // are written.
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 0u);
    EXPECT_EQ(assembler->getIA(0)->count, 0) << "nothing drawn";
    // The free list is shared between systems and may hold records from earlier tests, so this is
    // a lower bound.
    EXPECT_GE(ParticleSimulator::freeListSize(), 3u) << "the dead went back to the free list";

    sim->setLife(1);
    sim->setEndSize(-1);
    sim->setStartSize(12);
    // Stops emission by rate, leaving the hand-made particle alone at index 0.
    sim->setEmissionRate(0);
    sim->emitParticle(Vec3());
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_FLOAT_EQ(sim->getParticles()[0]->size, 12);
}

TEST_F(ParticleTest, NoTotalStillRunsTheClockAndCallsStopAfterTheDuration) {
    int stops = 0;
    sim->setStopCallback([&] { ++stops; });
    // With a rate but no total, no particle may come out, yet the elapsed time has to advance.
    sim->setEmissionRate(10);
    sim->setDuration(0.05f);
    sim->reset();
    frame();
    frame();
    // Two frames make 0.04 s, still short of the 0.05 s duration.
    EXPECT_EQ(stops, 0);
    frame();
    EXPECT_EQ(stops, 1) << "elapsed 0.06 passed 0.05";
    frame();
    EXPECT_EQ(stops, 2) << "repeats while the system stays active";
    EXPECT_EQ(sim->getParticleCount(), 0u);
}

TEST_F(ParticleTest, StopLetsTheLastParticleDieThenFinishesOnceUntilReset) {
    int finishes = 0;
    sim->setFinishedCallback([&] { ++finishes; });
    // Stops the system from inside its own render step, so the rest of that step must cope with
    // the change.
    sim->setStopCallback([&] { sim->stop(); });
    sim->setEmissionRate(100);
    sim->setTotalParticles(5);
    sim->setLife(0.05f);
    sim->setDuration(0.02f);
    sim->reset();
    // Elapsed is now 0.02, equal to the duration and not past it, so the stop callback waits for
    // the next frame.
    frame();
    frame();  // past the duration: the stop callback stops the system
    EXPECT_FALSE(sim->active());
    EXPECT_GT(sim->getParticleCount(), 0u);
    // Five frames are 0.1 s, twice the life of a particle, so the last ones die and the finish is
    // told on the way.
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_EQ(sim->getParticleCount(), 0u);
    EXPECT_TRUE(sim->isFinished());
    EXPECT_EQ(finishes, 1);
    sim->emitParticle(Vec3());
    // The new particle must not wake the finished system: no ageing, and no second finish.
    frame();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(sim->getParticles()[0]->timeToLive, 0.05f) << "a finished system neither simulates nor draws";

    sim->reset();
    EXPECT_EQ(sim->getParticleCount(), 0u);
    frame(0.0333f);
    EXPECT_EQ(sim->getParticleCount(), 3u) << "emits again after reset";
}

TEST_F(ParticleTest, MissingPiecesFreezeTheFrame) {
    sim->setEmissionRate(100);
    sim->setTotalParticles(10);
    sim->reset();
    sim->emitParticle(Vec3());
    const float age = sim->getParticles()[0]->timeToLive;
    // Three numbers are too few for four u, v pairs, so the system has nothing to draw with and
    // must hold still, its clock included.
    sim->updateUVs({0, 1, 2});
    frame();
    EXPECT_EQ(sim->getParticles()[0]->timeToLive, age);
    EXPECT_EQ(sim->getElapsed(), 0.0f) << "the emission clock stands";
    sim->updateUVs({0, 0, 1, 0, 0, 1, 1, 1});
    sim->setEffect(nullptr);
    frame();
    EXPECT_EQ(sim->getParticles()[0]->timeToLive, age);
    sim->setEffect(effect);

    // A node whose assembler takes no draw ranges of its own.
    auto* plain = new renderer::AssemblerBase();
    node->setAssembler(plain);
    frame();
    EXPECT_EQ(sim->getParticles()[0]->timeToLive, age);
    // The node gets its usual assembler back before the test drops its own reference to the plain
    // one.
    node->setAssembler(assembler);
    plain->dropReference();

    // Outside the manager's render pass.
    sim->render(Step);
    EXPECT_EQ(sim->getParticles()[0]->timeToLive, age);
    // With everything back in place a frame ages the particle again, which shows that the pieces
    // taken away caused the standstill.
    frame();
    EXPECT_LT(sim->getParticles()[0]->timeToLive, age);
}

TEST_F(ParticleTest, PositionTypesPlaceTheEmitterAndTheModelMatrix) {
    // Node at (30, 40) under a parent at (100, 0): world matrices as the render
    // flow would leave them.
    unit.setPosition(1, 30, 40, 0);
    // Each node has 16 floats of world matrix, so node 1 starts at 16. Elements 12 and 13 are the
    // x and y translation: 100 + 30 = 130, and 40.
    unit.worldMat[16 + 12] = 130;
    unit.worldMat[16 + 13] = 40;
    unit.worldMat[12] = 100;
    unit.setParent(1, 0, 0);
    // The proxy takes its new parent from the unit when it is notified.
    node->notifyUpdateParent();
    ASSERT_EQ(node->getParent(), parent);
    sim->setSourcePos(5, 0, 0);
    sim->setEmissionRate(100);
    // One step at this rate would give three particles; the total of 1 leaves a single quad to
    // check.
    sim->setTotalParticles(1);

    struct Case {
        int32_t type;
        bool useModel;
        bool ownMatrix;
        float drawnX, drawnY;
    } cases[] = {{ParticleSimulator::Free, false, false, 135, 40},
                 {ParticleSimulator::Relative, true, true, 35, 40},
                 {ParticleSimulator::Grouped, true, false, 5, 0}};
    for (const Case& c : cases) {
        sim->setPositionType(c.type);
        sim->reset();
        frame(0.0333f);
        const std::vector<QuadVertex> v = drawnVertices();
        ASSERT_EQ(v.size(), 4u) << "type " << c.type;
        EXPECT_NEAR(centreX(v, 0), c.drawnX, 1e-3f) << "type " << c.type;
        EXPECT_NEAR(centreY(v, 0), c.drawnY, 1e-3f) << "type " << c.type;
        EXPECT_EQ(assembler->isUseModel(), c.useModel) << "type " << c.type;
        ASSERT_EQ(assembler->getOwnWorldMatrix() != nullptr, c.ownMatrix) << "type " << c.type;
        if (c.ownMatrix) EXPECT_EQ(assembler->getOwnWorldMatrix()->m[12], 100) << "the parent's world matrix";
    }

    // An index of -1 detaches the node; a Relative system then has no parent matrix to borrow.
    unit.setParent(1, -1, -1);
    node->notifyUpdateParent();
    sim->setPositionType(ParticleSimulator::Relative);
    frame();
    ASSERT_NE(assembler->getOwnWorldMatrix(), nullptr);
    EXPECT_EQ(assembler->getOwnWorldMatrix()->m[12], 0) << "identity without a parent";
}

TEST_F(ParticleTest, WorldRotationTurnsTheEmissionAngle) {
    // A quarter turn about z on the node (quaternion x, y, z, w).
    const float half = std::sqrt(0.5f);
    unit.setRotation(1, 0, 0, half, half);
    sim->setSpeed(10);
    sim->setEmissionRate(100);
    sim->setTotalParticles(1);
    struct Case {
        int32_t type;
        // Free and Relative leave the node's rotation out of the draw matrix, so emission turns
        // (10, 0) into (0, 10). Grouped draws with the node's matrix, and turning the direction
        // too would apply the rotation twice.
        float dx, dy;
    } cases[] = {{ParticleSimulator::Free, 0, 10}, {ParticleSimulator::Relative, 0, 10},
                 {ParticleSimulator::Grouped, 10, 0}};
    for (const Case& c : cases) {
        sim->setPositionType(c.type);
        sim->reset();
        frame(0.0333f);
        ASSERT_EQ(sim->getParticleCount(), 1u);
        EXPECT_NEAR(sim->getParticles()[0]->direction.x, c.dx, 1e-3f) << "type " << c.type;
        EXPECT_NEAR(sim->getParticles()[0]->direction.y, c.dy, 1e-3f) << "type " << c.type;
    }
}

TEST_F(ParticleTest, ResetRecyclesRecordsThroughTheSharedFreeList) {
    for (int i = 0; i < 4; ++i) sim->emitParticle(Vec3());
    // Read after the emissions, since those may take records from the list themselves.
    const size_t before = ParticleSimulator::freeListSize();
    // The pointer stays usable after reset because records go back to the list instead of being
    // deleted.
    const Particle* record = sim->getParticles()[3];
    sim->reset();
    EXPECT_EQ(ParticleSimulator::freeListSize(), before + 4);
    EXPECT_TRUE(record->inPool);
    EXPECT_EQ(record->timeToLive, 0);
    EXPECT_EQ(record->color[3], 1);
    sim->emitParticle(Vec3());
    // The list works as a stack: reset puts the records back in order, so the last one, index 3,
    // is on top.
    EXPECT_EQ(sim->getParticles()[0], record) << "the last record put back is taken first";
    EXPECT_FALSE(record->inPool);
    EXPECT_EQ(ParticleSimulator::freeListSize(), before + 3);
}

// A node the system leaves (bound elsewhere, or the system gone) is emptied:
// its draw range would otherwise point into buffers other systems now fill.
TEST_F(ParticleTest, ANodeLeftBehindDrawsNothing) {
    sim->emitParticle(Vec3());
    frame();
    ASSERT_EQ(assembler->countIAs(), 1u);
    auto* otherNode = new renderer::NodeProxy(0, 2, "other", "other");
    auto* otherAssembler = new renderer::CustomAssembler();
    otherNode->setAssembler(otherAssembler);
    sim->bindNodeProxy(otherNode);
    EXPECT_EQ(assembler->countIAs(), 0u) << "the old node is emptied at once";
    frame();
    EXPECT_EQ(otherAssembler->countIAs(), 1u) << "the new node is filled at the next frame";
    sim->bindNodeProxy(otherNode);
    EXPECT_EQ(otherAssembler->countIAs(), 1u) << "binding the same node again keeps its range";
    sim->dropReference();
    // Tells TearDown that the system is already gone.
    sim = nullptr;
    EXPECT_EQ(otherAssembler->countIAs(), 0u) << "a system that goes empties its node";
    otherNode->dropReference();
    otherAssembler->dropReference();
}

TEST_F(ParticleTest, VisitOrderAndReferences) {
    EXPECT_EQ(sim->getVisitOrder(), uint32_t(node->getRenderOrder()));
    const int32_t held = node->referenceCount();
    sim->bindNodeProxy(node);
    // Binding the same node twice must not add a reference, or the node would outlive its last
    // owner.
    EXPECT_EQ(node->referenceCount(), held) << "the same node keeps one reference";
    sim->bindNodeProxy(nullptr);
    EXPECT_EQ(node->referenceCount(), held - 1);
    // Without a node there is no render order to follow, and the visit order falls back to 0.
    EXPECT_EQ(sim->getVisitOrder(), 0u);
    const int32_t effectRefs = effect->referenceCount();
    sim->setEffect(nullptr);
    // Checks that the count falls, without fixing how many references the system held.
    EXPECT_LT(effect->referenceCount(), effectRefs);
}

} // namespace
} // namespace kestrel
