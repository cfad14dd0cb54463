/*
 * Passes time and render calls on to a list of animatables, which can themselves be clocks, so
 * clocks form a tree. The link is kept on both sides: the parent's list and the child's clock
 * pointer. add(), remove() and setClock() call one another to update both, and their early returns
 * end that recursion, so the order of their steps matters. The clock does not own its entries and
 * deletes none of them.
 */
#include "dragonbones-runtime/animation/WorldClock.h"

#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/event/EventObject.h"

namespace dragonBones {

WorldClock* WorldClock::getStaticClock() {
    static WorldClock clock;
    return &clock;
}

WorldClock::WorldClock(float timeValue) : time(timeValue) {}

// Leaves the parent first, then clears the clock pointer of its own entries, so neither side keeps
// a pointer to the destroyed clock.
WorldClock::~WorldClock() {
    if (_clock) _clock->remove(this);
    clear();
}

void WorldClock::advanceTime(float passedTime) {
    if (!std::isfinite(passedTime) || passedTime < 0.0f) passedTime = 0.0f;
    // The clock's own time grows unscaled; timeScale affects only what the entries get. Scales
    // multiply down the tree: 0.1 through a clock at 0.5 reaches a nested clock as 0.05.
    time += passedTime;
    passedTime *= timeScale;
    // An animatable may remove others (or itself) while it advances: removed
    // entries become null and are dropped afterwards.
    for (size_t i = 0; i < _animatebles.size(); ++i) {
        if (IAnimatable* animatable = _animatebles[i]) animatable->advanceTime(passedTime);
    }
    _animatebles.erase(std::remove(_animatebles.begin(), _animatebles.end(), nullptr), _animatebles.end());
}

// Renders in the present order and sorts afterwards, so a changed visit order shows from the next
// render on. Entries that are not armatures, or have no proxy, count as 0.
void WorldClock::render() {
    auto visitOrderOf = [](IAnimatable* animatable) -> unsigned {
        auto* armature = dynamic_cast<Armature*>(animatable);
        return armature && armature->getProxy() ? armature->getProxy()->getVisitOrder() : 0u;
    };
    bool decreased = false;
    for (size_t i = 0; i < _animatebles.size(); ++i) {
        if (IAnimatable* animatable = _animatebles[i]) animatable->render();
    }
    _animatebles.erase(std::remove(_animatebles.begin(), _animatebles.end(), nullptr), _animatebles.end());
    std::vector<unsigned> orders;
    orders.reserve(_animatebles.size());
    for (IAnimatable* animatable : _animatebles) {
        orders.push_back(visitOrderOf(animatable));
        if (orders.size() > 1 && orders.back() < orders[orders.size() - 2]) decreased = true;
    }
    if (decreased) {
        std::vector<size_t> order(_animatebles.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts indexes because orders runs parallel to the list. Being stable, it keeps entries
        // of equal order in their sequence.
        std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return orders[l] < orders[r]; });
        std::vector<IAnimatable*> sorted;
        sorted.reserve(order.size());
        for (size_t index : order) sorted.push_back(_animatebles[index]);
        _animatebles.swap(sorted);
    }
}

// Climbs from the value's clock, so entries of nested clocks count too.
bool WorldClock::contains(const IAnimatable* value) const {
    if (!value || value == this) return false;
    size_t steps = 0;
    for (const WorldClock* ancestor = value->getClock(); ancestor; ancestor = ancestor->_clock) {
        if (ancestor == this) return true;
        if (++steps > 1000) break;  // a loop of clocks
    }
    return false;
}

void WorldClock::add(IAnimatable* value) {
    if (!value || value == this) return;
    if (std::find(_animatebles.begin(), _animatebles.end(), value) != _animatebles.end()) return;
    // A clock may not hang on a clock below itself.
    if (auto* clock = dynamic_cast<WorldClock*>(value)) {
        for (const WorldClock* up = this; up; up = up->_clock) {
            if (up == clock) return;
        }
    }
    // Listed before setClock(), so that a nested clock finds itself here and does not call add()
    // again.
    _animatebles.push_back(value);
    value->setClock(this);
}

void WorldClock::remove(IAnimatable* value) {
    const auto found = std::find(_animatebles.begin(), _animatebles.end(), value);
    if (found == _animatebles.end()) return;
    *found = nullptr;
    // The entry is already null, so the remove() that a nested clock calls back finds nothing and
    // returns.
    value->setClock(nullptr);
    // Outside an update the hole is closed at once.
    _animatebles.erase(std::remove(_animatebles.begin(), _animatebles.end(), nullptr), _animatebles.end());
}

void WorldClock::clear() {
    std::vector<IAnimatable*> animatables;
    // Emptying the list first means such callbacks cannot change the vector being walked.
    animatables.swap(_animatebles);
    for (IAnimatable* animatable : animatables) {
        if (animatable) animatable->setClock(nullptr);
    }
}

void WorldClock::setClock(WorldClock* value) {
    if (_clock == value) return;
    WorldClock* previous = _clock;
    // Cleared before remove(), which calls setClock(nullptr) on this clock; that call then returns
    // at its first test.
    _clock = nullptr;
    if (previous) previous->remove(this);
    _clock = value;
    if (value && std::find(value->_animatebles.begin(), value->_animatebles.end(), this) == value->_animatebles.end()) {
        value->add(this);
    }
}

} // namespace dragonBones
