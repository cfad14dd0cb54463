#include "net/WebSocketService.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/TextEncoding.h"
#include "files/FileUtils.h"
#include "net/ParsedUrl.h"
#include "core/Thread.h"

namespace kestrel::network {

namespace {

constexpr int32_t maximumWrite = 65536;
// How long the service thread waits while there is no library context.
constexpr auto idlePause = std::chrono::milliseconds(50);
// What the library reads from a socket at once: a whole fragment, not 4 KB.
constexpr unsigned int serviceBufferBytes = 65536 + LWS_PRE;
// How long the library waits on a peer's network round trip (the opening
// handshake among them) before it fails the connection. Set here, not left
// to the library's default, since the README promises it.
constexpr unsigned int roundTripTimeoutSeconds = 5;
// Buffers at least this large are kept for reuse, at most this many a socket.
constexpr size_t spareBufferMinimum = 256 * 1024;
constexpr size_t spareBufferCount = 2;
// Messages shorter than this are copied into the inbox's shared bytes; longer
// ones move to the main thread in the buffer they were gathered in.
constexpr size_t largeMessageBytes = 64 * 1024;

lws_protocols defaultProtocols[] = {
    {"", serviceCallback, 0, 65536, 0xFFFFFFFFu, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

const lws_extension clientExtensions[] = {
    {"permessage-deflate", lws_extension_callback_pm_deflate, "permessage-deflate; client_max_window_bits"},
    {"deflate-frame", lws_extension_callback_pm_deflate, "deflate_frame"},
    {nullptr, nullptr, nullptr},
};

std::atomic<WebSocketService*> serviceInstance{nullptr};

// Vhosts whose connection has ended; destroyed after the pass that ended it.
std::vector<lws_vhost*> finishedVhosts;

// The library connection has ended (or will never start): the close that
// every connection ends with.
void connectionClosed(const std::shared_ptr<WebSocketConnection>& connection) {
    std::unique_lock<std::mutex> lock(connection->stateMutex);
    if (connection->readyState == WebSocket::State::CLOSED) return;
    const int32_t closeState = connection->closeState.load();
    if (closeState == 1) {
        // A synchronous close is waiting; it calls handleClose itself.
        lock.unlock();
        std::lock_guard<std::mutex> closeLock(connection->closeMutex);
        connection->closeSignalled = true;
        connection->closeCondition.notify_all();
        return;
    }
    connection->readyState = WebSocket::State::CLOSED;
    lock.unlock();
    // A synchronous close that stopped waiting has already told the delegate.
    if (closeState == 2) return;
    postToOwner(connection, [](WebSocket* owner, WebSocket::Delegate*) { owner->deliverClose(); });
}

void connectionFailed(const std::shared_ptr<WebSocketConnection>& connection) {
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        if (connection->readyState == WebSocket::State::CLOSED) return;
        connection->readyState = WebSocket::State::CLOSING;
    }
    postToOwner(connection, [](WebSocket* owner, WebSocket::Delegate* delegate) {
        delegate->handleError(owner, WebSocket::ErrorCode::CONNECTION_FAILURE);
    });
    connectionClosed(connection);
}

// The library connection has gone: a connection that never opened (the
// library gave up on a server that did not answer its handshake) has failed.
void connectionEnded(const std::shared_ptr<WebSocketConnection>& connection) {
    bool neverOpened = false;
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        neverOpened = connection->readyState == WebSocket::State::CONNECTING;
    }
    if (neverOpened) {
        connectionFailed(connection);
    } else {
        connectionClosed(connection);
    }
}

// The library will not call back for this connection any more. Registry mutex held.
void libraryConnectionEnded(const std::shared_ptr<WebSocketConnection>& connection) {
    connection->libraryConnectionEnded = true;
    connection->libraryConnection = nullptr;
    if (connection->vhost != nullptr) {
        finishedVhosts.push_back(connection->vhost);
        connection->vhost = nullptr;
    }
    connection->receiveBuffer = std::vector<char>();
    {
        std::lock_guard<std::mutex> spareLock(connection->spareMutex);
        connection->spareBuffers.clear();
    }
    if (WebSocketService::exists()) WebSocketService::instance().discardMessagesOf(connection.get());
    if (connection->destroyed->load()) unregister(connection.get());
}

// The handshake's answer has arrived: the protocol is the one the server
// named in it (of those offered), or none when it named none.
void onAnswerReceived(const std::shared_ptr<WebSocketConnection>& connection, lws* wsi) {
    std::string chosen;
    const int length = lws_hdr_total_length(wsi, WSI_TOKEN_PROTOCOL);
    if (length > 0) {
        chosen.resize(static_cast<size_t>(length) + 1);
        const int copied = lws_hdr_copy(wsi, chosen.data(), length + 1, WSI_TOKEN_PROTOCOL);
        chosen.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    }
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    connection->selectedProtocol = chosen;
}

void onOpened(const std::shared_ptr<WebSocketConnection>& connection, lws* wsi) {
    // A fragment rarely fits whole into one TCP segment; without this the
    // tail of each waits for the peer's delayed acknowledgement.
    const int fd = lws_get_socket_fd(wsi);
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    lws_callback_on_writable(wsi);
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    if (connection->readyState == WebSocket::State::CLOSING || connection->readyState == WebSocket::State::CLOSED) {
        return;
    }
    connection->readyState = WebSocket::State::OPEN;
    postToOwner(connection, [](WebSocket* owner, WebSocket::Delegate* delegate) { delegate->handleOpen(owner); });
}

// The main thread's side of the inbox: delivers every message received
// before it runs, in order, and stops at the close (or the end of the front
// object), after which nothing reaches the delegate. Posted once for each
// batch; dropped without running (the engine cleared its posted functions),
// it takes its batch with it, as a message's own posted function went before.
class InboxDelivery {
public:
    explicit InboxDelivery(std::shared_ptr<WebSocketConnection> connection) : connection(std::move(connection)) {}
    InboxDelivery(const InboxDelivery&) = delete;
    InboxDelivery& operator=(const InboxDelivery&) = delete;
    ~InboxDelivery() {
        if (ran) return;
        std::lock_guard<std::mutex> lock(connection->inboxMutex);
        connection->inbox.clear();
        connection->inboxBytes.clear();
        connection->deliveryPosted = false;
    }

