#pragma once
// A URL split into scheme, authority (user, password, host, port), path, query
// and fragment by regular expressions. The WebSocket client takes its host, port
// and request path from it; the Socket.IO client keys its shared connections by
// the rebuilt authority. Nothing is percent-decoded and no default port applied.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::network {

class ParsedUrl {
public:
    using QueryParams = std::vector<std::pair<std::string, std::string>>;

    ParsedUrl() = default;
    ParsedUrl(const ParsedUrl& other) = default;
    ParsedUrl(ParsedUrl&& other) noexcept;
    ParsedUrl& operator=(const ParsedUrl& other) = default;
    ParsedUrl& operator=(ParsedUrl&& other) noexcept;

    // Never fails loudly: a text that is not a URL gives a cleared value whose
    // `valid` is false. A port above 65535 is refused that way too.
    static ParsedUrl parse(const std::string& text);

    // The (key, value) pairs of the query, split on first use; keys and values
    // as written. Later calls return the stored pairs.
    QueryParams& queryParams();
    std::string toString() const;
    void clear();

    bool operator==(const ParsedUrl& other) const;
    bool operator!=(const ParsedUrl& other) const { return !(*this == other); }

    bool valid = false;
    bool secure = false;
    std::string scheme;
    std::string userName;
    std::string password;
    std::string host;
    std::string hostName;
    bool hasAuthority = false;
    uint16_t port = 0;
    std::string authority;
    std::string requestPath;
    std::string path;
    std::string query;
    std::string fragment;

private:
    bool parseInto(const std::string& text);
    QueryParams params;
};

} // namespace kestrel::network
