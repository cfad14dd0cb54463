/*
 * Runs Socket.IO sessions from handshake to close. SocketIO::connect finds or creates the
 * connection for an authority and attaches an endpoint client; a new connection then requests a
 * session id over HTTP, opens a WebSocket with it and starts the heartbeat timer. Incoming frames
 * are decoded and dispatched to the client of their endpoint, while outgoing packets pass through
 * the connection's send. Lifetimes rest on reference counts: the registry and the client map each
 * hold one reference per entry, and the creation references are released when a session ends.
 */
#include "net/SocketIO.h"

#include <algorithm>
#include <cstring>

#include <rapidjson/document.h>

#include "core/AsciiText.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"

namespace kestrel::network {

namespace {

SocketIO* registryInstance = nullptr;

constexpr const char* heartbeatKey = "heartbeat";

// A session id goes into the transport's url as it is: only the characters
// that servers use for it are accepted.
bool isSessionId(const std::string& text) {
    // std::all_of is true for an empty range, so an empty id needs its own refusal.
    if (text.empty() || text.size() > 256) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '=';
    });
}

bool parseSeconds(const std::string& text, int& out) {
    // Nine digits reach at most 999999999, which fits an int, so std::stoi cannot throw for range;
    // the empty check and the digit check rule out its other exception.
    if (text.empty() || text.size() > 9) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    out = std::stoi(text);
    return true;
}

} // namespace

SocketIOHandshake parseHandshake(const std::string& body) {
    SocketIOHandshake handshake;
    // A closing brace anywhere selects the JSON form. Without one, "abc123:60:60:websocket" has
    // colons at 6 and 9, giving the id "abc123" and a heartbeat of 60.
    if (body.find('}') == std::string::npos) {
        // 0.9: session id, heartbeat timeout, close timeout and transports, between colons.
        handshake.version = SocketIOPacket::Version::V0_9;
        const size_t first = body.find(':');
        if (first == std::string::npos) return handshake;
        handshake.sid = body.substr(0, first);
        const size_t second = body.find(':', first + 1);
        const std::string heartbeat =
            body.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        handshake.valid = isSessionId(handshake.sid) && parseSeconds(heartbeat, handshake.heartbeatSeconds);
        return handshake;
    }

    // 1.x: the engine's open packet, a JSON object, in the polling payload.
    handshake.version = SocketIOPacket::Version::V1_X;
    const size_t brace = body.find('{');
    if (brace == std::string::npos) return handshake;
    rapidjson::Document document;
    // Parsing starts at the brace, past the payload's prefix, and stops after the object, so
    // packets behind it are no error. The iterative mode keeps deeply nested input from using up
    // the call stack.
    document.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(body.data() + brace,
                                                                                       body.size() - brace);
    if (document.HasParseError() || !document.IsObject()) return handshake;
    const auto sid = document.FindMember("sid");
    const auto interval = document.FindMember("pingInterval");
    if (sid == document.MemberEnd() || !sid->value.IsString() || interval == document.MemberEnd() ||
        !interval->value.IsNumber()) {
        return handshake;
    }
    const double milliseconds = interval->value.GetDouble();
    // Bounds the value before the cast: below 1e9 milliseconds the result stays under a million
    // seconds and fits an int. An interval of 25000 becomes 25.
    if (!(milliseconds >= 0.0 && milliseconds < 1e9)) return handshake;
    // Copied with its length, so a NUL inside the JSON string stays in the id and isSessionId
    // refuses it instead of seeing a shortened one.
    handshake.sid.assign(sid->value.GetString(), sid->value.GetStringLength());
    handshake.heartbeatSeconds = static_cast<int>(milliseconds / 1000.0);
    handshake.valid = isSessionId(handshake.sid);
    return handshake;
}

// ---- SocketIO ----

SocketIO* SocketIO::getInstance() {
    if (registryInstance == nullptr) registryInstance = new SocketIO();
    return registryInstance;
}

void SocketIO::destroyInstance() {
    delete registryInstance;
    registryInstance = nullptr;
}

