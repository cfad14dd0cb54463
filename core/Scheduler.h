#pragma once
// Per-frame timers keyed by target and key, and the one queue through which any
// thread hands a function to the main thread. Both run once per frame from the
// main loop: due timers first, then the posted functions in posting order.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Ref.h"

namespace kestrel {

class Scheduler;
struct TimerTargetEntry;

class Timer : public Ref {
public:
    // The repeat count that means "forever".
    static constexpr uint32_t repeatForever = 4294967294u;

    // Advances by one frame; fires as often as the elapsed time allows, and
    // never again once a callback has removed the timer (or its target).
    void advance(float seconds);
    virtual void fire(float seconds) = 0;
    virtual void removeSelf() = 0;

    void setupTimer(float intervalSeconds, uint32_t repeatCount, float delaySeconds);
    float getInterval() const { return interval; }
    void setInterval(float seconds) { interval = seconds; }

protected:
    explicit Timer(Scheduler* owner) : scheduler(owner) {}
    // One firing; false when the timer is done (that was its last, or the
    // callback removed it).
    bool fireOnce(float seconds);

    Scheduler* scheduler;
    float elapsed = -1.0f;
    bool runForever = false;
    bool useDelay = false;
    uint32_t timesExecuted = 0;
    uint32_t repeat = 0;
    float delay = 0.0f;
    float interval = 0.0f;
};

class TimerTargetCallback final : public Timer {
public:
    using Callback = std::function<void(float)>;
    TimerTargetCallback(Scheduler* owner, Callback callback, void* target, std::string key);

    void fire(float seconds) override;
    void removeSelf() override;
    const std::string& getKey() const { return key; }
    void* getTarget() const { return target; }

private:
    void* target;
    Callback callback;
    std::string key;
};

class Scheduler {
public:
    using Callback = TimerTargetCallback::Callback;

    Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // Main thread only. A key already scheduled for the target only gets the new
    // interval. A null target or callback, an empty key or a negative interval is
    // logged and changes nothing.
    void addTimer(Callback callback, void* target, float interval, uint32_t repeat, float delay,
                  bool paused, const std::string& key);
    void addRepeatingTimer(Callback callback, void* target, float interval, bool paused,
                           const std::string& key);
    void removeTimer(const std::string& key, void* target);
    void removeTimersForTarget(void* target);
    void removeAllTimers();
    bool isScheduled(const std::string& key, void* target) const;
    void suspendTarget(void* target);
    void unsuspendTarget(void* target);
    bool isTargetSuspended(void* target) const;

    // One frame: due timers, then every function posted before this call.
    void advance(float seconds);

    // Any thread.
    void postToEngineThread(std::function<void()> function);
    void clearPostedFunctions();
    // The functions posted that the next frame will run (for tests and diagnostics).
    size_t postedFunctionCount() const;

private:
    friend class Timer;
    TimerTargetEntry* findEntry(void* target) const;
    void protectCurrentTimer(TimerTargetEntry* entry, Timer* timer);
    // Whether the timer now advancing was removed, alone or with its target.
    bool currentTimerRemoved() const;
    void entryEmptied(TimerTargetEntry* entry);
    void removeEntry(TimerTargetEntry* entry);

    TimerTargetEntry* targetTable = nullptr;
    TimerTargetEntry* currentEntry = nullptr;
    bool currentEntryRemoved = false;
    std::vector<std::function<void()>> postedFunctions;
    mutable std::mutex postedMutex;
};

// The engine's one scheduler. The application creates it at start; worker
// threads keep a shared copy alive while they post to it. Null before that.
std::shared_ptr<Scheduler> engineScheduler();
void setEngineScheduler(std::shared_ptr<Scheduler> scheduler);

} // namespace kestrel
