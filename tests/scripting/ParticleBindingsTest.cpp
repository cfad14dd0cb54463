// The class "ParticleSimulator" of the "middleware" namespace: its surface
// (properties and functions in order, no statics, no parent), the settings'
// conversions, the particle-count limits, the class-checked node and effect,
// the callbacks called from the render step of the middleware manager, and
// the simulator's lifetime tied to its script object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "GfxScriptSupport.h"
#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/ParticleSimulator.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/DrawModel.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "scripting/auto/MiddlewareBindings.h"
#include "scripting/auto/ParticleBindings.h"
#include "scripting/auto/RendererBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {
namespace {

using middleware::MiddlewareManager;

// The game adapter's jsb.registerNativeRef: the function hangs off its owner.
const char* const kNativeRefs =
    "var jsb = { registerNativeRef: function (owner, target) {"
    "  (owner.__nativeRefs || (owner.__nativeRefs = [])).push(target); } };";

// A drawable system: node with a custom assembler, an effect, eight uvs, on
// the manager's list; frame(dt) runs the manager's render pass from script.
const char* const kDrawable =
    "var node = new renderer.NodeProxy(0, 0, 'p', 'p'); var assembler = new renderer.CustomAssembler();"
    "node.setAssembler(assembler); var effect = new renderer.EffectNative();"
    "var p = new middleware.ParticleSimulator();"
    "p.bindNodeProxy(node); p.setEffect(effect); p.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);"
    "p.life = 10; p.startSize = 4; p.endSize = -1; p.onEnable();"
    "function frame(dt) { middleware.MiddlewareManager.getInstance().render(dt); }";

class ParticleBindingsTest : public GfxScriptTest {
protected:
    void SetUp() override {
        // The callbacks are added before the base SetUp, so the classes are there when the first
        // script runs. Their order shows in script too: the keys of middleware list what the
        // editor support callback adds before ParticleSimulator.
        se::ScriptEngine::getInstance()->addRegisterCallback(registerRendererBindings);
        se::ScriptEngine::getInstance()->addRegisterCallback(registerEditorSupportBindings);
        se::ScriptEngine::getInstance()->addRegisterCallback(registerParticleBindings);
        GfxScriptTest::SetUp();
        run(kNativeRefs);
        // Many tests expect an empty error text, so nothing logged during start-up may remain.
        log.clear();
    }
    // The base fixture goes first and the manager after it, because enabled simulators sit on the
    // manager's list and leave it when their script objects go.
    void TearDown() override {
        GfxScriptTest::TearDown();
        MiddlewareManager::destroyInstance();
    }

