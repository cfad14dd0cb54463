/*
 * Wraps one system voice behind a helper object made on first use, clamping values before passing
 * them on. init must succeed before speaking, and a rate or volume set earlier is dropped, not
 * remembered.
 */
#include "game/speech/SAPI5Helper.h"

#include "game/speech/SystemVoice.h"
#include "platform/UserLocale.h"

namespace kestrel {
namespace {

SAPI5Helper* helperInstance = nullptr;

} // namespace

SAPI5Helper* SAPI5Helper::getInstance() {
    if (helperInstance == nullptr) helperInstance = new SAPI5Helper();
    return helperInstance;
}

void SAPI5Helper::destroy() {
    delete helperInstance;
    helperInstance = nullptr;
}

// Defined here, where SystemVoice is a complete type, because the unique_ptr member must be able
// to delete it.
SAPI5Helper::SAPI5Helper() = default;
SAPI5Helper::~SAPI5Helper() = default;

void SAPI5Helper::init() {
    if (initialised) return;
    // A failed create leaves the object uninitialised, so a later init tries again.
    voice.reset(speech::SystemVoice::create());
    initialised = voice != nullptr;
}

void SAPI5Helper::speak(const std::string& text, const std::string&) {
    if (!initialised || !voice) return;
    voice->speak(std::string());
    voice->speak(text);
}

void SAPI5Helper::stop() {
    if (initialised && voice) voice->speak(std::string());
}

bool SAPI5Helper::isSpeaking() { return initialised && voice && voice->isSpeaking(); }

void SAPI5Helper::setRate(int32_t rate) {
    if (initialised && voice) voice->setRate(rate < -10 ? -10 : rate > 10 ? 10 : rate);
}

void SAPI5Helper::setVolume(uint32_t volume) {
    // Clamping comes before the narrowing; 65537 would otherwise turn into 1 instead of 100.
    if (initialised && voice) voice->setVolume(uint16_t(volume > 100 ? 100 : volume));
}

std::string SAPI5Helper::getUserUILanguage() {
    // "de_DE.UTF-8" becomes "de-DE"; a bare language or none falls back as the
    // system voice does.
    const std::string locale = platform::userLocaleName();
    const std::string language = platform::languageCodeOfLocale(locale);
    const size_t underscore = locale.find('_');
    if (language.empty() || locale == "C" || locale == "POSIX" || locale.empty()) return "en-US";
    // Without two characters after the underscore there is no region to take: "en_U" yields the
    // language alone.
    if (underscore == std::string::npos || underscore + 3 > locale.size()) return language;
    return language + "-" + locale.substr(underscore + 1, 2);
}

} // namespace kestrel
