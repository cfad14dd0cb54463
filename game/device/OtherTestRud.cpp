#include "game/device/OtherTestRud.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>

#include "game/services/GameServiceSettings.h"
#include "platform/MachineFigures.h"
#include "platform/ProcessSpawn.h"

namespace {

OtherTestRud* instance = nullptr;

constexpr const char* fallbackGuid = "E9F933D0-8E86-46fe-A742-6422DC2C1A1E";
constexpr const char* fallbackAddress = "192.168.0.1";
// U+03A2 and two U+FFFD replacement characters, as the game has always reported.
constexpr const char manufacturerText[] = "\xCE\xA2\xEF\xBF\xBD\xEF\xBF\xBD";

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
    sources.uploadByFtp = &kestrel::platform::uploadFileByFtp;
    return sources;
}

OtherTestRud* OtherTestRud::getInstance() {
    if (instance == nullptr) instance = new OtherTestRud();
    return instance;
}

void OtherTestRud::destroy() {
    delete instance;
    instance = nullptr;
}

OtherTestRud::OtherTestRud() : OtherTestRud(Sources::machine()) {}

OtherTestRud::OtherTestRud(Sources given) : sources(std::move(given)) {}

std::string OtherTestRud::getDevice() {
    kestrel::platform::Guid guid;
    if (!sources.createGuid || !sources.createGuid(guid)) {
        std::fputs("create guid error\n", sources.consoleError);
        return fallbackGuid;
    }
    char text[256] = {};
    std::snprintf(text, sizeof(text), "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    std::fprintf(sources.consoleOut, "guid: %s\n", text);
    return text;
}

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

std::string OtherTestRud::systemNameFor(bool versionKnown, uint32_t major, uint32_t minor, bool is64Bit) {
    const char* suffix = is64Bit ? "_64" : "_32";
    if (!versionKnown) return "windows10_32";
    const struct {
        uint32_t major, minor;
        const char* name;
    } names[] = {{5, 0, "Windows2000"}, {5, 1, "WindowsXP"},  {5, 2, "Windows2003"},
                 {6, 0, "windowsVista"}, {6, 1, "windows7"}, {6, 2, "windows10"}};
    for (const auto& each : names) {
        if (each.major == major && each.minor == minor) return std::string(each.name) + suffix;
    }
    return "windows10_32";
}

std::string OtherTestRud::getSystem() {
    // Every current Windows reports itself as 6.2 to the game, so a current
    // system, this one included, gets the "windows10" name with its bitness.
    const bool is64Bit = sources.is64BitArchitecture && sources.is64BitArchitecture();
    return systemNameFor(true, 6, 2, is64Bit);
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
    if (!sources.uploadByFtp) return 0;
    const kestrel::platform::FtpUploadOutcome outcome = sources.uploadByFtp(request);
    if (!outcome.succeeded()) {
        std::fprintf(sources.consoleError, "uploadlog failed: %s\n", outcome.message.c_str());
        return 0;
    }
    return 1;
}

void OtherTestRud::writeZirerLog(const std::string& text, const std::string& filePath) {
    FILE* file = std::fopen(filePath.c_str(), "ae");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