    void run() {
        ran = true;
        WebSocketConnection& target = *connection;
        std::vector<ReceivedMessage> batch;
        std::vector<char> bytes;
        batch.swap(target.spareInbox);
        bytes.swap(target.spareInboxBytes);
        {
            std::lock_guard<std::mutex> lock(target.inboxMutex);
            batch.swap(target.inbox);
            bytes.swap(target.inboxBytes);
            target.deliveryPosted = false;
        }
        {
            // What the delegate sends in answer goes out together.
            WebSocketService::HeldWakes held;
            for (ReceivedMessage& message : batch) {
                if (target.destroyed->load() || target.owner == nullptr || target.delegate == nullptr ||
                    target.closeDelivered) {
                    break;
                }
                WebSocket::Data data;
                data.bytes = message.ownsBytes ? message.bytes.data() : bytes.data() + message.offset;
                // An empty binary message may come first in an empty buffer.
                static char nothing = 0;
                if (data.bytes == nullptr) data.bytes = &nothing;
                data.length = message.length;
                data.issued = 0;
                data.isBinary = message.binary;
                target.delegate->handleMessage(target.owner, data);
                if (message.bytes.capacity() < spareBufferMinimum) continue;
                std::lock_guard<std::mutex> spareLock(target.spareMutex);
                if (target.spareBuffers.size() < spareBufferCount) target.spareBuffers.push_back(std::move(message.bytes));
            }
        }
        batch.clear();
        bytes.clear();
        // A burst's buffers are not kept beyond it.
        if (bytes.capacity() > largeMessageBytes * 16) bytes = std::vector<char>();
        if (batch.capacity() > 4096) batch = std::vector<ReceivedMessage>();
        target.spareInbox.swap(batch);
        target.spareInboxBytes.swap(bytes);
    }

private:
    std::shared_ptr<WebSocketConnection> connection;
    bool ran = false;
};

// Hands a whole message to the main thread: a small one copied into the
// inbox's bytes (from `bytes`), a large one in its own buffer (`message.bytes`).
void handOver(const std::shared_ptr<WebSocketConnection>& connection, ReceivedMessage&& message, const char* bytes) {
    std::shared_ptr<Scheduler> scheduler = engineScheduler();
    if (!scheduler) return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(connection->inboxMutex);
        if (!message.ownsBytes) {
            std::vector<char>& inboxBytes = connection->inboxBytes;
            message.offset = inboxBytes.size();
            inboxBytes.insert(inboxBytes.end(), bytes, bytes + message.length);
            if (!message.binary) inboxBytes.push_back('\0');
        }
        connection->inbox.push_back(std::move(message));
        post = !connection->deliveryPosted;
        connection->deliveryPosted = true;
    }
    if (!post) return;
    scheduler->postToEngineThread(
        [delivery = std::make_shared<InboxDelivery>(connection)] { delivery->run(); });
}

// Fails the connection for what the server sent: the error (and the close
// after it) now, the close frame at the next writable callback, and nothing
// more of what arrives reaches anyone. The receive callback itself never
// asks the library to drop the connection: the library would go on
// gathering the rest of a long frame after that, from where its buffer
// stood when the callback refused, and write past the buffer's end.
void refuseReceived(const std::shared_ptr<WebSocketConnection>& connection, lws* wsi, int code,
                    const char* reason) {
    connection->refusalCode = code;
    connection->refusalReason = reason;
    connection->receiveBuffer = std::vector<char>();
    connection->textChecked = 0;
    lws_callback_on_writable(wsi);
    connectionFailed(connection);
}

// Whether the text from `checked` to `size` is valid UTF-8, `checked` moved
// past what is known to be. A message still to be continued may end inside
// a character, whose rest comes with the next piece.
bool continuesAsUtf8(const char* text, size_t size, size_t& checked, bool complete) {
    const auto* begin = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* cursor = begin + checked;
    const uint8_t* end = begin + size;
    const bool valid = isLegalUtf8Text(cursor, end);
    checked = size_t(cursor - begin);
    if (valid) return true;
    const uint8_t lead = *cursor;
    return !complete && lead >= 0xC2 && lead <= 0xF4 && end - cursor < utf8SequenceLength(lead);
}

int onReceived(const std::shared_ptr<WebSocketConnection>& connection, lws* wsi, const void* in, size_t length) {
    if (connection->refusalCode != 0) return 0;
    std::vector<char>& buffer = connection->receiveBuffer;
    const char* bytes = static_cast<const char*>(in);
    if (bytes == nullptr) length = 0;
    if (buffer.size() + length > WebSocket::getMaximumMessageLength()) {
        writeLog("WebSocket: %s sent a message longer than %u bytes; closing", connection->url.c_str(),
                 WebSocket::getMaximumMessageLength());
        refuseReceived(connection, wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "message too long");
        return 0;
    }
    const bool complete = lws_remaining_packet_payload(wsi) == 0 && lws_is_final_fragment(wsi);
    ReceivedMessage message;
    message.binary = lws_frame_is_binary(wsi) != 0;
    const bool single = complete && buffer.empty() && length < largeMessageBytes;
    if (!single) buffer.insert(buffer.end(), bytes, bytes + length);
    if (!message.binary) {
        const char* text = single ? bytes : buffer.data();
        const size_t size = single ? length : buffer.size();
        if (!continuesAsUtf8(text, size, connection->textChecked, complete)) {
            writeLog("WebSocket: %s sent text that is not UTF-8; closing", connection->url.c_str());
            refuseReceived(connection, wsi, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "invalid UTF-8");
            return 0;
        }
    }
    if (!complete) return 0;
    connection->textChecked = 0;
    if (single) {
        // A small message in one piece goes straight from the library's buffer.
        message.length = static_cast<int32_t>(length);
        handOver(connection, std::move(message), bytes);
        return 0;
    }

    message.length = static_cast<int32_t>(buffer.size());
    if (buffer.size() < largeMessageBytes) {
        handOver(connection, std::move(message), buffer.data());
        buffer.clear();
        return 0;
    }
    // A large message keeps the buffer it was gathered in; the next one is
    // gathered in a spare buffer of a message already delivered.
    message.ownsBytes = true;
    message.bytes = std::move(buffer);
    if (!message.binary) message.bytes.push_back('\0');
    buffer = std::vector<char>();
    {
        std::lock_guard<std::mutex> spareLock(connection->spareMutex);
        if (!connection->spareBuffers.empty()) {
            buffer = std::move(connection->spareBuffers.back());
            connection->spareBuffers.pop_back();
            buffer.clear();
        }
    }
    if (buffer.capacity() < 4096) buffer.reserve(4096);
    handOver(connection, std::move(message), nullptr);
    return 0;
}

void closeFromServiceThread(WebSocketConnection& connection) {
    int32_t expected = 0;
    connection.closeState.compare_exchange_strong(expected, 3);
    std::lock_guard<std::mutex> lock(connection.stateMutex);
    if (connection.readyState != WebSocket::State::CLOSED) connection.readyState = WebSocket::State::CLOSING;
}

// A corked socket holds back partial segments; uncorking sends what it holds at once.
void setCorked(int fd, bool corked) {
    const int value = corked ? 1 : 0;
    setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

int onWritable(const std::shared_ptr<WebSocketConnection>& connection, lws* wsi) {
    if (connection->refusalCode != 0) {
        lws_close_reason(wsi, static_cast<lws_close_status>(connection->refusalCode),
                         reinterpret_cast<unsigned char*>(const_cast<char*>(connection->refusalReason)),
                         strlen(connection->refusalReason));
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        if (connection->readyState == WebSocket::State::CLOSING) {
            // A close without a code is a normal closure; without any close
            // frame the peer would see the connection as broken.
            const int code = connection->pendingCloseCode != 0 ? connection->pendingCloseCode : WebSocket::normalClosure;
            std::string reason = connection->pendingCloseReason;
            lws_close_reason(wsi, static_cast<lws_close_status>(code), reinterpret_cast<unsigned char*>(reason.data()),
                             reason.size());
            return -1;
        }
    }

    WebSocketService& service = WebSocketService::instance();
    // Small messages go out several to a callback: whole chunks, as long as
    // the next one keeps the callback within maximumWrite bytes. They are
    // taken out of the queue first, so that the main thread queues more
    // while they are written; what is left of them goes back to its front.
    std::vector<ServiceMessage*> taken;
    {
        std::lock_guard<std::mutex> lock(service.queueMutex);
        int32_t budget = 0;
        for (auto it = service.messages.begin(); it != service.messages.end();) {
            ServiceMessage* message = *it;
            if (message->target.get() != connection.get() || message->kind == ServiceMessage::START_CONNECTION) {
                ++it;
                continue;
            }
            const int32_t remaining = message->payload->length - message->payload->issued;
            const int32_t n = std::min(remaining, maximumWrite);
            if (!taken.empty() && budget + n > maximumWrite) break;
            budget += n;
            connection->bytesBeingWritten += static_cast<uint32_t>(remaining);
            taken.push_back(message);
            it = service.messages.erase(it);
        }
    }
    // Several frames leave in as few segments as they fit, not one each:
    // fewer packets for both ends to take in.
    const int fd = taken.size() > 1 ? lws_get_socket_fd(wsi) : -1;
    if (fd >= 0) setCorked(fd, true);
    size_t finished = 0;  // taken messages written whole, or given up
    for (ServiceMessage* message : taken) {
        if (finished > 0 && lws_send_pipe_choked(wsi)) break;
        WebSocket::Data* data = message->payload;
        const int32_t remaining = data->length - data->issued;
        const int32_t n = std::min(remaining, maximumWrite);
        if (data->chunk == nullptr) {
            auto* chunk = new OutgoingChunk;
            chunk->payload = reinterpret_cast<unsigned char*>(data->bytes) + data->issued;
            chunk->payloadLength = n;
            chunk->chunkLength = n;
            data->chunk = chunk;
        }
        int type;
        if (data->issued == 0) {
            type = message->kind == ServiceMessage::SEND_TEXT ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
            if (data->length > maximumWrite) type |= LWS_WRITE_NO_FIN;
        } else {
            type = LWS_WRITE_CONTINUATION;
            if (remaining != n) type |= LWS_WRITE_NO_FIN;
        }
        OutgoingChunk* chunk = data->chunk;
        const int written = lws_write(wsi, chunk->payload, static_cast<size_t>(chunk->payloadLength),
                                      static_cast<lws_write_protocol>(type));
        if (written < 0) {
            ++finished;
            closeFromServiceThread(*connection);
            break;
        }
        if (written < chunk->payloadLength) {
            chunk->payload += written;
            chunk->payloadLength -= written;
            break;
        }
        if (remaining > chunk->chunkLength) {
            // The next chunk of a long message waits for the next callback.
            data->issued += chunk->chunkLength;
            delete chunk;
            data->chunk = nullptr;
            break;
        }
        ++finished;
    }
    if (fd >= 0) setCorked(fd, false);
    {
        std::lock_guard<std::mutex> lock(service.queueMutex);
        connection->bytesBeingWritten = 0;
        for (size_t i = taken.size(); i > finished; --i) service.messages.push_front(taken[i - 1]);
    }
    for (size_t i = 0; i < finished; ++i) freeMessage(taken[i]);
    // Asked again only while there is more to write; the service loop asks
    // when new messages arrive.
    if (connection->libraryConnection != nullptr && service.hasQueuedSends(connection.get())) {
        lws_callback_on_writable(wsi);
    }
    return 0;
}

void onPeerClose(const std::shared_ptr<WebSocketConnection>& connection, const void* in, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(in);
    std::lock_guard<std::mutex> lock(connection->stateMutex);
    if (bytes != nullptr && length >= 2) {
        connection->receivedCloseCode = (bytes[0] << 8) | bytes[1];
        connection->receivedCloseReason.assign(reinterpret_cast<const char*>(bytes + 2), length - 2);
    } else {
        connection->receivedCloseCode = WebSocket::noStatusReceived;
        connection->receivedCloseReason.clear();
    }
}

} // namespace

// ---- registry ----

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<WebSocketConnection>>& registry() {
    static auto* connections = new std::vector<std::shared_ptr<WebSocketConnection>>();
    return *connections;
}

std::shared_ptr<WebSocketConnection> findRegistered(const void* connection) {
    for (const auto& entry : registry()) {
        if (entry.get() == connection) return entry;
    }
    return nullptr;
}

void unregister(const WebSocketConnection* connection) {
    auto& connections = registry();
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const auto& entry) { return entry.get() == connection; }),
                      connections.end());
}

