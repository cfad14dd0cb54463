// The desktop entry point: enters the program's own folder and runs the game's
// application until its window closes. The URL scheme is registered after the
// first frame: its file writes need not delay it.
#include "app/StartupPhases.h"
#include "game/AppDelegate.h"
#include "platform/ProcessPaths.h"
#include "platform/ThreadNames.h"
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
    const std::string executable = kestrel::platform::executablePath();
    kestrel::platform::changeWorkingDirectory(kestrel::platform::parentDirectory(executable));
    {
        AppDelegate application(1920, 1080);
        application.runAfterNextFrame([executable] {
            kestrel::platform::registerUrlScheme({"vodivizarev", "URL:VODIVizArev Protocol", executable});
        });
        application.runMainLoop();
    }
    kestrel::platform::reportThreadsAtExitWhenAsked();
    return 0;
}
