/*
 * Fixes each code as an explicit number in a scoped enumeration, so entries may be moved but not
 * renumbered, and turning a stored integer into one takes a cast. BaseFactory chooses a slot's
 * displays by DisplayType, and EventObject chooses the event type by ActionType.
 */
#pragma once
// The enumerations shared by the DragonBones data model, the armatures and the
// animation system. Their numeric values are those the data formats store
// (display types, action types, timeline and tween codes) or those scripts pass.
#include <cstdint>

namespace dragonBones {

// Each group counts from 0 again, so a value has meaning only within its group: MeshFloatOffset
// and TimelineKeyFrameCount are both 2. Enumerators of different groups can compare equal and then
// cannot be separate cases of one switch.
enum class BinaryOffset {
    WeigthBoneCount = 0,
    WeigthFloatOffset = 1,
    WeigthBoneIndices = 2,

    MeshVertexCount = 0,
    MeshTriangleCount = 1,
    MeshFloatOffset = 2,
    MeshWeightOffset = 3,
    MeshVertexIndices = 4,

    TimelineScale = 0,
    TimelineOffset = 1,
    TimelineKeyFrameCount = 2,
    TimelineFrameValueCount = 3,
    TimelineFrameValueOffset = 4,
    TimelineFrameOffset = 5,

    FramePosition = 0,
    FrameTweenType = 1,
    FrameTweenEasingOrCurveSampleCount = 2,
    FrameCurveSamples = 3,

    DeformMeshOffset = 0,
    DeformCount = 1,
    DeformValueCount = 2,
    DeformValueOffset = 3,
    DeformFloatOffset = 4
};

enum class ArmatureType { Armature = 0, MovieClip = 1, Stage = 2 };

enum class OffsetMode { None = 0, Additive = 1, Override = 2 };

// BaseFactory gives BoundingBox and Path entries a place in a slot's display list but no display
// object.
enum class DisplayType { Image = 0, Armature = 1, Mesh = 2, BoundingBox = 3, Path = 4 };

enum class BoundingBoxType { Rectangle = 0, Ellipse = 1, Polygon = 2 };

enum class ActionType { Play = 0, Frame = 10, Sound = 11 };

enum class BlendMode {
    Normal = 0,
    Add = 1,
    Alpha = 2,
    Darken = 3,
    Difference = 4,
    Erase = 5,
    HardLight = 6,
    Invert = 7,
    Layer = 8,
    Lighten = 9,
    Multiply = 10,
    Overlay = 11,
    Screen = 12,
    Subtract = 13
};

enum class TweenType { None = 0, Line = 1, Curve = 2, QuadIn = 3, QuadOut = 4, QuadInOut = 5 };

enum class TimelineType {
    Action = 0,
    ZOrder = 1,
    BoneAll = 10,
    BoneTranslate = 11,
    BoneRotate = 12,
    BoneScale = 13,
    SlotDisplay = 20,
    SlotColor = 21,
    SlotDeform = 22,
    SlotZIndex = 23,
    SlotAlpha = 24,
    IKConstraint = 30
};

enum class AnimationFadeOutMode { None = 0, SameLayer = 1, SameGroup = 2, SameLayerAndGroup = 3, All = 4, Single = 5 };

enum class ConstraintType { IK = 0 };

enum class BoneType { Bone = 0, Surface = 1 };

} // namespace dragonBones
