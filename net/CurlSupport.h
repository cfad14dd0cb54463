#pragma once
// What every libcurl transfer of the networking code shares: the library's
// one-time start and its end with the program, the multi handles that the end
// wakes so their transfers stop at once, the restriction to http and https
// (for the first request and for every redirect), the trust store, and log
// text with any credentials cut out of URLs.
#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/CurlTrustStore.h"

namespace kestrel::network {

// Redirects followed by one transfer at most.
constexpr long maxRedirects = 10;

// Starts libcurl once per process; safe from any thread.
void ensureCurlReady();

// The error text of a transfer stopped, or refused, because the program ends.
extern const char* const endedTransferText;
// The error text of a transfer stopped, or refused, by its owner's TransferCancel.
extern const char* const cancelledTransferText;

// Stops a set of transfers at once, whatever their state: those that run
// their multi handle while it is watched are woken by cancel() and stop, and
// none starts after it. The network's end is one (below); a service that ends
// before the network holds its own. Any thread.
class TransferCancel {
public:
    TransferCancel() = default;
    TransferCancel(const TransferCancel&) = delete;
    TransferCancel& operator=(const TransferCancel&) = delete;

    void cancel();
    bool cancelled() const { return stopped.load(); }
    // Lists the multi handle for cancel() to wake while its transfers run;
    // false (nothing listed) once cancelled. The handle stays valid until
    // stopWatching.
    bool watch(CURLM* multi);
    void stopWatching(CURLM* multi);

private:
    // Held while cancel() wakes the handles, so none is cleaned up under it.
    std::mutex watchedLock;
    std::set<CURLM*> watched;
    std::atomic<bool> stopped{false};
};

// Whether the network has ended (endTransfers was called); any thread. No
// transfer starts after that.
bool transfersEnded();

// Lists the multi handle for the end to wake, while its transfers run; false
// (nothing listed) when the network has ended already. Any thread; the handle
// stays valid until stopWatchingTransfers.
bool watchTransfers(CURLM* multi);
void stopWatchingTransfers(CURLM* multi);

// Marks the network ended and wakes every watched multi handle: whoever drives
// it sees transfersEnded() and stops its transfers. Main thread, at the end.
void endTransfers();

// libcurl's global clean-up, once every thread that used it has been joined.
void releaseCurl();

// A transfer stopped during its name look-up (by the end, a cancel, a time
// limit) leaves libcurl's resolver thread to finish the look-up and free
// itself, instead of waiting for it: a look-up cannot be interrupted and may
// take the system resolver's whole time-out (5 s and more). Such a thread
// works only on its own copy of the name and its own state, which it frees
// itself (CURLOPT_QUICK_EXIT), so the program's end frees nothing it uses.
void stopWithoutWaitingForLookUps(CURL* handle);

// Limits the handle to http and https, for the request and its redirects.
// False when the library refuses.
bool restrictToWebProtocols(CURL* handle);

// Verifies servers against the trust store of the environment (platform/CurlTrustStore.h).
using platform::useTrustStoreOfEnvironment;

// The text with the "user:password@" part of every URL in it removed, for logs.
std::string withoutCredentials(const std::string& text);

} // namespace kestrel::network