// The map is emptied before any reference is dropped, so code run by a drop cannot find an entry
// whose reference is already gone. Connections are released here, not closed.
SocketIO::~SocketIO() {
    std::map<std::string, SIOClientImpl*> held;
    held.swap(sockets);
    for (auto& entry : held) entry.second->dropReference();
}

// The returned pointer carries no reference for the caller. The session's own references to the
// client go when it ends, so a caller that keeps the pointer beyond handleClose needs one of its
// own.
SIOClient* SocketIO::connect(const std::string& url, SIODelegate& delegate, const std::string& caFilePath) {
    const ParsedUrl uri = ParsedUrl::parse(url);
    const std::string path = uri.path.empty() ? std::string("/") : uri.path;

    SocketIO* registry = getInstance();
    if (SIOClientImpl* existing = registry->getSocket(uri.authority)) {
        SIOClient* listed = existing->getClient(path);
        if (listed == nullptr) {
            auto* client = new SIOClient(path, existing, delegate);
            existing->addClient(path, client);
            // Has no effect while the connection is not open yet; SIOClient::handleOpen then sends
            // the endpoint's connect packet later.
            existing->connectToEndpoint(path);
            return client;
        }
        // The endpoint is taken on that connection: it leaves, and a new
        // connection to the same authority serves the new client.
        listed->disconnect();
    }

    auto* connection = new SIOClientImpl(uri, caFilePath);
    auto* client = new SIOClient(path, connection, delegate);
    connection->addClient(path, client);
    // Listed from the start, so an endpoint asked for while the handshake is
    // still under way joins this session (its connect goes out at the open)
    // instead of opening a second one that the server's close never reaches.
    registry->addSocket(uri.authority, connection);
    connection->connect();
    return client;
}

SIOClientImpl* SocketIO::getSocket(const std::string& authority) const {
    const auto found = sockets.find(authority);
    return found == sockets.end() ? nullptr : found->second;
}

// The new reference is taken before the old one is dropped. handleOpen registers a connection that
// is usually listed already, and the reverse order could destroy it in between.
void SocketIO::addSocket(const std::string& authority, SIOClientImpl* connection) {
    connection->addReference();
    auto found = sockets.find(authority);
    if (found == sockets.end()) {
        sockets.emplace(authority, connection);
        return;
    }
    SIOClientImpl* old = found->second;
    found->second = connection;
    old->dropReference();
}

// The entry is erased before its reference is dropped, since that drop may destroy the connection.
void SocketIO::removeSocket(const std::string& authority, const SIOClientImpl* connection) {
    const auto found = sockets.find(authority);
    if (found == sockets.end() || (connection != nullptr && found->second != connection)) return;
    SIOClientImpl* old = found->second;
    sockets.erase(found);
    old->dropReference();
}

// ---- SIOClient ----

SIOClient::SIOClient(const std::string& path, SIOClientImpl* connection, SocketIO::SIODelegate& delegate)
    : path(path), socket(connection), delegate(&delegate) {}

// The flag tested here belongs to the endpoint: dispatch sets it when the server's connect packet
// arrives, which is later than the opening of the transport.
void SIOClient::send(const std::string& text) {
    if (!connected) {
        fireEvent("error", notConnectedError);
        return;
    }
    socket->send(path, text);
}

void SIOClient::emit(const std::string& eventName, const std::string& data) {
    if (!connected) {
        fireEvent("error", notConnectedError);
        return;
    }
    socket->emit(path, eventName, data);
}

// Clearing the flag first makes a repeated call do nothing. The call on the connection may release
// the last reference to this client, so no member may be used after it.
void SIOClient::disconnect() {
    if (!connected) return;
    connected = false;
    socket->disconnectFromEndpoint(path);
}

void SIOClient::on(const std::string& eventName, EventListener listener) {
    eventRegistry[eventName] = std::move(listener);
}

// The hold keeps the client alive if the delegate or the listener lets go of it. The listener is
// looked up after the delegate has run, so one registered by the delegate for this event is called
// too.
void SIOClient::fireEvent(const std::string& eventName, const std::string& data) {
    RefHold hold(this);
    delegate->dispatchScriptEvent(this, eventName, data);
    const auto found = eventRegistry.find(eventName);
    if (found != eventRegistry.end() && found->second) {
        // Runs a copy, because the listener may call on() for its own event and replace the stored
        // function while it is executing.
        EventListener listener = found->second;
        listener(this, data);
    }
}

