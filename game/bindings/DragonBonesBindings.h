#pragma once
// The "dragonBones" script namespace: the DragonBones runtime and the
// engine's DragonBones integration as script classes, described with the
// binding kit. Builds with the game library, which links the integration.
namespace se {
class Object;
}

bool registerDragonBonesBindings(se::Object* global);

// One register per class, grouped by the file that describes them.
// Animations (DragonBonesBindingsAnimation.cpp).
bool registerDragonBonesAnimationClass(se::Object* ns);
bool registerDragonBonesAnimationStateClass(se::Object* ns);
bool registerDragonBonesAnimationDataClass(se::Object* ns);
// Armatures, bones and slots (DragonBonesBindingsArmature.cpp).
bool registerDragonBonesSlotClass(se::Object* ns);
bool registerDragonBonesCCSlotClass(se::Object* ns);
bool registerDragonBonesArmatureClass(se::Object* ns);
bool registerDragonBonesBoneClass(se::Object* ns);
// Objects, transforms, clocks, user data and events (DragonBonesBindingsObjects.cpp).
bool registerDragonBonesBaseObjectClass(se::Object* ns);
bool registerDragonBonesTransformObjectClass(se::Object* ns);
bool registerDragonBonesMatrixClass(se::Object* ns);
bool registerDragonBonesTransformClass(se::Object* ns);
bool registerDragonBonesWorldClockClass(se::Object* ns);
bool registerDragonBonesUserDataClass(se::Object* ns);
bool registerDragonBonesEventObjectClass(se::Object* ns);
// Bounding boxes, skeleton data and texture data (DragonBonesBindingsData.cpp).
bool registerDragonBonesBoundingBoxDataClass(se::Object* ns);
bool registerDragonBonesPolygonBoundingBoxDataClass(se::Object* ns);
bool registerDragonBonesEllipseBoundingBoxDataClass(se::Object* ns);
bool registerDragonBonesRectangleBoundingBoxDataClass(se::Object* ns);
bool registerDragonBonesBoneDataClass(se::Object* ns);
bool registerDragonBonesArmatureDataClass(se::Object* ns);
bool registerDragonBonesSkinDataClass(se::Object* ns);
bool registerDragonBonesSlotDataClass(se::Object* ns);
bool registerDragonBonesDragonBonesDataClass(se::Object* ns);
bool registerDragonBonesTextureDataClass(se::Object* ns);
bool registerDragonBonesCCTextureDataClass(se::Object* ns);
bool registerDragonBonesTextureAtlasDataClass(se::Object* ns);
bool registerDragonBonesCCTextureAtlasDataClass(se::Object* ns);
// Factories, attach utilities, displays and the cache manager (DragonBonesBindingsFactory.cpp).
bool registerDragonBonesAttachUtilBaseClass(se::Object* ns);
bool registerDragonBonesRealTimeAttachUtilClass(se::Object* ns);
bool registerDragonBonesCacheModeAttachUtilClass(se::Object* ns);
bool registerDragonBonesBaseFactoryClass(se::Object* ns);
bool registerDragonBonesCCFactoryClass(se::Object* ns);
bool registerDragonBonesArmatureCacheMgrClass(se::Object* ns);
bool registerDragonBonesCCArmatureDisplayClass(se::Object* ns);
bool registerDragonBonesCCArmatureCacheDisplayClass(se::Object* ns);
