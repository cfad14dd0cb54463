#pragma once
// A function deferred to the end of the frame: it runs when the release pool
// drops the task's last reference. Engine thread only.
#include <functional>

#include "core/Ref.h"

class CleanupTask : public kestrel::Ref {
public:
    static void scheduleAtFrameEnd(std::function<void()> function);
    ~CleanupTask() override;

private:
    CleanupTask() = default;
    std::function<void()> cleanupFunction;
};
