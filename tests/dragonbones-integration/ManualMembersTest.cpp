// The hand-written members of the "dragonBones" classes from script: what
// they give on a real export, and how they refuse a wrong count, a wrong
// value or an object without a native.
#include "BindingsFixture.h"

namespace {

using kestrel::dbbindingtest::DragonBonesBindingsTest;

// Every test starts from a freshly built progress bar whose display, armature and armature data
// are script globals; the tests' scripts refer to them by name.
class ManualMembersTest : public DragonBonesBindingsTest {
protected:
    // The base set-up has to run first, since the script here already uses its factory and the
    // "pb" data.
    void SetUp() override {
        DragonBonesBindingsTest::SetUp();
        eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb');"
             "var armature = display.armature(); var armatureData = armature.getArmatureData();");
    }
    // For scripts whose result is compared as text.
    std::string text(const std::string& script) { return eval(script).toString(); }
};

TEST_F(ManualMembersTest, ListsAndNameMapsOfTheArmatureAndItsData) {
    // The script values returned during the test need an open handle scope around them.
    se::ScopedHandleScope scope;
    EXPECT_EQ(text("data.armatureNames.join(',')"), "progress_bar,loading");
    // Bones and slots keep the armature's own order here, unlike the name maps further down, which
    // come sorted: "root" is first in this list but third among the map's keys.
    EXPECT_EQ(text("armature.getBones().map(function (b) { return b.getName(); }).join(',')"),
              "root,track,bar,thrmb,loading");
    EXPECT_EQ(text("armature.getSlots().map(function (s) { return s.getName(); }).join(',')"),
              "track,bar,thrmb,loading");
    // Strict equality shows that converting the same native twice gives the same script object,
    // not a second wrapper.
    EXPECT_TRUE(eval("armature.getBones()[2] === armature.getBone('bar')").toBoolean()) << "one script object per bone";
    // The data's maps, in name order.
    EXPECT_EQ(text("Object.keys(armatureData.bones).join(',')"), "bar,loading,root,thrmb,track");
    EXPECT_EQ(text("Object.keys(armatureData.slots).join(',')"), "bar,loading,thrmb,track");
    EXPECT_EQ(text("Object.keys(armatureData.skins).join(',')"), "default");
    EXPECT_EQ(text("Object.keys(armatureData.animations).join(',')"), "idle");
    EXPECT_TRUE(eval("armatureData.bones.bar === armatureData.getBone('bar')").toBoolean());
    EXPECT_TRUE(eval("armatureData.animations.idle === armatureData.getAnimation('idle')").toBoolean());
    // The player's map and the data's map must lead to the same animation objects.
    EXPECT_TRUE(eval("display.getAnimation().animations.idle === armatureData.animations.idle").toBoolean());
    EXPECT_TRUE(eval("armature.getDisplay() === display").toBoolean());
    // An armature built without asking for a display still has one, of the same class.
    EXPECT_TRUE(eval("factory.buildArmature('loading', 'pb').getDisplay() instanceof dragonBones.CCArmatureDisplay")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
}

// Covers the slot from both sides: what it shows when built, then displays switched by index and
// replaced by setDisplay.
TEST_F(ManualMembersTest, SlotsShowChildArmaturesAndSwitchDisplaysByIndex) {
    se::ScopedHandleScope scope;
    eval("var loading = armature.getSlot('loading'); var child = loading.getDisplay();");
    EXPECT_EQ(text("child.armature().getName()"), "loading");
    EXPECT_TRUE(eval("armature.getSlotByDisplay(child) === loading").toBoolean());
    EXPECT_TRUE(eval("armature.getBoneByDisplay(child) === loading.getParent()").toBoolean());
    // Null is a valid argument and finds nothing, while a number is refused as a wrong value in a
    // later test.
    EXPECT_TRUE(eval("armature.getSlotByDisplay(null)").isNull());
    EXPECT_TRUE(eval("armature.getSlot('bar').getDisplay()").isNull()) << "an image slot shows no armature";

    eval("var bar = armature.getSlot('bar');");
    EXPECT_EQ(eval("bar.displayIndex").toInt32(), 0);
    // The index -1 selects no display and must read back unchanged. It is set to 0 again below,
    // because the matrix check needs the image's offset.
    eval("bar.displayIndex = -1;");
    EXPECT_EQ(eval("bar.displayIndex").toInt32(), -1);
    eval("bar.displayIndex = 0;");
    // The slot's global matrix: its bone's placed by the display's transform.
    eval("armature.advanceTime(0);");
    EXPECT_TRUE(eval("bar.globalTransformMatrix === bar.getGlobalTransformMatrix()").toBoolean());
    EXPECT_TRUE(eval("bar.globalTransformMatrix instanceof dragonBones.Matrix").toBoolean());
    // The bone's matrix applied to the display's offset must give the slot's position. With an
    // unrotated, unscaled bone at x 5 and an offset of 2, that is 7. The last condition demands an
    // offset other than zero, as a slot that merely copied its bone's matrix would otherwise pass.
    EXPECT_TRUE(eval("var m = bar.getParent().getGlobalTransformMatrix(), o = bar.getOrigin(), g = bar.globalTransformMatrix;"
                     "Math.abs(g.tx - (m.a * o.x + m.c * o.y + m.tx)) < 1e-3 && Math.abs(g.ty - (m.b * o.x + m.d * o.y + m.ty)) < 1e-3"
                     " && (o.x !== 0 || o.y !== 0)")
                    .toBoolean());

    // Another armature as the slot's child, then nothing.
    eval("var other = factory.buildArmatureDisplay('loading', 'pb'); loading.setDisplay(other, 1);");
    EXPECT_TRUE(eval("loading.getDisplay() === other && loading.getChildArmature() === other.armature()").toBoolean());
    // Null takes the child armature away from the slot.
    eval("loading.setDisplay(null, 1);");
    EXPECT_TRUE(eval("loading.getChildArmature()").isNull());
    EXPECT_EQ(log.errorText, "");
}

TEST_F(ManualMembersTest, AnArmatureCannotBecomeAChildOfItselfOrOfTwoSlots) {
    se::ScopedHandleScope scope;
    eval("var loading = armature.getSlot('loading'); var child = loading.getDisplay();"
         "var bar = armature.getSlot('bar');");
    // The log is cleared before each attempt, so a message found after it can only come from that
    // attempt.
    log.clear();
    // The slot "bar" belongs to this very armature, so showing it there would make the armature
    // its own descendant.
    eval("bar.setDisplay(display, 1);");
    EXPECT_NE(log.errorText.find("setDisplay: the armature is shown by a slot already or holds this slot"), std::string::npos)
        << log.errorText;
    log.clear();
    // This child is already shown by the slot "loading", and an armature may have one parent slot
    // only.
    eval("bar.setDisplay(child, 1);");
    EXPECT_NE(log.errorText.find("setDisplay: the armature is shown by a slot already"), std::string::npos);
    EXPECT_TRUE(eval("bar.getChildArmature()").isNull());
    log.clear();
    // A bone is a valid native object but not a display, so the conversion of the first argument
    // fails before the slot is touched.
    eval("bar.setDisplay(armature.getBone('bar'), 1);");
    EXPECT_NE(log.errorText.find("Convert se::Value to dragonBones::DBCCSprite failed!"), std::string::npos);
    log.clear();
    // Here null would be accepted as the display; it is the text given for the type that cannot be
    // converted.
    eval("bar.setDisplay(null, 'armature');");
    EXPECT_NE(log.errorText.find("Convert se::Value to dragonBones::DisplayType failed!"), std::string::npos);
    // After the refusals the armature must still advance and be disposed of normally; the two
    // frames give the disposal time to be carried out.
    eval("armature.advanceTime(0.1); display.dispose();");
    advanceFrames(2);
}

TEST_F(ManualMembersTest, WrongCountsValuesAndReceiversAreReported) {
    se::ScopedHandleScope scope;
    struct Case {
        const char* script;
        const char* line;
    };
    // Each script goes with a part of the log it must cause. The rows cover wrong argument counts,
    // values that do not convert, plain objects without a native, and members applied to a native
    // of another class.
    const Case cases[] = {
        {"armature.getSlot('bar').setDisplay(null)", "wrong number of arguments: 1, was expecting 2"},
        {"factory.parseTextureAtlasData('{}', null, 'a', 1, 2)", "wrong number of arguments: 5, was expecting 4"},
        {"armature.getDisplay(1)", "wrong number of arguments: 1, was expecting 0"},
        {"armature.getBoneByDisplay()", "wrong number of arguments: 0, was expecting 1"},
        {"armature.getReplacedTexture(1)", "wrong number of arguments: 1, was expecting 0"},
        {"armature.setReplacedTexture(armature)", "js_dragonbones_Armature_setReplacedTexture : Error processing arguments"},
        {"armature.getSlotByDisplay(7)", "js_dragonbones_Armature_getSlotByDisplay : Error processing arguments"},
        {"armature.getSlot('bar').displayIndex = 'front'", "js_dragonbones_Slot_set_displayIndex : Error processing new value"},
        {"Reflect.get(dragonBones.Slot.prototype, 'globalTransformMatrix', {})",
         "js_dragonbones_Slot_get_globalTransformMatrix : Invalid Native Object"},
        {"dragonBones.Armature.prototype.getBones.call({})", "js_dragonbones_Armature_getBones : Invalid Native Object"},
        // A member borrowed onto an object of another class.
        {"Reflect.set(dragonBones.Slot.prototype, 'displayIndex', 3, armature.getBone('bar'))",
         "js_dragonbones_Slot_set_displayIndex : Invalid Native Object"},
        {"dragonBones.Armature.prototype.setReplacedTexture.call(armatureData, null)",
         "js_dragonbones_Armature_setReplacedTexture : Invalid Native Object"},
        {"Reflect.get(dragonBones.ArmatureData.prototype, 'bones', {})",
         "js_dragonbones_ArmatureData_get_bones : Invalid Native Object"},
    };
    for (const Case& c : cases) {
        log.clear();
        se::Value result;
        // The result is not looked at: a refusal is judged by the log alone.
        engine->evalString(c.script, -1, &result);
        EXPECT_NE(log.errorText.find(c.line), std::string::npos) << c.script << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find("Failed to invoke"), std::string::npos) << c.script;
    }
    // Two rows tried to set an index, one with text on this slot and one with 3 on a bone, and
    // neither may have reached it.
    EXPECT_EQ(eval("armature.getSlot('bar').displayIndex").toInt32(), 0) << "a refused value changes nothing";
}

