/*
 * Answers script's questions about the machine and does small maintenance jobs, taking most
 * outside facts through the replaceable functions in Sources. The default constructor fills
 * Sources from the platform, and the other constructor accepts substitutes. Queries do not report
 * failure to the caller: they fall back to a fixed text, a zero figure or a shorter name. Memory
 * and disk figures, the restart script and the text log bypass Sources and reach the system
 * directly.
 */
#include "game/device/OtherTestRud.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <cerrno>
#include <climits>
#include <limits>

#include "core/AsciiText.h"
#include "game/services/GameServiceSettings.h"
#include "platform/MachineFigures.h"
#include "platform/ProcessSpawn.h"

namespace {

// Holds only the object made by getInstance; objects constructed directly are never stored here.
// There is no lock, which relies on main-thread use.
OtherTestRud* instance = nullptr;

constexpr const char* fallbackGuid = "E9F933D0-8E86-46fe-A742-6422DC2C1A1E";
constexpr const char* fallbackAddress = "192.168.0.1";
// U+03A2 and two U+FFFD replacement characters, as the game has always reported.
constexpr const char manufacturerText[] = "\xCE\xA2\xEF\xBF\xBD\xEF\xBF\xBD";

// Whole MiB, rounded down: 17179869184 bytes give 16384. From 4 PiB upward the result stays at the
// largest 32-bit value instead of wrapping round to a small one.
uint32_t mebibytes(uint64_t bytes) {
    const uint64_t value = bytes >> 20;
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(value);
}

} // namespace

OtherTestRud::Sources OtherTestRud::Sources::machine() {
    Sources sources;
    sources.createGuid = &kestrel::platform::createRandomGuid;
    sources.hostName = &kestrel::platform::localHostName;
    sources.ipv4Of = &kestrel::platform::firstIPv4AddressOf;
    sources.is64BitArchitecture = &kestrel::platform::nativeArchitectureIs64Bit;
    sources.osRelease = [] {
        // The first file that opens is used. When neither does, the empty text makes
        // linuxSystemNameFor turn to the kernel's name.
        for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
            std::ifstream file(path);
            if (file) return std::string(std::istreambuf_iterator<char>(file), {});
        }
        return std::string();
    };
    sources.kernel = [](std::string& name, std::string& release) {
        utsname info = {};
        if (uname(&info) != 0) return false;
        name = info.sysname;
        release = info.release;
        return true;
    };
    sources.uploadByFtp = &kestrel::platform::uploadFileByFtp;
    return sources;
}

OtherTestRud* OtherTestRud::getInstance() {
    if (instance == nullptr) instance = new OtherTestRud();
    return instance;
}

// Pointers from earlier getInstance calls dangle after this. Resetting to null lets the next
// getInstance make a new object and makes a second destroy harmless.
void OtherTestRud::destroy() {
    delete instance;
    instance = nullptr;
}

OtherTestRud::OtherTestRud() : OtherTestRud(Sources::machine()) {}

OtherTestRud::OtherTestRud(Sources given) : sources(std::move(given)) {}

