#include "game/services/GameServiceSettings.h"

#include <mutex>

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

} // namespace

GameServiceSettings gameServiceSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return currentSettings();
}

void setGameServiceSettings(const GameServiceSettings& settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    currentSettings() = settings;
}

} // namespace kestrel
