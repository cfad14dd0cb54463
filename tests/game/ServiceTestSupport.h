#pragma once
// What the game-service tests watch: the script calls the services hand to
// their sink, posted through a scheduler and recorded when the main thread
// runs its frames (as callJsHandler does), and the native log, line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "game/services/JsHandlerSink.h"
#include "tests/support/NativeLogRecorder.h"

namespace kestrel::test {

class ScriptCallRecorder {
public:
    // Each call as "object.function(argument)", in the order the main thread ran them.
    std::vector<std::string> calls;
    // Whether every recorded call ran on the thread that made the recorder.
    bool allOnMainThread = true;
    // Whether any call was handed to the sink on the main thread itself.
    bool anyHandedOnMainThread = false;

    JsHandlerSink sink() {
        return [this](const std::string& object, const std::string& function, const std::string& argument) {
            const bool onMain = std::this_thread::get_id() == mainThread;
            {
                std::lock_guard<std::mutex> lock(handedMutex);
                if (onMain) anyHandedOnMainThread = true;
            }
            scheduler.postToEngineThread([this, text = object + "." + function + "(" + argument + ")"] {
                allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
                calls.push_back(text);
            });
        };
    }

    // One frame's posted work.
    void runFrame() { scheduler.advance(1.0f / 60); }

    // Runs frames (calling `eachFrame` first in each) until `count` calls have
    // arrived or five seconds have passed; true when they arrived.
    bool runFramesUntil(size_t count, const std::function<void()>& eachFrame = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (eachFrame) eachFrame();
            runFrame();
            if (calls.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return calls.size() >= count;
    }

private:
    Scheduler scheduler;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex handedMutex;
};

} // namespace kestrel::test
