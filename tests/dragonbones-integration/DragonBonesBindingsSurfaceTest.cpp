// The "dragonBones" namespace as scripts see it: every class, its parent
// prototype, and the names of its functions, properties and static functions.
#include "EngineFixture.h"

#include <algorithm>
#include <sstream>

#include "game/bindings/DragonBonesBindings.h"

namespace {

// One row of the expected surface. Only a class's own names belong here; inherited ones are listed
// in the parent's row, which is why CCTextureData has a parent but no members. Order within a list
// is free because both sides are sorted, but a repeated name would break the comparison, since
// duplicates are kept.
struct ClassSurface {
    const char* name;
    const char* parent;  // "" for none
    // Functions and properties share one list because the script side reads both from the
    // prototype with getOwnPropertyNames, which does not tell them apart. Where a list spans
    // several string literals, each but the last must end with a space, or two names would join
    // into one.
    const char* functionsAndProperties;
    // Names found on the constructor itself, not on its prototype. The same name may stand in both
    // lists of a class family, as getClock does for BaseFactory's functions and CCFactory's
    // statics.
    const char* statics;
};

// From the documented member tables; names are separated by spaces.
const ClassSurface expectedClasses[] = {
    {"BaseObject", "", "returnToPool", "clearPool setMaxCount"},
    {"TransformObject", "BaseObject",
     "getOffset getGlobal getOrigin getGlobalTransformMatrix getArmature updateGlobalTransform", ""},
    {"Slot", "TransformObject",
     "displayController _zOrder _updateColor setRawDisplayDatas getVisible getSlotData getName _setZorder "
     "invalidUpdate getChildArmature intersectsSegment update updateTransformAndMatrix getParent getBoundingBoxData "
     "setChildArmature replaceDisplayData containsPoint setVisible",
     ""},
    {"AttachUtilBase", "", "associateAttachedNode", ""},
    {"RealTimeAttachUtil", "AttachUtilBase", "", ""},
    {"Matrix", "", "a b c d tx ty", ""},
    {"BoundingBoxData", "BaseObject", "color width height intersectsSegment containsPoint getType setType", ""},
    {"PolygonBoundingBoxData", "BoundingBoxData", "x y getVertices", "getTypeIndex polygonIntersectsSegment"},
    {"Transform", "", "x y skew rotation scaleX scaleY", "normalizeRadian"},
    {"Animation", "BaseObject",
     "timeScale init gotoAndPlayByTime fadeIn playConfig isCompleted play getState stop getLastAnimationName "
     "getLastAnimationState getAnimationNames advanceTime isPlaying gotoAndPlayByProgress getAnimationConfig reset "
     "hasAnimation gotoAndStopByTime gotoAndStopByProgress gotoAndPlayByFrame gotoAndStopByFrame",
     ""},
    {"TextureData", "BaseObject", "getParent setFrame getRegion getFrame setParent", "createRectangle"},
    {"CCTextureData", "TextureData", "", ""},
    {"BaseFactory", "",
     "replaceSkin replaceAnimation getClock removeDragonBonesData removeTextureAtlasData parseDragonBonesData clear "
     "addDragonBonesData buildArmature addTextureAtlasData getArmatureData replaceSlotDisplay changeSkin "
     "replaceDisplay getDragonBonesData",
     ""},
    {"CCFactory", "BaseFactory",
     "setTimeScale getSoundEventManager render removeDragonBonesDataByUUID update remove getTextureAtlasDataByIndex "
     "getDragonBones parseDragonBonesDataByPath add buildArmatureDisplay stopSchedule removeTextureAtlasDataByIndex "
     "getTimeScale",
     "isInit destroyFactory getClock getInstance"},
    {"WorldClock", "", "render clear contains getClock advanceTime setClock", "getStaticClock"},
    {"TextureAtlasData", "BaseObject", "name createTexture getTexture addTexture", ""},
    {"CCArmatureDisplay", "",
     "dbInit addDBEventListener getRootDisplay setAttachUtil removeDBEventListener setEffect dispose "
     "setOpacityModifyRGB dbClear dispatchDBEvent getDebugData hasDBEventListener dbUpdate setDBEventCallback "
     "setDebugBonesEnabled getAnimation setColor bindNodeProxy setBatchEnabled dbRender armature convertToRootSpace",
     "create"},
    {"AnimationState", "BaseObject",
     "additiveBlending displayControl playTimes timeScale weight autoFadeOutTime fadeTotalTime name isCompleted play "
     "fadeOut getName stop setCurrentTime getCurrentTime getTotalTime init isFadeIn addBoneMask containsBoneMask "
     "removeAllBoneMask getAnimationData isFadeComplete advanceTime isPlaying removeBoneMask getCurrentPlayTimes "
     "isFadeOut",
     ""},
    {"BoneData", "BaseObject", "name parent setParent getTransfrom setUserData getUserData getParent", ""},
    {"EllipseBoundingBoxData", "BoundingBoxData", "", "getTypeIndex ellipseIntersectsSegment"},
    {"ArmatureData", "BaseObject",
     "frameRate name getBone addAction setUserData getSlot getSkin setDefaultAnimation setType setParent "
     "getDefaultSkin getMesh setDefaultSkin getAnimationNames getType addConstraint getUserData getAABB getParent "
     "getDefaultAnimation getAnimation getConstraint sortBones",
     ""},
    {"CCTextureAtlasData", "TextureAtlasData", "setRenderTexture getRenderTexture", ""},
    {"CCSlot", "Slot", "getTexture updateWorldMatrix", ""},
    {"Armature", "BaseObject",
     "getBone getClock render getSlot setClock _bufferAction _addBone getAnimatable getName dispose invalidUpdate "
     "getCacheFrameRate getFlipY getFlipX intersectsSegment setCacheFrameRate _addConstraint setFlipY setFlipX "
     "_addSlot advanceTime getAnimation getParent getArmatureData getEventDispatcher containsPoint getProxy",
     ""},
    {"Bone", "TransformObject",
     "getOffsetMode getParent getName contains update updateByConstraint getVisible init invalidUpdate setOffsetMode "
     "setVisible getBoneData",
     ""},
    {"UserData", "BaseObject", "getFloat getFloats getString getInts getInt addInt getStrings addFloat addString", ""},
    {"RectangleBoundingBoxData", "BoundingBoxData", "", "rectangleIntersectsSegment getTypeIndex"},
    {"CacheModeAttachUtil", "AttachUtilBase", "", ""},
    {"ArmatureCacheMgr", "", "removeArmatureCache buildArmatureCache", "destroyInstance getInstance"},
    {"SkinData", "BaseObject", "name addDisplay getDisplay", ""},
    {"EventObject", "BaseObject",
     "type name armature bone slot animationState getBone getData getAnimationState getArmature getSlot",
     "actionDataToInstance"},
    {"SlotData", "BaseObject",
     "name parent setUserData setColor getUserData getColor setBlendMode getBlendMode setParent getParent",
     "createColor getDefaultColor"},
    {"DragonBonesData", "BaseObject",
     "name setUserData getUserData getFrameIndices getArmature getArmatureNames addArmature", ""},
    {"AnimationData", "",
     "frameCount playTimes duration fadeInTime name getActionTimeline setParent setActionTimeline "
     "getSlotCachedFrameIndices addConstraintTimeline getBoneCachedFrameIndices getZOrderTimeline setZOrderTimeline "
     "getParent",
     ""},
    {"CCArmatureCacheDisplay", "",
     "setTimeScale render addDBEventListener setAttachUtil removeDBEventListener onEnable setEffect dispose "
     "setOpacityModifyRGB dispatchDBEvent beginSchedule updateAllAnimationCache update playAnimation "
     "setDBEventCallback updateAnimationCache getTimeScale getAnimation onDisable setColor bindNodeProxy "
     "setBatchEnabled armature stopSchedule",
     ""},
};

// Brings a table entry into the form the script side produces with sort and join, so "x y skew
// rotation" becomes "rotation skew x y". For these ASCII names std::sort and the script's default
// sort agree: capitals come first, then the underscore, then small letters. An empty entry gives
// an empty string, as joining an empty array does.
std::string sortedWords(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    // Extraction splits on any run of whitespace, so extra spaces in the table do no harm.
    for (std::string word; in >> word;) words.push_back(word);
    std::sort(words.begin(), words.end());
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// Registers the generated classes alone, without the hand-written members that
// DragonBonesEngineTest adds, so the names compared are those this one registration leaves on the
// prototypes and constructors.
class DragonBonesSurfaceTest : public kestrel::test::EngineTest {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        // The callback is added before the engine starts, as in the shared fixture, so that the
        // namespace exists by the time the tests evaluate script.
        engine->addRegisterCallback(registerDragonBonesBindings);
        ASSERT_TRUE(engine->start());
    }
};

// surfaceOf packs a class into one string, "parent|members|statics", so one comparison covers all
// three. Matrix gives "|a b c d tx ty|" and RealTimeAttachUtil gives "AttachUtilBase||". The
// parent is found by identity of prototypes; a class that derives from none in the namespace
// matches nothing and keeps the empty name. Names that functions carry by themselves are skipped
// on the constructor, so a static called "name" would not show up, while a "name" property on a
// prototype does.
TEST_F(DragonBonesSurfaceTest, EveryClassHasItsParentAndItsDocumentedMembers) {
    se::ScopedHandleScope scope;
    // Parent: the class whose prototype is the prototype's own prototype.
    eval(R"(
        function ownNames(object, skip) {
            return Object.getOwnPropertyNames(object).filter(n => skip.indexOf(n) < 0).sort().join(' ');
        }
        function surfaceOf(name) {
            const cls = dragonBones[name];
            if (typeof cls !== 'function') return null;
            const parentProto = Object.getPrototypeOf(cls.prototype);
            let parent = '';
            for (const other of Object.keys(dragonBones))
                if (dragonBones[other].prototype === parentProto) parent = other;
            return [parent, ownNames(cls.prototype, ['constructor']),
                    ownNames(cls, ['length', 'name', 'prototype', 'arguments', 'caller'])].join('|');
        }
    )");
    // Collects the class names of the table for the closing check on the whole namespace.
    std::vector<std::string> names;
    for (const ClassSurface& expected : expectedClasses) {
        names.push_back(expected.name);
        // Adds the class to a failure message, since the comparison itself shows only the two
        // strings.
        SCOPED_TRACE(expected.name);
        se::Value surface = eval(std::string("surfaceOf('") + expected.name + "')");
        // surfaceOf returns null for a name that is not a function in the namespace. The assertion
        // ends the test there, so the classes after it are not compared in that run.
        ASSERT_TRUE(surface.isString()) << "the class is missing";
        // Builds the same three-part string from the row. The separators stay even where a part is
        // empty: CCTextureData becomes "TextureData||".
        EXPECT_EQ(surface.toString(), std::string(expected.parent) + "|" +
                                          sortedWords(expected.functionsAndProperties) + "|" +
                                          sortedWords(expected.statics));
    }
    // The loop above can only find classes that are missing or differ. Comparing the full sorted
    // list of names also catches a registered class that has no row, so a new class needs a row in
    // the table before this test passes.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    EXPECT_EQ(eval("Object.keys(dragonBones).sort().join(' ')").toString(), joined) << "no other class";
}

// Covers both sides: classes with a constructor give an instance of themselves, while new on
// Armature, which has none, still succeeds but leaves an object whose methods have no native to
// work on.
TEST_F(DragonBonesSurfaceTest, OnlyTheDocumentedClassesCanBeConstructed) {
    se::ScopedHandleScope scope;
    // These classes are built here without arguments; CCArmatureCacheDisplay is tried separately
    // below because it is given four.
    const char* constructible[] = {"RealTimeAttachUtil", "PolygonBoundingBoxData", "CCFactory", "CCArmatureDisplay",
                                   "EllipseBoundingBoxData", "RectangleBoundingBoxData", "CacheModeAttachUtil"};
    for (const char* name : constructible) {
        SCOPED_TRACE(name);
        // In script, new binds tighter than instanceof, so the text reads as (new
        // dragonBones.CCFactory()) instanceof dragonBones.CCFactory and needs no brackets.
        EXPECT_TRUE(eval(std::string("new dragonBones.") + name + "() instanceof dragonBones." + name).toBoolean());
    }
    // The arguments follow the order used for the native constructor elsewhere in these tests:
    // armature name, data name, an empty string and a flag. Neither 'a' nor 'k' has been loaded,
    // so construction has to succeed without any skeleton data behind the names.
    EXPECT_TRUE(eval("new dragonBones.CCArmatureCacheDisplay('a', 'k', '', false) instanceof "
                     "dragonBones.CCArmatureCacheDisplay")
                    .toBoolean());
    // A class without a constructor makes an object without a native: its
    // methods report it and return undefined.
    EXPECT_TRUE(eval("new dragonBones.Armature().getName()").isUndefined());
}

} // namespace
