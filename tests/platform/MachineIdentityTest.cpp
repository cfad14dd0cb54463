/*
 * Checks how a process names its machine and itself: the machine id read from a file, random
 * GUIDs, the host name and IPv4 lookup. Wherever the answer is fixed, tables pair an input with
 * its exact result; GUIDs and the host name are checked by their form alone.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/MachineIdentity.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::TemporaryTree;

TEST(MachineIdentity, MachineIdIsTheFirstLineWhenItLooksLikeOne) {
    TemporaryTree folder;
    const std::string id = "4f0a8c2e9b7d41c6a3e5f1d2c8b9a0e7";
    // Spaces and a carriage return round the id are dropped, and dashes may stay in it. An empty
    // first line gives "" even when a good id follows. The longest id accepted is 64 characters;
    // 65 give "" rather than a shortened id.
    const struct {
        std::string contents, expected;
    } cases[] = {
        {id + "\n", id},
        {"  " + id + " \r\n" + "second line\n", id},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {"", ""},
        {"\n" + id + "\n", ""},
        {"not a machine id\n", ""},
        {"../../etc/passwd\n", ""},
        {std::string(65, 'a') + "\n", ""},
        {std::string(64, 'a') + "\n", std::string(64, 'a')},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(machineId(folder.write("machine-id", each.contents)), each.expected) << each.contents;
    }
    EXPECT_EQ(machineId(folder.path("missing")), "");
}

TEST(MachineIdentity, RandomGuidsAreVersionFourAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        Guid guid;
        ASSERT_TRUE(createRandomGuid(guid));
        // The version sits in the top nibble of the third field and the
        // variant in the top bits of the fourth: they show the fields are in order.
        EXPECT_EQ(guid.data3 >> 12, 4);
        // The mask keeps the top two bits, which must be 10, so this byte lies between 0x80 and
        // 0xbf.
        EXPECT_EQ(guid.data4[0] & 0xc0, 0x80);
        // The dashes keep neighbouring numbers apart: without them the fields 1 and 23 would give
        // the same key as 12 and 3.
        std::string key = std::to_string(guid.data1) + "-" + std::to_string(guid.data2) + "-" + std::to_string(guid.data3);
        for (uint8_t byte : guid.data4) key += "-" + std::to_string(byte);
        seen.insert(key);
    }
    // A set drops duplicates, so 32 entries mean that no GUID came twice.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(MachineIdentity, HostNameAndIPv4Lookup) {
    std::string name;
    ASSERT_TRUE(localHostName(name));
    EXPECT_FALSE(name.empty());

    const struct {
        const char* host;
        bool found;
        const char* address;
    } cases[] = {
        {"localhost", true, "127.0.0.1"},
        {"127.0.0.5", true, "127.0.0.5"},
        {"::1", false, ""},  // an IPv6 literal has no IPv4 address; no name service is asked
        {"", false, ""},
    };
    for (const auto& each : cases) {
        // A failed lookup must leave the caller's string alone, which an empty start value could
        // not show.
        std::string address = "unchanged";
        EXPECT_EQ(firstIPv4AddressOf(each.host, address), each.found) << each.host;
        EXPECT_EQ(address, each.found ? each.address : "unchanged") << each.host;
    }
}
