#pragma once
// Who this machine and this process's host are: the machine's stable id (the
// systemd/D-Bus machine id), a freshly made random GUID, and the host name
// with its first IPv4 address.
#include <cstdint>
#include <string>

namespace kestrel::platform {

// The machine id from the first line of `path` (/etc/machine-id by default),
// white space around it removed. Empty when the file is missing, empty, longer
// than 64 characters or holds anything but hexadecimal digits and '-'.
std::string machineId(const std::string& path = "/etc/machine-id");

// A GUID in the field layout the game's device queries print: one 32-bit, two
// 16-bit fields and eight bytes.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
// A new random (version 4) GUID; false when no random bytes could be had.
bool createRandomGuid(Guid& guid);

// The host's name; false when the system refuses to tell.
bool localHostName(std::string& name);
// The first IPv4 address that `host` resolves to, in dotted decimal form;
// false when the name does not resolve to any IPv4 address.
bool firstIPv4AddressOf(const std::string& host, std::string& address);

} // namespace kestrel::platform
