/*
 * Pairs a once-only start with a flag that remembers whether there is anything to clean up.
 */
#include "platform/CurlLibrary.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace kestrel::platform {
namespace {

std::once_flag curlStart;
std::atomic<bool> curlStarted{false};

} // namespace

void ensureCurlLibraryReady() {
    std::call_once(curlStart, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curlStarted = true;
    });
}

void releaseCurlLibrary() {
    // The exchange lets one caller through; libcurl is not started again afterwards.
    if (curlStarted.exchange(false)) curl_global_cleanup();
}

} // namespace kestrel::platform
