/*
 * Assembles the "dragonBones" script namespace from one register function per class. The functions
 * themselves are grouped by subject in other sources; this list alone fixes the order in which
 * they run. A class added to the module needs its function both declared in the header and entered
 * here, since nothing else in this code calls it.
 */
#include "game/bindings/DragonBonesBindings.h"

#include "scripting/kit/Kit.h"

// The classes in their fixed order, every parent before its subclasses.
bool registerDragonBonesBindings(se::Object* global) {
    // A subclass is linked to its parent's script class when it is registered, so the parent must
    // already exist. BaseObject therefore comes before TransformObject, which comes before Slot
    // and Bone, and Slot in turn comes before CCSlot. The same goes for AttachUtilBase and its
    // real-time and cache-mode variants, BoundingBoxData and its three shapes, and the
    // TextureData, TextureAtlasData and BaseFactory classes with their CC counterparts. When
    // moving or adding an entry, keep it below its parent and above its subclasses; entries that
    // are not related by inheritance may stand between them, as they do here.
    return kit::registerModule(global, "dragonBones",
                               {
                                   registerDragonBonesBaseObjectClass,
                                   registerDragonBonesTransformObjectClass,
                                   registerDragonBonesSlotClass,
                                   registerDragonBonesAttachUtilBaseClass,
                                   registerDragonBonesRealTimeAttachUtilClass,
                                   registerDragonBonesMatrixClass,
                                   registerDragonBonesBoundingBoxDataClass,
                                   registerDragonBonesPolygonBoundingBoxDataClass,
                                   registerDragonBonesTransformClass,
                                   registerDragonBonesAnimationClass,
                                   registerDragonBonesTextureDataClass,
                                   registerDragonBonesCCTextureDataClass,
                                   registerDragonBonesBaseFactoryClass,
                                   registerDragonBonesCCFactoryClass,
                                   registerDragonBonesWorldClockClass,
                                   registerDragonBonesTextureAtlasDataClass,
                                   registerDragonBonesCCArmatureDisplayClass,
                                   registerDragonBonesAnimationStateClass,
                                   registerDragonBonesBoneDataClass,
                                   registerDragonBonesEllipseBoundingBoxDataClass,
                                   registerDragonBonesArmatureDataClass,
                                   registerDragonBonesCCTextureAtlasDataClass,
                                   registerDragonBonesCCSlotClass,
                                   registerDragonBonesArmatureClass,
                                   registerDragonBonesBoneClass,
                                   registerDragonBonesUserDataClass,
                                   registerDragonBonesRectangleBoundingBoxDataClass,
                                   registerDragonBonesCacheModeAttachUtilClass,
                                   registerDragonBonesArmatureCacheMgrClass,
                                   registerDragonBonesSkinDataClass,
                                   registerDragonBonesEventObjectClass,
                                   registerDragonBonesSlotDataClass,
                                   registerDragonBonesDragonBonesDataClass,
                                   registerDragonBonesAnimationDataClass,
                                   registerDragonBonesCCArmatureCacheDisplayClass,
                               });
}
