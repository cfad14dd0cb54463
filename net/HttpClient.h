#pragma once
// The process-wide HTTP client over libcurl's easy interface. runRequestNow
// starts every request at once on a transfer thread of its own (a waiting one
// is reused, with its connection); queueRequest performs
// requests one after another on a single queue thread. Either way the
// request's callback runs on the main thread, posted through the engine
// scheduler (without one nothing is delivered), and every reference count
// changes only on the main thread.
#include "net/HttpRequest.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrel::network {

class HttpClient {
public:
    // Main thread. Created on the first call and never destroyed.
    static HttpClient* getInstance();

    // Main thread. A null request is ignored.
    void runRequestNow(HttpRequest* request);
    void queueRequest(HttpRequest* request);

    // Performs the transfer for the response's request and fills the response
    // (any thread; used by both paths), on the given handle (whose options it
    // resets, keeping its connections) or on a new one.
    static void performRequest(HttpResponse* response, CURL* reusedHandle = nullptr);

private:
    HttpClient();
    void networkLoop();
    void deliver(HttpResponse* response);
    void deliverQueuedResponse();

    bool queueThreadStarted = false;
    // Waiting queued transfers: each response holds its request.
    std::deque<HttpResponse*> pendingResponses;
    std::mutex pendingLock;
    std::condition_variable wakeUp;
    std::deque<HttpResponse*> finishedResponses;
    std::mutex finishedLock;
};

} // namespace kestrel::network
