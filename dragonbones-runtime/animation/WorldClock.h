#pragma once
// A clock that advances (time x time scale) and renders the animatables on it,
// armatures and nested clocks alike. Rendering follows the armatures' visit
// orders: when an order decreased since the last render the list is re-sorted.
#include <vector>

#include "dragonbones-runtime/animation/IAnimatable.h"

namespace dragonBones {

class WorldClock : public IAnimatable {
public:
    // The runtime's one process-wide clock.
    static WorldClock* getStaticClock();

    float time = 0.0f;
    float timeScale = 1.0f;

    explicit WorldClock(float timeValue = 0.0f);
    ~WorldClock() override;

    void advanceTime(float passedTime) override;
    void render() override;
    // True for an animatable on this clock or on a clock that hangs on it.
    bool contains(const IAnimatable* value) const;
    void add(IAnimatable* value);
    void remove(IAnimatable* value);
    void clear();
    WorldClock* getClock() const override { return _clock; }
    void setClock(WorldClock* value) override;
    const std::vector<IAnimatable*>& getAnimatables() const { return _animatebles; }

private:
    WorldClock* _clock = nullptr;
    std::vector<IAnimatable*> _animatebles;
    std::vector<unsigned> _lastVisitOrders;
};

} // namespace dragonBones
