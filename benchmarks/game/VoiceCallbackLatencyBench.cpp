// How long a voice-chat event takes from the simulator's thread to the script
// function that handles it (through callJsHandler and the main thread's
// posted work), beside a baseline measured in the same run: a plain thread
// calling callJsHandler directly. The main thread drains its posted work
// continuously, so the figures leave out the wait for the next frame (up to
// one frame interval in the game). Prints p50, p99 and the largest latency.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/support/BareV8Baseline.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "game/JsHandlerDispatcher.h"
#include "game/voice/AgoraNative.h"
#include "game/voice/AgoraRtcSimulator.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int samples = 3000;
constexpr int warmUp = 200;

std::vector<Clock::time_point> sentAt(samples + warmUp + 1);
std::vector<Clock::time_point> handledAt(samples + warmUp + 1);
std::atomic<int> lastHandled{-1};

// Script calls it with the sequence number it was handed.
void arrived(const v8::FunctionCallbackInfo<v8::Value>& info) {
    const int sequence = static_cast<int>(info[0].As<v8::Number>()->Value());
    if (sequence < 0 || sequence >= static_cast<int>(handledAt.size())) return;
    handledAt[sequence] = Clock::now();
    lastHandled = sequence;
}

void runUntilHandled(kestrel::Scheduler& scheduler, int sequence) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (lastHandled.load() != sequence && Clock::now() < deadline) scheduler.advance(0.0f);
}

struct Figures {
    double p50, p99, max;
};

Figures latencies() {
    std::vector<double> micros;
    for (int i = warmUp; i < samples + warmUp; ++i)
        micros.push_back(std::chrono::duration<double, std::micro>(handledAt[i] - sentAt[i]).count());
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back()};
}

// The events of a remote user joining the channel, one at a time; each
// joining user's id is the sequence number plus one (0 would ask for any id).
Figures measureVoiceChat(kestrel::Scheduler& scheduler) {
    AgoraNative voice([](const std::string& object, const std::string& function, const std::string& argument) {
        if (function != "onUserJoined") return callJsHandler(object, function, argument);
        const unsigned long sequence = std::stoul(argument) - 1;  // user ids start at 1
        if (sequence < sentAt.size()) sentAt[sequence] = Clock::now();
        callJsHandler(object, function, argument);
    });
    voice.init("benchApp");
    voice.joinChannel("", "bench", 1000000);
    agora::rtc::SimulatedRtcEngine remote;
    agora::rtc::IRtcEngineEventHandler silent;
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &silent;
    context.appId = "remote";
    remote.initialize(context);
    for (int i = 0; i < samples + warmUp; ++i) {
        remote.joinChannel("", "bench", nullptr, agora::rtc::UserId(i + 1));
        runUntilHandled(scheduler, i);
        remote.leaveChannel();
    }
    voice.shutdown();
    return latencies();
}

// A plain thread handing the same call to callJsHandler, woken once per sample.
Figures measureBareHandOff(kestrel::Scheduler& scheduler) {
    std::mutex mutex;
    std::condition_variable wake;
    int wanted = -1;
    bool done = false;
    std::thread worker([&] {
        int next = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return done || wanted >= next; });
            if (done) return;
            lock.unlock();
            sentAt[next] = Clock::now();
            callJsHandler("Bare", "hit", std::to_string(next));
            ++next;
        }
    });
    for (int i = 0; i < samples + warmUp; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            wanted = i;
        }
        wake.notify_one();
        runUntilHandled(scheduler, i);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_one();
    worker.join();
    return latencies();
}

} // namespace

int main() {
    kestrel::setLogSink([](std::string_view) {});  // the services' log lines would drown the figures
    auto scheduler = std::make_shared<kestrel::Scheduler>();
    kestrel::setEngineScheduler(scheduler);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback([](se::Object* global) {
        kestrel::bench::defineBareFunction(global->getV8Object(), "arrived", &arrived);
        return se::ScriptEngine::getInstance()->evalString(
            "var AgoraNativeCallbackHandler = { onUserJoined: function(t) { arrived(t - 1); } };"
            "var Bare = { hit: function(t) { arrived(+t); } };");
    });
    if (!engine->start()) {
        std::fprintf(stderr, "the script engine did not start\n");
        return 1;
    }
    Figures voice;
    Figures bare;
    {
        se::ScopedHandleScope scope;
        lastHandled = -1;
        bare = measureBareHandOff(*scheduler);
        lastHandled = -1;
        voice = measureVoiceChat(*scheduler);
    }
    std::printf("callback latency to script over %d events (microseconds)\n", samples);
    std::printf("  %-48s p50 %8.1f  p99 %8.1f  max %8.1f\n", "voice-chat simulator thread -> script", voice.p50,
                voice.p99, voice.max);
    std::printf("  %-48s p50 %8.1f  p99 %8.1f  max %8.1f\n", "baseline: plain thread callJsHandler -> script",
                bare.p50, bare.p99, bare.max);
    std::printf("  p99 ratio voice/baseline: %.2f\n", bare.p99 > 0 ? voice.p99 / bare.p99 : 0.0);
    kestrel::setEngineScheduler(nullptr);
    se::ScriptEngine::destroyInstance();
    return 0;
}
