// Animation controllers, playback states and animation data.
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/model/AnimationConfig.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "game/bindings/DragonBonesBindings.h"

namespace {

using namespace kestrel::dragonbonesbinding::describe;
using dragonBones::Animation;
using dragonBones::AnimationData;
using dragonBones::AnimationState;
using State = Rooted<AnimationState>;
using FrameIndices = Unbound<std::vector<int>>;

// Describes the native animation classes to script in three constant tables: the animation data,
// the states that play it, and the controller that starts those states and looks them up. Each
// field or function entry pairs a script name with a native member and spells out its parameter
// and result kinds. Script starts at Animation, whose play and fade calls hand back an
// AnimationState, and getAnimationData leads from there to the AnimationData. The register
// functions at the end each pass one table to kit::registerClass as a template argument, and they
// are the way in from other files, since the tables sit in an unnamed namespace.
constexpr auto animationDataClass = kit::boundClass<AnimationData>(
    "AnimationData", "js_dragonbones_AnimationData_",
    field<kit::Uint>("frameCount", &AnimationData::frameCount),
    field<kit::Uint>("playTimes", &AnimationData::playTimes),
    field<Num>("duration", &AnimationData::duration),
    field<Num>("fadeInTime", &AnimationData::fadeInTime),
    field<Name>("name", &AnimationData::name),
    function("getActionTimeline", form<Unbound<dragonBones::TimelineData>()>(&AnimationData::getActionTimeline)),
    function("setParent", form<kit::Void(Rooted<dragonBones::ArmatureData>)>(&AnimationData::setParent)),
    function("setActionTimeline", form<kit::Void(Unbound<dragonBones::TimelineData>)>(&AnimationData::setActionTimeline)),
    function("getSlotCachedFrameIndices", form<FrameIndices(Name)>(&AnimationData::getSlotCachedFrameIndices)),
    function("addConstraintTimeline",
             form<kit::Void(NonNull<Unbound<dragonBones::ConstraintData>>, Unbound<dragonBones::TimelineData>)>(
                 &AnimationData::addConstraintTimeline)),
    function("getBoneCachedFrameIndices", form<FrameIndices(Name)>(&AnimationData::getBoneCachedFrameIndices)),
    function("getZOrderTimeline", form<Unbound<dragonBones::TimelineData>()>(&AnimationData::getZOrderTimeline)),
    function("setZOrderTimeline", form<kit::Void(Unbound<dragonBones::TimelineData>)>(&AnimationData::setZOrderTimeline)),
    function("getParent", form<Rooted<dragonBones::ArmatureData>()>(&AnimationData::getParent)));

// Values in withDefaults stand for the last parameters, so fadeOut(0.3) runs as fadeOut(0.3, true)
// and addBoneMask("arm") as addBoneMask("arm", true). A change to a native parameter list has to
// be repeated in the matching form, in the same order. A field entry points at the data member
// itself, so no method of the class runs when script uses it, while the current time goes through
// the setCurrentTime and getCurrentTime methods. In init the armature is not marked NonNull,
// unlike the two arguments after it.
constexpr auto animationStateClass = kit::boundClass<AnimationState>(
    "AnimationState", "js_dragonbones_AnimationState_", kit::inherits<dragonBones::BaseObject>(),
    field<Flag>("additiveBlending", &AnimationState::additiveBlending),
    field<Flag>("displayControl", &AnimationState::displayControl),
    field<kit::Uint>("playTimes", &AnimationState::playTimes),
    field<Num>("timeScale", &AnimationState::timeScale),
    field<Num>("weight", &AnimationState::weight),
    field<Num>("autoFadeOutTime", &AnimationState::autoFadeOutTime),
    field<Num>("fadeTotalTime", &AnimationState::fadeTotalTime),
    field<Name>("name", &AnimationState::name),
    function("isCompleted", form<Flag()>(&AnimationState::isCompleted)),
    function("play", form<None>(&AnimationState::play)),
    function("fadeOut", form<kit::Void(Num, Flag)>(&AnimationState::fadeOut).withDefaults(true)),
    function("getName", form<Name()>(&AnimationState::getName)),
    function("stop", form<None>(&AnimationState::stop)),
    function("setCurrentTime", form<SetNum>(&AnimationState::setCurrentTime)),
    function("getCurrentTime", form<Num()>(&AnimationState::getCurrentTime)),
    function("getTotalTime", form<Num()>(&AnimationState::getTotalTime)),
    // The runtime reads the animation data and the configuration: null is refused.
    function("init", form<kit::Void(Rooted<dragonBones::Armature>, NonNull<Rooted<AnimationData>>,
                                    NonNull<Unbound<dragonBones::AnimationConfig>>)>(&AnimationState::init)),
    function("isFadeIn", form<Flag()>(&AnimationState::isFadeIn)),
    function("addBoneMask", form<kit::Void(Name, Flag)>(&AnimationState::addBoneMask).withDefaults(true)),
    function("containsBoneMask", form<Flag(Name)>(&AnimationState::containsBoneMask)),
    function("removeAllBoneMask", form<None>(&AnimationState::removeAllBoneMask)),
    function("getAnimationData", form<Rooted<AnimationData>()>(&AnimationState::getAnimationData)),
    function("isFadeComplete", form<Flag()>(&AnimationState::isFadeComplete)),
    function("advanceTime", form<kit::Void(Num, Num)>(&AnimationState::advanceTime)),
    function("isPlaying", form<Flag()>(&AnimationState::isPlaying)),
    function("removeBoneMask", form<kit::Void(Name, Flag)>(&AnimationState::removeBoneMask).withDefaults(true)),
    function("getCurrentPlayTimes", form<kit::Uint()>(&AnimationState::getCurrentPlayTimes)),
    function("isFadeOut", form<Flag()>(&AnimationState::isFadeOut)));

constexpr auto animationClass = kit::boundClass<Animation>(
    "Animation", "js_dragonbones_Animation_", kit::inherits<dragonBones::BaseObject>(),
    field<Num>("timeScale", &Animation::timeScale),
    function("init", form<kit::Void(Rooted<dragonBones::Armature>)>(&Animation::init)),
    function("gotoAndPlayByTime",
             form<State(Name, Num, kit::Int)>(&Animation::gotoAndPlayByTime).withDefaults(0.0f, -1)),
    function("fadeIn",
             form<State(Name, Num, kit::Int, kit::Int, Name, kit::Enum<dragonBones::AnimationFadeOutMode>)>(
                 &Animation::fadeIn)
                 .withDefaults(-1.0f, -1, 0, "", dragonBones::AnimationFadeOutMode(3))),
    function("playConfig", form<State(NonNull<Unbound<dragonBones::AnimationConfig>>)>(&Animation::playConfig)),
    function("isCompleted", form<Flag()>(&Animation::isCompleted)),
    function("play", form<State(Name, kit::Int)>(&Animation::play).withDefaults("", -1)),
    function("getState", form<State(Name)>(&Animation::getState)),
    function("stop", form<kit::Void(Name)>(&Animation::stop)),
    function("getLastAnimationName", form<Name()>(&Animation::getLastAnimationName)),
    function("getLastAnimationState", form<State()>(&Animation::getLastAnimationState)),
    function("getAnimationNames", form<kit::StringArray()>(&Animation::getAnimationNames)),
    function("advanceTime", form<SetNum>(&Animation::advanceTime)),
    function("isPlaying", form<Flag()>(&Animation::isPlaying)),
    function("gotoAndPlayByProgress",
             form<State(Name, Num, kit::Int)>(&Animation::gotoAndPlayByProgress).withDefaults(0.0f, -1)),
    function("getAnimationConfig", form<Unbound<dragonBones::AnimationConfig>()>(&Animation::getAnimationConfig)),
    function("reset", form<None>(&Animation::reset)),
    function("hasAnimation", form<Flag(Name)>(&Animation::hasAnimation)),
    function("gotoAndStopByTime", form<State(Name, Num)>(&Animation::gotoAndStopByTime).withDefaults(0.0f)),
    function("gotoAndStopByProgress", form<State(Name, Num)>(&Animation::gotoAndStopByProgress).withDefaults(0.0f)),
    function("gotoAndPlayByFrame",
             form<State(Name, kit::Uint, kit::Int)>(&Animation::gotoAndPlayByFrame).withDefaults(0u, -1)),
    function("gotoAndStopByFrame", form<State(Name, kit::Uint)>(&Animation::gotoAndStopByFrame).withDefaults(0u)));

} // namespace

// Passes the result of kit::registerClass back unchanged, so a caller that must know whether
// registration worked has to look at the returned bool.
bool registerDragonBonesAnimationDataClass(se::Object* ns) { return kit::registerClass<animationDataClass>(ns); }
// Being a template argument, the table gets its own instantiation of registerClass, separate from
// those of the other two classes.
bool registerDragonBonesAnimationStateClass(se::Object* ns) { return kit::registerClass<animationStateClass>(ns); }
// The script class is made from the table alone, so a native Animation method without an entry
// there is not offered under this class.
bool registerDragonBonesAnimationClass(se::Object* ns) { return kit::registerClass<animationClass>(ns); }
