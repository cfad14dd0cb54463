// The hand-written "spine" functions: loading skeleton data once per uuid and
// sharing it, the binary-path rule, refused textures and arguments, disposal;
// the free hook detaching script objects; the string-list conversions.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
#include "middleware/MiddlewareTexture.h"
#include "scripting/auto/SpineConversions.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/SpineManualBindings.h"
#include "core/Log.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace kestrel::test {
namespace {

// Script classes standing in for the texture and skeleton-data classes that
// other modules install, so the functions have objects to take and give.
constexpr auto textureClass =
    kit::boundClass<kestrel::middleware::Texture2D>("TestTexture", "js_test_TestTexture_", kit::finalizer());
constexpr auto skeletonDataClass = kit::boundClass<spine::SkeletonData>("TestSkeletonData", "js_test_SkeletonData_");

bool registerTestClasses(se::Object* global) {
    se::Value space = kit::namespaceObject(global, "spineTest");
    kit::registerClass<textureClass>(space.toObject());
    registerScriptClass<kestrel::middleware::Texture2D>(kit::Bound<kestrel::middleware::Texture2D>::scriptClass);
    kit::registerClass<skeletonDataClass>(space.toObject());
    registerScriptClass<spine::SkeletonData>(kit::Bound<spine::SkeletonData>::scriptClass);
    return true;
}

class SpineManualBindingsTest : public SpineScriptTest {
protected:
    void registerCallbacks() override {
        engine->addRegisterCallback(registerTestClasses);
        engine->addRegisterCallback(registerSpineManualBindings);
    }
    int references(const std::string& uuid) { return spine::SkeletonDataMgr::getInstance()->referenceCount(uuid); }
};

TEST_F(SpineManualBindingsTest, LoadsOncePerUuidAndSharesTheData) {
    eval("var first = spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);"
         "var second = spine.initSkeletonData('coin', 'not read again', '', {}, 1);");
    EXPECT_TRUE(eval("first instanceof spineTest.TestSkeletonData && first === second").toBoolean());
    EXPECT_EQ(references("coin"), 2);
    EXPECT_TRUE(eval("spine.retainSkeletonData('coin') === first").toBoolean());
    EXPECT_EQ(references("coin"), 3);
    EXPECT_TRUE(eval("spine.retainSkeletonData('other') === undefined").toBoolean());
    eval("spine.disposeSkeletonData('coin'); spine.disposeSkeletonData('nothing here');");
    EXPECT_EQ(references("coin"), 2);
    EXPECT_EQ(references("nothing here"), 0);
    // The page texture gained the atlas page's reference and dropped the call's.
    EXPECT_GT(texture->referenceCount(), 1);
}

// A texture's getter that loads the same uuid from inside the call: the data
// it loaded stays the uuid's and is the call's result too, never freed by a
// second load that replaces it.
TEST_F(SpineManualBindingsTest, ALoadFromInsideTheTexturesIsTheOneShared) {
    eval("var inner = null; var textures = {};"
         "Object.defineProperty(textures, 'coin.png', { enumerable: true, get: function () {"
         "  if (!inner) inner = spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);"
         "  return coinTexture; } });"
         "var outer = spine.initSkeletonData('coin', coinJson, coinAtlas, textures, 1);");
    EXPECT_TRUE(eval("inner instanceof spineTest.TestSkeletonData && outer === inner").toBoolean());
    EXPECT_EQ(references("coin"), 2);
    eval("spine.disposeSkeletonData('coin');");
    EXPECT_EQ(references("coin"), 1);
}

TEST_F(SpineManualBindingsTest, BinaryPathsAndJsonText) {
    // ".skel" names a file; a missing one gives nothing and stores nothing.
    EXPECT_TRUE(eval("spine.initSkeletonData('bin', coinSkel, coinAtlas, {'coin.png': coinTexture}, 0.5)")
                    .isObject());
    EXPECT_EQ(references("bin"), 1);
    EXPECT_TRUE(eval("spine.initSkeletonData('gone', '/no/such/file.bin', coinAtlas, {'coin.png': coinTexture}, 1)")
                    .isNull());
    EXPECT_EQ(references("gone"), 0);
    // Any other name is JSON text, which this is not: nothing stored either.
    EXPECT_TRUE(eval("spine.initSkeletonData('json', 'coin-pro.json', coinAtlas, {'coin.png': coinTexture}, 1)")
                    .isNull());
    EXPECT_EQ(references("json"), 0);
}

TEST_F(SpineManualBindingsTest, DataThatCannotLoadIsNullAndSaysWhy) {
    global()->setProperty("badParent", se::Value(R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "nope" } ] })"));
    struct Case {
        const char* call;
        const char* names;   // the file, or the uuid of JSON text
        const char* reason;  // from the reader or the atlas
    } cases[] = {
        {"spine.initSkeletonData('parent', badParent, coinAtlas, {'coin.png': coinTexture}, 1)", "parent", "nope"},
        {"spine.initSkeletonData('atlas', coinJson, 'coin.png\\nsize: x,y\\n', {'coin.png': coinTexture}, 1)",
         "atlas", "atlas: "},
        {"spine.initSkeletonData('skel', '/no/such/coin.skel', coinAtlas, {'coin.png': coinTexture}, 1)",
         "/no/such/coin.skel", "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string nativeLog;
        kestrel::setLogSink([&nativeLog](std::string_view piece) { nativeLog.append(piece); });
        const se::Value result = eval(c.call);
        kestrel::setLogSink(nullptr);
        EXPECT_TRUE(result.isNull());
        EXPECT_NE(nativeLog.find("Spine: cannot load"), std::string::npos) << nativeLog;
        EXPECT_NE(nativeLog.find(c.names), std::string::npos) << nativeLog;
        EXPECT_NE(nativeLog.find(c.reason), std::string::npos) << nativeLog;
    }
    EXPECT_EQ(references("parent") + references("atlas") + references("skel"), 0);
}

