#pragma once
// The certificate authorities that a libcurl transfer trusts: the ones that
// the TLS library's own environment settings name (SSL_CERT_FILE,
// SSL_CERT_DIR), as programs built on it do; without them the system's store.
// The networking code and the log upload share it.
#include <curl/curl.h>

namespace kestrel::platform {

void useTrustStoreOfEnvironment(CURL* handle);

} // namespace kestrel::platform
