// Outgoing Socket.IO texts in both framings, and the splitting of incoming ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/SocketIOPacket.h"

namespace kestrel::network {
namespace {

using Version = SocketIOPacket::Version;

// Builds one packet and returns its text. A null argument adds none, whereas an empty string adds
// an empty one, which shows as [""] in the event's args.
std::string packetText(const std::string& type, Version version, const std::string& endpoint,
                       const std::string& name = "", const char* argument = nullptr) {
    auto packet = SocketIOPacket::createPacketWithType(type, version);
    packet->setEndpoint(endpoint);
    packet->setName(name);
    if (argument != nullptr) packet->addArgument(argument);
    return packet->toString();
}

TEST(SocketIOPacketTest, BuildsTheTextsOfBothFramings) {
    struct Case {
        const char* what;
        std::string type, endpoint, name;
        const char* argument;
        std::string v09, v1x;
    };
    // Both "/" and an empty endpoint mean the root, which is left out of the text: a 0.9 connect
    // is 1::: there and 1::/chat: for /chat. In 1.x a named endpoint follows the digits and ends
    // with a comma, as in 40/chat,. A heartbeat drops its endpoint in both framings. Quotes and
    // control characters are escaped, but bytes above 0x7f pass through unchanged.
    const Case cases[] = {
        {"connect to /chat", "connect", "/chat", "", nullptr, "1::/chat:", "40/chat,"},
        {"connect to the root", "connect", "/", "", nullptr, "1:::", "40"},
        {"connect without endpoint", "connect", "", "", nullptr, "1:::", "40"},
        {"heartbeat", "heartbeat", "/chat", "", nullptr, "2:::", "2"},
        {"event to the root", "event", "/", "news", "hi", R"(5:::{"name":"news","args":["hi"]})",
         R"(42["news","hi"])"},
        {"event to /chat", "event", "/chat", "news", "hi", R"(5::/chat:{"name":"news","args":["hi"]})",
         R"(42/chat,["news","hi"])"},
        {"event with a quote and a control character", "event", "/", "say", "a\"b\n",
         R"(5:::{"name":"say","args":["a\"b\n"]})", R"(42["say","a\"b\n"])"},
        {"event with bytes above 0x7f", "event", "/", "caf\xc3\xa9", "\xc3\xa9", "5:::{\"name\":\"caf\xc3\xa9\",\"args\":[\"\xc3\xa9\"]}",
         "42[\"caf\xc3\xa9\",\"\xc3\xa9\"]"},
        {"event with empty data", "event", "/", "ping", "", R"(5:::{"name":"ping","args":[""]})",
         R"(42["ping",""])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(packetText(c.type, Version::V0_9, c.endpoint, c.name, c.argument), c.v09);
        EXPECT_EQ(packetText(c.type, Version::V1_X, c.endpoint, c.name, c.argument), c.v1x);
    }
    // A 0.9 message carries its argument as plain text, without the quotes and the args array that
    // an event puts around it.
    EXPECT_EQ(packetText("message", Version::V0_9, "/chat", "", "hi"), "3::/chat:hi");
    EXPECT_EQ(packetText("message", Version::V0_9, "/", "", "hi"), "3:::hi");
}

TEST(SocketIOPacketTest, NumbersTypesByTheirFraming) {
    EXPECT_EQ(SocketIOPacket::createPacketWithType("heartbeat", Version::V1_X)->typeAsNumber(), 2);
    // Events in 1.x take two digits, 4 for the message and 2 for the event inside it.
    EXPECT_EQ(SocketIOPacket::createPacketWithType("event", Version::V1_X)->typeAsNumber(), 42);
    // An unknown name still yields a packet; its number is 7 in 1.x, an index refused below, but 0
    // in 0.9.
    EXPECT_EQ(SocketIOPacket::createPacketWithType("unknown", Version::V1_X)->typeAsNumber(), 7);
    EXPECT_EQ(SocketIOPacket::createPacketWithType("event", Version::V0_9)->typeAsNumber(), 5);
    EXPECT_EQ(SocketIOPacket::createPacketWithType("unknown", Version::V0_9)->typeAsNumber(), 0);

    auto noop = SocketIOPacket::createPacketWithTypeIndex(8, Version::V0_9);
    // Stops here on null, because the packet is dereferenced next.
    ASSERT_NE(noop, nullptr);
    EXPECT_EQ(noop->getType(), "noop");
    EXPECT_EQ(SocketIOPacket::createPacketWithTypeIndex(5, Version::V1_X)->getType(), "upgrade");
    EXPECT_EQ(SocketIOPacket::createPacketWithTypeIndex(7, Version::V1_X), nullptr);
    EXPECT_EQ(SocketIOPacket::createPacketWithTypeIndex(-1, Version::V0_9), nullptr);
    // An index past the last type gives an empty name.
    EXPECT_EQ(noop->typeAt(9), "");
}

IncomingPacket decode(const std::string& text, Version version) {
    return decodePacket(text.data(), text.size(), version);
}

TEST(SocketIOPacketTest, SplitsIncomingTexts) {
    // The expected split of one text. The control is its leading digit, or 0 when there is none;
    // kind is the second digit of a 1.x message and -1 elsewhere; answer is the text due back to
    // the peer, if any.
    struct Case {
        std::string text;
        Version version;
        int control, kind;
        std::string endpoint, eventName, data, answer;
        bool valid;
    };
    // In 0.9 the text between the first two colons is skipped and later colons belong to the data:
    // 3:1:/chat:hello gives /chat and hello, 3:::a:b gives a:b. In 1.x an endpoint counts just
    // when it directly follows the digits, so the slash in "a/b" stays data. Further digits after
    // 42 are skipped too, so 4217["acked"] is still the event acked.
    const Case cases[] = {
        {"1::/chat", Version::V0_9, 1, -1, "/chat", "", "/chat", "", true},
        {"1::", Version::V0_9, 1, -1, "/", "", "", "", true},
        {R"(5:::{"name":"news","args":[{"a":1}]})", Version::V0_9, 5, -1, "/", "news", R"({"a":1})", "", true},
        {R"(5:::{"name":"news","args":["hi"]})", Version::V0_9, 5, -1, "/", "news", R"("hi")", "", true},
        {R"(5::/chat:{"name":"two","args":[1, "x:y"]})", Version::V0_9, 5, -1, "/chat", "two", R"(1,"x:y")", "", true},
        {R"(5:::{"name":"bare"})", Version::V0_9, 5, -1, "/", "bare", "", "", true},
        {R"(5:::{"name":"news","args":["hi")", Version::V0_9, 5, -1, "/", "", R"({"name":"news","args":["hi")", "",
         false},
        {"3:1:/chat:hello", Version::V0_9, 3, -1, "/chat", "", "hello", "", true},
        {"3:::a:b", Version::V0_9, 3, -1, "/", "", "a:b", "", true},
        {"2::", Version::V0_9, 2, -1, "/", "", "", "", true},
        {"2probe", Version::V1_X, 2, -1, "/", "", "", "3probe", true},
        {"2", Version::V1_X, 2, -1, "/", "", "", "3", true},
        {"3probe", Version::V1_X, 3, -1, "/", "", "", "5", true},
        {"3", Version::V1_X, 3, -1, "/", "", "", "", true},
        {"40", Version::V1_X, 4, 0, "/", "", "", "", true},
        {"40/chat", Version::V1_X, 4, 0, "/chat", "", "", "", true},
        {"40/chat,", Version::V1_X, 4, 0, "/chat", "", "", "", true},
        {"41", Version::V1_X, 4, 1, "/", "", "", "", true},
        {R"(42/chat,["news",1])", Version::V1_X, 4, 2, "/chat", "news", "1", "", true},
        {R"(42["news","hi"])", Version::V1_X, 4, 2, "/", "news", R"("hi")", "", true},
        {R"(42["news",{"a":1}])", Version::V1_X, 4, 2, "/", "news", R"({"a":1})", "", true},
        {R"(42["news"])", Version::V1_X, 4, 2, "/", "news", "", "", true},
        {R"(42["path","a/b",[1, 2]])", Version::V1_X, 4, 2, "/", "path", R"("a/b",[1,2])", "", true},
        {R"(4217["acked"])", Version::V1_X, 4, 2, "/", "acked", "", "", true},
        {R"(42[1])", Version::V1_X, 4, 2, "/", "", "[1]", "", false},
        {R"(42)", Version::V1_X, 4, 2, "/", "", "", "", false},
        {R"(44"not allowed")", Version::V1_X, 4, 4, "/", "", R"("not allowed")", "", true},
        {R"(44/chat,{"message":"x/y"})", Version::V1_X, 4, 4, "/chat", "", R"({"message":"x/y"})", "", true},
        {"4", Version::V1_X, 4, -1, "/", "", "", "", true},
        {"6", Version::V1_X, 6, -1, "/", "", "", "", true},
        {"x", Version::V1_X, 0, -1, "/", "", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IncomingPacket packet = decode(c.text, c.version);
        EXPECT_EQ(packet.control, c.control);
        EXPECT_EQ(packet.kind, c.kind);
        EXPECT_EQ(packet.endpoint, c.endpoint);
        // The name is taken out of the event, so 42["news",1] leaves news here and 1 in the data.
        EXPECT_EQ(packet.eventName, c.eventName);
        // Arguments are written out again as JSON joined by commas: strings keep their quotes and
        // spaces between values vanish, so [1, "x:y"] becomes 1,"x:y". An event that cannot be
        // read keeps its raw payload here.
        EXPECT_EQ(packet.data, c.data);
        // A ping is echoed with 3 in place of 2, so 2probe is answered by 3probe; the reply 3probe
        // is answered by 5, while a plain 3 needs nothing.
        EXPECT_EQ(packet.answer, c.answer);
        // False for events without a readable name, such as cut-off JSON, [1] or a bare 42; an
        // unknown leading character like x stays valid with control 0.
        EXPECT_EQ(packet.valid, c.valid);
    }
}

TEST(SocketIOPacketTest, IncomingTextEndsAtItsFirstZeroByte) {
    const char text[] = "3:::hello\0world";
    // The size leaves out the literal's own terminator but counts the zero byte inside, so 15
    // bytes go in and the text must still end after hello.
    const IncomingPacket packet = decodePacket(text, sizeof text - 1, Version::V0_9);
    EXPECT_EQ(packet.data, "hello");
    EXPECT_EQ(decodePacket(text, 0, Version::V0_9).control, 0);
    // A null pointer must be caught even when the length says 4; like an empty text, it gives
    // control 0.
    EXPECT_EQ(decodePacket(nullptr, 4, Version::V1_X).control, 0);
}

TEST(SocketIOPacketTest, RefusesEventsNestedTooDeeply) {
    // With 100000 nested arrays, a parser that recurses without a limit could exhaust the stack,
    // so such an event must come back as invalid.
    const std::string deep = "42[\"deep\"," + std::string(100000, '[') + std::string(100000, ']') + "]";
    const IncomingPacket packet = decode(deep, Version::V1_X);
    EXPECT_FALSE(packet.valid);
    // The depth limit must leave ordinary nesting alone: 100 levels are accepted and come back
    // unchanged as data.
    const std::string fine = "42[\"fine\"," + std::string(100, '[') + std::string(100, ']') + "]";
    EXPECT_EQ(decode(fine, Version::V1_X).data, std::string(100, '[') + std::string(100, ']'));
}

} // namespace
} // namespace kestrel::network