// Gives up the client's creation reference. Callers must hold another one across this call:
// handleClose still has the map's, disconnectFromEndpoint a RefHold.
void SIOClient::receivedDisconnect() {
    connected = false;
    delegate->handleClose(this);
    dropReference();
}

void SIOClient::handleOpen() {
    if (path != "/") socket->connectToEndpoint(path);
}

// ---- SIOClientImpl ----

SIOClientImpl::SIOClientImpl(const ParsedUrl& uri, const std::string& caFilePath) : uri(uri), caFilePath(caFilePath) {}

SIOClientImpl::~SIOClientImpl() {
    // The timer's callback captures this connection, so it must not outlive it.
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
    for (auto& entry : clients) entry.second->dropReference();
    if (ws != nullptr) ws->dropReference();
}

void SIOClientImpl::connect() {
    const std::string url = std::string(uri.secure ? "https://" : "http://") + uri.authority +
                            "/socket.io/1/?EIO=2&transport=polling&b64=true";
    auto* request = new HttpRequest();
    request->setMethod(HttpRequest::Method::GET);
    request->setUrl(url);
    request->setTag("handshake");
    // The connection's certificate file verifies this request only.
    if (uri.secure && !caFilePath.empty()) request->setCaFile(caFilePath);
    // The creation reference keeps this connection until its handleClose,
    // which comes only after the handshake has been answered.
    request->setCallback([this](HttpClient* client, HttpResponse* response) { handshakeResponse(client, response); });
    HttpClient::getInstance()->queueRequest(request);
    request->dropReference();
}

void SIOClientImpl::failHandshake(const std::string& error) {
    // Walks a copy, since a delegate may add or remove endpoints while it handles the error.
    std::vector<SIOClient*> listed;
    for (auto& entry : clients) listed.push_back(entry.second);
    for (SIOClient* client : listed) {
        RefHold hold(client);
        client->getDelegate()->handleError(client, error);
    }
    handleClose(nullptr);
}

void SIOClientImpl::handshakeResponse(HttpClient*, HttpResponse* response) {
    if (closed) return;
    if (!response->isSucceed() || response->getResponseCode() >= 400) {
        failHandshake(response->getErrorBuffer());
        return;
    }
    // A disconnect asked for during the handshake does not cancel the request; the session ends
    // here, before any transport is made.
    if (disconnectRequested) {
        handleClose(nullptr);
        return;
    }
    const SocketIOHandshake handshake = parseHandshake(response->getResponseData());
    if (!handshake.valid) {
        writeLog("SocketIO: the handshake answer of %s is not one this client reads", uri.authority.c_str());
        failHandshake("Invalid handshake");
        return;
    }
    version = handshake.version;
    sid = handshake.sid;
    heartbeatSeconds = handshake.heartbeatSeconds;
    openSocket();
}

// The session id is appended unescaped, as a query value for 1.x and as the last path segment for
// 0.9. This is why parseHandshake restricts its characters.
std::string SIOClientImpl::transportUrl() const {
    return std::string(uri.secure ? "wss://" : "ws://") + uri.authority +
           (version == SocketIOPacket::Version::V1_X ? "/socket.io/1/websocket/?EIO=2&transport=websocket&sid="
                                                     : "/socket.io/1/websocket/") +
           sid;
}

void SIOClientImpl::openSocket() {
    ws = new WebSocket();
    // Socket.IO packets are short, and the library mishandles the uncompressed
    // short frames that a 1.x server sends inside a compressed session (it
    // delivers the same message again and again): the transport offers no
    // compression.
    ws->setCompressionOffered(false);
    if (!ws->init(*this, transportUrl(), nullptr, caFilePath)) handleClose(nullptr);
}

