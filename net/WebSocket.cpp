/*
 * Holds the application's side of a WebSocket. Methods here change a connection object shared with
 * the service thread, under its mutexes, and either queue a message or wake that thread, which
 * does the library work. The connection is reference counted and also held by a registry, so it
 * can outlive the socket while the library finishes with it. Closing is arbitrated by closeState:
 * 0 is not closing, 1 a synchronous close that waits, 2 one whose wait is over, 3 an asynchronous
 * close; the first request to move it from 0 wins.
 */
#include "net/WebSocket.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include <libwebsockets.h>

#include "core/Log.h"
#include "net/WebSocketService.h"

namespace kestrel::network {

namespace {

// Atomic because the service thread reads it for each piece received; a new limit therefore
// applies to open connections too.
std::atomic<uint32_t> maximumMessageLength{WebSocket::defaultMaximumMessageLength};
std::atomic<uint32_t> protocolIdCounter{0};

// How long a synchronous close waits for the library to end the connection.
constexpr auto synchronousCloseLimit = std::chrono::seconds(3);

// 1000 and 3000 to 4999 pass unchanged; 1005 or 2999, for example, becomes 1000.
int sendableCloseCode(int code) {
    if (code == WebSocket::normalClosure || (code >= 3000 && code <= 4999)) return code;
    return WebSocket::normalClosure;
}

// The reason cut to what a close frame holds, never inside a UTF-8 sequence.
std::string sendableCloseReason(const std::string& reason) {
    if (reason.size() <= WebSocket::maximumCloseReasonLength) return reason;
    // reason[end] is the first byte cut off. While it is a continuation byte the cut splits a
    // character, so the end moves back to that character's lead byte. A three-byte character at
    // 122 to 124 moves the end from 123 to 122 and is dropped whole.
    size_t end = WebSocket::maximumCloseReasonLength;
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
    return reason.substr(0, end);
}

lws_protocols* makeProtocolTable(const std::vector<std::string>& names) {
    // The extra entry stays zeroed and marks the end of the table for the library.
    auto* table = static_cast<lws_protocols*>(std::calloc(names.size() + 1, sizeof(lws_protocols)));
    if (table == nullptr) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        // The table outlives the caller's strings, so it needs its own copy of the name.
        table[i].name = strdup(names[i].c_str());
        table[i].callback = serviceCallbackEntry();
        table[i].per_session_data_size = 0;
        table[i].rx_buffer_size = 65536;
        table[i].id = ++protocolIdCounter;
        table[i].user = nullptr;
    }
    return table;
}

// The library may read a protocol table for as long as the process runs, so
// tables are never freed; one table serves every socket that offers the same
// names, so reconnecting again and again does not make new ones.
lws_protocols* protocolTableFor(const std::vector<std::string>& names, const std::string& joined) {
    static std::mutex mutex;
    // Allocated and kept, so that no exit handler destroys the map.
    static auto* tables = new std::map<std::string, lws_protocols*>();
    std::lock_guard<std::mutex> lock(mutex);
    // The lookup adds a null entry for new names. If the allocation then fails the entry stays
    // null, the connection falls back to the default table, and the next call tries again.
    lws_protocols*& table = (*tables)[joined];
    if (table == nullptr) table = makeProtocolTable(names);
    return table;
}

// Hands one piece of work for the connection to the service thread.
void queueMessage(const std::shared_ptr<WebSocketConnection>& connection, ServiceMessage::Kind kind,
                  WebSocket::Data* payload) {
    // The first use creates the service, and queue() starts its thread when none is running. The
    // service owns the message and its payload from then on and releases both with freeMessage();
    // the target pointer keeps the connection alive meanwhile.
    WebSocketService& service = WebSocketService::instance();
    auto* message = new ServiceMessage;
    message->id = service.nextMessageId();
    message->kind = kind;
    message->payload = payload;
    message->target = connection;
    service.queue(message);
}

} // namespace

// Library callbacks look a connection up in the registry, so it must be listed there before it can
// be started.
WebSocket::WebSocket() : connection(std::make_shared<WebSocketConnection>(this)) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().push_back(connection);
}