    bool truth(const std::string& script) { return run(script).toBoolean(); }
    // Runs twice because finalizers of the first pass can release objects that a second one is
    // then able to collect.
    void collectGarbage() {
        engine->collectGarbage();
        engine->collectGarbage();
    }
    // Searches all the error text since the last log.clear(), so a test that expects a line twice,
    // or expects its absence, has to clear the log in between.
    bool logged(const std::string& line) const { return log.errorText.find(line) != std::string::npos; }
    ParticleSimulator* simulator(const std::string& script = "p") { return nativeOf<ParticleSimulator>(script); }
};

TEST_F(ParticleBindingsTest, ClassHasItsPropertiesThenFunctionsInOrder) {
    EXPECT_EQ(text("Object.keys(middleware).join(',')"), "MiddlewareManager,Texture2D,ParticleSimulator");
    // The prototype sits directly on Object.prototype, which is how a class without a parent looks
    // from script.
    EXPECT_TRUE(truth("Object.getPrototypeOf(middleware.ParticleSimulator.prototype) === Object.prototype"));
    // Functions keep their registration order; V8 lists the template's
    // accessors in its own order, so they are compared as a set.
    run("var own = Object.getOwnPropertyNames(middleware.ParticleSimulator.prototype)"
        "  .filter(function (n) { return n !== 'constructor'; });"
        "function isFunction(n) { return typeof Object.getOwnPropertyDescriptor("
        "  middleware.ParticleSimulator.prototype, n).value === 'function'; }");
    EXPECT_EQ(text("own.filter(isFunction).join(',')"),
              "setGravity,render,setSourcePos,onEnable,setEffect,setPosVar,setEndColorVar,getParticleCount,"
              "setStartColorVar,emitParticle,stop,update,active,updateUVs,setStartColor,reset,onDisable,"
              "bindNodeProxy,setEndColor,setFinishedCallback,setStopCallback,ctor");
    EXPECT_EQ(text("own.filter(function (n) { return !isFunction(n); }).sort().join(',')"),
              "angle,angleVar,aspectRatio,duration,emissionRate,emitterMode,endRadius,endRadiusVar,endSize,"
              "endSizeVar,endSpin,endSpinVar,life,lifeVar,positionType,radialAccel,radialAccelVar,rotatePerS,"
              "rotatePerSVar,rotationIsDir,speed,speedVar,startRadius,startRadiusVar,startSize,startSizeVar,"
              "startSpin,startSpinVar,tangentialAccel,tangentialAccelVar,totalParticles");
    // Statics are sought among functions alone, since a constructor's own length, name and
    // prototype are there in any case.
    EXPECT_EQ(text("Object.getOwnPropertyNames(middleware.ParticleSimulator)"
                   ".filter(function (n) { return typeof middleware.ParticleSimulator[n] === 'function'; })"
                   ".join(',')"),
              "");
    // With a null pointer there is no object to inspect, so the lookup goes by the static type
    // ParticleSimulator.
    EXPECT_EQ(findScriptClass<ParticleSimulator>(nullptr), bound_kestrel_ParticleSimulator_class);
}

TEST_F(ParticleBindingsTest, NewSimulatorShowsTheNativeDefaults) {
    run("var p = new middleware.ParticleSimulator();");
    // Joining the values into one text compares all the defaults at once: no end of duration (-1),
    // an aspect ratio of 1, and an inactive system without particles.
    EXPECT_EQ(text("[p.duration, p.aspectRatio, p.life, p.totalParticles, p.positionType, p.rotationIsDir,"
                   " p.active(), p.getParticleCount()].join(',')"),
              "-1,1,0,0,0,false,false,0");
}

TEST_F(ParticleBindingsTest, SettingsConvertOrRefuseTheirValues) {
    run("var p = new middleware.ParticleSimulator();");
    struct Case {
        const char* assignment;
        const char* readBack;
        const char* expected;
        bool refused;
    };
    // The rows share one simulator and build on each other: a refused value must leave the one
    // from an earlier row. So totalParticles stays 3 after true and -1, and duration stays 2.5
    // after NaN. Numbers above the limit are lowered to 16383 and not refused, and the boolean
    // setting takes any type by its truthiness, apart from numbers, where 0.5 becomes false.
    const Case cases[] = {
        {"p.totalParticles = 3.9", "p.totalParticles", "3", false},
        {"p.totalParticles = true", "p.totalParticles", "3", true},
        {"p.totalParticles = -1", "p.totalParticles", "3", true},  // refused, not 4294967295
        {"p.totalParticles = 1e12", "p.totalParticles", "16383", false},
        {"p.totalParticles = Infinity", "p.totalParticles", "16383", false},
        {"p.positionType = true", "p.positionType", "1", false},
        {"p.emitterMode = 'radius'", "p.emitterMode", "0", true},
        {"p.rotationIsDir = 0.5", "p.rotationIsDir", "false", false},
        {"p.rotationIsDir = 'x'", "p.rotationIsDir", "true", false},
        {"p.rotationIsDir = null", "p.rotationIsDir", "false", false},
        {"p.rotationIsDir = {}", "p.rotationIsDir", "true", false},
        {"p.duration = 2.5", "p.duration", "2.5", false},
        {"p.duration = NaN", "p.duration", "2.5", true},
        {"p.angle = Infinity", "p.angle", "Infinity", false},
        {"p.rotatePerSVar = 'fast'", "p.rotatePerSVar", "0", true},
    };
    for (const Case& c : cases) {
        log.clear();
        run(c.assignment);
        // String() turns booleans and Infinity into text, so one comparison serves all the types.
        EXPECT_EQ(text(std::string("String(") + c.readBack + ")"), c.expected) << c.assignment;
        EXPECT_EQ(logged(" : Error processing new value"), c.refused) << c.assignment << "\n" << log.errorText;
    }
    // Infinity was the last value assigned to totalParticles, so the native must now hold its
    // limit exactly.
    EXPECT_EQ(simulator()->getTotalParticles(), ParticleSimulator::MaxParticles);
    EXPECT_FLOAT_EQ(simulator()->getDuration(), 2.5f);
}

TEST_F(ParticleBindingsTest, AccessOnAnObjectWithoutASimulatorReportsAnInvalidNative) {
    // The prototype has the accessor but no simulator behind it. The getter must give undefined
    // and log the failure, not read through a null native.
    EXPECT_TRUE(run("middleware.ParticleSimulator.prototype.life").isUndefined());
    EXPECT_TRUE(logged("js_particle_ParticleSimulator_get_life : Invalid Native Object")) << log.errorText;
    EXPECT_TRUE(logged("[ERROR] Failed to invoke js_particle_ParticleSimulator_get_life")) << log.errorText;
}

TEST_F(ParticleBindingsTest, VectorAndColourSettersWriteAllOrNothing) {
    run("var p = new middleware.ParticleSimulator(); p.setStartColor(300, -1, 0, 255);");
    ParticleSimulator* native = simulator();
    ASSERT_NE(native, nullptr);
    // Bytes keep the low eight bits: 300 is 44, -1 is 255. The colour only
    // shows in the vertices, so read it through a fresh particle.
    native->setStartColorVar(0, 0, 0, 0);
    // With the colour variation at zero the particle gets the start colour exactly, and the life
    // of 1 belongs to the particle about to be emitted.
    native->setLife(1);
    native->emitParticle(Vec3());
    ASSERT_EQ(native->getParticleCount(), 1u);
    EXPECT_FLOAT_EQ(native->getParticles()[0]->color[0], 44);
    EXPECT_FLOAT_EQ(native->getParticles()[0]->color[1], 255);

    // Three of the four components are refused by their count before any is converted, so the
    // colour set above stays.
    run("p.setStartColor(1, 2, 3);");
    EXPECT_TRUE(logged("wrong number of arguments: 3, was expecting 4")) << log.errorText;
    log.clear();
    // Three calls with three outcomes: setGravity is refused as a whole for its second argument,
    // setSourcePos is taken, and setPosVar is refused for one argument too many. The position
    // variation therefore stays as it was, and the next particle starts at exactly 5, 6.
    run("p.setGravity(0, 'down', 0); p.setSourcePos(5, 6, 7); p.setPosVar(1, 2, 3, 4);");
    EXPECT_TRUE(logged("js_particle_ParticleSimulator_setGravity : Error processing arguments")) << log.errorText;
    EXPECT_TRUE(logged("wrong number of arguments: 4, was expecting 3")) << log.errorText;
    // The source position moves where a particle starts; gravity stayed zero,
    // so nothing moves it after.
    native->emitParticle(Vec3());
    // Index 1 is the particle just emitted; the one from the colour check is still at index 0.
    EXPECT_FLOAT_EQ(native->getParticles()[1]->position.x, 5);
    EXPECT_FLOAT_EQ(native->getParticles()[1]->position.y, 6);
}

TEST_F(ParticleBindingsTest, EmitParticleTakesAPointObject) {
    run("var p = new middleware.ParticleSimulator(); p.life = 1; p.totalParticles = 1;"
        "p.emitParticle({x: 1, y: 2, z: 0}); p.emitParticle({x: 3, y: 4, z: 0});");
    EXPECT_EQ(number("p.getParticleCount()"), 2) << "the count limit is for the render step's emission only";
    log.clear();
    // A missing z and a value that is no object fail at different points. Both end in the general
    // argument error, but the Vec3 line is logged just for the 7 below, so this call must not show
    // it.
    run("p.emitParticle({x: 1, y: 2});");
    EXPECT_TRUE(logged("js_particle_ParticleSimulator_emitParticle : Error processing arguments")) << log.errorText;
    EXPECT_FALSE(logged("Convert parameter to Vec3 failed!"));
    log.clear();
    run("p.emitParticle(7);");
    EXPECT_TRUE(logged("Convert parameter to Vec3 failed!")) << log.errorText;
    // The count is still 2: neither refused call left a half-made particle behind.
    EXPECT_EQ(number("p.getParticleCount()"), 2);
    log.clear();
    // Extra arguments are an error too, even for a function that takes none, and the result is
    // then undefined instead of the count.
    EXPECT_TRUE(run("p.getParticleCount(1)").isUndefined());
    EXPECT_TRUE(logged("wrong number of arguments: 1, was expecting 0")) << log.errorText;
}

TEST_F(ParticleBindingsTest, NodeAndEffectArgumentsAreClassChecked) {
    // The same node is bound twice on purpose. The second call must not add a reference, so the
    // count is 2: one for the script object and one for the simulator.
    run("var p = new middleware.ParticleSimulator(); var node = new renderer.NodeProxy(0, 0, 'a', 'a');"
        "var effect = new renderer.EffectNative(); p.bindNodeProxy(node); p.bindNodeProxy(node); p.setEffect(effect);");
    auto* node = nativeOf<renderer::NodeProxy>("node");
    auto* effect = nativeOf<renderer::Effect>("effect");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->referenceCount(), 2u) << "the script object's and the simulator's one";
    // The count is measured, not fixed, because the simulator holds the effect through a variant
    // of its own as well. The later checks compare with this number.
    const int32_t effectHeld = effect->referenceCount();  // with the simulator's own variant's
    EXPECT_GT(effectHeld, 1);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    // A plain object, or a bound object of another class, is refused and keeps what was held.
    for (const char* call : {"p.setEffect({})", "p.setEffect(node)", "p.bindNodeProxy(effect)",
                             "p.bindNodeProxy(new middleware.Texture2D())"}) {
        log.clear();
        run(call);
        EXPECT_TRUE(logged(" : Error processing arguments")) << call;
    }
    // Unchanged counts show that a refused argument neither releases what was held nor leaks a
    // reference to what was passed.
    EXPECT_EQ(node->referenceCount(), 2u);
    EXPECT_EQ(effect->referenceCount(), effectHeld);
    // An effect variant stands for its effect.
    log.clear();
    // Setting null first drops the simulator's hold, so the variant is really taken anew and not
    // mistaken for the effect already set. The script's variant adds one reference, hence
    // effectHeld + 1.
    run("var variant = new renderer.EffectVariant(effect); p.setEffect(null); p.setEffect(variant);");
    EXPECT_TRUE(log.errorText.find("Error processing arguments") == std::string::npos) << log.errorText;
    EXPECT_EQ(effect->referenceCount(), effectHeld + 1) << "the variant's reference besides the simulator's";
    // null and undefined are both valid here and mean "none": unlike the refused objects above,
    // they release what was held. That leaves the node with the one reference of its script
    // object.
    run("p.setEffect(null); p.bindNodeProxy(undefined); variant = null;");
    EXPECT_EQ(node->referenceCount(), 1u);
}