// A new GUID is made on each successful call, so the result does not identify the device from one
// call to the next.
std::string OtherTestRud::getDevice() {
    kestrel::platform::Guid guid;
    if (!sources.createGuid || !sources.createGuid(guid)) {
        std::fputs("create guid error\n", sources.consoleError);
        return fallbackGuid;
    }
    char text[256] = {};
    // The third group is printed in lowercase and the others in uppercase, the same mix as in
    // fallbackGuid: a data3 of 0x46FE gives "46fe".
    std::snprintf(text, sizeof(text), "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    std::fprintf(sources.consoleOut, "guid: %s\n", text);
    return text;
}

// Works in two steps, host name and then that name's IPv4 address; failure of either gives
// fallbackAddress, which a caller cannot tell from a real answer.
std::string OtherTestRud::getMacaddr() {
    std::string host;
    if (!sources.hostName || !sources.hostName(host)) {
        std::fprintf(sources.consoleOut, "Error: %u\n", unsigned(errno));
        return fallbackAddress;
    }
    std::string address;
    if (!sources.ipv4Of || !sources.ipv4Of(host, address)) return fallbackAddress;
    return address;
}

std::string OtherTestRud::getManufacturer() { return manufacturerText; }

// The two readings are independent: if one fails, its figures stay 0 and the other is still
// reported.
OtherTestRud::ModelFigures OtherTestRud::machineModelFigures() {
    ModelFigures figures;
    kestrel::platform::MemoryFigures memory;
    if (kestrel::platform::readMemoryFigures(memory)) {
        figures.totalMemoryMiB = mebibytes(memory.totalBytes);
        figures.availableMemoryMiB = mebibytes(memory.availableBytes);
    }
    char folder[PATH_MAX] = {};
    kestrel::platform::DiskFigures disk;
    if (getcwd(folder, sizeof(folder)) != nullptr && kestrel::platform::readDiskFigures(folder, disk))
        figures.freeDiskMiB = mebibytes(disk.freeBytes);
    return figures;
}

// Keeps a semicolon after the last number too: 16384, 8000 and 51200 give "16384;8000;51200;".
std::string OtherTestRud::modelText(const ModelFigures& figures) {
    return std::to_string(figures.totalMemoryMiB) + ";" + std::to_string(figures.availableMemoryMiB) + ";" +
           std::to_string(figures.freeDiskMiB) + ";";
}

std::string OtherTestRud::getModel() {
    const ModelFigures figures = machineModelFigures();
    std::fprintf(sources.consoleOut, "model: %u.%u.%u\n", figures.totalMemoryMiB, figures.availableMemoryMiB,
                 figures.freeDiskMiB);
    return modelText(figures);
}

namespace {

// The value of one KEY=value line of os-release, its quotes removed.
std::string osReleaseValue(const std::string& text, const std::string& key) {
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The key must start the line and be followed by '=', so a search for "ID" does not stop
        // at "VERSION_ID=12".
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// Lowercases before testing, so capitals are kept in small form while spaces and other signs drop
// out: "Red Hat" gives "redhat".
std::string nameCharacters(const std::string& text) {
    std::string kept;
    for (char c : text) {
        const char lower = kestrel::asciiLower(c);
        if (kestrel::isAsciiLetterOrDigit(lower) || lower == '.' || lower == '-' || lower == '_')
            kept.push_back(lower);
    }
    return kept;
}

// "6.1.0-18-amd64" gives "6.1".
std::string majorMinor(const std::string& release) {
    const size_t first = release.find('.');
    // Without a dot only the leading digits remain, so "6-rc1" gives "6".
    if (first == std::string::npos) return release.substr(0, release.find_first_not_of("0123456789"));
    const size_t second = release.find_first_not_of("0123456789", first + 1);
    return release.substr(0, second);
}

} // namespace

std::string OtherTestRud::linuxSystemNameFor(const std::string& osRelease, const std::string& kernelName,
                                             const std::string& kernelRelease, bool is64Bit) {
    const char* suffix = is64Bit ? "_64" : "_32";
    const std::string distribution = nameCharacters(osReleaseValue(osRelease, "ID"));
    // A missing VERSION_ID just leaves the number out: an ID of "arch" alone gives "arch_64".
    if (!distribution.empty()) return distribution + nameCharacters(osReleaseValue(osRelease, "VERSION_ID")) + suffix;
    const std::string kernel = nameCharacters(kernelName);
    if (!kernel.empty()) return kernel + nameCharacters(majorMinor(kernelRelease)) + suffix;
    return std::string("linux") + suffix;
}

std::string OtherTestRud::getSystem() {
    const bool is64Bit = sources.is64BitArchitecture && sources.is64BitArchitecture();
    std::string kernelName, kernelRelease;
    // Clearing the name is enough after a failure, since the release is looked at only when a
    // kernel name is present.
    if (sources.kernel && !sources.kernel(kernelName, kernelRelease)) kernelName.clear();
    return linuxSystemNameFor(sources.osRelease ? sources.osRelease() : std::string(), kernelName, kernelRelease,
                              is64Bit);
}

void OtherTestRud::otherZirerInterface(int32_t, const std::string&) {
    // Standard output already goes to the terminal the game was started from;
    // what was written so far is shown now.
    std::fflush(sources.consoleOut);
}

void OtherTestRud::restart(int32_t) {
    // The script file is run by the shell as a file: no text reaches a command line.
    kestrel::platform::runProgramAndWait("/bin/sh", {"sh", restartScript});
}

int32_t OtherTestRud::uploadlog(const std::string& localPath, const std::string& remoteName) {
    const kestrel::LogUploadSettings server = kestrel::gameServiceSettings().logUpload;
    kestrel::platform::FtpUploadRequest request;
    request.host = server.host;
    request.port = server.port;
    request.user = server.user;
    request.password = server.password;
    request.localPath = localPath;
    request.remotePath = remoteName;
    // With no upload function set, the call reports failure without writing a message.
    if (!sources.uploadByFtp) return 0;
    const kestrel::platform::FtpUploadOutcome outcome = sources.uploadByFtp(request);
    if (!outcome.succeeded()) {
        std::fprintf(sources.consoleError, "uploadlog failed: %s\n", outcome.message.c_str());
        return 0;
    }
    return 1;
}

void OtherTestRud::writeZirerLog(const std::string& text, const std::string& filePath) {
    // Mode "a" creates a missing file and adds at its end; "e" keeps the descriptor from programs
    // started meanwhile. The text is written as given, without a newline, and is dropped silently
    // if the file cannot be opened.
    FILE* file = std::fopen(filePath.c_str(), "ae");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
