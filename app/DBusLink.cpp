/*
 * Wraps one private libdbus connection. Calls go into libdbus's outgoing queue through send,
 * exchange moves bytes between the queues and the socket, and next takes out what arrived. The
 * caller keeps the serial that send returned and finds the reply with answers. Messages travel in
 * owning pointers that drop their reference when they go.
 */
#include "app/DBusLink.h"

#include <dbus/dbus.h>
#include <poll.h>

namespace kestrel::inputmethod {

void MessageRelease::operator()(DBusMessage* message) const {
    if (message) dbus_message_unref(message);
}

DBusLink::~DBusLink() { close(); }

// Closing first lets the same link be opened again. The connection is private because libdbus
// forbids closing a shared one.
bool DBusLink::open(const std::string& address) {
    close();
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // Connecting to a local socket answers at once; the greeting and
    // everything after it go out as the socket takes them.
    connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!connection) return false;
    // With this on, libdbus would end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // A bus expects Hello before any other message, so it is queued before the caller can send.
    return send(methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello")) != 0;
}

void DBusLink::close() {
    if (!connection) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
}

Message DBusLink::methodCall(const char* destination, const char* path, const char* interface, const char* method) {
    return Message(dbus_message_new_method_call(destination, path, interface, method));
}

// The caller's reference ends with this function; libdbus holds its own while the message is
// queued. Valid serials are not zero, which leaves 0 free to mean failure.
uint32_t DBusLink::send(Message call) {
    if (!connection || !call) return 0;
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(connection, call.get(), &serial)) return 0;
    return serial;
}

void DBusLink::watchSignals(const std::string& interface, const std::string& path) {
    Message call = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    if (!call) return;
    const std::string rule = "type='signal',interface='" + interface + "',path='" + path + "'";
    const char* text = rule.c_str();
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    // For a string libdbus wants the address of the pointer, not the pointer itself, and copies
    // the text into the message.
    if (dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &text)) send(std::move(call));
}

// What the socket must be ready for: reading, and writing while messages
// (or the greeting's authentication) wait to go out.
short DBusLink::readiness() const {
    // The connection must not be null; both forms of exchange check that first.
    return short(POLLIN | (dbus_connection_has_messages_to_send(connection) ? POLLOUT : 0));
}

bool DBusLink::exchange() {
    if (!connection) return false;
    int socket = -1;
    dbus_connection_get_unix_fd(connection, &socket);
    // One pass moves one chunk each way: go on while the socket is ready, a
    // bounded number of times.
    for (int pass = 0; pass < 64; ++pass) {
        if (!dbus_connection_read_write(connection, 0)) break;
        pollfd ready{socket, readiness(), 0};
        if (socket < 0 || poll(&ready, 1, 0) != 1) break;
    }
    return dbus_connection_get_is_connected(connection);
}

// The wait can also end early because queued output can be written. The exchange follows even
// after a timeout.
bool DBusLink::exchange(int milliseconds) {
    if (!connection) return false;
    int socket = -1;
    dbus_connection_get_unix_fd(connection, &socket);
    pollfd ready{socket, readiness(), 0};
    if (socket >= 0) poll(&ready, 1, milliseconds);
    return exchange();
}

Message DBusLink::next() {
    if (!connection) return nullptr;
    return Message(dbus_connection_pop_message(connection));
}

std::string firstTextArgument(DBusMessage* message) {
    DBusMessageIter arguments;
    if (!message || !dbus_message_iter_init(message, &arguments)) return {};
    const int type = dbus_message_iter_get_arg_type(&arguments);
    // The type is checked first because get_basic stores a value of the argument's own type, and a
    // number must not land in a text pointer.
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(&arguments, &text);
    return text ? text : "";
}

// A failed send gives serial 0, which is refused here so that it matches no message.
bool answers(DBusMessage* message, uint32_t serial) {
    const int type = dbus_message_get_type(message);
    return serial != 0 && (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
           dbus_message_get_reply_serial(message) == serial;
}

bool isError(DBusMessage* message) { return dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR; }

bool isSignal(DBusMessage* message, const char* interface, const char* name) {
    return dbus_message_is_signal(message, interface, name);
}

} // namespace kestrel::inputmethod
