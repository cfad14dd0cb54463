#pragma once
// A client WebSocket over libwebsockets. Every socket of the process is served
// by one service thread that owns the library context; calls made on the main
// thread only queue work for it, and every event comes back to the socket's
// delegate on the main thread through the engine scheduler's posted functions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Ref.h"

namespace kestrel::network {

class WebSocketConnection;
struct OutgoingChunk;

class WebSocket : public Ref {
public:
    enum class State : int32_t { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    enum class ErrorCode : int32_t { CONNECTION_FAILURE = 1 };

    // One message. A received text message has a 0 byte after its `length`
    // bytes; a binary one has none. The bytes belong to the socket and are
    // valid only during the delegate call.
    struct Data {
        char* bytes = nullptr;
        int32_t length = 0;
        int32_t issued = 0;
        bool isBinary = false;
        OutgoingChunk* chunk = nullptr;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void handleOpen(WebSocket* socket) = 0;
        virtual void handleMessage(WebSocket* socket, const Data& data) = 0;
        // The last call a socket makes; the socket is not reused afterwards.
        virtual void handleClose(WebSocket* socket) = 0;
        // A failure; handleClose follows.
        virtual void handleError(WebSocket* socket, ErrorCode error) = 0;
    };

    // Close codes that a client may put on the wire; any other code is sent as
    // normalClosure.
    static constexpr int normalClosure = 1000;
    static constexpr int noStatusReceived = 1005;
    // Longest close reason that fits a close frame's 125-byte payload.
    static constexpr size_t maximumCloseReasonLength = 123;
    // Incoming messages longer than this fail the connection (error, then
    // close; the server gets code 1009) instead of growing the receive buffer
    // without bound; so does a text message that is not UTF-8 (code 1007).
    // The rest of such a message is read and dropped until the connection ends.
    static constexpr uint32_t defaultMaximumMessageLength = 64u * 1024u * 1024u;

    WebSocket();
    // Detaches the delegate; a connection still open is closed in the
    // background, and events already posted for it do nothing.
    ~WebSocket() override;

    // Starts connecting in the background. False, with nothing started, when
    // the url is empty. The CA file, when it exists, is the only trust anchor of
    // this connection; otherwise the system's trust store is used.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = "");

    // Whether the handshake offers the compression extensions (it does unless
    // told otherwise before init).
    void setCompressionOffered(bool offered);

    // Queue one message; ignored unless the socket is OPEN.
    void send(const std::string& text);
    void send(const unsigned char* bytes, uint32_t length);

    // Starts an asynchronous close. With a code, the close frame carries it and
    // the reason (cut to maximumCloseReasonLength bytes); codes other than 1000
    // and 3000 to 4999 are sent as 1000.
    void requestClose();
    void requestClose(int code, const std::string& reason);

    // Closes and waits (a bounded time) for the connection to end, then calls
    // handleClose on the calling thread.
    void close();
    static void closeAllConnections();
    // Ends every connection (one still being made included), stops the
    // service thread and frees the library's context; the next socket starts
    // them again. The application calls it as it ends, so that the thread is
    // gone before the exit handlers free the TLS library's state it uses.
    static void stopService();

    State getReadyState() const;
    uint32_t getBufferedAmount() const;
    std::string getExtensions() const;
    const std::string& getUrl() const;
    std::string getProtocol() const;
    Delegate* getDelegate() const;
    // The code and reason of the peer's close frame; 1005 and empty when the
    // peer sent none (or has not closed).
    int getCloseCode() const;
    std::string getCloseReason() const;
    // The messages received and not yet handed to the delegate, which the
    // next frame delivers together (for tests and diagnostics).
    size_t getWaitingMessageCount() const;

    // Process-wide limit on incoming message length (defaultMaximumMessageLength
    // until changed).
    static void setMaximumMessageLength(uint32_t bytes);
    static uint32_t getMaximumMessageLength();

    // Tells the delegate of the close, once: nothing reaches it afterwards,
    // not even the messages posted before (which the close makes stale).
    void deliverClose();

private:
    std::shared_ptr<WebSocketConnection> connection;
};

} // namespace kestrel::network