TEST_F(SpineManualBindingsTest, SharedCachesEndWithTheRun) {
    eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);");
    spine::SkeletonCache* first = spine::SkeletonCacheMgr::getInstance()->buildSkeletonCache("coin");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getSkeleton(), nullptr);
    restartEngine();
    eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);");
    spine::SkeletonData* data = spine::SkeletonDataMgr::getInstance()->retainSkeletonData("coin");
    spine::SkeletonCache* again = spine::SkeletonCacheMgr::getInstance()->buildSkeletonCache("coin");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->getSkeleton(), nullptr);
    EXPECT_EQ(again->getSkeleton()->getData(), data) << "a cache over this run's data, not the last run's";
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("coin");
    spine::SkeletonCacheMgr::destroyInstance();
}

TEST_F(SpineManualBindingsTest, RefusesBadArguments) {
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"spine.initSkeletonData(1, coinJson, coinAtlas, {}, 1)", "Invalid uuid content!"},
        {"spine.initSkeletonData('u', 3, coinAtlas, {}, 1)", "Invalid json path!"},
        {"spine.initSkeletonData('u', coinJson, null, {}, 1)", "Invalid atlas content!"},
        {"spine.initSkeletonData('u', coinJson, coinAtlas, {'coin.png': 5}, 1)", "Invalid textures!"},
        {"spine.initSkeletonData('u', coinJson, coinAtlas, {'coin.png': {}}, 1)", "Invalid textures!"},
        {"spine.initSkeletonData('u', coinJson, coinAtlas, {'coin.png': coinTexture}, 'big')", "Invalid scale!"},
        {"spine.initSkeletonRenderer({}, 'u')", "Converting SpineRenderer failed!"},
        {"spine.initSkeletonRenderer(null, 2)", "Invalid uuid content!"},
        {"spine.disposeSkeletonData({})", "Invalid uuid content!"},
    };
    for (const Case& c : cases) {
        log.clear();
        eval(c.call);
        EXPECT_NE(log.errorText.find(c.message), std::string::npos) << c.call << "\n" << log.errorText;
    }
    EXPECT_EQ(references("u"), 0);
    log.clear();
    eval("spine.retainSkeletonData()");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
}

