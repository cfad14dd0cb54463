#pragma once
// One connection to a D-Bus bus (the session bus, or an input method's own),
// used without ever waiting on it: calls are queued and their replies, like
// the signals, are read in the order they arrived when the owner looks. A
// peer that is slow or gone costs the caller nothing but missing answers.
#include <cstdint>
#include <memory>
#include <string>

struct DBusConnection;
struct DBusMessage;

namespace kestrel::inputmethod {

struct MessageRelease {
    void operator()(DBusMessage* message) const;
};
using Message = std::unique_ptr<DBusMessage, MessageRelease>;

class DBusLink {
public:
    DBusLink() = default;
    DBusLink(const DBusLink&) = delete;
    DBusLink& operator=(const DBusLink&) = delete;
    ~DBusLink();

    // Connects to the bus at `address` and queues the bus's greeting; false
    // when nothing listens there.
    bool open(const std::string& address);
    // False before open and once the connection has ended.
    bool isOpen() const { return connection != nullptr; }

    // A method call ready for its arguments.
    static Message methodCall(const char* destination, const char* path, const char* interface,
                              const char* method);
    // Queues the call; its serial, which its reply names, or 0 when the
    // connection has ended.
    uint32_t send(Message call);
    // Asks the bus for the signals of one interface at one path (a bus routes
    // only the signals someone asked for).
    void watchSignals(const std::string& interface, const std::string& path);

    // Writes what the socket takes and reads what has arrived, without
    // waiting; false once the connection has ended (the peer went away),
    // when what arrived before the end is still there to be read.
    bool exchange();
    // Waits at most `milliseconds` for something to read, then exchanges.
    bool exchange(int milliseconds);
    // The next message that arrived, in order; null when none is left.
    Message next();

    void close();

private:
    short readiness() const;

    DBusConnection* connection = nullptr;
};

// The message's first argument as text (a string or an object path); empty
// when it has none of those.
std::string firstTextArgument(DBusMessage* message);
// Whether the message is the reply, or the error reply, to the call `serial`.
bool answers(DBusMessage* message, uint32_t serial);
bool isError(DBusMessage* message);
bool isSignal(DBusMessage* message, const char* interface, const char* name);

} // namespace kestrel::inputmethod