TEST_F(ParticleBindingsTest, ConstructorPassesItsArgumentsToCtorAndTheClassIsExtendable) {
    // The native constructor looks up _ctor on the object and passes its arguments on: 2 and 3
    // give 5 in made.
    run("middleware.ParticleSimulator.prototype._ctor = function (a, b) { this.made = a + b; };"
        "var p = new middleware.ParticleSimulator(2, 3);");
    EXPECT_EQ(number("p.made"), 5);
    EXPECT_NE(simulator(), nullptr);
    // "ctor" binds a new simulator to a plain object of the class's prototype.
    run("var q = Object.create(middleware.ParticleSimulator.prototype); q.ctor(); q.life = 4;");
    ASSERT_NE(simulator("q"), nullptr);
    EXPECT_FLOAT_EQ(simulator("q")->getLife(), 4);
}

TEST_F(ParticleBindingsTest, CollectingTheObjectDropsTheSimulatorAndWhatItHeld) {
    // The simulator is enabled, holds a node and has a callback, so it is on the manager's list
    // and tied to script in several ways. None of these may keep its script object alive once p is
    // gone.
    run("var p = new middleware.ParticleSimulator(); var node = new renderer.NodeProxy(0, 0, 'a', 'a');"
        "p.bindNodeProxy(node); p.onEnable(); p.setStopCallback(function () {});");
    auto* node = nativeOf<renderer::NodeProxy>("node");
    ASSERT_EQ(node->referenceCount(), 2u);
    run("p = undefined;");
    collectGarbage();
    // The count falls from 2 to 1, so the simulator was destroyed with its script object and
    // released the node.
    EXPECT_EQ(node->referenceCount(), 1u);
    // The manager's list no longer holds it: a render pass reaches nothing freed.
    MiddlewareManager::getInstance()->render(0.01f);
}

