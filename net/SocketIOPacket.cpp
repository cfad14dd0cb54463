/*
 * Builds outgoing Socket.IO texts and splits incoming ones, for the 0.9 and 1.x framings. Going
 * out, a factory picks the class for the version and toString() lays out the parts; the 1.x class
 * alters the result through the separators and type lists its constructor sets and through two
 * overrides. Coming in, decodePacket() reads the leading digit and hands the remainder to
 * decode09() or decode1x(), which fill one IncomingPacket. A malformed event is reported through
 * its valid flag, so test that before using the name or data.
 */
#include "net/SocketIOPacket.h"

#include <algorithm>
#include <cstring>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Log.h"
#include "net/JsonDepth.h"

namespace kestrel::network {

namespace {

int indexOf(const std::vector<std::string>& list, const std::string& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

// A character that is not a digit counts as 0, so the result is within 0 to 9 whatever arrives.
int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(Writer& writer, const std::string& text) {
    // The explicit length keeps a 0 byte inside the text from cutting it short.
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The JSON text of every element of the array from `first` on, joined by ','.
std::string joinedArguments(const rapidjson::Value& array, rapidjson::SizeType first) {
    // Starting at 1, ["a",1,{"b":2}] gives 1,{"b":2}. An argument may hold commas itself, so put
    // the result between brackets and parse it rather than splitting it at commas. With no element
    // from `first` on, the result is empty.
    std::string joined;
    for (rapidjson::SizeType i = first; i < array.Size(); ++i) {
        if (i > first) joined += ",";
        joined += jsonText(array[i]);
    }
    return joined;
}

bool parseJson(rapidjson::Document& document, const std::string& text) {
    // Refused before parsing, so writing it back out stays within the stack.
    if (!jsonWithinDepth(text.data(), text.size())) return false;
    // The iterative parser keeps its state on the heap instead of recursing at each nesting level.
    // Text left over after the JSON value counts as a parse error.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !document.HasParseError();
}

void decode09(IncomingPacket& packet, std::string rest) {
    // Drops the type's own colon and the id field. From 5:1+:/chat:{...} the caller passes
    // :1+:/chat:{...}; the two rounds leave 1+:/chat:{...} and then /chat:{...}.
    for (int i = 0; i < 2; ++i) {
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) rest.erase(0, colon + 1);
    }
    const size_t colon = rest.find(':');
    // The first colon left ends the endpoint, and later ones belong to the data, where JSON is
    // full of them. With no colon left, as in 1::/chat, endpoint and data both become /chat.
    if (colon != std::string::npos) {
        packet.endpoint = rest.substr(0, colon);
        packet.data = rest.substr(colon + 1);
    } else {
        packet.endpoint = rest;
        packet.data = rest;
    }
    if (packet.endpoint.empty()) packet.endpoint = "/";
    // 5 is the position of "event" in the 0.9 type list; other packets keep their data as sent.
    if (packet.control != 5) return;

    // {"name": <event name>, "args": [<arguments>]}
    rapidjson::Document document;
    // The order of the tests matters: looking up a member needs an object, and operator[] needs
    // the member to exist.
    if (!parseJson(document, packet.data) || !document.IsObject() || !document.HasMember("name") ||
        !document["name"].IsString()) {
        packet.valid = false;
        return;
    }
    packet.eventName.assign(document["name"].GetString(), document["name"].GetStringLength());
    const auto args = document.FindMember("args");
    // Without arguments the data has to be emptied, since it still holds the whole JSON object at
    // this point.
    if (args == document.MemberEnd()) {
        packet.data.clear();
    } else if (args->value.IsArray()) {
        packet.data = joinedArguments(args->value, 0);
    } else {
        packet.valid = false;
    }
}

void decode1x(IncomingPacket& packet, const std::string& rest) {
    // A ping is answered by a pong with the same payload: 2 gives 3, and 2probe gives 3probe.
    if (packet.control == 2) {
        packet.answer = "3" + rest;
        return;
    }
    if (packet.control == 3) {
        // The pong to a probe completes the transport check, and the upgrade packet is the reply;
        // other pongs need none.
        if (rest == "probe") packet.answer = socketio::upgrade1x;
        return;
    }
    // An engine message without a Socket.IO digit leaves kind at -1.
    if (packet.control != 4 || rest.empty()) return;

    // Example: 42/chat,7["news",1] arrives here as 2/chat,7["news",1]. That gives kind 2, endpoint
    // /chat and data 7["news",1]; the id is then dropped, the name becomes news and the data 1.
    packet.kind = digitValue(rest[0]);
    size_t position = 1;
    // A namespace other than the root follows the kind, ended by ','.
    if (position < rest.size() && rest[position] == '/') {
        const size_t comma = rest.find(',', position);
        // Without a comma the namespace runs to the end and the data is empty, as in 40/chat.
        const size_t end = comma == std::string::npos ? rest.size() : comma;
        packet.endpoint = rest.substr(position, end - position);
        position = comma == std::string::npos ? rest.size() : comma + 1;
    }
    if (packet.endpoint.empty()) packet.endpoint = "/";
    packet.data = rest.substr(position);
    if (packet.kind != 2) return;

    // An acknowledgement id may stand before the arguments; the client asks
    // for none and ignores it.
    const size_t bracket = packet.data.find_first_not_of("0123456789");
    // Digits are dropped only when the array starts right after them; other data stays as it is
    // and is left to the parser to judge.
    if (bracket != std::string::npos && bracket > 0 && packet.data[bracket] == '[') packet.data.erase(0, bracket);
    // [<event name>, <arguments>...]
    rapidjson::Document document;
    // Empty() has to come before document[0], which requires an element.
    if (!parseJson(document, packet.data) || !document.IsArray() || document.Empty() || !document[0].IsString()) {
        packet.valid = false;
        return;
    }
    packet.eventName.assign(document[0].GetString(), document[0].GetStringLength());
    packet.data = joinedArguments(document, 1);
}

} // namespace

// The type name is not checked here; an unknown one shows up later as the fallback number of
// typeAsNumber().
std::unique_ptr<SocketIOPacket> SocketIOPacket::createPacketWithType(const std::string& type, Version version) {
    std::unique_ptr<SocketIOPacket> packet =
        version == Version::V0_9 ? std::make_unique<SocketIOPacket>() : std::make_unique<SocketIOPacketV10x>();
    packet->setType(type);
    return packet;
}

std::unique_ptr<SocketIOPacket> SocketIOPacket::createPacketWithTypeIndex(int index, Version version) {
    std::unique_ptr<SocketIOPacket> packet = createPacketWithType("", version);
    if (!packet->setTypeIndex(index)) {
        writeLog("SocketIO: no packet type %d in this framing", index);
        return nullptr;
    }
    return packet;
}

// A name's position is its number on the wire, so the order must not change: "event" stands at 5,
// which decode09() tests for.
SocketIOPacket::SocketIOPacket()
    : types{"disconnect", "connect", "heartbeat", "message", "json", "event", "ack", "error", "noop"} {}

// On a bad index the packet keeps the type it had.
bool SocketIOPacket::setTypeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(types.size())) return false;
    type = types[static_cast<size_t>(index)];
    return true;
}

