#pragma once
// The generated-style script namespace "spine": the Spine runtime and
// integration classes, one description each, registered in their fixed order
// with every parent before its subclasses.
namespace se {
class Object;
}

bool registerSpineBindings(se::Object* global);
// Deletes the shared skeleton caches and their manager, detaching the script
// object that reached it (a script-engine clean-up ends them with the run).
void destroySpineCacheManager();

// The class registers of the renderer group (SpineBindingsRenderer.cpp).
bool registerSpineSkeletonRendererClass(se::Object* ns);
bool registerSpineSkeletonAnimationClass(se::Object* ns);
// The animation state group (SpineBindingsAnimation.cpp).
bool registerSpineAnimationClass(se::Object* ns);
bool registerSpineAnimationStateDataClass(se::Object* ns);
bool registerSpineAnimationStateClass(se::Object* ns);
bool registerSpineTrackEntryClass(se::Object* ns);
bool registerSpineEventDataClass(se::Object* ns);
bool registerSpineEventClass(se::Object* ns);
// The skeleton group (SpineBindingsSkeleton.cpp).
bool registerSpineSlotClass(se::Object* ns);
bool registerSpineSkeletonDataClass(se::Object* ns);
bool registerSpineBoneClass(se::Object* ns);
bool registerSpineSkeletonClass(se::Object* ns);
bool registerSpineColorClass(se::Object* ns);
// The skin, bone data and bounds group (SpineBindingsSkin.cpp).
bool registerSpineSkinClass(se::Object* ns);
bool registerSpineBoneDataClass(se::Object* ns);
bool registerSpineSkeletonBoundsClass(se::Object* ns);
bool registerSpinePolygonClass(se::Object* ns);
// The attach utilities and vertex effects (SpineBindingsEffects.cpp).
bool registerSpineAttachUtilBaseClass(se::Object* ns);
bool registerSpineRealTimeAttachUtilClass(se::Object* ns);
bool registerSpineCacheModeAttachUtilClass(se::Object* ns);
bool registerSpineVertexEffectClass(se::Object* ns);
bool registerSpineJitterVertexEffectClass(se::Object* ns);
bool registerSpineSwirlVertexEffectClass(se::Object* ns);
bool registerSpineVertexEffectDelegateClass(se::Object* ns);
// The cached-mode animation and the managers (SpineBindingsCache.cpp).
bool registerSpineSkeletonCacheAnimationClass(se::Object* ns);
bool registerSpineSkeletonDataMgrClass(se::Object* ns);
bool registerSpineSkeletonCacheMgrClass(se::Object* ns);
// The timeline group (SpineBindingsTimelines.cpp).
bool registerSpineTimelineClass(se::Object* ns);
bool registerSpineCurveTimelineClass(se::Object* ns);
bool registerSpineAttachmentTimelineClass(se::Object* ns);
bool registerSpineDrawOrderTimelineClass(se::Object* ns);
bool registerSpineEventTimelineClass(se::Object* ns);
bool registerSpineColorTimelineClass(se::Object* ns);
bool registerSpineTwoColorTimelineClass(se::Object* ns);
bool registerSpineDeformTimelineClass(se::Object* ns);
bool registerSpineIkConstraintTimelineClass(se::Object* ns);
bool registerSpinePathConstraintMixTimelineClass(se::Object* ns);
bool registerSpinePathConstraintPositionTimelineClass(se::Object* ns);
bool registerSpinePathConstraintSpacingTimelineClass(se::Object* ns);
bool registerSpineRotateTimelineClass(se::Object* ns);
bool registerSpineTransformConstraintTimelineClass(se::Object* ns);
bool registerSpineTranslateTimelineClass(se::Object* ns);
bool registerSpineScaleTimelineClass(se::Object* ns);
bool registerSpineShearTimelineClass(se::Object* ns);
// The attachment group and the slot data (SpineBindingsAttachments.cpp).
bool registerSpineAttachmentClass(se::Object* ns);
bool registerSpineVertexAttachmentClass(se::Object* ns);
bool registerSpineBoundingBoxAttachmentClass(se::Object* ns);
bool registerSpineClippingAttachmentClass(se::Object* ns);
bool registerSpinePathAttachmentClass(se::Object* ns);
bool registerSpinePointAttachmentClass(se::Object* ns);
bool registerSpineRegionAttachmentClass(se::Object* ns);
bool registerSpineMeshAttachmentClass(se::Object* ns);
bool registerSpineSlotDataClass(se::Object* ns);
// The constraint group (SpineBindingsConstraints.cpp).
bool registerSpineConstraintDataClass(se::Object* ns);
bool registerSpineIkConstraintDataClass(se::Object* ns);
bool registerSpineIkConstraintClass(se::Object* ns);
bool registerSpinePathConstraintDataClass(se::Object* ns);
bool registerSpinePathConstraintClass(se::Object* ns);
bool registerSpineTransformConstraintDataClass(se::Object* ns);
bool registerSpineTransformConstraintClass(se::Object* ns);