WebSocketConnection::WebSocketConnection(WebSocket* front)
    : owner(front), destroyed(std::make_shared<std::atomic<bool>>(false)) {
    receiveBuffer.reserve(4096);
}

char* newOutgoingBytes(size_t length) {
    char* bytes = new char[outgoingHeaderRoom + length + 1];
    bytes[outgoingHeaderRoom + length] = '\0';
    return bytes + outgoingHeaderRoom;
}

void deleteOutgoingBytes(char* bytes) {
    if (bytes != nullptr) delete[] (bytes - outgoingHeaderRoom);
}

void freeMessage(ServiceMessage* message) {
    if (message->payload != nullptr) {
        deleteOutgoingBytes(message->payload->bytes);
        delete message->payload->chunk;
        delete message->payload;
    }
    delete message;
}

void postToOwner(const std::shared_ptr<WebSocketConnection>& connection,
                 std::function<void(WebSocket*, WebSocket::Delegate*)> function) {
    std::shared_ptr<Scheduler> scheduler = engineScheduler();
    if (!scheduler) return;
    scheduler->postToEngineThread([connection, destroyed = connection->destroyed, function = std::move(function)] {
        if (destroyed->load() || connection->owner == nullptr || connection->delegate == nullptr ||
            connection->closeDelivered)
            return;
        function(connection->owner, connection->delegate);
    });
}

