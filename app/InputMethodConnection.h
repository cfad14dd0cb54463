#pragma once
// An input method spoken to in its own protocol over D-Bus (IBus, Fcitx 5),
// through one input context of the program's. Nothing here waits: keys and
// requests are queued, and what the input method answers and says comes back
// as events, in the order it said it, whenever the owner polls.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/DBusLink.h"

struct DBusMessageIter;

namespace kestrel::inputmethod {

// A key as the X server reported it.
struct KeyEventData {
    uint32_t keySym = 0;   // after the modifiers (the shift level, the group)
    uint32_t keyCode = 0;  // X key code
    uint32_t state = 0;    // X modifier and button state
    bool release = false;
    uint32_t time = 0;     // X server time
};

struct InputMethodEvent {
    enum class Kind {
        commit,        // text: committed
        composition,   // text, caret: what is being composed (empty: nothing)
        keyAnswered,   // key, handled: the input method's answer to a key
        keyForwarded,  // forwarded: a key the input method sends on to the field
        deleteAround,  // deleteOffset, deleteCount: characters of the field's text to delete
    };
    Kind kind = Kind::commit;
    std::u32string text;
    size_t caret = 0;
    // composition: the input method would commit it when the field loses the focus.
    bool commitOnFocusLoss = false;
    uint32_t key = 0;
    bool handled = false;
    KeyEventData forwarded;
    // deleteAround: `deleteCount` characters from `deleteOffset` characters
    // after the caret the field last told (negative: before it).
    int32_t deleteOffset = 0;
    uint32_t deleteCount = 0;
    // The newest call whose answer had arrived when this was said: what an
    // input method says before the answer to a reset is from before it.
    uint32_t answeredUpTo = 0;
};

// Reads the (int32 offset, uint32 count) arguments both protocols give a
// request to delete text around the caret; false when they are not there.
bool readDeletion(DBusMessageIter* arguments, InputMethodEvent& event);

class InputMethodConnection {
public:
    virtual ~InputMethodConnection() = default;

    // The input method's name, for messages.
    virtual const char* name() const = 0;
    // Connects and asks for an input context; false when the input method
    // cannot be reached at all.
    virtual bool start() = 0;
    // The input context exists: keys may go to it.
    bool ready() const { return !contextPath.empty() && !hasEnded; }
    // The connection ended or the input method refused the input context.
    bool ended() const { return hasEnded; }

    // Reads what has arrived, without waiting, onto `events`.
    void poll(std::vector<InputMethodEvent>& events);
    // Waits at most `milliseconds` for the input method to say something,
    // then polls (only while starting, before any frame).
    void poll(std::vector<InputMethodEvent>& events, int milliseconds);

    // Sends a key; the key event that answers it names the returned number
    // (0 when it could not be sent).
    virtual uint32_t processKey(const KeyEventData& key) = 0;
    void focusIn() { callContext("FocusIn"); }
    uint32_t focusOut() { return callContext("FocusOut"); }
    // Drops what is being composed in the input method; the number its
    // answer has, after which nothing of the old composition comes.
    uint32_t reset() { return callContext("Reset"); }
    // The text before the box's caret, which input methods that check what
    // a character follows (Thai) read.
    virtual void setSurroundingText(const std::u32string& beforeCaret) = 0;
    // Where the composition is, in screen pixels, for the candidate window.
    virtual void setCursorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Leaves the input method: the connection ends.
    void close() {
        hasEnded = true;
        link.close();
    }
    // Whether the message is the answer to `serial`.
    bool answered(uint32_t serial) const { return serial != 0 && answeredUpTo >= serial; }

protected:
    // A call on the input context, sent at once when it exists.
    uint32_t callContext(const char* method);
    uint32_t sendToContext(Message call);
    // A call of four int32 values (a rectangle) on the input context.
    void sendRectangle(const char* method, int32_t x, int32_t y, int32_t width, int32_t height);
    // A key's call: its answer comes back as a key event.
    uint32_t sendKey(Message call);
    Message contextCall(const char* method) const;
    // Once the input context exists: the protocol says what it is able to do.
    virtual void contextCreated() = 0;
    // The protocol's reading of a signal of the input context.
    virtual void readSignal(DBusMessage* message, std::vector<InputMethodEvent>& events) = 0;
    void fail() { hasEnded = true; }

    DBusLink link;
    std::string service;           // the input method's bus name, when it has one
    std::string contextInterface;  // the input context's interface
    std::string contextPath;
    uint32_t creation = 0;         // the call that creates the input context
    uint32_t answeredUpTo = 0;

private:
    void read(DBusMessage* message, std::vector<InputMethodEvent>& events);

    std::set<uint32_t> keysInFlight;
    bool hasEnded = false;
};

} // namespace kestrel::inputmethod
