#pragma once
// The game's application: its launch keeps one instance, starts the script
// engine, runs the start-up scripts and hands a URL-scheme link to them.
#include <cstdint>

#include "app/Application.h"

class AppDelegate : public kestrel::Application {
public:
    AppDelegate(int32_t width, int32_t height);

    // Takes the single-instance lock, ending an older instance that holds
    // it; false when a newer instance holds it, and this process should end.
    // The launch takes it again, which then changes nothing.
    static bool keepSingleInstance();

    bool finishLaunching() override;
    void enterBackground() override;
    void enterForeground() override;
};
