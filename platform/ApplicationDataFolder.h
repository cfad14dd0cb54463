#pragma once
// The per-user folder where this program keeps data of its own between runs:
// $XDG_DATA_HOME (else ~/.local/share) followed by the executable's name.
#include <string>

namespace kestrel::platform {

// The folder without a trailing '/', not created here; empty when neither
// XDG_DATA_HOME nor HOME is an absolute path or the executable's name is unknown.
std::string localApplicationDataFolder();

} // namespace kestrel::platform
