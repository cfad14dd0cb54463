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

// The settings in effect; any thread.
GameServiceSettings gameServiceSettings();
void setGameServiceSettings(const GameServiceSettings& settings);

} // namespace kestrel
