#pragma once
// The process-wide HTTP client over libcurl's easy interface. runRequestNow
// gives every request a detached thread of its own; queueRequest performs
// requests one after another on a single queue thread. Either way the
// request's callback runs on the main thread, posted through the engine
// scheduler (without one nothing is delivered), and every reference count
// changes only on the main thread.
#include "net/HttpRequest.h"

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
    // (any thread; used by both paths).
    static void performRequest(HttpResponse* response);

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
