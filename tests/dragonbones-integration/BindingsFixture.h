#pragma once
// A started script engine with the "dragonBones" namespace and its
// hand-written members (and "middleware", whose textures they take), for
// tests that drive the bindings from script.
#include "EngineFixture.h"

#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "game/bindings/DragonBonesBindings.h"
#include "game/bindings/DragonBonesManualBindings.h"
#include "scripting/auto/MiddlewareBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/support/ReadWholeFile.h"

namespace kestrel::dbbindingtest {

// The script engine started with the program's DragonBones modules: the
// generated classes, then the hand-written members on their prototypes.
class DragonBonesEngineTest : public kestrel::test::EngineTest {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        ASSERT_TRUE(JSBTypeRegistry::init());
        startEngine();
    }
    void startEngine() {
        engine->addRegisterCallback(registerEditorSupportBindings);
        engine->addRegisterCallback(registerDragonBonesBindings);
        engine->addRegisterCallback(registerDragonBonesManualBindings);
        ASSERT_TRUE(engine->start());
    }
    void TearDown() override {
        engine->cleanup();
        dragonBones::BaseObject::setObjectRecycleOrDestroyCallback(nullptr);
        dragonBones::CCFactory::setDestroyCallback(nullptr);
        dragonBones::BaseObject::clearPool();
        JSBTypeRegistry::destroy();
    }
};

// With the shared factory in "factory" and the progress-bar export parsed
// into "data" (name 'pb').
class DragonBonesBindingsTest : public DragonBonesEngineTest {
protected:
    void SetUp() override {
        DragonBonesEngineTest::SetUp();
        setText("skeletonText", "AnimationBase_progress_bar_progress_bar_ske.json");
        ASSERT_TRUE(engine->evalString("var factory = dragonBones.CCFactory.getInstance();"
                                       "var data = factory.parseDragonBonesData(skeletonText, 'pb');"))
            << log.errorText << log.debugText;
    }
    // A fixture file's text as a global string of script.
    void setText(const char* name, const std::string& file) {
        const std::string text = kestrel::test::readWholeFile(std::string(KESTREL_DRAGONBONES_FIXTURES) + "/" + file);
        ASSERT_FALSE(text.empty()) << file;
        se::ScopedHandleScope scope;
        se::Value value;
        value.setString(text);
        global()->setProperty(name, value);
    }
    // The frame loop's advance, outside any script call.
    void advanceFrames(int count) {
        for (int i = 0; i < count; ++i) dragonBones::CCFactory::getFactory()->update(1.0f / 60.0f);
    }
};

} // namespace kestrel::dbbindingtest
