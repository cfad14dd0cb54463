#pragma once
// Inside the WebSocket client: the state that one socket shares with the
// service thread, the queue of work for that thread, and the thread itself.
// Only net/WebSocket*.cpp include this header.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libwebsockets.h>

#include "net/WebSocket.h"
#include "core/Thread.h"

namespace kestrel::network {

// One library write of at most 65536 payload bytes of an outgoing message,
// in place in the message's bytes (newOutgoingBytes).
struct OutgoingChunk {
    unsigned char* payload = nullptr;
    int32_t payloadLength = 0;
    int32_t chunkLength = 0;
};

// The room in front of a payload that the library writes a frame header into.
constexpr size_t outgoingHeaderRoom = LWS_PRE;

// The bytes of an outgoing message (length of them and a 0 after), with the
// header room in front: the first chunk's header goes there, each later
// chunk's into the tail of the chunk before, which the library is done with
// once it took that chunk. The library masks each chunk in place, so no chunk
// is copied. Freed with deleteOutgoingBytes.
char* newOutgoingBytes(size_t length);
void deleteOutgoingBytes(char* bytes);

// A message received whole and not yet delivered to the main thread: its
// bytes in the inbox's byte buffer at `offset`, or, when it is large, in a
// buffer of its own (moved, not copied). A text message has a 0 after them.
struct ReceivedMessage {
    size_t offset = 0;
    int32_t length = 0;
    bool binary = false;
    bool ownsBytes = false;
    std::vector<char> bytes;
};

class WebSocketConnection {
public:
    explicit WebSocketConnection(WebSocket* front);

    // Set on the main thread; cleared (with `delegate`) when the front object
    // is destroyed, under the registry mutex.
    WebSocket* owner;
    WebSocket::Delegate* delegate = nullptr;
    std::shared_ptr<std::atomic<bool>> destroyed;
    // Main thread: the delegate has been told of the close, its last event;
    // events posted before it (messages already on their way) are dropped.
    bool closeDelivered = false;

    // Guards readyState and every field the two threads share below it.
    mutable std::mutex stateMutex;
    WebSocket::State readyState = WebSocket::State::CONNECTING;
    std::string selectedProtocol;
    std::vector<std::string> enabledExtensions;
    int pendingCloseCode = 0;
    std::string pendingCloseReason;
    int receivedCloseCode = WebSocket::noStatusReceived;
    std::string receivedCloseReason;

    std::string url;
    std::string caFilePath;
    bool initialised = false;
    bool offersCompression = true;
    lws_protocols* protocolTable = nullptr;
    std::string protocolNames;

    // Buffers of large messages already delivered, kept for the next ones so
    // that their pages need not be mapped and cleared again. Any thread,
    // under the spare mutex.
    std::mutex spareMutex;
    std::vector<std::vector<char>> spareBuffers;

    // Received messages on their way to the main thread: the service thread
    // adds to the inbox, and one posted function hands over everything added
    // before it runs, so a burst of messages costs one hand-off. Under the
    // inbox mutex.
    std::mutex inboxMutex;
    std::vector<ReceivedMessage> inbox;
    std::vector<char> inboxBytes;
    bool deliveryPosted = false;
    // Main thread: the emptied buffers of the last batch delivered, given
    // back to the inbox when the next batch is taken, so that steady traffic
    // allocates nothing.
    std::vector<ReceivedMessage> spareInbox;
    std::vector<char> spareInboxBytes;

    // The unwritten bytes of the messages the service thread has taken out of
    // the queue to write them. Under the service's queue mutex.
    uint32_t bytesBeingWritten = 0;

    // Service thread only. The message being gathered, and how much of it is
    // known to be valid UTF-8 when it is text.
    std::vector<char> receiveBuffer;
    size_t textChecked = 0;
    // Set when what the server sent failed the connection: every later byte
    // of it is dropped, and the close frame with this code and reason goes
    // out at the next writable callback.
    int refusalCode = 0;
    const char* refusalReason = "";
    lws* libraryConnection = nullptr;
    lws_vhost* vhost = nullptr;

