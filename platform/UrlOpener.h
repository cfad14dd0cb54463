#pragma once
// Opens a link with the desktop's handler for it.
#include <string>

namespace kestrel::platform {

// Starts "xdg-open" with the URL as its one argument (no shell in between),
// in the environment of childEnvironment (ProcessSpawn.h). True when the
// program was started.
bool openUrlWithDesktop(const std::string& url);

} // namespace kestrel::platform
