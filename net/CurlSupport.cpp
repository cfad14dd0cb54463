#include "net/CurlSupport.h"

#include <mutex>

namespace kestrel::network {

void ensureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool restrictToWebProtocols(CURL* handle) {
    return curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

std::string withoutCredentials(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        const size_t scheme = text.find("://", position);
        if (scheme == std::string::npos) break;
        const size_t authorityStart = scheme + 3;
        result.append(text, position, authorityStart - position);
        // The authority ends at the first '/', '?', '#' or blank; an '@' before
        // that ends the credentials.
        size_t authorityEnd = text.find_first_of("/?# \t\r\n\"'", authorityStart);
        if (authorityEnd == std::string::npos) authorityEnd = text.size();
        const size_t at = authorityEnd > authorityStart ? text.rfind('@', authorityEnd - 1) : std::string::npos;
        if (at != std::string::npos && at >= authorityStart) {
            position = at + 1;
        } else {
            position = authorityStart;
        }
    }
    result.append(text, position, std::string::npos);
    return result;
}

} // namespace kestrel::network
