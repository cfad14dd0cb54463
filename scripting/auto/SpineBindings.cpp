/*
 * Builds the script namespace "spine" by handing kit::registerModule the global object, the
 * namespace name and an ordered list of class register functions. Each function takes the
 * namespace object and reports success as a bool; its class description stays with its own group,
 * so nothing about single methods is decided here. To add a class, declare its register function
 * in the header and give it a place in the list behind the class it inherits from.
 */
#include "scripting/auto/SpineBindings.h"

#include "scripting/kit/Kit.h"

// The classes in their fixed order, every parent before its subclasses, one
// line each: the classes of the other groups take their place in this order.
bool registerSpineBindings(se::Object* global) {
    // The list order is a rule: VertexEffect stands before its Jitter and Swirl variants, and
    // SkeletonRenderer before SkeletonAnimation. The caller receives registerModule's own result.
    return kit::registerModule(global, "spine",
                               {
                                   registerSpineSlotClass,
                                   registerSpineAttachUtilBaseClass,
                                   registerSpineRealTimeAttachUtilClass,
                                   registerSpinePolygonClass,
                                   registerSpineSkeletonCacheAnimationClass,
                                   registerSpineSkeletonDataMgrClass,
                                   registerSpineVertexEffectClass,
                                   registerSpineJitterVertexEffectClass,
                                   registerSpineSkeletonCacheMgrClass,
                                   registerSpineSkeletonRendererClass,
                                   registerSpineAnimationClass,
                                   registerSpineSkeletonAnimationClass,
                                   registerSpineSwirlVertexEffectClass,
                                   registerSpineAnimationStateDataClass,
                                   registerSpineAnimationStateClass,
                                   registerSpineTrackEntryClass,
                                   registerSpineBoneDataClass,
                                   registerSpineSkeletonDataClass,
                                   registerSpineSkeletonBoundsClass,
                                   registerSpineBoneClass,
                                   registerSpineSkeletonClass,
                                   registerSpineColorClass,
                                   registerSpineCacheModeAttachUtilClass,
                                   registerSpineSkinClass,
                                   registerSpineVertexEffectDelegateClass,
                                   registerSpineEventDataClass,
                                   registerSpineEventClass,
                               });
}
