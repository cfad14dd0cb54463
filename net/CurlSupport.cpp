/*
 * Keeps one process-wide TransferCancel as the network's end and forwards libcurl's start and
 * clean-up to the platform layer. Code that drives a multi handle lists it with watchTransfers
 * before running it and takes it off before cleaning it up; endTransfers wakes whatever is listed
 * and makes later watch calls fail. The other functions set options on an easy handle or cut
 * credentials out of log text.
 */
#include "net/CurlSupport.h"

#include <atomic>
#include <mutex>
#include <set>

#include "platform/CurlLibrary.h"

namespace kestrel::network {
namespace {

// Never destroyed: transfer threads may look at it until they are joined.
TransferCancel& networkEnd() {
    static auto* end = new TransferCancel();
    return *end;
}

} // namespace

const char* const endedTransferText = "The transfer was stopped: the program is ending.";
const char* const cancelledTransferText = "The transfer was cancelled.";

void TransferCancel::cancel() {
    std::lock_guard<std::mutex> guard(watchedLock);
    // Set under the lock that watch() takes, so a handle is either listed in time for the wake-up
    // below or refused.
    stopped = true;
    for (CURLM* multi : watched) curl_multi_wakeup(multi);
}

bool TransferCancel::watch(CURLM* multi) {
    std::lock_guard<std::mutex> guard(watchedLock);
    if (stopped.load()) return false;
    watched.insert(multi);
    return true;
}

void TransferCancel::stopWatching(CURLM* multi) {
    std::lock_guard<std::mutex> guard(watchedLock);
    watched.erase(multi);
}

void ensureCurlReady() { platform::ensureCurlLibraryReady(); }

bool transfersEnded() { return networkEnd().cancelled(); }

bool watchTransfers(CURLM* multi) { return networkEnd().watch(multi); }

void stopWatchingTransfers(CURLM* multi) { networkEnd().stopWatching(multi); }

void endTransfers() { networkEnd().cancel(); }

void releaseCurl() { platform::releaseCurlLibrary(); }

void stopWithoutWaitingForLookUps(CURL* handle) { curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L); }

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
