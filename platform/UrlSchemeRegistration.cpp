/*
 * Makes a program the user's handler for a link scheme, by writing a desktop entry that starts it
 * and naming that entry as the scheme's default in mimeapps.list. registerUrlScheme drives the
 * work: it finds the data and config folders, puts a symbolic link in place of a path that would
 * need quoting, writes the entry and then rewrites the list. The entry comes first, so the default
 * is left alone when the entry it would name could not be written.
 */
#include "platform/UrlSchemeRegistration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/AsciiText.h"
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
            // Two backslashes reach the file: reading the string value leaves one, which the
            // quoting then takes as the escape. So a$b is written "a\\$b".
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            // Four backslashes stand for one: the string value halves them to two, the quoting to
            // one.
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Whether the bytes are UTF-8, which the readers of desktop entries require.
bool isUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // Keeps the lead byte's payload bits: for length 3 the mask is 0x7F >> 3 = 0x0F.
        unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by length. The bytes C0 AF decode to
        // 0x2F, below 0x80, and are refused as overlong; surrogates are refused as well.
        const unsigned long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// A value of type string: a backslash is written "\\", and a blank that
// ends the value "\s", since readers drop blanks around values.
std::string escapedStringValue(const std::string& text) {
    std::string escaped;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') escaped += "\\\\";
        else if (text[i] == '\t') escaped += "\\t";
        else if (text[i] == ' ' && i + 1 == text.size()) escaped += "\\s";
        else escaped += text[i];
    }
    return escaped;
}

// Points `link` at `target`, replacing what the link was: made under another
// name, then renamed over it, so an opener never finds no link.
bool replaceLink(const std::string& link, const std::string& target) {
    const std::string temporary = link + ".new";
    // A link left under this name by an interrupted run would make symlink fail with EEXIST.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (std::rename(temporary.c_str(), link.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// The variable counts when it holds an absolute path; otherwise the fallback is joined to HOME, as
// in /home/u/.config. The result is empty when HOME is not absolute either, and registerUrlScheme
// then gives up.
std::string folderFromEnvironment(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + fallbackBelowHome;
}

// Works from the top down: /a/b tries /a, then /a/b once no slash is left. The search starts at 1
// to pass over the root slash, and folders that exist keep their mode.
bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// A missing file reads as empty text, from which mimeAppsWithDefault builds a new list.
std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // Flushing here brings out a write error, such as a full disk, before the rename, so the
        // old file stays in place.
        if (!(file << text) || !file.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool isSectionHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

} // namespace

std::string desktopEntryFileName(const std::string& scheme) { return "kestrel-" + scheme + ".desktop"; }

// Whether the path can stand in an Exec line without quotes. Bytes from 0x80 up pass one by one
// and are then judged together by isUtf8.
bool isPlainExecProgram(const std::string& path) {
    for (char c : path) {
        const bool plain = isAsciiLetterOrDigit(c) || static_cast<unsigned char>(c) >= 0x80 || c == '/' || c == '.' ||
                           c == '_' || c == '+' || c == ',' || c == ':' || c == '=' || c == '@' || c == '-';
        if (!plain) return false;
    }
    return !path.empty() && isUtf8(path);
}

std::string launcherLinkPath(const std::string& dataHome, const std::string& scheme) {
    return dataHome + "/kestrel-url-handlers/" + scheme;
}

// Gives empty text when a path holds a line break, which would start a new line in the entry.
// `program` is what Exec starts, with empty meaning the executable itself; Path is the
// executable's folder even when a link is started.
std::string desktopEntryText(const UrlSchemeHandler& handler, const std::string& program) {
    if (handler.executablePath.find_first_of("\r\n") != std::string::npos) return {};
    const std::string started = program.empty() ? handler.executablePath : program;
    if (started.find_first_of("\r\n") != std::string::npos) return {};
    const std::string folder = parentDirectory(handler.executablePath);
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + handler.description + "\n";
    text += "Exec=" + (isPlainExecProgram(started) ? started : quotedExecArgument(started)) + " %u\n";
    // The program enters its own folder as it starts; readers take no folder
    // that is not UTF-8.
    if (isUtf8(folder)) text += "Path=" + escapedStringValue(folder) + "\n";
    text += "NoDisplay=true\n";
    text += "Terminal=false\n";
    text += "MimeType=x-scheme-handler/" + handler.scheme + ";\n";
    return text;
}

// Copies the list line by line with the scheme's default set to the entry. A line already there is
// replaced where it stands and repeats of it are dropped; without one, the new line goes at the
// end of the section.
std::string mimeAppsWithDefault(const std::string& existing, const std::string& scheme,
                                const std::string& entryFileName) {
    const std::string key = "x-scheme-handler/" + scheme;
    const std::string wanted = key + "=" + entryFileName;
    std::istringstream lines(existing);
    std::string line, result;
    bool inDefaults = false, written = false;
    while (std::getline(lines, line)) {
        if (isSectionHeader(line)) {
            // The section ends without the key, so the line goes in before the next header.
            if (inDefaults && !written) {
                result += wanted + "\n";
                written = true;
            }
            inDefaults = line == "[Default Applications]";
        } else if (inDefaults && line.compare(0, key.size() + 1, key + "=") == 0) {
            // The comparison includes the "=", so the key for "foo" does not match a line for
            // "foobar".
            if (!written) result += wanted + "\n";
            written = true;
            continue;
        }
        result += line + "\n";
    }
    if (!written) {
        // Either the section is missing and needs its header, or it is the last one and still
        // open.
        if (!inDefaults) result += "[Default Applications]\n";
        result += wanted + "\n";
    }
    return result;
}

bool registerUrlScheme(const UrlSchemeHandler& handler) {
    const std::string dataHome = folderFromEnvironment("XDG_DATA_HOME", "/.local/share");
    const std::string configHome = folderFromEnvironment("XDG_CONFIG_HOME", "/.config");
    // Checked before the disk is touched, so a refused path leaves no folders or link behind.
    if (desktopEntryText(handler).empty() || dataHome.empty() || configHome.empty()) return false;
    const std::string applications = dataHome + "/applications";
    const std::string entryName = desktopEntryFileName(handler.scheme);
    std::string program = handler.executablePath;
    const std::string link = launcherLinkPath(dataHome, handler.scheme);
    // The link's own path must be plain too, since the data folder may hold a space. When the link
    // cannot be used, `program` stays the executable and desktopEntryText quotes it.
    if (!isPlainExecProgram(program) && isPlainExecProgram(link) && makeFolders(parentDirectory(link)) &&
        replaceLink(link, handler.executablePath))
        program = link;
    if (!makeFolders(applications) ||
        !replaceFile(applications + "/" + entryName, desktopEntryText(handler, program)))
        return false;
    const std::string mimeApps = configHome + "/mimeapps.list";
    if (!makeFolders(configHome)) return false;
    return replaceFile(mimeApps, mimeAppsWithDefault(readWholeFile(mimeApps), handler.scheme, entryName));
}

}  // namespace kestrel::platform
