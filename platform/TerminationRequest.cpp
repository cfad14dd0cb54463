/*
 * A SIGTERM handler that reads one flag to choose between ending the process on the spot and
 * setting a second flag, which the program polls.
 */
#include "platform/TerminationRequest.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace kestrel::platform {
namespace {

// Lock-free, so that the handler may read and set them.
std::atomic<bool> closesInOrder{false};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");

void onTermination(int) {
    // _exit may be called from a signal handler; exit may not, since it runs atexit handlers and
    // flushes streams.
    if (!closesInOrder.load()) _exit(0);
    requested.store(true);
}

} // namespace

void endAtOnceOnTermination() {
    closesInOrder.store(false);
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void closeInOrderOnTermination() { closesInOrder.store(true); }

bool terminationRequested() { return requested.load(); }

} // namespace kestrel::platform
