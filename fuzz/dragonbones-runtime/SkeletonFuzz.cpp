// Skeleton bytes through one parser (JSON or binary, chosen when built); a
// skeleton that loads has each armature built, every animation played and
// faded into, and the armature advanced and disposed. The slots keep their
// meshes as a display layer does (records, texture coordinates, skinned and
// deformed vertices), and each armature is also played from the animation
// cache and with the first armature's animations.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/parser/BinaryDataParser.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"
#include "tests/dragonbones-runtime/HeadlessFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (dragonBones::setLogHandler([](const std::string&) {}), true);
    (void)quiet;
    const auto* bytes = reinterpret_cast<const char*>(data);
#if SKELETON_FORM_BINARY
    dragonBones::BinaryDataParser parser;
#else
    dragonBones::JSONDataParser parser;
#endif
    dragonBones::DragonBonesData* skeleton = parser.parseDragonBonesData(bytes, size, 1.0f);
    if (!skeleton) return 0;
    dbtest::HeadlessFactory factory;
    factory.addDragonBonesData(skeleton, "fuzz");
    dragonBones::ArmatureData* first = skeleton->getArmature(skeleton->armatureNames.front());
    for (const std::string& armatureName : skeleton->armatureNames) {
        dragonBones::Armature* armature = factory.buildArmature(armatureName, "fuzz");
        if (!armature) continue;
        for (const bool cached : {false, true}) {
            if (cached) armature->setCacheFrameRate(12);
            for (const std::string& animationName : armature->getAnimation()->getAnimationNames()) {
                armature->getAnimation()->play(animationName);
                armature->advanceTime(0.04f);
                armature->getAnimation()->fadeIn(animationName, 0.1f, 2, 0, "group");
                for (const float step : {0.07f, 0.5f, 3.0f}) armature->advanceTime(step);
                factory.getDragonBonesInstance()->advanceTime(0.0f);
            }
        }
        if (first && factory.replaceAnimation(armature, first, false)) {
            for (const std::string& animationName : armature->getAnimation()->getAnimationNames()) {
                armature->getAnimation()->play(animationName);
                armature->advanceTime(0.3f);
            }
        }
        armature->dispose();
    }
    factory.getDragonBonesInstance()->advanceTime(0.0f);
    return 0;
}
