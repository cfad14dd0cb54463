#include "platform/CurlTrustStore.h"

#include <cstdlib>

namespace kestrel::platform {

void useTrustStoreOfEnvironment(CURL* handle) {
    // libcurl names the system's bundle and folder itself, which would hide
    // these settings from the TLS library.
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* folder = std::getenv("SSL_CERT_DIR");
    if (file != nullptr && *file != '\0') curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    if (folder != nullptr && *folder != '\0') curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
}

} // namespace kestrel::platform
