// The hand-written "dragonBones" members in the real program, used by a game
// script on real exports: it lists an armature's bones and slots and its
// data's names, finds the slot and bone of a child armature's display, and
// switches a slot's display by index, which the window then shows. What the
// script prints is checked against the export files read here.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/GameBundle.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SpriteSceneScript.h"

namespace {

using kestrel::test::GameBundle;

// Reads an export by its name inside the fixture directory, whose path the build defines.
std::string fixture(const std::string& name) {
    return kestrel::test::readWholeFile(std::string(KESTREL_DRAGONBONES_FIXTURES) + "/" + name);
}

// Joins names the way the script prints its lists. The vector is taken by value, so sorting leaves
// the caller's order alone: "b" and "a" give "b|a" unsorted and "a|b" sorted.
std::string joined(std::vector<std::string> names, bool sorted) {
    if (sorted) std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
    return text;
}

// Keeps the order of the file. The value must be an array of objects that each have a string
// "name".
std::vector<std::string> namesOf(const rapidjson::Value& list) {
    std::vector<std::string> names;
    for (const auto& item : list.GetArray()) names.push_back(item["name"].GetString());
    return names;
}

// The result refers into the document, which must outlive it. A name that is not found gives the
// first armature, so a misspelt name would build expectations from the wrong one instead of
// failing here.
const rapidjson::Value& armatureNamed(const rapidjson::Document& file, const std::string& name) {
    for (const auto& armature : file["armature"].GetArray())
        if (armature["name"].GetString() == name) return armature;
    return file["armature"][0];
}

// The weapon's "front" slot shows one of five frames; the atlas page paints
// frame 1 red and frame 4 green (the rest white).
const char* const script = R"JS(
function name(object) { return object.getName(); }

var world = null, display = null, frame = 0;
window.gameTick = function () {
  ++frame;
  if (frame === 1) {
    world = makeSpriteScene(1, 2, [{ id: 2, name: 'armature', vert: MESH_VERTEX, frag: MESH_FRAGMENT, defines: [] }]);
    world.place(0, 0, 0);
    var factory = dragonBones.CCFactory.getInstance();
    var mecha = factory.parseDragonBonesData(MECHA, 'mecha');
    var weapon = factory.parseDragonBonesData(WEAPON, 'weapon');
    console.log('ARMATURES ' + mecha.armatureNames.join('|') + ' / ' + weapon.armatureNames.join('|'));
    var page = paintedAtlasPage(JSON.parse(WEAPON_ATLAS), 512, 512, {
      'weapon_1005_folder/a_folder/boss_zhl.0001': [255, 0, 0], 'weapon_1005_folder/a_folder/boss_zhl.0004': [0, 255, 0] });
    factory.parseTextureAtlasData(WEAPON_ATLAS, page, 'weapon');
    display = factory.buildArmatureDisplay('weapon_1005', 'weapon');
    world.proxies[1].setAssembler(new renderer.CustomAssembler());
    display.bindNodeProxy(world.proxies[1]);
    display.setEffect(new renderer.EffectVariant(meshEffect('armature')));
    factory.add(display.armature());
    display.getAnimation().reset();  // the setup pose, no timeline switching frames

    var armature = display.armature(), data = armature.getArmatureData();
    console.log('BONES ' + armature.getBones().map(name).join('|'));
    console.log('SLOTS ' + armature.getSlots().map(name).join('|'));
    console.log('DATA ' + [data.bones, data.slots, data.skins, data.animations].map(function (map) {
      return Object.keys(map).join('|');
    }).join(' / '));
    console.log('PLAYS ' + Object.keys(display.getAnimation().animations).join('|'));
    console.log('SAME ' + (armature.getDisplay() === display) + ' ' + (data.bones.root === data.getBone('root')));

    var robot = factory.buildArmatureDisplay('mecha_1002_101d', 'mecha').armature();
    var hand = robot.getSlot('weapon_hand_r'), child = hand.getDisplay();
    console.log('CHILD ' + child.armature().getName() + ' ' + name(robot.getSlotByDisplay(child)) + ' ' +
                name(robot.getBoneByDisplay(child)));
  }
  world.render();
  var front = display.armature().getSlot('front');
  var at = front.globalTransformMatrix;  // the frame's centre, y down in the armature
  if (frame === 3) {
    console.log('SHOWN ' + front.displayIndex + ' ' + world.pixelAt(at.tx, -at.ty));
    front.displayIndex = 3;
  }
  if (frame === 5) {
    console.log('SHOWN ' + front.displayIndex + ' ' + world.pixelAt(at.tx, -at.ty));
    close();
  }
};
)JS";