// ---- the library callback ----

int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    if (wsi == nullptr) return 0;
    void* userData = lws_wsi_user(wsi);
    if (userData == nullptr) return 0;
    std::lock_guard<std::mutex> lock(registryMutex());
    std::shared_ptr<WebSocketConnection> connection = findRegistered(userData);
    if (!connection) return 0;

    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        connectionFailed(connection);
        return 0;
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH:
        onAnswerReceived(connection, wsi);
        return 0;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        onOpened(connection, wsi);
        return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return onReceived(connection, wsi, in, length);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return onWritable(connection, wsi);
    case LWS_CALLBACK_CONFIRM_EXTENSION_OKAY:
        if (in != nullptr && length > 0) {
            std::lock_guard<std::mutex> stateLock(connection->stateMutex);
            connection->enabledExtensions.emplace_back(static_cast<const char*>(in), length);
        }
        return 0;
    case LWS_CALLBACK_WS_EXT_DEFAULTS:
        // A client hears of each extension the server accepted here, with
        // the extension's name in place of the user pointer.
        if (user != nullptr) {
            std::lock_guard<std::mutex> stateLock(connection->stateMutex);
            connection->enabledExtensions.emplace_back(static_cast<const char*>(user));
        }
        return 0;
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        onPeerClose(connection, in, length);
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
        connectionEnded(connection);
        libraryConnectionEnded(connection);
        return 0;
    default:
        return 0;
    }
}