// Library callbacks run with the registry mutex held, so holding it here keeps the owner and
// delegate from vanishing in the middle of one. An entry the library still uses stays registered;
// the service thread removes it once the library connection has ended and it sees the destroyed
// flag.
WebSocket::~WebSocket() {
    bool closeInBackground = false;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        connection->destroyed->store(true);
        connection->owner = nullptr;
        connection->delegate = nullptr;
        // A start still queued counts as not started: the service thread finds the destroyed flag
        // set and skips it.
        if (!connection->started || connection->libraryConnectionEnded) {
            unregister(connection.get());
        } else {
            closeInBackground = true;
            std::lock_guard<std::mutex> stateLock(connection->stateMutex);
            // CLOSING is what makes the service thread ask for a writable callback, in which it
            // ends the connection.
            if (connection->readyState == State::CONNECTING || connection->readyState == State::OPEN) {
                connection->readyState = State::CLOSING;
            }
        }
    }
    // Done after the registry mutex is released, since the woken thread needs that mutex itself.
    if (closeInBackground && WebSocketService::exists()) WebSocketService::instance().wake();
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath) {
    if (connection->initialised) {
        writeLog("WebSocket: %s is already connecting; a socket is initialised once", connection->url.c_str());
        return false;
    }
    connection->delegate = &delegate;
    connection->url = url;
    connection->caFilePath = caFilePath;
    // Returns before the socket is marked as initialised, so init() may be called again with a
    // proper URL.
    if (url.empty()) return false;
    connection->initialised = true;

    if (protocols != nullptr && !protocols->empty()) {
        // For "chat" and "v2" this builds chat,v2 for the handshake, while the table key below
        // ends each name with a line break. The order of names is part of the key.
        for (size_t i = 0; i < protocols->size(); ++i) {
            if (i > 0) connection->protocolNames += ",";
            connection->protocolNames += (*protocols)[i];
        }
        // The names joined by a character no protocol name holds.
        std::string key;
        for (const std::string& name : *protocols) key += name + '\n';
        connection->protocolTable = protocolTableFor(*protocols, key);
    }

    // Comes last because the service thread reads the URL, CA path and protocol fields without a
    // lock once it takes up this message.
    queueMessage(connection, ServiceMessage::START_CONNECTION, nullptr);
    return true;
}

void WebSocket::setCompressionOffered(bool offered) {
    // Ignored after init(), when the service thread may already be reading the flag.
    if (!connection->initialised) connection->offersCompression = offered;
}

// The state may change right after the check; a message queued too late is freed with the
// connection instead of being sent.
void WebSocket::send(const std::string& text) {
    if (getReadyState() != State::OPEN) return;
    // Data holds the length as an int32_t, and the largest value of that type is refused as well.
    if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        writeLog("WebSocket: a text of %zu bytes is too long to send", text.size());
        return;
    }
    auto* data = new Data;
    // The returned pointer lies past room reserved for the library's frame header, so it must be
    // released with deleteOutgoingBytes() and not with a plain delete[].
    data->bytes = newOutgoingBytes(text.size());
    std::memcpy(data->bytes, text.data(), text.size());
    data->length = static_cast<int32_t>(text.size());
    data->isBinary = false;
    queueMessage(connection, ServiceMessage::SEND_TEXT, data);
}

void WebSocket::send(const unsigned char* bytes, uint32_t length) {
    if (getReadyState() != State::OPEN) return;
    if (length >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        writeLog("WebSocket: a message of %u bytes is too long to send", length);
        return;
    }
    auto* data = new Data;
    // A null pointer counts as an empty message whatever the length says, and an empty message is
    // still sent.
    if (length == 0 || bytes == nullptr) {
        data->bytes = newOutgoingBytes(0);
        data->length = 0;
    } else {
        data->bytes = newOutgoingBytes(length);
        std::memcpy(data->bytes, bytes, length);
        data->length = static_cast<int32_t>(length);
    }
    data->isBinary = true;
    queueMessage(connection, ServiceMessage::SEND_BINARY, data);
}

// Returns at once; handleClose arrives later as a posted call. The service thread checks for
// CLOSING before it takes messages from the queue, so those not yet written are dropped, not
// flushed.
void WebSocket::requestClose() {
    int32_t expected = 0;
    if (!connection->closeState.compare_exchange_strong(expected, 3)) return;
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        if (connection->readyState != State::CLOSING && connection->readyState != State::CLOSED) {
            connection->readyState = State::CLOSING;
        }
    }
    if (WebSocketService::exists()) WebSocketService::instance().wake();
}

