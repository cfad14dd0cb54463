#pragma once
// The runtime's one message function. The library links nothing of the engine,
// so messages go to a handler the host installs (the integration routes them to
// its log); without one they are written to standard error.
#include <functional>
#include <string>

namespace dragonBones {

using LogHandler = std::function<void(const std::string& message)>;

// Replaces the handler; an empty function restores the standard-error default.
void setLogHandler(LogHandler handler);

// printf-style; the text is prefixed with "[DragonBones] ".
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace dragonBones
