// The desktop entry point: keeps to one instance of the game, enters the
// program's own folder and runs the game's application until its window
// closes. The URL scheme is registered after the first frame: its file writes
// need not delay it.
#include <cstdio>

#include "app/DesktopView.h"
#include "app/StartupPhases.h"
#include "game/AppDelegate.h"
#include "platform/ProcessPaths.h"
#include "core/Thread.h"
#include "platform/SingleInstanceLock.h"
#include "platform/TerminationRequest.h"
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
    // The lock is taken before the window and the engine's set-up (which
    // opens the local store) and given up only once the application, and with
    // it the store, has closed; a newer start ends this one meanwhile.
    kestrel::platform::endAtOnceOnTermination();
    kestrel::platform::SingleInstanceLock instanceLock("Global\\DARA2_PC_CN_SingleInstance_Mutex");
    const auto outcome = instanceLock.acquire();
    if (instanceLock.instancesEndedOutright() > 0)
        std::fprintf(stderr, "Kestrel: an older instance of the game did not close within %lld s of being asked; it was ended.\n",
                     static_cast<long long>(kestrel::platform::SingleInstanceLock::closeGrace.count()));
    switch (outcome) {
    case kestrel::platform::SingleInstanceLock::Outcome::held:
        break;
    case kestrel::platform::SingleInstanceLock::Outcome::newerInstance:
        std::fprintf(stderr, "Kestrel: a newer instance of the game runs; this one ends.\n");
        return 0;
    case kestrel::platform::SingleInstanceLock::Outcome::unavailable:
        std::fprintf(stderr, "Kestrel: the game runs without its single-instance lock (%s); older instances were ended.\n",
                     instanceLock.failure().c_str());
        break;
    }
    const std::string executable = kestrel::platform::executablePath();
    kestrel::platform::changeWorkingDirectory(kestrel::platform::parentDirectory(executable));
    int status = 0;
    {
        AppDelegate application(1920, 1080);
        application.runAfterNextFrame([executable] {
            kestrel::platform::registerUrlScheme({"vodivizarev", "URL:VODIVizArev Protocol", executable});
        });
        kestrel::platform::closeInOrderOnTermination();
        application.runMainLoop();
        const kestrel::DesktopView* view = application.desktopView();
        if (view == nullptr || !view->startupError().empty()) {
            std::fprintf(stderr, "Kestrel: the game's window could not be opened: %s\n",
                         view != nullptr ? view->startupError().c_str() : "no window");
            status = 1;
        }
    }
    instanceLock.release();
    kestrel::reportThreadsAtExitWhenAsked();
    return status;
}
