#include "net/NetworkEnd.h"

#include "net/CurlSupport.h"
#include "net/DownloaderCURL.h"
#include "net/HttpClient.h"
#include "net/ImageDownloader.h"

namespace kestrel::network {

void endNetwork() {
    // Marked ended first: whatever is woken or joined below starts nothing new.
    endTransfers();
    HttpClient::end();
    ImageDownloader::getInstance()->release();
    DownloaderCURL::endAll();
    releaseCurl();
}

} // namespace kestrel::network
