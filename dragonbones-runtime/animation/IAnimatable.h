#pragma once
// Anything a world clock advances and renders: armatures and nested clocks.
namespace dragonBones {

class WorldClock;

class IAnimatable {
public:
    virtual ~IAnimatable() = default;
    virtual void advanceTime(float passedTime) = 0;
    virtual void render() = 0;
    virtual WorldClock* getClock() const = 0;
    virtual void setClock(WorldClock* value) = 0;
};

} // namespace dragonBones
