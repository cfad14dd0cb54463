#pragma once
// Speaks texts with the system voice, asynchronously, and tells the user's
// interface language. An object is made not initialised; init makes its
// voice, and every other operation but the language does nothing without one.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

namespace speech {
class SystemVoice;
}

class SAPI5Helper {
public:
    static SAPI5Helper* getInstance();
    static void destroy();

    SAPI5Helper();
    ~SAPI5Helper();

    void init();
    // The second text is accepted and ignored.
    void speak(const std::string& text, const std::string& unused = std::string());
    void stop();
    bool isSpeaking();
    void setRate(int32_t rate);      // clamped to -10..10
    void setVolume(uint32_t volume); // above 100 becomes 100
    // A locale name such as "en-US"; needs no init.
    std::string getUserUILanguage();

    bool isInitialised() const { return initialised; }

private:
    std::unique_ptr<speech::SystemVoice> voice;
    bool initialised = false;
};

} // namespace kestrel
