// The hand-written members of the "renderer" namespace: stages, camera and
// light links to script nodes, screen and world conversions, view vectors,
// effect initialisation, identity and properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RendererScriptSupport.h"
#include "GfxScriptSupport.h"
#include "render/GLStateCache.h"
#include "render/scene/Effect.h"
#include "scripting/manual/RendererManualBindings.h"

namespace kestrel::test {
namespace {

// Script state lives as long as one test: a var declared in one run() call is read by later calls,
// so the order of the calls inside a test matters. The log also gathers lines across calls, which
// is why the tests clear it before a step whose line could be mistaken for an earlier one.
class RendererManualBindings : public RendererScriptTest {
protected:
    // The base fixture has to come first, since the manual members are added to the global object
    // it prepared. Clearing the log last keeps lines written during registration from satisfying
    // or spoiling a later check.
    void SetUp() override {
        RendererScriptTest::SetUp();
        se::ScopedHandleScope scope;
        registerRendererManualBindings(global());
        log.clear();
    }
    // Searches errors and debug output together, so a test need not know which of the two a
    // binding writes to. It matches a part of the text, and a negative check therefore covers both
    // channels.
    bool logged(const std::string& text) const {
        return (log.errorText + log.debugText).find(text) != std::string::npos;
    }
};

TEST_F(RendererManualBindings, StagesRegisterOnceAndAnswerUnknownNames) {
    EXPECT_EQ(run("typeof renderer.Config + ',' + typeof renderer.Config.addStage"), "function,function");
    // The same name is added through both entry points, first renderer.Config.addStage and then
    // renderer.addStage. The id must stay the one stored in a, which shows that both share one
    // table and that a repeated name takes no new id.
    EXPECT_EQ(run("renderer.Config.addStage('manual-a'); var a = renderer.stageID('manual-a');"
                  "renderer.addStage('manual-a'); [a >= 0, renderer.stageID('manual-a') === a].join(',')"),
              "true,true");
    // Ids combine as bits. Script's | gives a signed 32-bit number, so >>> 0 turns it back into an
    // unsigned one before the strict comparison; without it an id in the top bit would compare as
    // negative. The unknown 'manual-none' adds no bit and does not spoil the others.
    EXPECT_EQ(run("renderer.addStage('manual-b'); var b = renderer.stageID('manual-b');"
                  "[a !== b, renderer.stageIDs(['manual-a', 'manual-b', 'manual-none']) === ((a | b) >>> 0)].join(',')"),
              "true,true");
    // An unknown name gives -1 when asked for alone, but nothing in a mask: a list of only unknown
    // names gives 0. Code that tests for a missing stage has to know which of the two calls it
    // made.
    EXPECT_EQ(run("renderer.stageID('manual-never')"), "-1");
    EXPECT_EQ(run("renderer.stageIDs(['manual-x', 'manual-y'])"), "0");
    // A bare string is not taken as a list of one name. The call fails, so script sees undefined
    // rather than 0.
    EXPECT_EQ(run("renderer.stageIDs('manual-a')"), "undefined");
    EXPECT_TRUE(logged("Convert arg0 failed!"));
    log.clear();
    run("renderer.stageID()");
    EXPECT_TRUE(logged("wrong number of arguments: 0, was expecting 1"));
}

TEST_F(RendererManualBindings, CameraNodeLinksFollowTheProxyAndItsOwner) {
    // The proxy starts without an _owner, and node only points at it. That lets the checks below
    // tell a linked proxy with no owner from one that has an owner.
    run("var camera = new renderer.Camera(); var proxy = new renderer.NodeProxy(0, 0, 'id', 'node');"
        "var node = { _proxy: proxy, name: 'owner' };");
    // Four bad arguments follow, told apart by their lines: an object without _proxy, a _proxy
    // that is no object, a _proxy of another native class, and an argument that is no object at
    // all.
    run("camera.setNode({})");
    EXPECT_TRUE(logged("js_renderer_Camera_setNode : Cannot find node proxy form Node"));
    log.clear();
    run("camera.setNode({ _proxy: 7 })");
    EXPECT_TRUE(logged("js_renderer_Camera_setNode : Invalid Node Proxy"));
    log.clear();
    // A camera is a script object with a native behind it, so checking only that some native
    // exists would let it through. The binding has to check the class as well.
    run("camera.setNode({ _proxy: new renderer.Camera() })");
    EXPECT_TRUE(logged("js_renderer_Camera_setNode : Invalid Node Proxy"));
    log.clear();
    run("camera.setNode(3)");
    EXPECT_TRUE(logged("Failed to invoke"));

    // Linked, the proxy's owner comes back; without an owner, null.
    EXPECT_EQ(run("camera.setNode(node); camera.getNode()"), "null");
    // The owner is set after the link was made and still comes back, so getNode reads _owner from
    // the proxy at the time of the call and keeps no copy from setNode.
    EXPECT_EQ(run("proxy._owner = node; camera.getNode() === node"), "true");
    // A null proxy unlinks: the camera then has no node to give.
    log.clear();
    // A _proxy that is present but null is a valid request, unlike the missing _proxy refused
    // above. Afterwards getNode fails with a line and gives undefined, while a linked proxy
    // without an owner gave null.
    EXPECT_EQ(run("camera.setNode({ _proxy: null }); camera.getNode()"), "undefined");
    EXPECT_TRUE(logged("js_renderer_Camera_getNode"));

    log.clear();
    // The light runs the same check under its own name, so the line tells which class was called.
    run("var light = new renderer.Light(); light.setNode({})");
    EXPECT_TRUE(logged("js_renderer_Light_setNode : Cannot find node proxy form Node"));
    log.clear();
    run("light.setNode(node)");
    EXPECT_FALSE(logged("Failed to invoke")) << log.errorText;
}

TEST_F(RendererManualBindings, ScreenAndWorldPointsConvertIntoTheCallersObject) {
    // The camera has no node here. Its type, height and depth range are fixed so that the round
    // trip below depends only on the 200 by 100 size passed to both calls.
    run("var camera = new renderer.Camera(); camera.setType(1); camera.setOrthoHeight(50);"
        "camera.setNear(0); camera.setFar(100);");
    // The result must be the very object passed in, filled in place. It must have a z too, because
    // out is the input of the conversion back.
    EXPECT_EQ(run("var out = {}; var screen = camera.worldToScreen(out, {x: 10, y: 20, z: 0}, 200, 100);"
                  "screen === out && typeof out.x === 'number' && typeof out.z === 'number'"),
              "true");
    // Back to the same world point.
    EXPECT_EQ(run("var back = camera.screenToWorld({}, out, 200, 100);"
                  "[Math.round(back.x), Math.round(back.y)].join(',')"),
              "10,20");

    // The point lacks z, so its conversion fails before a component is stored. The caller's object
    // keeps its single key; a partial write would show up as x or y.
    EXPECT_EQ(run("var untouched = { keep: 1 }; camera.screenToWorld(untouched, {x: 1, y: 2}, 200, 100);"
                  "Object.keys(untouched).join(',')"),
              "keep");
    EXPECT_TRUE(logged("Convert arg1 failed!"));
    log.clear();
    // Strings are not turned into numbers for the width, and the argument is named by its position
    // counted from 0. A missing height, next, is caught earlier by the argument count.
    run("camera.worldToScreen({}, {x: 1, y: 2, z: 3}, 'wide', 100)");
    EXPECT_TRUE(logged("Convert arg2 failed!"));
    log.clear();
    run("camera.worldToScreen({}, {x: 1, y: 2, z: 3}, 200)");
    EXPECT_TRUE(logged("wrong number of arguments: 3, was expecting 4"));
    log.clear();
    run("camera.worldToScreen(5, {x: 1, y: 2, z: 3}, 200, 100)");
    EXPECT_TRUE(logged("Failed to invoke"));
}

TEST_F(RendererManualBindings, ViewVectorsAndLightViews) {
    // Only identity and the kind of the three components are checked, not their values, since the
    // view is new and no camera has filled it.
    EXPECT_EQ(run("var view = new renderer.View(); var f = {}; var r = view.getForward(f);"
                  "r === f && ['x', 'y', 'z'].every(function (k) { return typeof f[k] === 'number'; })"),
              "true");
    EXPECT_EQ(run("var p = {}; view.getPosition(p) === p && typeof p.y === 'number'"), "true");
    run("view.getForward()");
    EXPECT_TRUE(logged("wrong number of arguments: 0, was expecting 1"));
    log.clear();
    // Arguments are checked in order: with a null view the line names arg0 although the stage list
    // is good. With a good view, a bare string in place of the list is refused as arg1.
    run("new renderer.Light().extractView(null, ['opaque'])");
    EXPECT_TRUE(logged("Convert arg0 failed!"));
    log.clear();
    run("new renderer.Light().extractView(view, 'opaque')");
    EXPECT_TRUE(logged("Convert arg1 failed!"));
    log.clear();
    run("new renderer.Light().extractView(view, ['opaque'])");
    EXPECT_FALSE(logged("Failed to invoke")) << log.errorText;
    log.clear();
    // Borrowing the method with a plain object as this leaves no native to call. The binding must
    // log and return before it uses the pointer.
    run("renderer.View.prototype.getForward.call({}, {})");
    EXPECT_TRUE(logged("Invalid Native Object"));
}

TEST_F(RendererManualBindings, EffectInitSelfAndProperties) {
    const std::string asset =
        "[{ _passes: [{ _programName: 'sprite', _stage: 'transparent',"
        "   _properties: { color: { name: 'color', type: 16, value: new Float32Array([1, 0, 0, 1]) } } }] }]";
    EXPECT_EQ(run("var effect = new renderer.EffectNative(); effect.init(" + asset + "); effect.getPasses().length"),
              "1");
    EXPECT_EQ(run("effect.getPasses()[0].programName"), "sprite");
    EXPECT_EQ(run("var color = effect.getProperty('color'); [color.name, color.type].join(',')"), "color,16");

    log.clear();
    // Neither a missing argument nor a number may reach the point where the old techniques are
    // dropped. The pass count checked after both calls would be 0 if init cleared first and
    // converted later.
    run("effect.init()");
    EXPECT_TRUE(logged("js_renderer_Effect_init : Error processing arguments"));
    log.clear();
    run("effect.init(5)");
    EXPECT_TRUE(logged("js_renderer_Effect_init : Error processing arguments"));
    EXPECT_EQ(run("effect.getPasses().length"), "1");  // the old techniques stay

    // Lists that claim 2^32 - 1 entries (sparse arrays) are taken as no list,
    // with a line, where a walk of them would never end.
    const char* const sparseLists[] = {
        "other.init(sparse)",
        "other.init([{ _passes: sparse }])",
        "other.init([{ _passes: [{ _programName: 'sprite', _stage: 'opaque', _properties: { t: { name: 't', type: 29,"
        " value: sparse } } }] }])",
        "new renderer.ProgramLib(null, sparse)",
    };
    // Setting the length of an empty array stores no elements, so the largest length script allows
    // costs next to nothing to build here, while a loop up to it would run over four billion
    // times.
    run("var sparse = []; sparse.length = 4294967295; var other = new renderer.EffectNative();");
    // The calls put the same array in four places: the technique list, a pass list, a property's
    // value and the program templates. A reader without the limit would hang the test rather than
    // fail it.
    for (const char* call : sparseLists) {
        log.clear();
        run(call);
        EXPECT_TRUE(logged("An array of 4294967295 elements is longer than the 16777216 a binding takes")) << call;
    }

    // The identity is stable, differs between effects and is no cut address.
    EXPECT_EQ(run("effect.self() === effect.self() && effect.self() !== new renderer.EffectNative().self()"), "true");
    {
        se::ScopedHandleScope scope;
        se::Value value = eval("effect");
        auto* native = static_cast<renderer::Effect*>(value.toObject()->getPrivateData());
        ASSERT_NE(native, nullptr);
        const double identity = eval("effect.self()").toNumber();
        // Script numbers are doubles, so both forms of the address are compared as doubles. An
        // address such as 0x7F0012345678 cut to 32 bits would be 0x12345678, and two effects could
        // share such a value.
        EXPECT_NE(identity, double(uint32_t(reinterpret_cast<uintptr_t>(native))));
        EXPECT_NE(identity, double(reinterpret_cast<uintptr_t>(native)));
    }

    log.clear();
    // The undefined is passed explicitly, so the count is the expected 4 and the pass index itself
    // is refused. The next call leaves out the last argument and fails on the count instead.
    run("effect.setProperty('color', new Float32Array([0, 1, 0, 1]), undefined, false)");
    EXPECT_TRUE(logged("js_renderer_EffectBase_setProperty : passIdx Error"));
    log.clear();
    run("effect.setProperty('color', new Float32Array([0, 1, 0, 1]), -1)");
    EXPECT_TRUE(logged("wrong number of arguments: 3, was expecting 4"));
    log.clear();
    run("effect.setProperty('color', new Float32Array([0, 1, 0, 1]), -1, false)");
    EXPECT_FALSE(logged("Failed to invoke")) << log.errorText;
    run("effect.setProperty('color', 'green', -1, false)");
    EXPECT_TRUE(logged("js_renderer_EffectBase_setProperty : Error processing arguments"));
    EXPECT_EQ(run("effect.getProperty('color').name"), "color");
}

// The lists and records written for the scene's cameras and lights and an
// effect's passes and properties read every native they hold before they
// store the first value: a setter of the prototypes that the stores run may
// free those natives (a camera or light the scene let go of and a collection
// took, the passes and properties of a cleared effect). A camera or light
// collected so is left out of the list (its script object is gone), never
// written as a new wrapper of its freed native.
TEST_F(RendererManualBindings, WritersReadTheirNativesBeforeTheirStoresRunScript) {
    const std::string asset =
        "[{ _passes: [{ _programName: 'sprite', _stage: 'opaque',"
        "   _properties: { color: { name: 'color', type: 16, value: new Float32Array([1, 0, 0, 1]) } } },"
        "  { _programName: 'outline', _stage: 'transparent' }] }]";
    // A plain store to a key the object lacks runs a setter found on its prototype and creates no
    // own property. This setter first deletes itself, which needs configurable, so it fires once;
    // then it runs wreck and forces a collection while the writer is still between two stores.
    run("function setterOn(owner, key, wreck) { Object.defineProperty(owner, key, { configurable: true,"
        "  set: function () { delete owner[key]; wreck(); __jsb_gc__(); } }); }");
    struct Row {
        const char* name;
        const char* result;  // the value written, with its setter installed first
        const char* check;   // true of `result`
    };
    // In the first two rows the store of index 0 is swallowed by the setter, which also removes
    // the object at index 1. Length stays 2, yet neither index exists. In the last two the effect
    // is cleared during the first pass's stage or the property's name, and the values stored
    // afterwards must still be right.
    const Row rows[] = {
        {"cameras",
         "(function () { var scene = new renderer.Scene(); scene.addCamera(new renderer.Camera());"
         " scene.addCamera(new renderer.Camera()); setterOn(Array.prototype, 0, function () {"
         " scene.removeCamera(scene.getCamera(1)); }); return scene.getCameras(); })()",
         "result.length === 2 && !(0 in result) && !(1 in result)"},
        {"lights",
         "(function () { var scene = new renderer.Scene(); scene.addLight(new renderer.Light());"
         " scene.addLight(new renderer.Light()); setterOn(Array.prototype, 0, function () {"
         " scene.removeLight(scene.getLight(1)); }); return scene.getLights(); })()",
         "result.length === 2 && !(0 in result) && !(1 in result)"},
        {"passes",
         "(function () { var effect = new renderer.EffectNative(); effect.init(ASSET);"
         " setterOn(Object.prototype, 'stage', function () { effect.clear(); }); return effect.getPasses(); })()",
         "result.length === 2 && result[1].stage === 'transparent' && result[1].programName === 'outline'"},
        {"property",
         "(function () { var effect = new renderer.EffectNative(); effect.init(ASSET);"
         " setterOn(Object.prototype, 'name', function () { effect.clear(); }); return effect.getProperty('color'); })()",
         "!('name' in result) && result.type === 16 && typeof result.count === 'number'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        run("var ASSET = " + asset + "; var result = " + row.result + ";");
        EXPECT_EQ(run(row.check), "true") << log.errorText;
        // Proves that the setter ran, since it removes itself only when called. A setter left
        // behind would also fire in the next row's stores.
        EXPECT_EQ(run("Object.getOwnPropertyDescriptor(Array.prototype, 0) === undefined &&"
                      " !('stage' in Object.prototype) && !('name' in Object.prototype)"),
                  "true");
        // Leaving out a collected camera or light is a normal result and must not log an error.
        EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    }
}

// A resize reaches the forward renderers that script made: the next camera
// view covers the new window size.
class RendererResize : public GfxScriptTest {
protected:
    // Both callbacks are added before the base SetUp, the general bindings ahead of the manual
    // ones, unlike the fixture above, which registers the manual members by a direct call after
    // its base.
    void SetUp() override {
        se::ScriptEngine::getInstance()->addRegisterCallback(registerRendererBindings);
        se::ScriptEngine::getInstance()->addRegisterCallback(registerRendererManualBindings);
        GfxScriptTest::SetUp();
    }
    // Renders with whatever the script variable forward holds at that moment, then reads the
    // viewport that the render left in GL. Entries 2 and 3 are its width and height.
    std::string viewportAfterRender() {
        run("forward.renderCamera(camera, scene)");
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        return std::to_string(viewport[2]) + "x" + std::to_string(viewport[3]);
    }
};

TEST_F(RendererResize, ForwardRenderersFollowTheWindowSize) {
    GFX_NEEDS_GL();
    // The camera covers half the width and the full height, so 64 by 32 gives 32x32, and 200 by 60
    // gives 100x60. The second renderer starts at 8 by 8 and would give 4x8 if the resize missed
    // it. The extra camera is a native object the resize has to pass over.
    run("var forward = new renderer.ForwardRenderer();"
        "forward.init(gfx.Device.getInstance(), [], null, 64, 32);"
        "var other = new renderer.ForwardRenderer(); other.init(gfx.Device.getInstance(), [], null, 8, 8);"
        "var scene = new renderer.Scene(); var camera = new renderer.Camera();"
        "camera.setRect(0, 0, 0.5, 1); camera.setStages(['opaque']); scene.addCamera(camera);"
        "var notARenderer = new renderer.Camera();");
    EXPECT_EQ(viewportAfterRender(), "32x32");
    resizeForwardRenderers(200, 60);
    EXPECT_EQ(viewportAfterRender(), "100x60");
    // Pointing forward at the second renderer lets the same helper check it, without a second
    // resize.
    run("forward = other");
    EXPECT_EQ(viewportAfterRender(), "100x60");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

} // namespace
} // namespace kestrel::test