TEST_F(ParticleBindingsTest, RenderOutsideTheManagersPassEmitsNothing) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // A step of 0.02 at a rate of 100 is worth two particles, so the zero below comes from the
    // missing render pass and not from a step too short to emit. The same step through frame()
    // does emit.
    run("p.emissionRate = 100; p.totalParticles = 50; p.reset(); p.render(0.02); p.update(0.02);");
    EXPECT_EQ(number("p.getParticleCount()"), 0);
    run("frame(0.02);");
    EXPECT_GT(number("p.getParticleCount()"), 0);
    EXPECT_TRUE(truth("p.active()"));
}

TEST_F(ParticleBindingsTest, StopCallbackRunsWhileTheDurationIsExceeded) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // With a duration of 0.03 the elapsed times are 0.02, 0.04 and 0.06. The first step is within
    // it and the next two exceed it, so the callback runs twice.
    run("var stops = 0; p.emissionRate = 10; p.totalParticles = 10; p.duration = 0.03;"
        "p.setStopCallback(function () { ++stops; if (this === p) this.sawOwner = true; }); p.reset();"
        "frame(0.02); frame(0.02); frame(0.02);");
    EXPECT_EQ(number("stops"), 2);
    // The flag is set only when this is p itself, so the callback must be called with the
    // simulator's script object as its receiver.
    EXPECT_TRUE(truth("p.sawOwner"));

    // Cleared by a non-function: an exceeded duration calls nothing and emission goes on.
    for (const char* clear : {"p.setStopCallback(null)", "p.setStopCallback(5)"}) {
        log.clear();
        // stops is compared with its value just before the frame, as it still holds the calls
        // counted earlier.
        run(std::string(clear) + "; var before = stops; frame(0.02);");
        EXPECT_EQ(number("stops - before"), 0) << clear;
        EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    }
    EXPECT_TRUE(truth("p.active()"));
    log.clear();
    // Clearing takes an explicit non-function such as null; leaving the argument out is an error.
    run("p.setStopCallback();");
    EXPECT_TRUE(logged("wrong number of arguments: 0, was expecting 1")) << log.errorText;
}