// ---- the service ----

WebSocketService& WebSocketService::instance() {
    static WebSocketService* service = [] {
        auto* created = new WebSocketService();
        serviceInstance = created;
        return created;
    }();
    return *service;
}

bool WebSocketService::exists() { return serviceInstance.load() != nullptr; }

WebSocketService::WebSocketService() = default;

thread_local int WebSocketService::heldWakes = 0;
thread_local bool WebSocketService::wakeOwed = false;

WebSocketService::HeldWakes::HeldWakes() { ++heldWakes; }

WebSocketService::HeldWakes::~HeldWakes() {
    if (--heldWakes > 0 || !wakeOwed) return;
    wakeOwed = false;
    instance().wake();
}

void WebSocketService::queue(ServiceMessage* message) {
    {
        std::lock_guard<std::mutex> lifeLock(lifeMutex);
        if (!thread.joinable()) {
            thread = Thread(ThreadRole::webSocket, [this] {
                run();
            });
        }
        std::lock_guard<std::mutex> lock(queueMutex);
        messages.push_back(message);
    }
    if (heldWakes > 0) {
        wakeOwed = true;
        return;
    }
    wake();
}

void WebSocketService::stop() {
    std::lock_guard<std::mutex> lifeLock(lifeMutex);
    if (!thread.joinable()) return;
    stopping = true;
    wake();
    thread.join();
    stopping = false;
}

