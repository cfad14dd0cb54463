/*
 * Splits a URL with nested regular expressions: first the whole text, then the part before the
 * query, then the authority if there is one. parse runs parseInto on an empty object and clears it
 * when a step refuses, so a caller gets either a valid URL or an empty one. The combined texts are
 * built from the parts during parsing, while query parameters are split only when queryParams asks
 * for them.
 */
#include "net/ParsedUrl.h"

#include <regex>

#include "core/AsciiText.h"

namespace kestrel::network {

namespace {

// Compiled once per process; the initialisation of function-local statics is
// thread-safe, and matching against a shared expression only reads it.
const std::regex& uriExpression() {
    // Groups: 1 scheme, 2 everything up to the query, 3 query, 4 fragment; parseInto reads them by
    // number.
    static const std::regex expression(R"(([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\?([^#]*))?(?:#(.*))?)",
                                       std::regex::ECMAScript);
    return expression;
}

const std::regex& authorityAndPathExpression() {
    static const std::regex expression(R"(//([^/]*)(/.*)?)", std::regex::ECMAScript);
    return expression;
}

const std::regex& authorityExpression() {
    // Groups: 1 user, 2 password, 3 host, 4 port. "me:pw@[::1]:8080" gives me, pw, [::1] and 8080.
    // A host without brackets cannot hold a colon, so a bare "::1" is refused.
    static const std::regex expression(R"((?:([^@:]*)(?::([^@]*))?@)?(\[[^\]]*\]|[^\[:]*)(?::(\d*))?)",
                                       std::regex::ECMAScript);
    return expression;
}

const std::regex& queryParameterExpression() {
    static const std::regex expression(R"((^|&)([^=&]*)=?([^=&]*)(?=(&|$)))", std::regex::ECMAScript);
    return expression;
}

// The standard library's matcher recurses per character; texts longer than any
// real URL are refused before they can exhaust the stack.
constexpr size_t maximumUrlLength = 8192;

// An optional group that took no part gives an empty string, so "h?" and "h" both end with an
// empty query.
std::string group(const std::smatch& match, size_t index) {
    return match[index].matched ? match[index].str() : std::string();
}

} // namespace

ParsedUrl::ParsedUrl(ParsedUrl&& other) noexcept
    : valid(other.valid), secure(other.secure), scheme(std::move(other.scheme)),
      userName(std::move(other.userName)), password(std::move(other.password)), host(std::move(other.host)),
      hostName(std::move(other.hostName)), hasAuthority(other.hasAuthority), port(other.port),
      authority(std::move(other.authority)), requestPath(std::move(other.requestPath)),
      path(std::move(other.path)), query(std::move(other.query)), fragment(std::move(other.fragment)),
      params(std::move(other.params)) {
    // Moved-from strings have unspecified contents, and the flags and port were merely copied:
    // clearing leaves the source an invalid, empty URL.
    other.clear();
}

ParsedUrl& ParsedUrl::operator=(ParsedUrl&& other) noexcept {
    // Without this check the clear below would wipe an object assigned to itself.
    if (this == &other) return *this;
    valid = other.valid;
    secure = other.secure;
    scheme = std::move(other.scheme);
    userName = std::move(other.userName);
    password = std::move(other.password);
    host = std::move(other.host);
    hostName = std::move(other.hostName);
    hasAuthority = other.hasAuthority;
    port = other.port;
    authority = std::move(other.authority);
    requestPath = std::move(other.requestPath);
    path = std::move(other.path);
    query = std::move(other.query);
    fragment = std::move(other.fragment);
    params = std::move(other.params);
    other.clear();
    return *this;
}

ParsedUrl ParsedUrl::parse(const std::string& text) {
    ParsedUrl url;
    if (!url.parseInto(text)) url.clear();
    return url;
}

bool ParsedUrl::parseInto(const std::string& text) {
    if (text.empty() || text.size() > maximumUrlLength) return false;
    std::string subject = text;
    const bool schemeGiven = subject.find("://") != std::string::npos;
    // Added only so that the expression fits: without it "example.com:80/x" would read example.com
    // as the scheme. The scheme field stays empty and secure stays false.
    if (!schemeGiven) subject.insert(0, "abc://");

    std::smatch uri;
    if (!std::regex_match(subject, uri, uriExpression())) return false;
    if (schemeGiven) {
        scheme = asciiLowered(group(uri, 1));
        secure = scheme == "https" || scheme == "wss";
    }

    const std::string hierarchical = group(uri, 2);
    std::smatch authorityAndPath;
    if (std::regex_match(hierarchical, authorityAndPath, authorityAndPathExpression())) {
        const std::string authorityText = group(authorityAndPath, 1);
        std::smatch parts;
        if (!std::regex_match(authorityText, parts, authorityExpression())) return false;
        const std::string digits = group(parts, 4);
        if (!digits.empty()) {
            // Any port that does not fit in 16 bits is refused rather than
            // wrapped onto some other port.
            uint32_t value = 0;
            for (char c : digits) {
                value = value * 10 + static_cast<uint32_t>(c - '0');
                // Checked after each digit, so value stays below 655360 and cannot overflow; 65536
                // is refused at its last digit.
                if (value > 65535) return false;
            }
            port = static_cast<uint16_t>(value);
        }
        hasAuthority = true;
        userName = group(parts, 1);
        password = group(parts, 2);
        host = group(parts, 3);
        path = group(authorityAndPath, 2);
    } else {
        hasAuthority = false;
        path = hierarchical;
    }
    query = group(uri, 3);
    fragment = group(uri, 4);
    valid = true;

    if (!userName.empty() || !password.empty()) {
        authority += userName;
        if (!password.empty()) authority += ":" + password;
        authority += "@";
    }
    authority += host;
    // Port 0 stands for no port, so an explicit ":0" is left out as well.
    if (port != 0) authority += ":" + std::to_string(port);

    requestPath = path;
    if (!query.empty()) requestPath += "?" + query;
    if (!fragment.empty()) requestPath += "#" + fragment;

    // The expression lets a host start with a bracket only if it also ends with one, so "[::1]"
    // loses both and gives "::1".
    hostName = !host.empty() && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    return true;
}

ParsedUrl::QueryParams& ParsedUrl::queryParams() {
    if (query.empty() || !params.empty()) return params;
    const std::regex& expression = queryParameterExpression();
    for (std::sregex_iterator it(query.begin(), query.end(), expression), end; it != end; ++it) {
        const std::smatch& match = *it;
        // "a=1&&b" gives (a, 1) and (b, empty); the empty name between the ampersands is skipped.
        // Percent escapes stay as they are.
        if (match[2].length() > 0) params.emplace_back(match[2].str(), match[3].str());
    }
    return params;
}

// Rebuilt from the parts, so it can differ from the parsed text: the scheme is in lower case, and
// an empty query, an empty fragment and port 0 lose their marks. The password is included.
std::string ParsedUrl::toString() const {
    std::string text = scheme;
    if (hasAuthority) {
        text += "://";
        if (!password.empty()) {
            text += userName + ":" + password + "@";
        } else if (!userName.empty()) {
            text += userName + "@";
        }
        text += host;
        if (port != 0) text += ":" + std::to_string(port);
    } else {
        text += ":";
    }
    text += path;
    if (!query.empty()) text += "?" + query;
    if (!fragment.empty()) text += "#" + fragment;
    return text;
}

void ParsedUrl::clear() {
    valid = false;
    secure = false;
    scheme.clear();
    userName.clear();
    password.clear();
    host.clear();
    hostName.clear();
    hasAuthority = false;
    port = 0;
    authority.clear();
    requestPath.clear();
    path.clear();
    query.clear();
    fragment.clear();
    params.clear();
}

bool ParsedUrl::operator==(const ParsedUrl& other) const {
    return valid == other.valid && secure == other.secure && scheme == other.scheme &&
           userName == other.userName && password == other.password && host == other.host &&
           hostName == other.hostName && hasAuthority == other.hasAuthority && port == other.port &&
           authority == other.authority && requestPath == other.requestPath && path == other.path &&
           query == other.query && fragment == other.fragment && params == other.params;
}

} // namespace kestrel::network
