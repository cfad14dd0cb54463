// A paste into the text-input box with a real window (run under Xvfb): the
// longest frame (the view's event handling, where the clipboard is read, and
// the box drawn over the frame and presented) while the clipboard's owner
// answers a short text, 100 MB (of English or Arabic) at once or in pieces,
// or never, beside as many frames of the same run with the box open and no
// paste.
// Frames start every 1/60 s, as a game's do.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/DesktopView.h"
#include "app/TextInputBox.h"
#include "app/X11Clipboard.h"
#include "benchmarks/support/IgnoringViewReceiver.h"
#include "tests/support/ClipboardOwner.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::test::ClipboardOwner;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

constexpr size_t hundredMegabytes = 100u * 1024 * 1024;

// The longest frame of a run, and the longest event handling and present.
struct Longest {
    double frame = 0, events = 0, present = 0;
};

// One frame as the game loop runs it: events, then the frame presented.
void frame(kestrel::DesktopView& view, Clock::time_point& next, Longest& longest) {
    std::this_thread::sleep_until(next);
    next += std::chrono::microseconds(16667);
    const Clock::time_point start = Clock::now();
    view.processEvents();
    const Clock::time_point handled = Clock::now();
    view.presentFrame();
    const Clock::time_point end = Clock::now();
    longest.frame = std::max(longest.frame, milliseconds(end - start));
    longest.events = std::max(longest.events, milliseconds(handled - start));
    longest.present = std::max(longest.present, milliseconds(end - handled));
}

void openBox(int32_t maxLength) {
    kestrel::TextInputBox::close();
    kestrel::TextInputBox::Options options;
    options.maxLength = maxLength;
    options.originX = 10;
    options.originY = 20;
    options.width = 400;
    options.height = 30;
    kestrel::TextInputBox::open(options);
}

// What is pasted: a sentence repeated, in English or in Arabic (which the
// shaper joins and the bidirectional algorithm orders).
const char* const sentences[] = {
    "Pasted text, as a player copies it from a page. ",
    "\u0646\u0635 \u0645\u0646\u0633\u0648\u062e \u0643\u0645\u0627 \u064a\u0646\u0633\u062e\u0647 \u0644\u0627\u0639\u0628. ",
};

// Arguments: the owner's answer, the text's length, the box's maximum length
// (0: none), the sentence.
void BM_PasteFrames(benchmark::State& state) {
    const int answer = int(state.range(0));
    const size_t length = size_t(state.range(1));
    const int32_t maxLength = int32_t(state.range(2));
    const char* sentence = sentences[state.range(3)];
    const char* display = std::getenv("DISPLAY");
    // One window for every case, as a game has.
    static kestrel::bench::IgnoringViewReceiver receiver;
    static kestrel::DesktopView view(receiver, "Kestrel Game", 800, 600, kestrel::SurfaceFormat{});
    if (!display || view.shouldClose()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    Longest withPaste, without;
    double frames = 0, kept = 0;
    for (auto _ : state) {
        openBox(maxLength);
        Clock::time_point next = Clock::now();
        Longest settling;
        for (int i = 0; i < 10; ++i) frame(view, next, settling);  // the window mapped, the box drawn once
        ClipboardOwner owner(display, ClipboardOwner::Answer(answer), sentence, length, 256 * 1024);
        if (!owner.owns()) {
            state.SkipWithError("the benchmark's owner did not get the clipboard");
            return;
        }
        // The paste: the box asks at once and each frame reads what came.
        int count = 0;
        kestrel::TextInputBox::keyPressed(GLFW_KEY_V, GLFW_MOD_CONTROL);
        do {
            frame(view, next, withPaste);
            ++count;
        } while (view.clipboard()->isRequestPending() || count < 60);
        kept = double(kestrel::TextInputBox::buffer().text().size());
        // The baseline: as many frames, the box open again and nothing pasted.
        openBox(maxLength);
        for (int i = 0; i < count; ++i) frame(view, next, without);
        frames = count;
    }
    kestrel::TextInputBox::close();
    state.counters["frame_ms"] = withPaste.frame;
    state.counters["events_ms"] = withPaste.events;
    state.counters["present_ms"] = withPaste.present;
    state.counters["baseline_frame_ms"] = without.frame;
    state.counters["baseline_events_ms"] = without.events;
    state.counters["baseline_present_ms"] = without.present;
    state.counters["frames"] = frames;
    state.counters["bytes_kept"] = kept;
    const ClipboardOwner::Answer how = ClipboardOwner::Answer(answer);
    const std::string answered = how == ClipboardOwner::Answer::whole      ? "at once"
                                 : how == ClipboardOwner::Answer::inPieces ? "in pieces"
                                                                           : "never";
    state.SetLabel(std::to_string(length) + " bytes " + answered + (state.range(3) ? " (Arabic)" : "") + ", limit " +
                   (maxLength ? std::to_string(maxLength) : std::string("none")));
}

// The box with no limit of its own takes what a paste takes at most.
BENCHMARK(BM_PasteFrames)
    ->Args({int(ClipboardOwner::Answer::whole), 10, 0, 0})
    ->Args({int(ClipboardOwner::Answer::whole), hundredMegabytes, 0, 0})
    ->Args({int(ClipboardOwner::Answer::whole), hundredMegabytes, 0, 1})
    ->Args({int(ClipboardOwner::Answer::whole), hundredMegabytes, 100, 0})
    ->Args({int(ClipboardOwner::Answer::inPieces), hundredMegabytes, 0, 0})
    ->Args({int(ClipboardOwner::Answer::inPieces), hundredMegabytes, 0, 1})
    ->Args({int(ClipboardOwner::Answer::inPieces), hundredMegabytes, 100, 0})
    ->Args({int(ClipboardOwner::Answer::never), 10, 0, 0})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
