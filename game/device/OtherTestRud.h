#pragma once
// Device information and maintenance for script's cc.OtherTestRud: a fresh
// GUID, the host's IPv4 address, the manufacturer, model figures (memory and
// disk), the system name, appending text to a file, running the game's
// restart script and uploading a log file over FTP. Every member runs on the
// main thread and blocks it until done; none calls back into script.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/FtpUpload.h"
#include "platform/MachineIdentity.h"

class OtherTestRud {
public:
    // Where the members take their facts from; the defaults ask the machine.
    struct Sources {
        std::function<bool(kestrel::platform::Guid&)> createGuid;
        std::function<bool(std::string&)> hostName;
        std::function<bool(const std::string&, std::string&)> ipv4Of;
        std::function<bool()> is64BitArchitecture;
        std::function<kestrel::platform::FtpUploadOutcome(const kestrel::platform::FtpUploadRequest&)> uploadByFtp;
        FILE* consoleOut = stdout;
        FILE* consoleError = stderr;
        static Sources machine();
    };

    static OtherTestRud* getInstance();
    static void destroy();

    OtherTestRud();
    explicit OtherTestRud(Sources sources);

    std::string getDevice();
    std::string getMacaddr();
    std::string getManufacturer();
    std::string getModel();
    std::string getSystem();
    void otherZirerInterface(int32_t number, const std::string& text);
    void restart(int32_t number);
    // 1 when the server accepted the whole file, else 0.
    int32_t uploadlog(const std::string& localPath, const std::string& remoteName);
    void writeZirerLog(const std::string& text, const std::string& filePath);

    // The system name for a Windows version (when it is known) and whether the
    // processor is 64-bit.
    static std::string systemNameFor(bool versionKnown, uint32_t major, uint32_t minor, bool is64Bit);
    // The three model numbers: total memory and available memory in MiB, and
    // the free space of the working directory's file system in MiB.
    struct ModelFigures {
        uint32_t totalMemoryMiB = 0;
        uint32_t availableMemoryMiB = 0;
        uint32_t freeDiskMiB = 0;
    };
    static ModelFigures machineModelFigures();
    static std::string modelText(const ModelFigures& figures);

    static constexpr const char* restartScript = "restart.bat";

private:
    Sources sources;
};