// The stop callback, called from inside the render step, binds another node
// and lets the old node and its assembler go in a collection: the step draws
// nothing more into them (they live until it is done), and the next step
// draws into the new node.
TEST_F(ParticleBindingsTest, AStopCallbackThatRebindsTheNodeAndFreesTheOldOne) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // The duration of 0.01 is shorter than the 0.02 step, so the callback runs within the first
    // frame. The counter lets just the first call rebind and collect; later calls return at once,
    // so the second frame is an ordinary step with the new node.
    run("var other = new renderer.NodeProxy(0, 0, 'q', 'q'); var otherAssembler = new renderer.CustomAssembler();"
        "other.setAssembler(otherAssembler); var stops = 0;"
        "p.emissionRate = 100; p.totalParticles = 10; p.duration = 0.01;"
        "p.setStopCallback(function () { if (++stops > 1) return;"
        "  p.bindNodeProxy(other); node = assembler = null; forceGC(); forceGC(); });"
        "p.reset(); frame(0.02);");
    EXPECT_EQ(number("stops"), 1);
    // The step has ended, so the old node and its assembler can be collected now. The frame after
    // this must not reach them.
    collectGarbage();
    run("frame(0.02);");
    EXPECT_EQ(number("stops"), 2);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    // The new node's assembler takes the step's draw: one quad per particle,
    // the four corners of a square as large as the particles, with the
    // system's texture corners, in this step's mesh.
    const int32_t particles = int32_t(number("p.getParticleCount()"));
    // Without a particle the loop below would check nothing and still pass.
    ASSERT_GT(particles, 0);
    auto* drawn = nativeOf<renderer::CustomAssembler>("otherAssembler");
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->countIAs(), 1u);
    const renderer::DrawInput* input = drawn->getIA(0);
    // The 5 is the vertex size in floats: x, y, u, v and colour, or 20 bytes. It has to match the
    // stride used to read the vertices below.
    middleware::MeshBuffer* mesh = MiddlewareManager::getInstance()->acquireMeshBuffer(5);
    EXPECT_EQ(input->getVertexBuffer(), mesh->getCurrentVertexBuffer());
    // Each quad takes six indices, for two triangles over its four corners.
    ASSERT_EQ(input->count, 6 * particles);
    // The cursor counts bytes and an index takes two, so the index range is doubled. This check
    // comes before any index is read from the buffer.
    ASSERT_LE(uint32_t(input->start + input->count) * 2, mesh->getIB().getWriteCursor());
    const auto* indices = reinterpret_cast<const uint16_t*>(mesh->getIB().getBuffer()) + input->start;
    const auto* vertices = reinterpret_cast<const float*>(mesh->getVB().getBuffer());  // x, y, u, v, colour
    // The same four pairs, in the same order, that kDrawable passes to updateUVs().
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int32_t quad = 0; quad < particles; ++quad) {
        SCOPED_TRACE(quad);
        // The first index of a quad names its first corner, and the other three follow it in the
        // vertex buffer. For the second quad, for example, it is read at index 6.
        const uint16_t first = indices[quad * 6];
        // Makes sure that all four corners of 20 bytes lie within what was written before they are
        // read as floats.
        ASSERT_LE((first + 4u) * 20u, mesh->getVB().getWriteCursor());
        const float* vertex = vertices + size_t(first) * 5;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(vertex[k * 5 + 2], corners[k][0]);
            EXPECT_EQ(vertex[k * 5 + 3], corners[k][1]);
        }
        // Floats 5 and 6 are x and y of the second corner, and 10 and 11 those of the third. Both
        // must lie 4 away from the first, the startSize in kDrawable. Measuring distance, not
        // coordinates, keeps the check independent of the particle's position and rotation.
        EXPECT_NEAR(std::hypot(vertex[5] - vertex[0], vertex[6] - vertex[1]), 4.0f, 1e-3f);
        EXPECT_NEAR(std::hypot(vertex[10] - vertex[0], vertex[11] - vertex[1]), 4.0f, 1e-3f);
    }
}

