/*
 * Runs timer callbacks grouped by target, then functions posted from any thread, once per call of
 * Scheduler::advance. A hash table maps each target to an entry holding its list of timers;
 * advance walks the entries, and each Timer adds up its time and calls back through fireOnce.
 * Callbacks may add or remove timers during that walk, so currentEntry, currentTimer and their
 * removed flags put off freeing what the walk still stands on. The table has no lock and belongs
 * to one thread, while the posted queue and the engine-wide scheduler slot each have a mutex.
 */
#include "core/Scheduler.h"

#include <cstdlib>
#include <uthash.h>

#include "core/Log.h"
#include "core/RefArray.h"

namespace kestrel {

// Must stay plain data: it comes from calloc and goes through std::free, so no constructor or
// destructor runs. timerIndex and currentTimer track the walk in Scheduler::advance, and
// currentTimerRemoved means that an extra reference is held on currentTimer.
struct TimerTargetEntry {
    RefArray* timers;
    void* target;
    int32_t timerIndex;
    Timer* currentTimer;
    bool currentTimerRemoved;
    bool paused;
    UT_hash_handle hh;
};

namespace {

TimerTargetCallback* findByKey(const RefArray* timers, const std::string& key, int32_t* index) {
    if (timers == nullptr) return nullptr;
    for (int32_t i = 0; i < timers->count; ++i) {
        // Every timer in a list is a TimerTargetCallback: the scheduler makes no other kind.
        auto* timer = static_cast<TimerTargetCallback*>(timers->items[i]);
        if (timer->getKey() == key) {
            if (index) *index = i;
            return timer;
        }
    }
    return nullptr;
}

// The slot lives until the process ends: threads that outlive the main loop
// (transfers, background tasks) still post to the engine while the exit
// handlers run, and their posts then land in a scheduler nobody runs again.
std::mutex engineSchedulerMutex;
std::shared_ptr<Scheduler>& engineSchedulerSlot() {
    static auto* slot = new std::shared_ptr<Scheduler>();
    return *slot;
}

} // namespace

// The pointer is copied under the lock, so the caller's scheduler stays alive even if the slot is
// replaced right afterwards.
std::shared_ptr<Scheduler> engineScheduler() {
    std::lock_guard<std::mutex> lock(engineSchedulerMutex);
    return engineSchedulerSlot();
}

void setEngineScheduler(std::shared_ptr<Scheduler> scheduler) {
    std::lock_guard<std::mutex> lock(engineSchedulerMutex);
    engineSchedulerSlot() = std::move(scheduler);
}

// ---- Timer ----

void Timer::setupTimer(float intervalSeconds, uint32_t repeatCount, float delaySeconds) {
    interval = intervalSeconds;
    // -1 marks a timer that has not started yet; advance tests for exactly this value.
    elapsed = -1.0f;
    delay = delaySeconds;
    useDelay = delaySeconds > 0.0f;
    repeat = repeatCount;
    runForever = repeatCount == repeatForever;
}

void Timer::advance(float seconds) {
    if (elapsed == -1.0f) {
        // The first advance only starts the timer; its frame time is not counted.
        elapsed = 0.0f;
        timesExecuted = 0;
        return;
    }
    elapsed += seconds;
    if (useDelay) {
        if (elapsed < delay) return;
        useDelay = false;
        // The delay stands in for the first interval: with delay 1.0, interval 0.5 and elapsed
        // 1.6, this fires with 1.0, then the loop below fires with 0.5 and keeps about 0.1.
        if (!fireOnce(delay)) return;
        elapsed -= delay;
    }
    // With interval 0 the timer fires with all the time gathered. The step is fixed here, so a
    // setInterval call from the callback takes effect at the next advance.
    const float step = interval > 0.0f ? interval : elapsed;
    while (elapsed >= step) {
        if (!fireOnce(step)) return;
        elapsed -= step;
        // Needed when interval and elapsed are both 0: the step is then 0 as well, and the loop
        // condition would hold forever.
        if (elapsed <= 0.0f) return;
    }
}

bool Timer::fireOnce(float seconds) {
    ++timesExecuted;
    // repeat counts the firings after the first: 0 fires once, 2 fires three times.
    const bool last = !runForever && timesExecuted > repeat;
    // The last firing takes the timer off first (the scheduler keeps it alive
    // until it returns), so its callback may schedule the same key anew.
    if (last) removeSelf();
    fire(seconds);
    // Asked after fire, since the callback may have removed this timer or its whole target. A
    // false result stops the catch-up loop in advance.
    return !last && !scheduler->currentTimerRemoved();
}

TimerTargetCallback::TimerTargetCallback(Scheduler* owner, Callback fn, void* targetPointer,
                                         std::string timerKey)
    : Timer(owner), target(targetPointer), callback(std::move(fn)), key(std::move(timerKey)) {}

void TimerTargetCallback::fire(float seconds) {
    if (callback) callback(seconds);
}

void TimerTargetCallback::removeSelf() { scheduler->removeTimer(key, target); }

// ---- Scheduler ----

Scheduler::Scheduler() { postedFunctions.reserve(30); }

Scheduler::~Scheduler() { removeAllTimers(); }

TimerTargetEntry* Scheduler::findEntry(void* target) const {
    TimerTargetEntry* entry = nullptr;
    // The key is the pointer value itself, so the macro takes the address of the variable that
    // holds it.
    HASH_FIND_PTR(targetTable, &target, entry);
    return entry;
}

void Scheduler::addTimer(Callback callback, void* target, float interval, uint32_t repeat,
                         float delay, bool paused, const std::string& key) {
    if (target == nullptr || !callback || key.empty() || interval < 0.0f) {
        writeLog("Scheduler::addTimer: ignored a timer with %s", target == nullptr ? "a null target"
                 : !callback ? "no callback" : key.empty() ? "an empty key" : "a negative interval");
        return;
    }
    TimerTargetEntry* entry = findEntry(target);
    if (entry == nullptr) {
        entry = static_cast<TimerTargetEntry*>(std::calloc(1, sizeof(TimerTargetEntry)));
        if (entry == nullptr) std::exit(-1);
        // The key field has to be set before the macro hashes it, and must not change while the
        // entry is in the table.
        entry->target = target;
        HASH_ADD_PTR(targetTable, target, entry);
        // Applies to a new entry only; a later call for the same target leaves its paused state as
        // it is.
        entry->paused = paused;
    }
    // A callback that emptied its own target and schedules it again keeps it.
    if (entry == currentEntry) currentEntryRemoved = false;
    if (entry->timers != nullptr) {
        if (TimerTargetCallback* existing = findByKey(entry->timers, key, nullptr)) {
            // The elapsed time carries on, so a shorter interval can fall due at the next advance.
            existing->setInterval(interval);
            return;
        }
        // refArrayAppend does not grow the list, so the room is made here.
        refArrayEnsureExtraCapacity(entry->timers, 1);
    } else {
        entry->timers = refArrayNew(10);
    }
    auto* timer = new TimerTargetCallback(this, std::move(callback), target, key);
    timer->setupTimer(interval, repeat, delay);
    refArrayAppend(entry->timers, timer);
    // The append took a reference for the list; giving up this one leaves the timer in the list's
    // hands.
    timer->dropReference();
}

void Scheduler::addRepeatingTimer(Callback callback, void* target, float interval, bool paused,
                                  const std::string& key) {
    addTimer(std::move(callback), target, interval, Timer::repeatForever, 0.0f, paused, key);
}

void Scheduler::protectCurrentTimer(TimerTargetEntry* entry, Timer* timer) {
    // The running timer stays alive until its fire returns to advance().
    if (timer == entry->currentTimer && !entry->currentTimerRemoved) {
        timer->addReference();
        entry->currentTimerRemoved = true;
    }
}

bool Scheduler::currentTimerRemoved() const {
    return currentEntryRemoved || (currentEntry != nullptr && currentEntry->currentTimerRemoved);
}

void Scheduler::entryEmptied(TimerTargetEntry* entry) {
    // The walk still reads this entry's list and its link to the next entry, so it is only marked
    // here and advance frees it later.
    if (entry == currentEntry) {
        currentEntryRemoved = true;
    } else {
        removeEntry(entry);
    }
}

void Scheduler::removeEntry(TimerTargetEntry* entry) {
    refArrayFree(entry->timers);
    HASH_DEL(targetTable, entry);
    std::free(entry);
}

void Scheduler::removeTimer(const std::string& key, void* target) {
    if (target == nullptr || key.empty()) return;
    TimerTargetEntry* entry = findEntry(target);
    if (entry == nullptr) return;
    int32_t index = -1;
    TimerTargetCallback* timer = findByKey(entry->timers, key, &index);
    if (timer == nullptr) return;
    // Has to come before the removal below, which may drop the last other reference.
    protectCurrentTimer(entry, timer);
    refArrayRemoveAt(entry->timers, index, true);
    // Steps back so that the loop's increment lands on the right timer: if index 0 is removed
    // while index 2 runs, this gives 1 and the increment gives 2, where the old index 3 now
    // stands.
    if (entry->timerIndex >= index) --entry->timerIndex;
    if (entry->timers->count == 0) entryEmptied(entry);
}

void Scheduler::removeTimersForTarget(void* target) {
    if (target == nullptr) return;
    TimerTargetEntry* entry = findEntry(target);
    if (entry == nullptr) return;
    // The callback may already have removed its own timer, so currentTimer is held only if the
    // list still has it.
    if (entry->currentTimer != nullptr && refArrayContains(entry->timers, entry->currentTimer)) {
        protectCurrentTimer(entry, entry->currentTimer);
    }
    if (entry->timers) refArrayRemoveAll(entry->timers);
    entryEmptied(entry);
}

void Scheduler::removeAllTimers() {
    TimerTargetEntry* entry = nullptr;
    TimerTargetEntry* next = nullptr;
    // HASH_ITER fetches the next entry before the body runs, so the body may free the current one.
    HASH_ITER(hh, targetTable, entry, next) { removeTimersForTarget(entry->target); }
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    TimerTargetEntry* entry = target ? findEntry(target) : nullptr;
    return entry != nullptr && findByKey(entry->timers, key, nullptr) != nullptr;
}

void Scheduler::suspendTarget(void* target) {
    if (TimerTargetEntry* entry = findEntry(target)) entry->paused = true;
}

void Scheduler::unsuspendTarget(void* target) {
    if (TimerTargetEntry* entry = findEntry(target)) entry->paused = false;
}

bool Scheduler::isTargetSuspended(void* target) const {
    TimerTargetEntry* entry = findEntry(target);
    return entry != nullptr && entry->paused;
}

void Scheduler::advance(float seconds) {
    TimerTargetEntry* entry = nullptr;
    TimerTargetEntry* next = nullptr;
    for (entry = targetTable; entry != nullptr; entry = next) {
        currentEntry = entry;
        currentEntryRemoved = false;
        if (!entry->paused) {
            for (entry->timerIndex = 0; entry->timerIndex < entry->timers->count; ++entry->timerIndex) {
                entry->currentTimer = static_cast<Timer*>(entry->timers->items[entry->timerIndex]);
                entry->currentTimerRemoved = false;
                entry->currentTimer->advance(seconds);
                // Gives back the reference taken by protectCurrentTimer, now that the callback has
                // returned.
                if (entry->currentTimerRemoved) entry->currentTimer->dropReference();
                entry->currentTimer = nullptr;
            }
        }
        // Read the successor only now: callbacks may have removed other entries.
        next = static_cast<TimerTargetEntry*>(entry->hh.next);
        if (currentEntryRemoved && entry->timers->count == 0) removeEntry(entry);
    }
    // From here on no walk needs protecting, so a removal made by a posted function frees its
    // entry directly.
    currentEntry = nullptr;

    std::vector<std::function<void()>> running;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        // Swapping the queue out lets the functions run without the lock, so they may post
        // themselves; what they post waits for the next advance.
        running.swap(postedFunctions);
        postedFunctions.reserve(30);
    }
    for (auto& function : running) {
        if (function) function();
    }
}

void Scheduler::postToEngineThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(postedMutex);
    postedFunctions.push_back(std::move(function));
}

void Scheduler::clearPostedFunctions() {
    // Declared outside the block so that it outlives the lock.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        dropped.swap(postedFunctions);
    }
    // Destroyed outside the lock: a destructor may post.
}

size_t Scheduler::postedFunctionCount() const {
    std::lock_guard<std::mutex> lock(postedMutex);
    return postedFunctions.size();
}

} // namespace kestrel
