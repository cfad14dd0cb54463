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
        // The text of os-release(5), and the kernel's name and release (uname).
        std::function<std::string()> osRelease;
        std::function<bool(std::string&, std::string&)> kernel;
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

    // The same form for the running Linux system: the distribution's ID and
    // VERSION_ID from os-release ("debian12_64"); without them the kernel's
    // name and release ("linux6.1_64"); "linux_64" when neither is known.
    // Only lowercase letters, digits, '.', '-' and '_' are kept.
    static std::string linuxSystemNameFor(const std::string& osRelease, const std::string& kernelName,
                                          const std::string& kernelRelease, bool is64Bit);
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
