#include "net/CurlSupport.h"

#include <atomic>
#include <mutex>
#include <set>

namespace kestrel::network {
namespace {

std::once_flag curlStart;
std::atomic<bool> curlStarted{false};
std::atomic<bool> ended{false};

// The multi handles whose transfers run now. The lock is held while the end
// wakes them, so none is cleaned up under the wake-up.
std::mutex watchedLock;
std::set<CURLM*>& watched() {
    static auto* handles = new std::set<CURLM*>();
    return *handles;
}

} // namespace

const char* const endedTransferText = "The transfer was stopped: the program is ending.";

void ensureCurlReady() {
    std::call_once(curlStart, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curlStarted = true;
    });
}

bool transfersEnded() { return ended.load(); }

bool watchTransfers(CURLM* multi) {
    std::lock_guard<std::mutex> guard(watchedLock);
    if (ended.load()) return false;
    watched().insert(multi);
    return true;
}

void stopWatchingTransfers(CURLM* multi) {
    std::lock_guard<std::mutex> guard(watchedLock);
    watched().erase(multi);
}

void endTransfers() {
    std::lock_guard<std::mutex> guard(watchedLock);
    ended = true;
    for (CURLM* multi : watched()) curl_multi_wakeup(multi);
}

void releaseCurl() {
    if (curlStarted.exchange(false)) curl_global_cleanup();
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