uint32_t WebSocketService::bufferedAmount(const WebSocketConnection* connection) const {
    std::lock_guard<std::mutex> lock(queueMutex);
    uint32_t amount = 0;
    for (const ServiceMessage* message : messages) {
        if (message->target.get() != connection || message->kind == ServiceMessage::START_CONNECTION) continue;
        const int32_t left = message->payload->length - message->payload->issued;
        if (left > 0) amount += static_cast<uint32_t>(left);
    }
    return amount + connection->bytesBeingWritten;
}

void WebSocketService::discardMessagesOf(const WebSocketConnection* connection) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto it = messages.begin(); it != messages.end();) {
        if ((*it)->target.get() == connection && (*it)->kind != ServiceMessage::START_CONNECTION) {
            freeMessage(*it);
            it = messages.erase(it);
        } else {
            ++it;
        }
    }
}

void WebSocketService::wake() {
    // One signal stands until the service thread takes up its work again;
    // a message queued before that is seen in the pass the signal starts.
    if (wakeSignalled.exchange(true, std::memory_order_acq_rel)) return;
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        workPending = true;
    }
    wakeCondition.notify_one();
    std::lock_guard<std::mutex> lock(contextMutex);
    if (context != nullptr) lws_cancel_service(context);
}

bool WebSocketService::hasQueuedSends(const WebSocketConnection* connection) const {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (const ServiceMessage* message : messages) {
        if (message->target.get() == connection && message->kind != ServiceMessage::START_CONNECTION) return true;
    }
    return false;
}

