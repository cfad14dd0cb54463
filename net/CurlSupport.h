#pragma once
// What every libcurl transfer of the networking code shares: the library's
// one-time start, the restriction to http and https (for the first request and
// for every redirect), the trust store, and log text with any credentials cut
// out of URLs.
#include <curl/curl.h>

#include <string>

#include "platform/CurlTrustStore.h"

namespace kestrel::network {

// Redirects followed by one transfer at most.
constexpr long maxRedirects = 10;

// Starts libcurl once per process; safe from any thread.
void ensureCurlReady();

// Limits the handle to http and https, for the request and its redirects.
// False when the library refuses.
bool restrictToWebProtocols(CURL* handle);

// Verifies servers against the trust store of the environment (platform/CurlTrustStore.h).
using platform::useTrustStoreOfEnvironment;

// The text with the "user:password@" part of every URL in it removed, for logs.
std::string withoutCredentials(const std::string& text);

} // namespace kestrel::network
