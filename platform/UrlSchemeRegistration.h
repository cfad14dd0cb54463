#pragma once
// Registers this program as the current user's handler of a URL scheme: a
// desktop entry that starts the executable with the link as one argument, and
// the default-handler line in mimeapps.list. Rewritten at every start.
//
// The desktop opens links through GLib (`gio open`, and `xdg-open` in a
// desktop session) or through xdg-open's own reading of the entry (no desktop
// session, a plain window manager). The latter takes the Exec line's first
// word as the program, without the quoting of the Desktop Entry
// Specification, and GLib checks the program named before it expands "%%".
// So the entry names a program path that needs no quoting: the executable's
// own when it is plain, else a symbolic link to it under the data folder.
#include <string>

namespace kestrel::platform {

struct UrlSchemeHandler {
    std::string scheme;          // "vodivizarev"
    std::string description;     // the entry's name
    std::string executablePath;  // absolute path of the program
};

// The file name of the desktop entry for a scheme ("kestrel-<scheme>.desktop").
std::string desktopEntryFileName(const std::string& scheme);
// Whether `path` can stand unquoted as the program of an Exec line for every
// opener: ASCII letters, digits and "/._+,:=@-", and letters beyond ASCII in
// valid UTF-8; nothing the specification reserves, and no '%'.
bool isPlainExecProgram(const std::string& path);
// The link that starts the program when its own path is not plain:
// <data home>/kestrel-url-handlers/<scheme>.
std::string launcherLinkPath(const std::string& dataHome, const std::string& scheme);
// The full text of the desktop entry. `program` is what the Exec line starts
// (the executable, or a link to it; empty: the executable), unquoted when it
// is plain, else quoted as the specification says. Empty when the executable
// path cannot be written safely into the entry (it holds a line break).
std::string desktopEntryText(const UrlSchemeHandler& handler, const std::string& program = std::string());
// `existing` with the scheme's default handler set in [Default Applications];
// every other line is kept.
std::string mimeAppsWithDefault(const std::string& existing, const std::string& scheme,
                                const std::string& entryFileName);
// Writes both files under $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME
// (defaults ~/.local/share and ~/.config), and the launcher link when the
// executable's path is not plain. False when any step fails.
bool registerUrlScheme(const UrlSchemeHandler& handler);

} // namespace kestrel::platform
