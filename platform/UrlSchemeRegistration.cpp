#include "platform/UrlSchemeRegistration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/ProcessPaths.h"

namespace kestrel::platform {
namespace {

// One argument of an Exec line: quoted, with a backslash before each character
// the quoting reserves, then each backslash doubled again because the value is
// itself an escaped string; "%" is written "%%" so it is no field code.
std::string quotedExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string folderFromEnvironment(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + fallbackBelowHome;
}

bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!(file << text) || !file.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool isSectionHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

} // namespace

std::string desktopEntryFileName(const std::string& scheme) { return "kestrel-" + scheme + ".desktop"; }

std::string desktopEntryText(const UrlSchemeHandler& handler) {
    if (handler.executablePath.find_first_of("\r\n") != std::string::npos) return {};
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + handler.description + "\n";
    text += "Exec=" + quotedExecArgument(handler.executablePath) + " %u\n";
    text += "Path=" + parentDirectory(handler.executablePath) + "\n";
    text += "NoDisplay=true\n";
    text += "Terminal=false\n";
    text += "MimeType=x-scheme-handler/" + handler.scheme + ";\n";
    return text;
}

std::string mimeAppsWithDefault(const std::string& existing, const std::string& scheme,
                                const std::string& entryFileName) {
    const std::string key = "x-scheme-handler/" + scheme;
    const std::string wanted = key + "=" + entryFileName;
    std::istringstream lines(existing);
    std::string line, result;
    bool inDefaults = false, written = false;
    while (std::getline(lines, line)) {
        if (isSectionHeader(line)) {
            if (inDefaults && !written) {
                result += wanted + "\n";
                written = true;
            }
            inDefaults = line == "[Default Applications]";
        } else if (inDefaults && line.compare(0, key.size() + 1, key + "=") == 0) {
            if (!written) result += wanted + "\n";
            written = true;
            continue;
        }
        result += line + "\n";
    }
    if (!written) {
        if (!inDefaults) result += "[Default Applications]\n";
        result += wanted + "\n";
    }
    return result;
}

bool registerUrlScheme(const UrlSchemeHandler& handler) {
    const std::string entry = desktopEntryText(handler);
    const std::string dataHome = folderFromEnvironment("XDG_DATA_HOME", "/.local/share");
    const std::string configHome = folderFromEnvironment("XDG_CONFIG_HOME", "/.config");
    if (entry.empty() || dataHome.empty() || configHome.empty()) return false;
    const std::string applications = dataHome + "/applications";
    const std::string entryName = desktopEntryFileName(handler.scheme);
    if (!makeFolders(applications) || !replaceFile(applications + "/" + entryName, entry)) return false;
    const std::string mimeApps = configHome + "/mimeapps.list";
    if (!makeFolders(configHome)) return false;
    return replaceFile(mimeApps, mimeAppsWithDefault(readWholeFile(mimeApps), handler.scheme, entryName));
}

}  // namespace kestrel::platform
