#pragma once
// The enumerations of the runtime with the numbering of the 3.8 data formats and
// API. Each has a fixed underlying type, since scripts may store any number in one;
// the code treats values outside the list like the first (default) value.
namespace spine {

enum TransformMode : unsigned int {
    TransformMode_Normal = 0,
    TransformMode_OnlyTranslation = 1,
    TransformMode_NoRotationOrReflection = 2,
    TransformMode_NoScale = 3,
    TransformMode_NoScaleOrReflection = 4,
};

enum BlendMode : unsigned int {
    BlendMode_Normal = 0,
    BlendMode_Additive = 1,
    BlendMode_Multiply = 2,
    BlendMode_Screen = 3,
};

enum PositionMode : unsigned int {
    PositionMode_Fixed = 0,
    PositionMode_Percent = 1,
};

enum SpacingMode : unsigned int {
    SpacingMode_Length = 0,
    SpacingMode_Fixed = 1,
    SpacingMode_Percent = 2,
};

enum RotateMode : unsigned int {
    RotateMode_Tangent = 0,
    RotateMode_Chain = 1,
    RotateMode_ChainScale = 2,
};

// How a timeline's value is combined with the pose (see Timeline::apply).
enum MixBlend : unsigned int {
    MixBlend_Setup = 0,
    MixBlend_First = 1,
    MixBlend_Replace = 2,
    MixBlend_Add = 3,
};

enum MixDirection : unsigned int {
    MixDirection_In = 0,
    MixDirection_Out = 1,
};

// What an animation-state listener is told.
enum EventType : int {
    EventType_Start = 0,
    EventType_Interrupt = 1,
    EventType_End = 2,
    EventType_Complete = 3,
    EventType_Dispose = 4,
    EventType_Event = 5,
};

// Attachment kinds with the ordinals of the binary format.
enum AttachmentType : unsigned int {
    AttachmentType_Region = 0,
    AttachmentType_Boundingbox = 1,
    AttachmentType_Mesh = 2,
    AttachmentType_Linkedmesh = 3,
    AttachmentType_Path = 4,
    AttachmentType_Point = 5,
    AttachmentType_Clipping = 6,
};

// Timeline kinds; the top byte of every timeline's property id.
enum TimelineType : int {
    TimelineType_Rotate = 0,
    TimelineType_Translate,
    TimelineType_Scale,
    TimelineType_Shear,
    TimelineType_Attachment,
    TimelineType_Color,
    TimelineType_Deform,
    TimelineType_Event,
    TimelineType_DrawOrder,
    TimelineType_IkConstraint,
    TimelineType_TransformConstraint,
    TimelineType_PathConstraintPosition,
    TimelineType_PathConstraintSpacing,
    TimelineType_PathConstraintMix,
    TimelineType_TwoColor,
};

} // namespace spine
