#pragma once
// The process-wide HTTP client over libcurl. runRequestNow starts every
// request at once on a transfer thread of its own (a waiting one is reused,
// with its connection); queueRequest performs requests one after another on a
// single queue thread. Either way the request's callback runs on the main
// thread, posted through the engine scheduler (without one nothing is
// delivered), and every reference count changes only on the main thread.
// The network's end stops the transfers in flight and joins every thread.
#include "core/Thread.h"
#include "net/HttpRequest.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrel::network {

class TransferCancel;

class HttpClient {
public:
    // Main thread. Created on the first call and never destroyed.
    static HttpClient* getInstance();

    // Main thread. A null request is ignored.
    void runRequestNow(HttpRequest* request);
    void queueRequest(HttpRequest* request);

    // Performs the transfer for the response's request and fills the response
    // (any thread; used by both paths), on the given handles (the easy one's
    // options are reset; the multi one keeps the connections) or on new ones.
    // Once the network has ended, and for a transfer in flight then, the
    // response fails with endedTransferText (net/CurlSupport.h); once `cancel`
    // (when given) is cancelled, likewise with cancelledTransferText.
    static void performRequest(HttpResponse* response, CURL* reusedHandle = nullptr, CURLM* reusedMulti = nullptr,
                               TransferCancel* cancel = nullptr);

    // Main thread, at the network's end, after endTransfers: joins the
    // transfer threads and the queue thread (of a client that was made).
    // Requests made later fail at once.
    static void end();

private:
    HttpClient();
    void networkLoop();
    void deliver(HttpResponse* response);
    void finishQueued(HttpResponse* response);
    void deliverQueuedResponse();

    kestrel::Thread queueThread;
    // Waiting queued transfers: each response holds its request.
    std::deque<HttpResponse*> pendingResponses;
    std::mutex pendingLock;
    std::condition_variable wakeUp;
    std::deque<HttpResponse*> finishedResponses;
    std::mutex finishedLock;
};

} // namespace kestrel::network
