// The desktop entry point: enters the program's own folder and runs the game's
// application until its window closes. The URL scheme is registered after the
// first frame: its file writes need not delay it.
#include <cstdio>

#include "app/DesktopView.h"
#include "app/StartupPhases.h"
#include "game/AppDelegate.h"
#include "platform/ProcessPaths.h"
#include "core/Thread.h"
#include "platform/UrlSchemeRegistration.h"

namespace {

// Start-up marks taken before main can print: after the dynamic loader has
// mapped and relocated every library (the executable's pre-initialisers run
// before any library's constructors), then after those constructors.
int64_t relocatedAt = 0;
int64_t constructedAt = 0;

void markRelocated() { relocatedAt = kestrel::monotonicNanoseconds(); }
__attribute__((section(".preinit_array"), used)) void (*markRelocatedEntry)() = markRelocated;

__attribute__((constructor(101))) void markConstructed() { constructedAt = kestrel::monotonicNanoseconds(); }

} // namespace

int main() {
    kestrel::markStartupPhase("relocated", relocatedAt);
    kestrel::markStartupPhase("constructed", constructedAt);
    kestrel::markStartupPhase("main");
    // Before the window and the engine's set-up: an instance started while
    // they are made finds this one holding the lock and ends it.
    if (!AppDelegate::keepSingleInstance()) {
        std::fprintf(stderr, "Kestrel: a newer instance of the game runs; this one ends.\n");
        return 0;
    }
    const std::string executable = kestrel::platform::executablePath();
    kestrel::platform::changeWorkingDirectory(kestrel::platform::parentDirectory(executable));
    int status = 0;
    {
        AppDelegate application(1920, 1080);
        application.runAfterNextFrame([executable] {
            kestrel::platform::registerUrlScheme({"vodivizarev", "URL:VODIVizArev Protocol", executable});
        });
        application.runMainLoop();
        const kestrel::DesktopView* view = application.desktopView();
        if (view == nullptr || !view->startupError().empty()) {
            std::fprintf(stderr, "Kestrel: the game's window could not be opened: %s\n",
                         view != nullptr ? view->startupError().c_str() : "no window");
            status = 1;
        }
    }
    kestrel::reportThreadsAtExitWhenAsked();
    return status;
}
