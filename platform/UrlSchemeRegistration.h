#pragma once
// Registers this program as the current user's handler of a URL scheme: a
// desktop entry that starts the executable with the link as one argument, and
// the default-handler line in mimeapps.list. Rewritten at every start.
#include <string>

namespace kestrel::platform {

struct UrlSchemeHandler {
    std::string scheme;          // "vodivizarev"
    std::string description;     // the entry's name
    std::string executablePath;  // absolute path of the program
};

// The file name of the desktop entry for a scheme ("kestrel-<scheme>.desktop").
std::string desktopEntryFileName(const std::string& scheme);
// The full text of the desktop entry; empty when the executable path cannot
// be written safely into an Exec line (it holds a line break).
std::string desktopEntryText(const UrlSchemeHandler& handler);
// `existing` with the scheme's default handler set in [Default Applications];
// every other line is kept.
std::string mimeAppsWithDefault(const std::string& existing, const std::string& scheme,
                                const std::string& entryFileName);
// Writes both files under $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME
// (defaults ~/.local/share and ~/.config). False when any step fails.
bool registerUrlScheme(const UrlSchemeHandler& handler);

} // namespace kestrel::platform