// The order matters: send() drops packets until connected is set, and the 1.x upgrade has to go
// out before the endpoints' connect packets.
void SIOClientImpl::handleOpen(WebSocket*) {
    connected = true;
    SocketIO::getInstance()->addSocket(uri.authority, this);
    if (version == SocketIOPacket::Version::V1_X) sendText(socketio::upgrade1x);
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) {
        // A server interval of 25 seconds gives a heartbeat every 22.5; an interval of 0 or 1 is
        // raised to 1 second.
        const float interval = std::max(minimumHeartbeatSeconds, static_cast<float>(heartbeatSeconds) * 0.9f);
        scheduler->addRepeatingTimer([this](float seconds) { heartbeat(seconds); }, this, interval, false,
                                     heartbeatKey);
    }
    std::vector<SIOClient*> listed;
    for (auto& entry : clients) listed.push_back(entry.second);
    for (SIOClient* client : listed) {
        RefHold hold(client);
        client->handleOpen();
    }
}

void SIOClientImpl::handleMessage(WebSocket*, const WebSocket::Data& data) {
    const IncomingPacket packet = decodePacket(data.bytes, static_cast<size_t>(data.length), version);
    // The reply goes out before the validity check, so a packet whose event is dropped is still
    // answered.
    if (!packet.answer.empty()) sendText(packet.answer);
    if (!packet.valid) {
        writeLog("SocketIO: dropped an event of %s that does not read as a name and arguments",
                 uri.authority.c_str());
        return;
    }
    RefHold hold(this);
    dispatch(packet);
}

void SIOClientImpl::dispatch(const IncomingPacket& packet) {
    SIOClient* client = getClient(packet.endpoint);
    // Leaving an endpoint can remove the client from the map, yet its "disconnect" event is fired
    // afterwards; the hold keeps it alive until then.
    RefHold hold(client);
    if (version == SocketIOPacket::Version::V0_9) {
        switch (packet.control) {
        case 0:
            disconnectFromEndpoint(packet.endpoint);
            if (client != nullptr) client->fireEvent("disconnect", packet.data);
            break;
        case 1:
            if (client != nullptr) {
                client->connected = true;
                client->fireEvent("connect", packet.data);
            }
            break;
        case 3:
        case 4:
            if (client != nullptr) {
                client->getDelegate()->handleMessage(client, packet.data);
                client->fireEvent(packet.control == 3 ? "message" : "json", packet.data);
            }
            break;
        case 5:
            if (client != nullptr) client->fireEvent(packet.eventName, packet.data);
            break;
        case 7:
            if (client != nullptr) client->fireEvent("error", packet.data);
            break;
        default:
            break;
        }
        return;
    }

    if (packet.control != 4) return;
    switch (packet.kind) {
    case 0:
        if (client != nullptr) {
            client->connected = true;
            client->fireEvent("connect", packet.data);
        }
        break;
    case 1:
        disconnectFromEndpoint(packet.endpoint);
        if (client != nullptr) client->fireEvent("disconnect", packet.data);
        break;
    case 2:
        // On 1.x every event also reaches the delegate's handleMessage, after the listeners. On
        // 0.9 only message and json packets do, and there the delegate comes first.
        if (client != nullptr) {
            client->fireEvent(packet.eventName, packet.data);
            client->getDelegate()->handleMessage(client, packet.data);
        }
        break;
    case 4:
        if (client != nullptr) client->fireEvent("error", packet.data);
        break;
    default:
        break;
    }
}

// Common end of a session, whether the handshake failed, the transport could not start or it
// closed. Setting closed first turns calls made from the callbacks below into no-ops.
void SIOClientImpl::handleClose(WebSocket*) {
    if (closed) return;
    closed = true;
    if (!clients.empty()) {
        std::map<std::string, SIOClient*> listed;
        // With the map emptied, callbacks find no endpoint here and the destructor has nothing
        // left to drop. The first loop releases the creation references, the second the map's own.
        listed.swap(clients);
        for (auto& entry : listed) entry.second->receivedDisconnect();
        connected = false;
        if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
        SocketIO::getInstance()->removeSocket(uri.authority, this);
        for (auto& entry : listed) entry.second->dropReference();
    } else {
        connected = false;
        if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
        SocketIO::getInstance()->removeSocket(uri.authority, this);
    }
    // Releases the connection's creation reference and may destroy it, so this has to stay the
    // last statement.
    dropReference();
}

