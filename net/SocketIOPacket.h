#pragma once
// The two wire framings of Socket.IO over one WebSocket text channel: 0.9
// (type, id, endpoint and data between colons) and 1.x (an engine packet digit,
// a Socket.IO packet digit, the endpoint and a JSON array). Packet objects build
// outgoing texts; decodePacket splits an incoming text, reading its JSON as JSON.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::network {

class SocketIOPacket {
public:
    enum class Version : int32_t { V0_9 = 0, V1_X = 1 };

    // A new packet of the version's framing with the type name; null (with a
    // log line) for an index outside the version's list of types.
    static std::unique_ptr<SocketIOPacket> createPacketWithType(const std::string& type, Version version);
    static std::unique_ptr<SocketIOPacket> createPacketWithTypeIndex(int index, Version version);

    SocketIOPacket();
    virtual ~SocketIOPacket() = default;

    virtual int typeAsNumber() const;
    // The data part of the packet.
    virtual std::string stringify() const;
    // The whole packet as it goes on the wire.
    std::string toString() const;

    void setType(const std::string& name) { type = name; }
    bool setTypeIndex(int index);
    const std::string& typeAt(int index) const;
    const std::string& getType() const { return type; }
    void setEndpoint(const std::string& path) { endpoint = path; }
    const std::string& getEndpoint() const { return endpoint; }
    void setName(const std::string& eventName) { name = eventName; }
    void addArgument(const std::string& item) { args.push_back(item); }

protected:
    std::string packetId;
    std::string ack;
    std::string name;
    std::vector<std::string> args;
    std::string endpoint;
    std::string endpointSeparator;
    std::string type;
    std::string separator = ":";
    std::vector<std::string> types;
};

class SocketIOPacketV10x : public SocketIOPacket {
public:
    SocketIOPacketV10x();
    int typeAsNumber() const override;
    std::string stringify() const override;

private:
    std::vector<std::string> messageTypes;
};

// Control texts sent without a packet object.
namespace socketio {
inline const char* const disconnectAll09 = "0::";
inline const char* const disconnectAll1x = "41";
inline const char* const upgrade1x = "5";
}

// One incoming text, split.
struct IncomingPacket {
    // 0.9: the packet type. 1.x: the engine packet type.
    int control = 0;
    // 1.x message packets: the Socket.IO packet type; -1 otherwise.
    int kind = -1;
    std::string endpoint = "/";
    std::string eventName;
    // Events: the JSON text of the arguments after the name, joined by ','.
    // Other packets: their data as sent.
    std::string data;
    // A text the client sends back at once (1.x ping and probe); else empty.
    std::string answer;
    // False for an event whose JSON does not read as a name and arguments.
    bool valid = true;
};

// The text ends at `length` or at its first 0 byte.
IncomingPacket decodePacket(const char* bytes, size_t length, SocketIOPacket::Version version);

} // namespace kestrel::network
