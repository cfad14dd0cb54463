// Render objects that script hands to another and then forgets: the holder's
// script object keeps them alive while its native uses them (the flow still
// renders, the scene still lists the same objects), and once the native lets
// go they are collected like any other.
#include <gtest/gtest.h>

#include <string>

#include "GfxScriptSupport.h"
#include "render/flow/RenderFlow.h"
#include "render/scene/BaseRenderer.h"
#include "render/scene/Scene.h"
#include "scripting/auto/RendererBindings.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/Construction.h"

namespace kestrel::test {
namespace {

class RendererLifetimes : public GfxScriptTest {
protected:
    void SetUp() override {
        se::ScriptEngine::getInstance()->addRegisterCallback(registerRendererBindings);
        GfxScriptTest::SetUp();
    }
    void collect() {
        engine->collectGarbage();
        engine->collectGarbage();
    }
    static bool hasScriptObject(void* native) {
        return se::NativePtrToSeObjectMap::find(native) != se::NativePtrToSeObjectMap::end();
    }
    std::string viewport() const {
        GLint values[4] = {};
        glGetIntegerv(GL_VIEWPORT, values);
        return std::to_string(values[2]) + "x" + std::to_string(values[3]);
    }
};

// A forward renderer of width x 32 whose one camera covers the left half: a
// frame drawn through it leaves a (width / 2) x 32 viewport.
constexpr const char* halfCameraScene =
    "function makeCamera() { var c = new renderer.Camera(); c.setRect(0, 0, 0.5, 1);"
    "  c.setStages(['opaque']); return c; }"
    "function makeForward(width) { var f = new renderer.ForwardRenderer();"
    "  f.init(gfx.Device.getInstance(), [], null, width, 32); return f; }"
    "var root = new renderer.NodeProxy(0, 0, 'root', 'root');";

TEST_F(RendererLifetimes, AFlowRendersWhatScriptNoLongerRefersTo) {
    GFX_NEEDS_GL();
    struct Case {
        const char* dropped;
        const char* make;  // leaves `flow`, and `scene`/`forward` where script still refers to them
        const char* viewport;
    };
    const Case cases[] = {
        {"the scene",
         "var forward = makeForward(64); var flow = (function () { var s = new renderer.Scene();"
         "  s.addCamera(makeCamera()); return new renderer.RenderFlow(gfx.Device.getInstance(), s, forward); })();", "32x32"},
        {"the forward renderer",
         "var scene = new renderer.Scene(); scene.addCamera(makeCamera());"
         "var flow = new renderer.RenderFlow(gfx.Device.getInstance(), scene, makeForward(48));", "24x32"},
        {"scene, forward renderer and camera",
         "var flow = (function () { var s = new renderer.Scene(); s.addCamera(makeCamera());"
         "  return new renderer.RenderFlow(gfx.Device.getInstance(), s, makeForward(32)); })();", "16x32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        run(std::string(halfCameraScene) + c.make);
        collect();
        run("flow.render(root, 0.016)");
        EXPECT_EQ(viewport(), c.viewport);
        run("flow = null; scene = null; forward = null;");
        collect();
    }
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(RendererLifetimes, AFlowAndItsSceneCollectedTogetherAreBothFreed) {
    GFX_NEEDS_GL();
    run(std::string(halfCameraScene) +
        "var scene = new renderer.Scene(); scene.addCamera(makeCamera());"
        "var flow = new renderer.RenderFlow(gfx.Device.getInstance(), scene, makeForward(8));");
    auto* scene = nativeOf<renderer::Scene>("scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(hasScriptObject(scene));
    // The flow's batcher still reaches the scene as the flow goes, in
    // whichever order the two finalizers run.
    run("flow = null; scene = null;");
    collect();
    EXPECT_FALSE(hasScriptObject(scene));
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::find(scene), se::ScriptOwnedNativePtrMap::end());
    // And a flow the engine's end finalizes with its scene.
    run("var keptScene = new renderer.Scene();"
        "var keptFlow = new renderer.RenderFlow(gfx.Device.getInstance(), keptScene, makeForward(8));");
}

// The collector may finalize the scene before the flow that keeps it: the
// scene then waits for the flow, whose batcher still reaches it as it goes.
TEST_F(RendererLifetimes, ASceneFinalizedBeforeItsFlowIsDeletedAfterIt) {
    GFX_NEEDS_GL();
    run(std::string(halfCameraScene) +
        "var camera = makeCamera(); var scene = new renderer.Scene(); scene.addCamera(camera);"
        "var flow = new renderer.RenderFlow(gfx.Device.getInstance(), scene, makeForward(8));");
    auto* scene = nativeOf<renderer::Scene>("scene");
    auto* flow = nativeOf<renderer::RenderFlow>("flow");
    auto* camera = nativeOf<kestrel::Ref>("camera");
    ASSERT_TRUE(scene && flow && camera);
    camera->addReference();
    const int32_t withScene = camera->referenceCount();
    // Both script objects let go of their natives, which are finalized here
    // in the order the collector may pick.
    se::ScopedHandleScope scope;
    for (void* native : {static_cast<void*>(scene), static_cast<void*>(flow)}) {
        auto found = se::NativePtrToSeObjectMap::find(native);
        ASSERT_NE(found, se::NativePtrToSeObjectMap::end());
        found->second->clearPrivateData(true);
    }
    kit::finalizerEntry<renderer::Scene>(scene);
    EXPECT_EQ(camera->referenceCount(), withScene) << "the scene went before its flow";
    kit::finalizerEntry<renderer::RenderFlow>(flow);
    EXPECT_EQ(camera->referenceCount(), withScene - 1) << "the scene outlived its flow";
    camera->dropReference();
}

TEST_F(RendererLifetimes, ASceneListsTheSameObjectsScriptDropped) {
    GFX_NEEDS_GL();
    run("var scene = new renderer.Scene();"
        "(function () { var c = new renderer.Camera(); c.tag = 'camera'; scene.addCamera(c);"
        "  var l = new renderer.Light(); l.tag = 'light'; scene.addLight(l);"
        "  scene.addView(new renderer.View()); scene.setDebugCamera(new renderer.Camera()); })();");
    collect();
    EXPECT_EQ(run("[scene.getCameraCount(), scene.getCameras()[0].tag, scene.getCamera(0).tag,"
                  " scene.getLights()[0].tag, scene.getLight(0).tag].join(',')")
                  .toString(),
              "1,camera,camera,light,light");
    auto* scenePointer = nativeOf<renderer::Scene>("scene");
    ASSERT_NE(scenePointer, nullptr);
    ASSERT_EQ(scenePointer->getViews().size(), 1u);
    EXPECT_TRUE(hasScriptObject(scenePointer->getViews()[0]));
    ASSERT_NE(scenePointer->getDebugCamera(), nullptr);
    EXPECT_TRUE(hasScriptObject(scenePointer->getDebugCamera()));
}

// Each way a scene lets go of an object: afterwards its script object is
// collected and its finalizer drops the script's reference.
TEST_F(RendererLifetimes, WhatASceneLetsGoIsCollected) {
    GFX_NEEDS_GL();
    struct Case {
        const char* make;     // leaves the held object in `held`
        const char* letGo;
    };
    const Case cases[] = {
        {"var held = new renderer.Camera(); scene.addCamera(held);", "scene.removeCamera(kept)"},
        {"var held = new renderer.Light(); scene.addLight(held);", "scene.removeLight(kept)"},
        {"var held = new renderer.View(); scene.addView(held);", "scene.removeView(kept)"},
        {"var held = new renderer.Camera(); scene.setDebugCamera(held);", "scene.setDebugCamera(null)"},
        {"var held = new renderer.Camera(); scene.setDebugCamera(held);",
         "scene.setDebugCamera(new renderer.Camera())"},
        {"var held = new renderer.Camera(); scene.addCamera(held); scene.addCamera(held);",
         "scene.removeCamera(kept); scene.removeCamera(kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        run(std::string("var scene = new renderer.Scene();") + c.make);
        auto* held = nativeOf<kestrel::Ref>("held");
        ASSERT_NE(held, nullptr);
        held->addReference();  // keeps the native readable after its script object goes
        run("held = null;");
        collect();
        EXPECT_TRUE(hasScriptObject(held)) << "collected while the scene keeps it";
        // Script reaches it again only to let go of it.
        {
            se::ScopedHandleScope scope;
            auto found = se::NativePtrToSeObjectMap::find(held);
            ASSERT_NE(found, se::NativePtrToSeObjectMap::end());
            engine->getGlobalObject()->setProperty("kept", se::Value(found->second, false));
        }
        run(c.letGo);
        run("kept = null;");
        collect();
        EXPECT_FALSE(hasScriptObject(held));
        EXPECT_EQ(held->referenceCount(), 1);
        held->dropReference();
        run("scene = null;");
        collect();
    }
}

TEST_F(RendererLifetimes, ARendererKeepsTheTextureOfItsLatestInit) {
    GFX_NEEDS_GL();
    run("var forward = new renderer.ForwardRenderer();"
        "var texture = new gfx.Texture2D();"
        "texture.init(gfx.Device.getInstance(), { width: 1, height: 1, glFormat: 0x1908,"
        "  images: [new Uint8Array(4)], minFilter: 0, magFilter: 0, mipFilter: 255 });"
        "texture.tag = 'default';"
        "forward.init(gfx.Device.getInstance(), [], texture, 8, 8);");
    auto* texture = nativeOf<kestrel::Ref>("texture");
    ASSERT_NE(texture, nullptr);
    texture->addReference();
    run("texture = null;");
    collect();
    EXPECT_TRUE(hasScriptObject(texture));
    run("forward.init(gfx.Device.getInstance(), [], null, 8, 8);");
    collect();
    EXPECT_FALSE(hasScriptObject(texture));
    EXPECT_EQ(texture->referenceCount(), 1);
    texture->dropReference();
}

// The program library belongs to its renderer: its script object keeps the
// renderer alive, and a new init, which replaces the library, unbinds it.
TEST_F(RendererLifetimes, AProgramLibraryIsNeverReachedAfterItsRendererFreedIt) {
    GFX_NEEDS_GL();
    run("var base = new renderer.Base(); base.init(gfx.Device.getInstance(), []);"
        "var lib = base.getProgramLib();");
    EXPECT_TRUE(run("lib === base.getProgramLib()").toBoolean());
    run("base.init(gfx.Device.getInstance(), []);");
    log.clear();
    run("lib.define('t', 'void main() {}', 'void main() {}', []);");
    EXPECT_NE(log.errorText.find("js_renderer_ProgramLib_define : Invalid Native Object"), std::string::npos)
        << log.errorText;
    EXPECT_FALSE(run("lib === base.getProgramLib()").toBoolean());

    // Held only through its library, the renderer is not collected: its
    // script object stays, and the library is still the one it holds. Once
    // the library goes too, both are collected.
    run("var owner = new renderer.Base(); owner.init(gfx.Device.getInstance(), []);"
        "var kept = owner.getProgramLib();");
    auto* owner = nativeOf<renderer::BaseRenderer>("owner");
    auto* kept = nativeOf<void>("kept");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(kept, nullptr);
    run("owner = null;");
    collect();
    ASSERT_TRUE(hasScriptObject(owner)) << "the renderer was collected while script held its library";
    EXPECT_EQ(static_cast<void*>(owner->getProgramLib()), kept);
    log.clear();
    run("kept.define('t', 'void main() {}', 'void main() {}', []);");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    EXPECT_TRUE(hasScriptObject(kept));
    run("kept = null;");
    collect();
    EXPECT_FALSE(hasScriptObject(kept));
    EXPECT_FALSE(hasScriptObject(owner));
}

} // namespace
} // namespace kestrel::test
