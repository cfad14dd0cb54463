#pragma once
// Opens a link with the desktop's handler for it.
#include <string>

namespace kestrel::platform {

// Starts "xdg-open" (found on PATH) with the URL as its one argument, in the
// background and in the environment of childEnvironment (ProcessSpawn.h); no
// thread of this program waits for it. True when the program was started.
bool openUrlWithDesktop(const std::string& url);

} // namespace kestrel::platform
