/*
 * Gathers what identifies the machine: an id read from a file, a random GUID, the host name and an
 * IPv4 address. Each function stands alone and keeps no state. A host name obtained here can be
 * passed on to the address lookup.
 */
#include "platform/MachineIdentity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <climits>
#include <fstream>

#include "core/AsciiText.h"

namespace kestrel::platform {
namespace {

constexpr size_t machineIdLimit = 64;

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // For " ab\n" first is 1 and the last kept position 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string machineId(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return {};
    line = trimmed(line);
    // The limit applies after trimming, so white space around the id does not count. A blank line
    // passes both checks and comes back empty.
    if (line.size() > machineIdLimit) return {};
    for (const char c : line) {
        if (!isAsciiHexDigit(c) && c != '-') return {};
    }
    return line;
}

bool createRandomGuid(Guid& guid) {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // The first three fields are read big-endian, as the text form of a UUID is.
    guid.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // Bytes 0x12 and 0x34 give 0x1234 on any processor, because shifts do not depend on its byte
    // order.
    guid.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return true;
}

bool localHostName(std::string& name) {
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte less is offered than the zeroed buffer holds, so the name ends in a null even if it
    // was cut.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0') return false;
    name = buffer;
    return true;
}

bool firstIPv4AddressOf(const std::string& host, std::string& address) {
    if (host.empty()) return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Naming one socket type avoids getting the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool written = false;
    for (const addrinfo* each = found; each != nullptr && !written; each = each->ai_next) {
        if (each->ai_family != AF_INET || each->ai_addr == nullptr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(each->ai_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr) {
            address = text;
            written = true;
        }
    }
    // The loop ends without returning, so the list is freed on success and failure alike; the
    // address was copied out as text before.
    freeaddrinfo(found);
    return written;
}

} // namespace kestrel::platform