TEST_F(ParticleBindingsTest, FinishedCallbackRunsOnceAfterStopWithTheLatestFunction) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // After stop() no more particles come, and those alive have at most 0.03 to live, which two
    // steps of 0.02 outlast. The remaining steps show that the callback isn't repeated. The second
    // function replaces the first before the stop, so "first" must not appear.
    run("var calls = []; p.life = 0.03; p.emissionRate = 100; p.totalParticles = 5; p.reset(); frame(0.02);"
        "p.setFinishedCallback(function () { calls.push('first'); });"
        "p.setFinishedCallback(function () { calls.push('second'); });"
        "p.stop(); frame(0.02); frame(0.02); frame(0.02); frame(0.02);");
    EXPECT_EQ(text("calls.join(',')"), "second");
    EXPECT_EQ(number("p.__nativeRefs.length"), 2) << "both functions stay tied to the object";
    EXPECT_FALSE(truth("p.active()"));
    // After reset it can finish again.
    run("p.reset(); frame(0.02); p.stop(); frame(0.02); frame(0.02); frame(0.02);");
    EXPECT_EQ(text("calls.join(',')"), "second,second");
}

TEST_F(ParticleBindingsTest, ThrowingCallbackIsLoggedAndTheStepGoesOn) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // The duration of 0.01 is below the 0.02 step, so a single render pass is enough to reach the
    // throwing callback.
    run("p.emissionRate = 100; p.totalParticles = 10; p.duration = 0.01;"
        "p.setStopCallback(function () { throw new Error('refused'); }); p.reset();");
    // The program runs the render pass from its frame loop, not from script.
    MiddlewareManager::getInstance()->render(0.02f);
    EXPECT_TRUE(logged("refused")) << log.errorText;
    EXPECT_GT(number("p.getParticleCount()"), 0) << "emission of the step went on";
    // Running another script proves that the error was handled inside the step: an exception still
    // pending would spoil this evaluation.
    EXPECT_EQ(number("1 + 1"), 2) << "no exception left pending";
}

TEST_F(ParticleBindingsTest, SetCallbackKeepsItsFunctionAliveWithoutAnyOtherHolder) {
    GFX_NEEDS_GL();
    run(kDrawable);
    // Without jsb.registerNativeRef nothing but the callback holds the function.
    run("jsb = undefined; var stops = 0; p.emissionRate = 10; p.totalParticles = 10; p.duration = 0.01;"
        "(function () { p.setStopCallback(function () { ++stops; }); })(); p.reset();");
    // The function was made inside a function that has returned, so no script variable refers to
    // it. If the callback held it weakly, this collection would take it and stops would stay at 0.
    collectGarbage();
    run("frame(0.02); frame(0.02);");
    // Both steps exceed the duration of 0.01, so the callback runs in each.
    EXPECT_EQ(number("stops"), 2);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

} // namespace
} // namespace kestrel::test
