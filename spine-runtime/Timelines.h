#pragma once
// Every timeline kind of 3.8. Bone timelines key values relative to the setup
// pose (rotation and translation offsets, scale factors, shear offsets); slot
// timelines key colours, attachments and deform offsets; constraint timelines key
// the constraints' mixes and values; the event and draw-order timelines are
// discrete. Each stores its keys in one flat vector of frames.
#include "spine-runtime/String.h"
#include "spine-runtime/Timeline.h"

namespace spine {

class Bone;
class BoneData;
class Event;
class PathConstraint;
class VertexAttachment;

class RotateTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 2;  // time, degrees
    explicit RotateTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float degrees);
    // The keyed rotation offset at a time at or after the first key.
    float rotationAt(float time) const;
    int getBoneIndex() const { return boneIndex; }
    void setBoneIndex(int value) { boneIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int boneIndex = 0;
    Vector<float> frames;
};

class TranslateTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 3;  // time, x, y
    explicit TranslateTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float x, float y);
    int getBoneIndex() const { return boneIndex; }
    void setBoneIndex(int value) { boneIndex = value; }
    Vector<float>& getFrames() { return frames; }

protected:
    // The bone to pose, or null when the index is out of range or the bone inactive.
    Bone* activeBone(Skeleton& skeleton) const;
    // The keyed x and y at a time at or after the first key.
    void valuesAt(float time, float& x, float& y) const;
    // Applies the keys as offsets of the setup values of a pair of bone fields.
    void applyOffsets(Skeleton& skeleton, float time, float alpha, MixBlend blend, float (Bone::*getX)() const,
                      void (Bone::*setX)(float), float (Bone::*getY)() const, void (Bone::*setY)(float),
                      float (BoneData::*setupX)() const, float (BoneData::*setupY)() const);

    int boneIndex = 0;
    Vector<float> frames;
};

class ScaleTimeline : public TranslateTimeline {
public:
    explicit ScaleTimeline(int frameCount) : TranslateTimeline(frameCount) {}
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
};

class ShearTimeline : public TranslateTimeline {
public:
    explicit ShearTimeline(int frameCount) : TranslateTimeline(frameCount) {}
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
};

class ColorTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 5;  // time, r, g, b, a
    explicit ColorTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float r, float g, float b, float a);
    int getSlotIndex() const { return slotIndex; }
    void setSlotIndex(int value) { slotIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int slotIndex = 0;
    Vector<float> frames;
};

class TwoColorTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 8;  // time, light r, g, b, a, dark r, g, b
    explicit TwoColorTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2, float b2);
    int getSlotIndex() const { return slotIndex; }
    void setSlotIndex(int value) { slotIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int slotIndex = 0;
    Vector<float> frames;
};

class AttachmentTimeline : public Timeline {
public:
    explicit AttachmentTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    // An empty name (or none) shows no attachment.
    void setFrame(int frameIndex, float time, const String& attachmentName);
    size_t getSlotIndex() const { return slotIndex; }
    void setSlotIndex(size_t value) { slotIndex = value; }
    size_t getFrameCount() const { return frames.size(); }
    Vector<float>& getFrames() { return frames; }
    Vector<String>& getAttachmentNames() { return attachmentNames; }

private:
    size_t slotIndex = 0;
    Vector<float> frames;
    Vector<String> attachmentNames;
};

class DeformTimeline : public CurveTimeline {
public:
    explicit DeformTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    // Offsets over the attachment's setup vertices (two per influence when weighted).
    void setFrame(int frameIndex, float time, Vector<float>& vertices);
    int getSlotIndex() const { return slotIndex; }
    void setSlotIndex(int value) { slotIndex = value; }
    VertexAttachment* getAttachment() const { return attachment; }
    void setAttachment(VertexAttachment* value) { attachment = value; }
    Vector<float>& getFrames() { return frames; }
    Vector<Vector<float>>& getVertices() { return frameVertices; }

private:
    int slotIndex = 0;
    VertexAttachment* attachment = nullptr;
    Vector<float> frames;
    Vector<Vector<float>> frameVertices;
};

class EventTimeline : public Timeline {
public:
    explicit EventTimeline(int frameCount);
    ~EventTimeline() override;
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    // Takes the event (and deletes the one it replaces); its time is the frame's time.
    void setFrame(size_t frameIndex, Event* event);
    size_t getFrameCount() const { return frames.size(); }
    Vector<float> getFrames() const { return frames; }
    Vector<Event*>& getEvents() { return events; }

private:
    Vector<float> frames;
    Vector<Event*> events;
};

class DrawOrderTimeline : public Timeline {
public:
    explicit DrawOrderTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    // Slot indices in draw order; empty for the setup order.
    void setFrame(size_t frameIndex, float time, Vector<int>& drawOrder);
    size_t getFrameCount() const { return frames.size(); }
    Vector<float>& getFrames() { return frames; }
    Vector<Vector<int>>& getDrawOrders() { return drawOrders; }

private:
    Vector<float> frames;
    Vector<Vector<int>> drawOrders;
};

class IkConstraintTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 6;  // time, mix, softness, bend direction, compress, stretch
    explicit IkConstraintTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float mix, float softness, int bendDirection, bool compress,
                  bool stretch);
    int getIkConstraintIndex() const { return ikConstraintIndex; }
    void setIkConstraintIndex(int value) { ikConstraintIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int ikConstraintIndex = 0;
    Vector<float> frames;
};

class TransformConstraintTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 5;  // time, rotate, translate, scale, shear mix
    explicit TransformConstraintTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(size_t frameIndex, float time, float rotateMix, float translateMix, float scaleMix, float shearMix);
    int getTransformConstraintIndex() const { return transformConstraintIndex; }
    void setTransformConstraintIndex(int value) { transformConstraintIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int transformConstraintIndex = 0;
    Vector<float> frames;
};

class PathConstraintPositionTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 2;  // time, value
    explicit PathConstraintPositionTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float value);
    int getPathConstraintIndex() const { return pathConstraintIndex; }
    void setPathConstraintIndex(int value) { pathConstraintIndex = value; }
    Vector<float>& getFrames() { return frames; }

protected:
    PathConstraint* activeConstraint(Skeleton& skeleton) const;
    // Blends the keyed value into value (setup: the constraint data's value).
    void blendValue(float time, float alpha, MixBlend blend, float setup, float& value) const;

    int pathConstraintIndex = 0;
    Vector<float> frames;
};

class PathConstraintSpacingTimeline : public PathConstraintPositionTimeline {
public:
    explicit PathConstraintSpacingTimeline(int frameCount) : PathConstraintPositionTimeline(frameCount) {}
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
};

class PathConstraintMixTimeline : public CurveTimeline {
public:
    static constexpr size_t ENTRIES = 3;  // time, rotate mix, translate mix
    explicit PathConstraintMixTimeline(int frameCount);
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
    void setFrame(int frameIndex, float time, float rotateMix, float translateMix);
    int getPathConstraintIndex() const { return pathConstraintIndex; }
    void setPathConstraintIndex(int value) { pathConstraintIndex = value; }
    Vector<float>& getFrames() { return frames; }

private:
    int pathConstraintIndex = 0;
    Vector<float> frames;
};

} // namespace spine
