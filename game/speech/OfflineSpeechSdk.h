#pragma once
// The offline speech-synthesis service that the text-to-speech talks to, in the
// shape of the SDK's calls: log in, begin a session with its parameter text,
// put the text, get the audio block by block (16 kHz, 16-bit mono PCM) until
// the last-block status, end the session, log out. Behind it runs espeak-ng.
// Any thread may call it; the calls take a lock of their own.
#include <string>

namespace kestrel::speech {

// Result and error codes of the service (0 is success).
enum OfflineSpeechError : int {
    speechOk = 0,
    speechInvalidParameter = 10106,
    speechInvalidHandle = 10108,
    speechNotLoggedIn = 10132,
    speechSynthesisFailed = 10200,
};

// Audio-get status values.
enum OfflineSpeechStatus : int { speechAudioContinue = 1, speechAudioComplete = 2 };

constexpr int offlineSpeechSampleRate = 16000;

// "appid = <8 lowercase hex characters>, work_dir = ." (user and password unused).
int speechLogin(const char* user, const char* password, const char* parameters);
int speechLogout();
// Parameters as "key = value" pairs separated by commas: voice_name, speed,
// volume, pitch (0..100), sample_rate (16000 only), text_encoding (UTF8 only).
// The session id, or null with the error set.
const char* speechSessionBegin(const char* parameters, int* error);
int speechTextPut(const char* sessionId, const char* text, unsigned int length, const char* parameters);
// The next block (valid until the next call for the session) or null; the
// status becomes speechAudioComplete with the last block.
const void* speechAudioGet(const char* sessionId, unsigned int* length, int* status, int* error);
int speechSessionEnd(const char* sessionId, const char* reason);

} // namespace kestrel::speech