TEST_F(SpineManualBindingsTest, EveryCleanupFreesTheDataOfItsRun) {
    // Each run registers the bindings again; its clean-up must delete that
    // run's data manager, whose entry frees the atlas and attachments holding
    // the page texture. A restart alone moves the texture's count by the
    // script objects' share, measured first.
    int32_t before = texture->referenceCount();
    restartEngine();
    const int32_t restartShare = texture->referenceCount() - before;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        before = texture->referenceCount();
        eval("var first = spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);"
             "spine.retainSkeletonData('coin');");
        ASSERT_EQ(references("coin"), 2);
        EXPECT_GT(texture->referenceCount(), before);
        restartEngine();
        EXPECT_EQ(references("coin"), 0);
        EXPECT_EQ(texture->referenceCount(), before + restartShare);
    }
}

TEST_F(SpineManualBindingsTest, FreedRuntimeObjectsLoseTheirScriptObjects) {
    eval("var data = spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);");
    se::Value data = eval("data");
    void* native = data.toObject()->getPrivateData();
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(kestrel::spinebinding::isLiveBinding(data.toObject(), native));
    eval("spine.disposeSkeletonData('coin')");
    EXPECT_EQ(references("coin"), 0);
    // The data went with its last reference: the object no longer points at it.
    EXPECT_EQ(data.toObject()->getPrivateData(), nullptr);
    // A detached object is refused as an argument, never read.
    spine::SkeletonData* back = reinterpret_cast<spine::SkeletonData*>(native);
    EXPECT_FALSE(kestrel::spinebinding::scriptToSpineObject(data, &back));
    EXPECT_EQ(back, nullptr);
}

TEST_F(SpineManualBindingsTest, EmbeddedObjectsGoWithTheirOwner) {
    // Two plain natives bound by hand: an owner and a value inside it.
    struct Owner {
        int inner = 0;
    };
    auto* owner = new Owner();
    se::Object* innerObject =
        se::Object::createObjectWithClass(kit::Bound<kestrel::middleware::Texture2D>::scriptClass);
    ASSERT_NE(innerObject, nullptr);
    innerObject->root();
    innerObject->setPrivateData(&owner->inner);
    // The test's own reference: the detach lets go of the binding's.
    innerObject->incRef();
    kestrel::spinebinding::recordEmbedded(owner, &owner->inner);
    kestrel::spinebinding::detachSpineObject(owner);
    EXPECT_EQ(innerObject->getPrivateData(), nullptr);
    EXPECT_EQ(innerObject->getRefCount(), 1);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(&owner->inner), se::NativePtrToSeObjectMap::end());
    innerObject->decRef();
    delete owner;
}

TEST_F(SpineManualBindingsTest, StringLists) {
    spine::Vector<spine::String> texts{spine::String("a"), spine::String(), spine::String("")};
    se::Value value;
    EXPECT_TRUE(spine_Vector_String_to_seval(texts, &value));
    global()->setProperty("probe", value);
    EXPECT_EQ(eval("JSON.stringify(probe)").toString(), R"(["a",null,""])");

    spine::Vector<spine::String> read{spine::String("left over")};
    EXPECT_TRUE(seval_to_spine_Vector_String(eval("['x', '']"), &read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], "x");
    EXPECT_FALSE(read[1].isNull());
    for (const char* bad : {"['x', 1]", "'text'", "({})", "undefined"}) {
        read = {spine::String("kept?")};
        EXPECT_FALSE(seval_to_spine_Vector_String(eval(bad), &read)) << bad;
        EXPECT_TRUE(read.empty()) << bad;
    }
}

} // namespace
} // namespace kestrel::test