const std::string& SocketIOPacket::typeAt(int index) const {
    // The function returns a reference, so the result for a bad index needs an object that
    // outlives the call.
    static const std::string none;
    if (index < 0 || index >= static_cast<int>(types.size())) return none;
    return types[static_cast<size_t>(index)];
}

int SocketIOPacket::typeAsNumber() const {
    const int index = indexOf(types, type);
    return index < 0 ? 0 : index;
}

std::string SocketIOPacket::stringify() const {
    // A plain message carries its first argument as raw text, without JSON quoting; further
    // arguments are not sent.
    if (type == "message") return args.empty() ? std::string() : args.front();
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("name");
    writeString(writer, name);
    writer.Key("args");
    writer.StartArray();
    // Arguments go out as JSON strings, so the argument 1 is written "1" and not as a number.
    for (const std::string& item : args) writeString(writer, item);
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Shared by both framings. An event "news" with argument a for /chat becomes
// 5::/chat:{"name":"news","args":["a"]} in 0.9 and 42/chat,["news","a"] in 1.x, where the
// separator is empty and a comma ends the endpoint. A heartbeat without arguments is 2::: or 2.
std::string SocketIOPacket::toString() const {
    std::string text = std::to_string(typeAsNumber()) + separator;
    std::string idText = packetId;
    if (ack == "data") idText += "+";
    if (type != "ack") text += idText;
    text += separator;
    if (!endpoint.empty() && endpoint != "/" && type != "ack" && type != "heartbeat" && type != "disconnect") {
        text += endpoint + endpointSeparator;
    }
    text += separator;
    if (!args.empty()) {
        if (type == "ack") text += idText + "+";
        text += stringify();
    }
    return text;
}

SocketIOPacketV10x::SocketIOPacketV10x()
    : messageTypes{"connect", "disconnect", "event", "ack", "error", "binarevent", "binaryack"} {
    // The inherited toString() reads these fields, so setting them here is what changes its
    // layout.
    separator = "";
    endpointSeparator = ",";
    types = {"disconnected", "connected", "heartbeat", "pong", "message", "upgrade", "noop"};
}

// Socket.IO types travel inside engine packet 4, hence the 40: "event" is 42 and "disconnect" 41.
// Engine types use their own position, so "heartbeat" is 2. An unknown name gives 7, one past the
// engine list.
int SocketIOPacketV10x::typeAsNumber() const {
    const int message = indexOf(messageTypes, type);
    if (message >= 0) return 40 + message;
    const int index = indexOf(types, type);
    return index < 0 ? static_cast<int>(types.size()) : index;
}

std::string SocketIOPacketV10x::stringify() const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartArray();
    writeString(writer, name);
    for (const std::string& item : args) writeString(writer, item);
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

IncomingPacket decodePacket(const char* bytes, size_t length, SocketIOPacket::Version version) {
    IncomingPacket packet;
    // Null or empty input yields the default packet: control 0, kind -1, valid true and no answer.
    if (bytes == nullptr || length == 0) return packet;
    // The search is bounded by the length, so the buffer needs no terminating 0 byte.
    const void* zero = std::memchr(bytes, 0, length);
    const size_t size = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
    if (size == 0) return packet;
    packet.control = digitValue(bytes[0]);
    const std::string rest(bytes + 1, size - 1);
    if (version == SocketIOPacket::Version::V0_9) {
        decode09(packet, rest);
    } else {
        decode1x(packet, rest);
    }
    return packet;
}

} // namespace kestrel::network