void SIOClientImpl::heartbeat(float) {
    send(*SocketIOPacket::createPacketWithType("heartbeat", version));
}

// As in addSocket, the reference is taken before the replaced client's is dropped, so adding the
// same client again cannot destroy it.
void SIOClientImpl::addClient(const std::string& path, SIOClient* client) {
    client->addReference();
    auto found = clients.find(path);
    if (found == clients.end()) {
        clients.emplace(path, client);
        return;
    }
    SIOClient* old = found->second;
    found->second = client;
    old->dropReference();
}

SIOClient* SIOClientImpl::getClient(const std::string& path) const {
    const auto found = clients.find(path);
    return found == clients.end() ? nullptr : found->second;
}

void SIOClientImpl::removeClient(const std::string& path) {
    const auto found = clients.find(path);
    if (found == clients.end()) return;
    SIOClient* old = found->second;
    clients.erase(found);
    old->dropReference();
}

void SIOClientImpl::connectToEndpoint(const std::string& path) {
    auto packet = SocketIOPacket::createPacketWithType("connect", version);
    packet->setEndpoint(path);
    send(*packet);
}

// Leaving "/" or the only endpoint ends the whole connection, and clients hear of it when the
// transport closes. Otherwise "/chat" is left with "0::/chat" on 0.9 or "41/chat," on 1.x, and its
// client is told at once.
void SIOClientImpl::disconnectFromEndpoint(const std::string& path) {
    if (clients.size() != 1 && path != "/") {
        // One endpoint of several leaves; the connection stays.
        sendText(version == SocketIOPacket::Version::V0_9 ? "0::" + path : "41" + path + ",");
        SIOClient* client = getClient(path);
        if (client == nullptr) return;
        // path may refer to the client's own member, as it does when SIOClient::disconnect calls,
        // so the client has to survive removeClient.
        RefHold hold(client);
        removeClient(path);
        client->receivedDisconnect();
        return;
    }
    if (connected) disconnect();
}

// Leaves the registry at once, so a later connect to this authority starts a new connection. The
// clients stay listed until handleClose.
void SIOClientImpl::disconnect() {
    if (ws != nullptr && ws->getReadyState() == WebSocket::State::OPEN) {
        ws->send(version == SocketIOPacket::Version::V1_X ? socketio::disconnectAll1x : socketio::disconnectAll09);
    }
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
    connected = false;
    SocketIO::getInstance()->removeSocket(uri.authority, this);
    if (ws != nullptr) {
        ws->requestClose();
    } else {
        // The handshake has not been answered yet; its answer ends the connection.
        disconnectRequested = true;
    }
}

void SIOClientImpl::send(const std::string& endpoint, const std::string& text) {
    if (version == SocketIOPacket::Version::V1_X) {
        // On 1.x a plain text travels as an event named "message".
        emit(endpoint, "message", text);
        return;
    }
    auto packet = SocketIOPacket::createPacketWithType("message", version);
    packet->setEndpoint(endpoint);
    packet->addArgument(text);
    send(*packet);
}

void SIOClientImpl::emit(const std::string& endpoint, const std::string& eventName, const std::string& data) {
    auto packet = SocketIOPacket::createPacketWithType("event", version);
    // The main endpoint "/" is written as an empty one in event packets.
    packet->setEndpoint(endpoint == "/" ? std::string() : endpoint);
    packet->setName(eventName);
    packet->addArgument(data);
    send(*packet);
}

void SIOClientImpl::send(const SocketIOPacket& packet) {
    if (!connected) return;
    const std::string text = packet.toString();
    // Cuts the text at its first NUL; without one, find gives npos and the whole text is sent.
    sendText(text.substr(0, text.find('\0')));
}

// Does not look at connected, unlike send(), so the upgrade and the replies to packets need only a
// transport.
void SIOClientImpl::sendText(const std::string& text) {
    if (ws != nullptr) ws->send(text);
}

} // namespace kestrel::network
