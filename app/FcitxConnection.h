#pragma once
// Fcitx 5 in its own protocol: its input-method service on the session bus,
// and one input context of it.
#include <string>

#include "app/InputMethodConnection.h"

namespace kestrel::inputmethod {

class FcitxConnection : public InputMethodConnection {
public:
    const char* name() const override { return "Fcitx 5"; }
    bool start() override;
    uint32_t processKey(const KeyEventData& key) override;
    void setCursorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setSurroundingText(const std::u32string& beforeCaret) override;

protected:
    void contextCreated() override;
    void readSignal(DBusMessage* message, std::vector<InputMethodEvent>& events) override;
};

} // namespace kestrel::inputmethod