// Script that runs inside a hand-written member and frees what the member
// uses: the factory (destroyFactory) from inside the conversion of the atlas
// name refuses the call as a call on a freed native; the armature, its slots
// and bones and its data (a clear and a removal that the factory's advance
// carries out, with pools that keep nothing) from inside a setter that the
// writing of a list or a name map runs, after every entry was converted, so
// the member reaches none of them, and every entry it gives has let go of
// its native.
TEST_F(ManualMembersTest, WhatScriptFreesInsideAMemberIsNeverReached) {
    se::ScopedHandleScope scope;
    // Makes the atlas export available to the scripts as the global atlasText, for the last row.
    setText("atlasText", "AnimationBase_progress_bar_progress_bar_tex.json");
    // An accessor on a prototype catches the member's write of that key. The setter deletes itself
    // first, so only one write is caught, then wreck() frees everything built so far. With pool
    // limits of 0 the returned objects are deleted, not kept. Displays whose armature is already
    // gone are skipped.
    eval("var built = [display];"
         "function wreck() { dragonBones.BaseObject.setMaxCount(0, 0);"
         "  built.forEach(function (each) { if (each.armature()) each.dbClear(); }); factory.update(0.1);"
         "  factory.removeDragonBonesData('pb', true); factory.update(0.1); }"
         "function setterOn(owner, key) { Object.defineProperty(owner, key, { configurable: true,"
         "  set: function () { delete owner[key]; wreck(); } }); }");
    struct Row {
        const char* call;     // gives `result`
        const char* refusal;  // null: the call goes on, and what `result` holds was freed by the setter
        const char* check;    // true of `result` when it went on
    };
    // The caught write never lands in the result. With index 0 trapped, the four slots still give
    // length 4, but entry 0 is missing; with "bar" trapped, the slot map keeps "loading", "thrmb"
    // and "track".
    const Row rows[] = {
        {"(setterOn(Array.prototype, 0), armature.getSlots())", nullptr,
         "result.length === 4 && !(0 in result) && result[3] instanceof dragonBones.Slot"},
        {"(setterOn(Array.prototype, 1), armature.getBones())", nullptr,
         "result.length === 5 && !(1 in result) && result[4] instanceof dragonBones.Bone"},
        {"(setterOn(Object.prototype, 'bar'), armatureData.bones)", nullptr,
         "Object.keys(result).join() === 'loading,root,thrmb,track'"},
        {"(setterOn(Object.prototype, 'bar'), armatureData.slots)", nullptr,
         "Object.keys(result).join() === 'loading,thrmb,track'"},
        {"(setterOn(Object.prototype, 'idle'), display.getAnimation().animations)", nullptr,
         "Object.keys(result).length === 0"},
        {"factory.parseTextureAtlasData(atlasText, new middleware.Texture2D(), Object.assign(function () {}, {"
         " toString: function () { dragonBones.CCFactory.destroyFactory(); return 'pbAtlas'; } }))",
         "js_dragonbones_BaseFactory_parseTextureAtlasData : Invalid Native Object", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // The row before may have freed the data, so each row fetches the factory again, parses
        // the skeleton only if it is missing and builds a new display. Adding it to "built" lets
        // wreck() reach it.
        eval("factory = dragonBones.CCFactory.getInstance();"
             "if (!factory.getDragonBonesData('pb')) factory.parseDragonBonesData(skeletonText, 'pb');"
             "display = factory.buildArmatureDisplay('progress_bar', 'pb'); built.push(display);"
             "armature = display.armature();"
             "armatureData = armature.getArmatureData();");
        log.clear();
        eval(std::string("var result = ") + row.call + ";");
        // wreck() set the pool limits to 0; they are put back before the next row builds its
        // objects.
        dragonBones::BaseObject::setMaxCount(0, dragonBones::BaseObject::DefaultMaxCount);
        // The helper gets a way to run script in this fixture, and uses the refusal or the check
        // depending on which of them the row gives.
        expectRefusedOrDone([this](const char* text) { return eval(text); }, log, row.refusal, row.check);
        if (!row.refusal) {
            // Every entry was let go of with its native: none was made after the free.
            EXPECT_EQ(kestrel::test::keysOfBoundValues(eval("result")), std::vector<std::string>{})
                << "entries made after the free";
            // What the setter freed stays refused.
            log.clear();
            // The script object outlives its armature; a call on it must give undefined and log
            // the refusal instead of reaching the freed native.
            EXPECT_TRUE(eval("armature.getSlots() === undefined").toBoolean());
            EXPECT_NE(log.errorText.find("js_dragonbones_Armature_getSlots : Invalid Native Object"), std::string::npos)
                << log.errorText;
        }
    }
}

TEST_F(ManualMembersTest, AReplacedTextureIsKeptWhileTheArmatureHoldsIt) {
    se::ScopedHandleScope scope;
    EXPECT_TRUE(eval("armature.getReplacedTexture()").isNull());
    // The function's local variable is the script's only name for the texture, so after the call
    // nothing but the armature's hold keeps it through the collection.
    eval("(function () { var texture = new middleware.Texture2D(); texture.setPixelsWide(8);"
         "  armature.setReplacedTexture(texture); })();");
    engine->collectGarbage();
    // The width set before the collection identifies the texture as the same one.
    EXPECT_EQ(eval("armature.getReplacedTexture().getPixelsWide()").toInt32(), 8) << "held by the armature";
    // Null takes the replacement away, and the getter gives null again.
    eval("armature.setReplacedTexture(null);");
    EXPECT_TRUE(eval("armature.getReplacedTexture()").isNull());
    EXPECT_EQ(log.errorText, "");
}

} // namespace
