#pragma once
// IBus in its own protocol: the daemon's private bus, found as IBus clients
// find it (IBUS_ADDRESS, else the address file the daemon writes for this
// machine and display), and one input context on it.
#include <string>

#include "app/InputMethodConnection.h"

namespace kestrel::inputmethod {

class IBusConnection : public InputMethodConnection {
public:
    const char* name() const override { return "IBus"; }
    bool start() override;
    uint32_t processKey(const KeyEventData& key) override;
    void setCursorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setSurroundingText(const std::u32string& beforeCaret) override;

    // The daemon's address for $DISPLAY: IBUS_ADDRESS, else the one in the
    // daemon's address file when that daemon still runs; empty when there is none.
    static std::string busAddress();

protected:
    void contextCreated() override;
    void readSignal(DBusMessage* message, std::vector<InputMethodEvent>& events) override;

private:
    void preedit(DBusMessage* message, bool withMode, std::vector<InputMethodEvent>& events);
    void emitComposition(std::vector<InputMethodEvent>& events);

    std::u32string preeditText;
    size_t preeditCaret = 0;
    bool preeditVisible = false;
    bool preeditCommits = false;
};

} // namespace kestrel::inputmethod
