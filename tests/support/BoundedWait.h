#pragma once
// The tests' one wait for a state: it polls a condition until it holds, with a
// bound that only guards against a hang (never a speed check).
#include <chrono>
#include <functional>
#include <thread>

namespace kestrel::test {

// Waits, running no frame, until the condition holds or the time is up (a
// guard against a hang); answers whether it held. For a test that needs
// something to reach the main thread's queue before a frame runs it, or a
// state of another thread or of the system.
inline bool waitWithoutFrames(const std::function<bool()>& condition, double seconds = 10.0) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > guard) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kestrel::test
