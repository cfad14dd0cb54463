#pragma once
// The game's application: its launch starts the script engine, runs the
// start-up scripts and hands a URL-scheme link to them. The program keeps to
// one instance before it makes the application (game/main.cpp): the engine's
// set-up beside the window already opens the local store.
#include <cstdint>

#include "app/Application.h"

class AppDelegate : public kestrel::Application {
public:
    AppDelegate(int32_t width, int32_t height);

    bool finishLaunching() override;
    void enterBackground() override;
    void enterForeground() override;
};
