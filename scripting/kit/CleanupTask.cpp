/*
 * Runs a deferred function from the destructor of a heap task released through dropLater.
 */
#include "scripting/kit/CleanupTask.h"

#include <utility>

void CleanupTask::scheduleAtFrameEnd(std::function<void()> function) {
    auto* task = new CleanupTask();
    task->cleanupFunction = std::move(function);
    task->dropLater();
}

CleanupTask::~CleanupTask() {
    if (cleanupFunction) cleanupFunction();
}