void WebSocketService::askForWritableCallbacks() {
    // A connection is written to when it has messages queued or is closing;
    // nothing else wakes the library for it.
    std::vector<const WebSocketConnection*> sending;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (const ServiceMessage* message : messages) {
            if (message->kind != ServiceMessage::START_CONNECTION) sending.push_back(message->target.get());
        }
    }
    // Library connections end only inside lws_service, on this thread, so the
    // handles stay good after the registry lock is let go.
    std::vector<lws*> writable;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        for (const auto& connection : registry()) {
            if (connection->libraryConnection == nullptr) continue;
            bool wanted = std::find(sending.begin(), sending.end(), connection.get()) != sending.end();
            if (!wanted) {
                std::lock_guard<std::mutex> stateLock(connection->stateMutex);
                wanted = connection->readyState == WebSocket::State::CLOSING;
            }
            if (wanted) writable.push_back(connection->libraryConnection);
        }
    }
    for (lws* wsi : writable) lws_callback_on_writable(wsi);
}

void WebSocketService::run() {
    // Every line of the library's log would be discarded, so none is made.
    lws_set_log_level(0, [](int, const char*) {});
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = defaultProtocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.pt_serv_buf_size = serviceBufferBytes;
    info.timeout_secs = roundTripTimeoutSeconds;
    lws_context* created = lws_create_context(&info);
    if (created == nullptr) writeLog("WebSocket: the library context could not be created; no socket can connect");
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        context = created;
    }

    while (!stopping) {
        // From here a wake signals again; what was queued before it is seen below.
        wakeSignalled.exchange(false, std::memory_order_acq_rel);
        if (created == nullptr) {
            // Nothing can ever connect; queued starts are still ended.
            startQueuedConnections();
            std::unique_lock<std::mutex> lock(wakeMutex);
            wakeCondition.wait_for(lock, idlePause, [this] { return workPending || stopping; });
            workPending = false;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            workPending = false;
        }
        startQueuedConnections();
        askForWritableCallbacks();
        // Sleeps in the library's poll until a socket has something to read
        // or write, a timer of the library is due, or wake() cancels it: a
        // message is handled the moment it arrives.
        lws_service(created, 0);
        for (lws_vhost* vhost : finishedVhosts) lws_vhost_destroy(vhost);
        finishedVhosts.clear();
    }
    endEveryConnection(created);
}

void WebSocketService::endEveryConnection(lws_context* created) {
    // Starts still queued end as closed without the library.
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (ServiceMessage* message : messages) {
            if (message->kind != ServiceMessage::START_CONNECTION) continue;
            std::lock_guard<std::mutex> stateLock(message->target->stateMutex);
            if (message->target->readyState != WebSocket::State::CLOSED) {
                message->target->readyState = WebSocket::State::CLOSING;
            }
        }
    }
    startQueuedConnections();
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        context = nullptr;
    }
    // The library ends every connection it has, each through the destroy
    // callback, and its vhosts with them.
    if (created != nullptr) lws_context_destroy(created);
    finishedVhosts.clear();
    std::lock_guard<std::mutex> lock(queueMutex);
    for (ServiceMessage* message : messages) freeMessage(message);
    messages.clear();
}

