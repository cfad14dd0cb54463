/*
 * Carries the D-Bus traffic that input method connections share, leaving the protocol's own
 * signals and setup to readSignal() and contextCreated(). Calls go out through sendToContext(),
 * which returns a serial, and poll() takes incoming messages and passes them to read(). That
 * matches replies by serial, first to the context's creation and then to the keys in flight, and
 * hands on signals from the context's own path.
 */
#include "app/InputMethodConnection.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace kestrel::inputmethod {

// Expects a signed offset followed by an unsigned count. `event` is written only once both have
// been read, so on false it is unchanged.
bool readDeletion(DBusMessageIter* arguments, InputMethodEvent& event) {
    if (dbus_message_iter_get_arg_type(arguments) != DBUS_TYPE_INT32) return false;
    dbus_int32_t offset = 0;
    dbus_uint32_t count = 0;
    dbus_message_iter_get_basic(arguments, &offset);
    if (!dbus_message_iter_next(arguments) || dbus_message_iter_get_arg_type(arguments) != DBUS_TYPE_UINT32)
        return false;
    dbus_message_iter_get_basic(arguments, &count);
    event.kind = InputMethodEvent::Kind::deleteAround;
    event.deleteOffset = offset;
    event.deleteCount = count;
    return true;
}

void InputMethodConnection::poll(std::vector<InputMethodEvent>& events) {
    if (hasEnded) return;
    // The result is acted on after the loop, so messages that arrived before the connection broke
    // are still delivered.
    const bool connected = link.exchange();
    while (Message message = link.next()) {
        if (isSignal(message.get(), DBUS_INTERFACE_LOCAL, "Disconnected")) {
            fail();
            break;
        }
        const int type = dbus_message_get_type(message.get());
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)
            answeredUpTo = std::max<uint32_t>(answeredUpTo, dbus_message_get_reply_serial(message.get()));
        const size_t first = events.size();
        read(message.get(), events);
        for (size_t event = first; event < events.size(); ++event) events[event].answeredUpTo = answeredUpTo;
    }
    if (!connected) fail();
    // Closed only here, because read() can also call fail() while the loop is still taking
    // messages from the link.
    if (hasEnded) link.close();
}

void InputMethodConnection::poll(std::vector<InputMethodEvent>& events, int milliseconds) {
    if (hasEnded) return;
    // The result can be ignored, as the poll below exchanges again and handles a lost connection.
    link.exchange(milliseconds);
    poll(events);
}

// Null until the context's path is known, so callers must check before appending arguments.
Message InputMethodConnection::contextCall(const char* method) const {
    if (contextPath.empty()) return nullptr;
    return DBusLink::methodCall(service.empty() ? nullptr : service.c_str(), contextPath.c_str(),
                                contextInterface.c_str(), method);
}

// 0 means that nothing was sent, whether the connection is not ready or the call is null.
uint32_t InputMethodConnection::sendToContext(Message call) {
    if (!ready() || !call) return 0;
    const uint32_t serial = link.send(std::move(call));
    // Out at once: the input method answers sooner, and nothing waits here.
    link.exchange();
    return serial;
}

void InputMethodConnection::sendRectangle(const char* method, int32_t x, int32_t y, int32_t width,
                                          int32_t height) {
    Message call = contextCall(method);
    if (!call) return;
    const dbus_int32_t values[4] = {x, y, width, height};
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    for (const dbus_int32_t& value : values) dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &value);
    sendToContext(std::move(call));
}

uint32_t InputMethodConnection::sendKey(Message call) {
    const uint32_t serial = sendToContext(std::move(call));
    // Remembered so that read() can tell a key's answer from replies to other calls.
    if (serial != 0) keysInFlight.insert(serial);
    return serial;
}

void InputMethodConnection::read(DBusMessage* message, std::vector<InputMethodEvent>& events) {
    if (answers(message, creation)) {
        // The path is stored inside the condition; an error reply or an empty path ends the
        // connection attempt.
        if (isError(message) || (contextPath = firstTextArgument(message)).empty()) fail();
        else contextCreated();
        return;
    }
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        const auto key = keysInFlight.find(dbus_message_get_reply_serial(message));
        // Replies to other calls end here, having already counted towards answeredUpTo in poll().
        if (key == keysInFlight.end()) return;
        InputMethodEvent answer;
        answer.kind = InputMethodEvent::Kind::keyAnswered;
        // Copied before the erase, which invalidates the iterator. Erasing also means that a key
        // is answered only once.
        answer.key = *key;
        keysInFlight.erase(key);
        // An error answer (the input method failed on the key) hands it back.
        DBusMessageIter arguments;
        dbus_bool_t handled = FALSE;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_iter_init(message, &arguments) &&
            dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_BOOLEAN)
            dbus_message_iter_get_basic(&arguments, &handled);
        answer.handled = handled == TRUE;
        events.push_back(answer);
        return;
    }
    const char* path = dbus_message_get_path(message);
    // Signals from any other object path are ignored, as are all signals before the context
    // exists.
    if (type == DBUS_MESSAGE_TYPE_SIGNAL && !contextPath.empty() && path != nullptr && contextPath == path)
        readSignal(message, events);
}

uint32_t InputMethodConnection::callContext(const char* method) { return sendToContext(contextCall(method)); }

} // namespace kestrel::inputmethod