// The export texts are used twice: pasted into the game script, and parsed here to work out what
// the script should print. The game prints its lists in its first frame, the shown pixel in frames
// 3 and 5, and then closes itself.
TEST(DragonBonesManualMembersBundle, AGameListsNamesFindsChildDisplaysAndSwitchesFrames) {
    TEST_NEEDS_DISPLAY();
    const std::string mechaText = fixture("HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json");
    const std::string weaponText = fixture("core_element_weapon_1000_ske.json");
    GameBundle bundle;
    // The order matters: the scene helpers come first, then the export texts, then the script that
    // uses both. Each export is pasted in as a script literal and turned back into text by
    // JSON.stringify, which avoids escaping it as a string.
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) + "var MECHA = JSON.stringify(" + mechaText +
                                ");\nvar WEAPON = JSON.stringify(" + weaponText + ");\nvar WEAPON_ATLAS = JSON.stringify(" +
                                fixture("core_element_weapon_1000_tex.json") + ");\n" + script);
    const GameBundle::Run run = bundle.run();
    // The script closes the window only in frame 5, so an ordinary exit also shows that the
    // earlier frames ran through.
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A refused binding call logs this text, and the game could otherwise carry on past it.
    EXPECT_EQ(run.output.find("Failed to invoke"), std::string::npos) << run.output;

    rapidjson::Document mecha, weapon;
    mecha.Parse(mechaText.c_str());
    weapon.Parse(weaponText.c_str());
    // Refers into the weapon document, which stays alive to the end of the test.
    const rapidjson::Value& armature = armatureNamed(weapon, "weapon_1005");
    std::vector<std::string> animations;
    for (const auto& item : armature["animation"].GetArray()) animations.push_back(item["name"].GetString());
    // Each entry is a whole printed line. The last two follow the switch: index 0 shows frame 1,
    // painted red; frame 3 of the game sets index 3, which is the fourth frame, painted green, and
    // frame 5 reads it back.
    const std::vector<std::string> expected = {
        "ARMATURES " + joined(namesOf(mecha["armature"]), false) + " / " + joined(namesOf(weapon["armature"]), false),
        // Bones parents first and slots in draw order, as the file lists them; the data's maps by name.
        "BONES " + joined(namesOf(armature["bone"]), false),
        "SLOTS " + joined(namesOf(armature["slot"]), false),
        "DATA " + joined(namesOf(armature["bone"]), true) + " / " + joined(namesOf(armature["slot"]), true) +
            " / default / " + joined(animations, true),
        "PLAYS " + joined(animations, true),
        "SAME true true",
        // The hand slot shows the weapon armature on its bone.
        "CHILD mecha_1002_101d_folder/weapon_hand_r weapon_hand_r " +
            std::string([&] {
                // A slot's parent in the file is the bone it sits on, which is what
                // getBoneByDisplay should find for the child's display. Without such a slot the
                // name is empty and the expected line ends after the slot's name.
                for (const auto& slot : armatureNamed(mecha, "mecha_1002_101d")["slot"].GetArray())
                    if (std::string(slot["name"].GetString()) == "weapon_hand_r") return slot["parent"].GetString();
                return "";
            }()),
        "SHOWN 0 255,0,0,255",
        "SHOWN 3 0,255,0,255",
    };
    // The lines are searched for one by one, so their order in the output is not checked.
    for (const std::string& line : expected) {
        // The line break is part of the search, so a list with extra names at its end does not
        // pass as a match of its beginning.
        EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n" << run.output;
    }
}

} // namespace