void WebSocketService::startQueuedConnections() {
    std::vector<ServiceMessage*> starts;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (auto it = messages.begin(); it != messages.end();) {
            if ((*it)->kind == ServiceMessage::START_CONNECTION) {
                starts.push_back(*it);
                it = messages.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (ServiceMessage* message : starts) {
        startConnection(message->target);
        freeMessage(message);
    }
}

void WebSocketService::startConnection(const std::shared_ptr<WebSocketConnection>& connection) {
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        if (connection->destroyed->load()) return;
        connection->started = true;
    }
    auto endWithoutLibrary = [&connection](bool failed) {
        std::lock_guard<std::mutex> lock(registryMutex());
        if (failed) {
            connectionFailed(connection);
        } else {
            connectionClosed(connection);
        }
        libraryConnectionEnded(connection);
    };

    bool closedEarly = false;
    {
        std::lock_guard<std::mutex> lock(connection->stateMutex);
        closedEarly = connection->readyState == WebSocket::State::CLOSING ||
                      connection->readyState == WebSocket::State::CLOSED;
        if (!closedEarly) connection->readyState = WebSocket::State::CONNECTING;
    }
    lws_context* current = context;
    if (closedEarly || current == nullptr) {
        // Closed before it was started, or no library to start it with.
        endWithoutLibrary(!closedEarly);
        return;
    }

    const ParsedUrl url = ParsedUrl::parse(connection->url);
    if (!url.valid || url.hostName.empty()) {
        writeLog("WebSocket: '%s' is not a URL to connect to", connection->url.c_str());
        endWithoutLibrary(true);
        return;
    }

    bool caFileExists = false;
    if (!connection->caFilePath.empty()) {
        FileUtils* files = FileUtils::getInstance();
        if (files != nullptr && files->isFileExist(connection->caFilePath)) {
            connection->caFilePath = files->fullPathForFilename(connection->caFilePath);
            caFileExists = !connection->caFilePath.empty();
        }
    }

    const std::string vhostName = "kestrel-ws-" + std::to_string(nextMessageId());
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = connection->protocolTable != nullptr ? connection->protocolTable : defaultProtocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.vhost_name = vhostName.c_str();
    info.timeout_secs = roundTripTimeoutSeconds;
    // The library offers a client the extensions of its vhost.
    info.extensions = connection->offersCompression ? clientExtensions : nullptr;
    // The certificate file is this connection's own trust anchor; without one
    // the system's trust store verifies the server.
    if (url.secure && caFileExists) info.client_ssl_ca_filepath = connection->caFilePath.c_str();
    lws_vhost* vhost = lws_create_vhost(current, &info);
    if (vhost == nullptr) {
        writeLog("WebSocket: no connection context for %s", connection->url.c_str());
        endWithoutLibrary(true);
        return;
    }
    connection->vhost = vhost;

    const int port = url.port != 0 ? url.port : (url.secure ? 443 : 80);
    const std::string path = url.requestPath.empty() ? std::string("/") : url.requestPath;
    // The origin names the host only: a user name and password in the URL
    // never leave in a header.
    std::string origin = url.host;
    if (url.port != 0) origin += ":" + std::to_string(url.port);

    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof connect);
    connect.context = current;
    connect.address = url.hostName.c_str();
    connect.host = url.hostName.c_str();
    connect.port = port;
    connect.ssl_connection = url.secure ? LCCSCF_USE_SSL : 0;
    connect.path = path.c_str();
    connect.origin = origin.c_str();
    connect.protocol = connection->protocolNames.empty() ? nullptr : connection->protocolNames.c_str();
    connect.ietf_version_or_minus_one = -1;
    connect.userdata = connection.get();
    connect.client_exts = connection->offersCompression ? clientExtensions : nullptr;
    connect.vhost = vhost;
    lws* wsi = lws_client_connect_via_info(&connect);
    std::lock_guard<std::mutex> lock(registryMutex());
    if (wsi == nullptr) {
        connectionFailed(connection);
        if (!connection->libraryConnectionEnded) libraryConnectionEnded(connection);
        return;
    }
    if (!connection->libraryConnectionEnded) connection->libraryConnection = wsi;
}

} // namespace kestrel::network