void WebSocket::requestClose(int code, const std::string& reason) {
    // Keeps a later call from replacing the code and reason of a close already under way.
    if (connection->closeState.load() != 0) return;
    {
        // The service thread puts these on the close frame when it closes the
        // library connection; the library is never touched from this thread.
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        // Stored before requestClose() sets CLOSING, so that a service thread that sees CLOSING
        // under this mutex also finds the code and reason.
        connection->pendingCloseCode = sendableCloseCode(code);
        connection->pendingCloseReason = sendableCloseReason(reason);
    }
    requestClose();
}

void WebSocket::close() {
    int32_t expected = 0;
    // The value 1 tells the service thread to signal the condition instead of posting handleClose.
    // After an earlier close request this call returns without waiting.
    if (!connection->closeState.compare_exchange_strong(expected, 1)) return;
    bool alreadyClosed = false;
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        // A socket that was never initialised has no connection to wait for.
        if (!connection->initialised) connection->readyState = State::CLOSED;
        alreadyClosed = connection->readyState == State::CLOSED;
        if (!alreadyClosed) connection->readyState = State::CLOSING;
    }
    if (!alreadyClosed) {
        if (WebSocketService::exists()) WebSocketService::instance().wake();
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(connection->closeMutex);
            // The predicate covers a signal given before the wait begins as well as spurious
            // wake-ups.
            ended = connection->closeCondition.wait_for(lock, synchronousCloseLimit,
                                                        [this] { return connection->closeSignalled; });
            // From now on a connection that ends late is marked CLOSED by the service thread
            // without a second handleClose being posted.
            connection->closeState = 2;
        }
        if (ended) {
            std::lock_guard<std::mutex> lock(connection->stateMutex);
            // The service thread leaves the state alone when it signals a waiting close, so it is
            // set here.
            connection->readyState = State::CLOSED;
        } else {
            writeLog("WebSocket: %s did not close in time; it goes on closing in the background",
                     connection->url.c_str());
        }
    }
    // Also reached when the connection had already ended by itself and its posted handleClose has
    // not run yet; the delegate is told now, and the posted call then does nothing.
    deliverClose();
}

void WebSocket::deliverClose() {
    if (connection->delegate == nullptr || connection->closeDelivered) return;
    // Set before the call, so that a delegate calling close() from inside handleClose does not
    // receive it again.
    connection->closeDelivered = true;
    connection->delegate->handleClose(this);
}

void WebSocket::closeAllConnections() {
    std::vector<std::shared_ptr<WebSocketConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // Works on a copy because close() waits for the service thread, which needs the registry
        // mutex to end a connection. The copied pointers also keep the connections alive if a
        // delegate destroys sockets along the way.
        connections = registry();
    }
    // Newest first, one after another, so unresponsive peers can add up to three seconds each.
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        // The owner is null for a socket that has been destroyed, possibly by an earlier
        // handleClose in this loop.
        if ((*it)->owner != nullptr) (*it)->owner->close();
    }
}

void WebSocket::stopService() {
    if (WebSocketService::exists()) WebSocketService::instance().stop();
}

WebSocket::State WebSocket::getReadyState() const {
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    return connection->readyState;
}

uint32_t WebSocket::getBufferedAmount() const {
    // Asking for the amount should not create the service; without one nothing can be queued.
    if (!WebSocketService::exists()) return 0;
    return WebSocketService::instance().bufferedAmount(connection.get());
}

std::string WebSocket::getExtensions() const {
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    std::string text;
    for (const std::string& name : connection->enabledExtensions) {
        if (!text.empty()) text += "; ";
        text += name;
    }
    return text;
}

// Needs no lock, because the URL is written only in init(), before the service thread can see the
// connection. The reference is good as long as the connection exists.
const std::string& WebSocket::getUrl() const { return connection->url; }

std::string WebSocket::getProtocol() const {
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    // Returned as a copy, since the service thread writes the field when the handshake answer
    // arrives.
    return connection->selectedProtocol;
}

WebSocket::Delegate* WebSocket::getDelegate() const { return connection->delegate; }

int WebSocket::getCloseCode() const {
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    return connection->receivedCloseCode;
}

std::string WebSocket::getCloseReason() const {
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    return connection->receivedCloseReason;
}

// Drops to 0 as soon as a delivery takes its batch, even while the delegate is still being handed
// those messages.
size_t WebSocket::getWaitingMessageCount() const {
    std::lock_guard<std::mutex> lock(connection->inboxMutex);
    return connection->inbox.size();
}

void WebSocket::setMaximumMessageLength(uint32_t bytes) { maximumMessageLength = bytes; }
uint32_t WebSocket::getMaximumMessageLength() { return maximumMessageLength; }

} // namespace kestrel::network
