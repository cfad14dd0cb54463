#include "scripting/auto/SpineBindings.h"

#include "scripting/kit/Kit.h"

// The classes in their fixed order, every parent before its subclasses; the
// classes not built yet keep their place in this order when they land.
bool registerSpineBindings(se::Object* global) {
    return kit::registerModule(global, "spine",
                               {registerSpineSlotClass, registerSpineSkeletonRendererClass, registerSpineAnimationClass,
                                registerSpineSkeletonAnimationClass, registerSpineAnimationStateDataClass,
                                registerSpineAnimationStateClass, registerSpineTrackEntryClass,
                                registerSpineSkeletonDataClass, registerSpineBoneClass, registerSpineSkeletonClass,
                                registerSpineColorClass, registerSpineEventDataClass, registerSpineEventClass});
}
