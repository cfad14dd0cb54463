#pragma once
// The credentials and servers of the game's own services, kept out of the code
// that uses them: the voice-message account and the log-upload FTP server.
// Secrets here are handed only to the service they belong to, never logged.
#include <cstdint>
#include <string>

namespace kestrel {

struct VoiceMessageSettings {
    std::string appId;   // the service's application id: 10 decimal digits
    std::string appKey;  // its key: 32 lowercase hexadecimal characters
    std::string serverUrl;  // the voice-message server, "http://…" or "https://…"
    std::string caFile;     // a certificate that verifies that server instead of the system's trust store
};

struct LogUploadSettings {
    std::string host;      // the FTP server
    uint16_t port = 21;    // FTP's default port
    std::string user;
    std::string password;  // 16 letters and digits
};

// Every value defaults to empty (the port to 21): the accounts are given to
// the program by whoever deploys it, never built into it.
struct GameServiceSettings {
    VoiceMessageSettings voiceMessages;
    LogUploadSettings logUpload;
};

// The settings given to the process in its environment: KESTREL_VOICE_APP_ID,
// KESTREL_VOICE_APP_KEY, KESTREL_VOICE_SERVER, KESTREL_VOICE_CA_FILE, KESTREL_LOG_UPLOAD_HOST, KESTREL_LOG_UPLOAD_PORT,
// KESTREL_LOG_UPLOAD_USER and KESTREL_LOG_UPLOAD_PASSWORD. A missing variable
// keeps its default; a port that is not a number from 1 to 65535 keeps 21 and
// is logged.
GameServiceSettings gameServiceSettingsFromEnvironment();

// The settings in effect; any thread.
GameServiceSettings gameServiceSettings();
void setGameServiceSettings(const GameServiceSettings& settings);

} // namespace kestrel