    // Guarded by the registry mutex: whether the library connection was
    // started and whether it has ended, which decide when the registry lets
    // the connection go.
    bool started = false;
    bool libraryConnectionEnded = false;

    // The synchronous close: 0 none, 1 closing synchronously, 2 closed
    // synchronously, 3 closing asynchronously.
    std::atomic<int32_t> closeState{0};
    std::mutex closeMutex;
    std::condition_variable closeCondition;
    bool closeSignalled = false;
};

struct ServiceMessage {
    enum Kind : int32_t { SEND_TEXT = 0, SEND_BINARY = 1, START_CONNECTION = 2 };
    uint32_t id = 0;
    Kind kind = START_CONNECTION;
    WebSocket::Data* payload = nullptr;
    std::shared_ptr<WebSocketConnection> target;
};

// The connections the service thread may be called back for. A connection
// stays listed while its front object lives or its library connection does.
std::mutex& registryMutex();
std::vector<std::shared_ptr<WebSocketConnection>>& registry();
std::shared_ptr<WebSocketConnection> findRegistered(const void* connection);
void unregister(const WebSocketConnection* connection);

class WebSocketService {
public:
    // Created by the first call; never destroyed. Its thread starts with the
    // first queued message after creation or after a stop.
    static WebSocketService& instance();
    static bool exists();
    // Ends every connection, then joins the thread, which destroys the
    // library context last. Main thread.
    void stop();

    // Queues the message and wakes the service thread, unless wakes are held
    // on the calling thread: then the wake waits until they are let go.
    void queue(ServiceMessage* message);

    // While one lives, messages queued on this thread do not wake the
    // service thread one by one: the last to go wakes it once, if anything
    // was queued. The answers a batch of received messages makes go out in
    // one pass of the service thread.
    class HeldWakes {
    public:
        HeldWakes();
        ~HeldWakes();
        HeldWakes(const HeldWakes&) = delete;
        HeldWakes& operator=(const HeldWakes&) = delete;
    };

    uint32_t bufferedAmount(const WebSocketConnection* connection) const;
    // Drops every queued message of the connection.
    void discardMessagesOf(const WebSocketConnection* connection);
    // Ends the service thread's idle wait and the library's poll.
    void wake();
    uint32_t nextMessageId() { return ++messageCounter; }
    // Whether send messages of the connection are queued.
    bool hasQueuedSends(const WebSocketConnection* connection) const;

    mutable std::mutex queueMutex;
    std::deque<ServiceMessage*> messages;

private:
    WebSocketService();
    void run();
    void startQueuedConnections();
    void startConnection(const std::shared_ptr<WebSocketConnection>& connection);
    void askForWritableCallbacks();
    void endEveryConnection(lws_context* created);

    // Held while the thread starts or stops and while a message is queued,
    // so that no message is left behind by a thread that has stopped.
    std::mutex lifeMutex;
    std::atomic<bool> stopping{false};
    // Guards the context against wake() from other threads while it is destroyed.
    std::mutex contextMutex;
    lws_context* context = nullptr;
    std::atomic<uint32_t> messageCounter{0};
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool workPending = false;
    // Set by the first wake after the service thread last took up its work.
    std::atomic<bool> wakeSignalled{false};
    kestrel::Thread thread;
    static thread_local int heldWakes;
    static thread_local bool wakeOwed;
    friend int serviceCallback(lws*, lws_callback_reasons, void*, void*, size_t);
};

// The library callback of every protocol entry.
int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length);
inline lws_callback_function* serviceCallbackEntry() { return &serviceCallback; }

void freeMessage(ServiceMessage* message);
// Runs the function on the main thread unless the connection's front object
// is destroyed by then; dropped when there is no engine scheduler.
void postToOwner(const std::shared_ptr<WebSocketConnection>& connection,
                 std::function<void(WebSocket*, WebSocket::Delegate*)> function);

} // namespace kestrel::network
