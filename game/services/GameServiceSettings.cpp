/*
 * Reads the services' accounts from environment variables and keeps one process-wide copy behind a
 * mutex. gameServiceSettingsFromEnvironment only builds and returns a value; the defaults stay in
 * effect until setGameServiceSettings is called. Reader and writer both copy the whole struct
 * under the lock, so no caller outside holds a reference to the shared one.
 */
#include "game/services/GameServiceSettings.h"

#include <cstdlib>
#include <mutex>

#include "core/Log.h"

namespace kestrel {
namespace {

std::mutex& settingsMutex() {
    static auto* mutex = new std::mutex;  // outlives every thread that may still read at exit
    return *mutex;
}

GameServiceSettings& currentSettings() {
    static auto* settings = new GameServiceSettings;
    return *settings;
}

void readVariable(const char* name, std::string& out) {
    // A variable that is set but empty still overwrites the default with an empty text.
    if (const char* value = std::getenv(name)) out = value;
}

bool parsePort(const std::string& text, uint16_t& port) {
    // strtoul alone would accept a sign, leading spaces or trailing letters. The five-digit cap
    // keeps the number at or below 99999, so "65536" gets as far as the range check and fails
    // there.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number == 0 || number > 65535) return false;
    port = static_cast<uint16_t>(number);
    return true;
}

} // namespace

GameServiceSettings gameServiceSettingsFromEnvironment() {
    GameServiceSettings settings;
    readVariable("KESTREL_VOICE_APP_ID", settings.voiceMessages.appId);
    readVariable("KESTREL_VOICE_APP_KEY", settings.voiceMessages.appKey);
    readVariable("KESTREL_VOICE_SERVER", settings.voiceMessages.serverUrl);
    readVariable("KESTREL_VOICE_CA_FILE", settings.voiceMessages.caFile);
    readVariable("KESTREL_LOG_UPLOAD_HOST", settings.logUpload.host);
    readVariable("KESTREL_LOG_UPLOAD_USER", settings.logUpload.user);
    readVariable("KESTREL_LOG_UPLOAD_PASSWORD", settings.logUpload.password);
    std::string port;
    readVariable("KESTREL_LOG_UPLOAD_PORT", port);
    if (!port.empty() && !parsePort(port, settings.logUpload.port))
        writeLog("KESTREL_LOG_UPLOAD_PORT is not a port number (1 to 65535): %s; using %u\n", port.c_str(),
                 static_cast<unsigned>(settings.logUpload.port));
    return settings;
}

GameServiceSettings gameServiceSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return currentSettings();
}

void setGameServiceSettings(const GameServiceSettings& settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    currentSettings() = settings;
}

} // namespace kestrel
