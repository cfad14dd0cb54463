// The desktop entry point: registers the URL scheme, enters the program's own
// folder and runs the game's application until its window closes.
#include "game/AppDelegate.h"
#include "platform/ProcessPaths.h"
#include "platform/UrlSchemeRegistration.h"

int main() {
    const std::string executable = kestrel::platform::executablePath();
    kestrel::platform::registerUrlScheme({"vodivizarev", "URL:VODIVizArev Protocol", executable});
    kestrel::platform::changeWorkingDirectory(kestrel::platform::parentDirectory(executable));
    {
        AppDelegate application(1920, 1080);
        application.runMainLoop();
    }
    return 0;
}
