#pragma once
// Socket.IO sessions with servers of the 0.9 and 1.x protocol generations. One
// connection (SIOClientImpl) per authority: an HTTP handshake for the session
// id, heartbeat and framing, then a WebSocket transport with a heartbeat timer.
// Each endpoint on it is an SIOClient, which is what callers hold. Main thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Ref.h"
#include "net/ParsedUrl.h"
#include "net/SocketIOPacket.h"
#include "net/WebSocket.h"

namespace kestrel::network {

class HttpClient;
class HttpResponse;
class SIOClient;
class SIOClientImpl;

class SocketIO {
public:
    class SIODelegate {
    public:
        virtual ~SIODelegate() = default;
        virtual void handleConnect(SIOClient* client) {}
        virtual void handleMessage(SIOClient* client, const std::string& data) {}
        // The last call for a client: its session has ended.
        virtual void handleClose(SIOClient* client) = 0;
        // The connection failed (the handshake was refused or failed);
        // handleClose follows for the same client. A send or emit made before
        // the client is connected does not come here: it is an "error" event
        // (dispatchScriptEvent and the "error" listener) and the session goes on.
        virtual void handleError(SIOClient* client, const std::string& data) = 0;
        virtual void dispatchScriptEvent(SIOClient* client, const std::string& eventName, const std::string& data) {}
    };

    static SocketIO* getInstance();
    static void destroyInstance();

    // Opens the endpoint named by the url's path ("/" without one) on the
    // authority's connection, making the connection when there is none yet.
    // Never null; the caller may take references of its own.
    static SIOClient* connect(const std::string& url, SIODelegate& delegate, const std::string& caFilePath = "");

    SIOClientImpl* getSocket(const std::string& authority) const;
    void addSocket(const std::string& authority, SIOClientImpl* connection);
    // Removes the authority's entry; with a connection, only when it is the
    // one registered (a newer connection may have taken the authority over).
    void removeSocket(const std::string& authority, const SIOClientImpl* connection = nullptr);

    virtual ~SocketIO();

private:
    SocketIO() = default;
    std::map<std::string, SIOClientImpl*> sockets;
};

class SIOClient : public Ref {
public:
    using EventListener = std::function<void(SIOClient*, const std::string&)>;
    static constexpr const char* notConnectedError = "Client not yet connected";

    SIOClient(const std::string& path, SIOClientImpl* connection, SocketIO::SIODelegate& delegate);

    void send(const std::string& text);
    void emit(const std::string& eventName, const std::string& data);
    void disconnect();
    // Replaces an earlier listener of the event name.
    void on(const std::string& eventName, EventListener listener);

    void setTag(const std::string& text) { tag = text; }
    const std::string& getTag() const { return tag; }
    const std::string& getPath() const { return path; }
    SocketIO::SIODelegate* getDelegate() const { return delegate; }
    bool isConnected() const { return connected; }

private:
    friend class SIOClientImpl;
    void fireEvent(const std::string& eventName, const std::string& data);
    void receivedDisconnect();
    void handleOpen();

    std::string path;
    std::string tag;
    bool connected = false;
    SIOClientImpl* socket;
    SocketIO::SIODelegate* delegate;
    std::map<std::string, EventListener> eventRegistry;
};

class SIOClientImpl : public Ref, public WebSocket::Delegate {
public:
    // Heartbeats are sent at 0.9 times the server's interval, never more often
    // than once a second.
    static constexpr float minimumHeartbeatSeconds = 1.0f;

    SIOClientImpl(const ParsedUrl& uri, const std::string& caFilePath);
    ~SIOClientImpl() override;

    void connect();
    void handshakeResponse(HttpClient* client, HttpResponse* response);
    void openSocket();

    void handleOpen(WebSocket* socket) override;
    void handleMessage(WebSocket* socket, const WebSocket::Data& data) override;
    void handleClose(WebSocket* socket) override;
    // Transport errors are not reported as such: the close that follows is.
    void handleError(WebSocket* socket, WebSocket::ErrorCode error) override {}

    void heartbeat(float seconds);
    void addClient(const std::string& path, SIOClient* client);
    SIOClient* getClient(const std::string& path) const;
    void removeClient(const std::string& path);

    void connectToEndpoint(const std::string& path);
    void disconnectFromEndpoint(const std::string& path);
    void disconnect();

    void send(const std::string& endpoint, const std::string& text);
    void emit(const std::string& endpoint, const std::string& eventName, const std::string& data);
    void send(const SocketIOPacket& packet);

    SocketIOPacket::Version getVersion() const { return version; }
    int getHeartbeat() const { return heartbeatSeconds; }
    const std::string& getSessionId() const { return sid; }
    const ParsedUrl& getUri() const { return uri; }
    bool isConnected() const { return connected; }
    // The url the transport connects to once the handshake has succeeded.
    std::string transportUrl() const;

private:
    void failHandshake(const std::string& error);
    void dispatch(const IncomingPacket& packet);
    void sendText(const std::string& text);

    int heartbeatSeconds = 0;
    std::string sid;
    ParsedUrl uri;
    std::string caFilePath;
    bool connected = false;
    SocketIOPacket::Version version = SocketIOPacket::Version::V0_9;
    WebSocket* ws = nullptr;
    std::map<std::string, SIOClient*> clients;
    // Set once the connection has ended, so it ends (and lets go) only once.
    bool closed = false;
    // disconnect() came before the transport existed.
    bool disconnectRequested = false;
};

// What a handshake answer says: the framing, the session id and the heartbeat
// in seconds. `valid` is false for an answer that does not read as either
// framing's handshake or whose session id could change the transport's url.
struct SocketIOHandshake {
    bool valid = false;
    SocketIOPacket::Version version = SocketIOPacket::Version::V0_9;
    std::string sid;
    int heartbeatSeconds = 0;
};
SocketIOHandshake parseHandshake(const std::string& body);

} // namespace kestrel::network
