#include "net/HttpClient.h"

#include "core/Log.h"
#include "core/Scheduler.h"
#include "net/CurlSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace kestrel::network {
namespace {

// One transfer's handle: a reused one (its connections kept, its options
// cleared) or a new one of its own.
struct CurlHandle {
    CURL* handle = nullptr;
    bool owned = false;
    curl_slist* headers = nullptr;
    explicit CurlHandle(CURL* reused) : handle(reused != nullptr ? reused : curl_easy_init()), owned(reused == nullptr) {
        if (reused != nullptr) curl_easy_reset(reused);
    }
    ~CurlHandle() {
        if (owned && handle != nullptr) curl_easy_cleanup(handle);
        if (headers != nullptr) curl_slist_free_all(headers);
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
};

// The threads of runRequestNow. Each request starts at once on a thread that
// is waiting, or on a new one when none is; a thread keeps its transfer
// handle, so the next request to the same server reuses the connection, and
// ends after a while without work. The thread that has waited least takes
// the request: its connection and its caches are the warmest. A thread waits
// again before the answer of its transfer is handed over, so a request made
// in answer to it finds that thread free.
class TransferThreads {
public:
    struct Job {
        std::function<void(CURL* handle)> transfer;  // on the transfer thread
        std::function<void()> handOver;              // then, once the thread waits again
    };

    void run(Job job) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!waiting.empty()) {
            Waiter* waiter = waiting.back();
            waiting.pop_back();
            waiter->job = std::move(job);
            waiter->hasJob = true;
            waiter->woken.notify_one();
            return;
        }
        std::thread([this, first = std::move(job)]() mutable { serve(std::move(first)); }).detach();
    }

private:
    // A thread waiting for its next job, listed in `waiting` while it waits.
    struct Waiter {
        std::condition_variable woken;
        Job job;
        bool hasJob = false;
    };

    void serve(Job job) {
        CURL* handle = curl_easy_init();
        Waiter self;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            lock.unlock();
            job.transfer(handle);
            lock.lock();
            waiting.push_back(&self);
            lock.unlock();
            job.handOver();
            job = Job();
            lock.lock();
            if (!self.woken.wait_for(lock, idleLimit, [&self] { return self.hasJob; })) {
                waiting.erase(std::find(waiting.begin(), waiting.end(), &self));
                break;
            }
            self.hasJob = false;
            job = std::move(self.job);
        }
        lock.unlock();
        if (handle != nullptr) curl_easy_cleanup(handle);
    }

    static constexpr std::chrono::seconds idleLimit{30};
    std::mutex mutex;
    std::vector<Waiter*> waiting;  // the one that waited least last
};

TransferThreads& transferThreads() {
    static auto* threads = new TransferThreads();
    return *threads;
}

// Raw header bytes kept per transfer at most; headers are never large.
constexpr size_t maxHeaderBytes = size_t(1) << 20;

// Where the write functions put what the transfer receives, and how much.
struct TransferSink {
    HttpResponse* response;
    size_t maxBodyBytes;
    bool bodyTooLarge = false;
    bool headersTooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TransferSink*>(user);
    const size_t bytes = size * count;
    std::vector<char>& body = sink->response->getResponseData();
    if (bytes > sink->maxBodyBytes - std::min(body.size(), sink->maxBodyBytes)) {
        sink->bodyTooLarge = true;
        return 0;  // makes the library end the transfer with a write error
    }
    body.insert(body.end(), data, data + bytes);
    return bytes;
}

size_t appendHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TransferSink*>(user);
    const size_t bytes = size * count;
    std::vector<char>& headers = sink->response->getResponseHeader();
    if (headers.size() + bytes > maxHeaderBytes) {
        sink->headersTooLarge = true;
        return 0;
    }
    headers.insert(headers.end(), data, data + bytes);
    return bytes;
}

template <typename Value>
bool set(CURL* handle, CURLoption option, Value value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

bool prepare(CurlHandle& curl, HttpRequest* request, TransferSink* sink, char* errorBuffer) {
    CURL* handle = curl.handle;
    if (handle == nullptr || !set(handle, CURLOPT_ERRORBUFFER, errorBuffer)) return false;
    // Milliseconds, so that a limit below one second is still a limit; 0 is none.
    const float seconds = request->getTimeoutSeconds();
    const long milliseconds = seconds > 0.0f ? std::lround(double(seconds) * 1000.0) : 0;
    if (!set(handle, CURLOPT_TIMEOUT_MS, milliseconds) || !set(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds)) {
        return false;
    }
    if (!restrictToWebProtocols(handle)) return false;
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request->getCaFile().empty()) {
        set(handle, CURLOPT_CAINFO, request->getCaFile().c_str());
    } else {
        useTrustStoreOfEnvironment(handle);
    }
    set(handle, CURLOPT_NOSIGNAL, 1L);
    set(handle, CURLOPT_ACCEPT_ENCODING, "");
    for (const std::string& line : request->getHeaderLines()) {
        curl_slist* grown = curl_slist_append(curl.headers, line.c_str());
        if (grown == nullptr) return false;
        curl.headers = grown;
    }
    if (curl.headers != nullptr && !set(handle, CURLOPT_HTTPHEADER, curl.headers)) return false;
    return set(handle, CURLOPT_URL, request->getUrl().c_str()) &&
           set(handle, CURLOPT_WRITEFUNCTION, appendBody) && set(handle, CURLOPT_WRITEDATA, sink) &&
           set(handle, CURLOPT_HEADERFUNCTION, appendHeader) && set(handle, CURLOPT_HEADERDATA, sink);
}

bool setBodyOptions(CURL* handle, const std::vector<char>& body) {
    // An empty body still gets a pointer: without one the library would read
    // the body from standard input.
    static const char empty[1] = {0};
    return set(handle, CURLOPT_POSTFIELDS, body.empty() ? empty : body.data()) &&
           set(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
}

bool followRedirects(CURL* handle, HttpRequest* request) {
    if (!request->getFollowsRedirects()) return true;
    return set(handle, CURLOPT_FOLLOWLOCATION, 1L) && set(handle, CURLOPT_MAXREDIRS, maxRedirects);
}

bool setMethodOptions(CURL* handle, HttpRequest* request) {
    switch (request->getMethod()) {
    case HttpRequest::Method::GET:
        return followRedirects(handle, request);
    case HttpRequest::Method::POST:
        return set(handle, CURLOPT_POST, 1L) && setBodyOptions(handle, request->getBody());
    case HttpRequest::Method::PUT:
        return set(handle, CURLOPT_CUSTOMREQUEST, "PUT") && setBodyOptions(handle, request->getBody());
    case HttpRequest::Method::HEAD:
        // A body would turn the request into a POST; a HEAD never has one.
        return set(handle, CURLOPT_NOBODY, 1L);
    case HttpRequest::Method::DELETE:
        return set(handle, CURLOPT_CUSTOMREQUEST, "DELETE") && followRedirects(handle, request);
    default:
        return false;
    }
}

bool isKnownMethod(HttpRequest::Method method) {
    switch (method) {
    case HttpRequest::Method::GET:
    case HttpRequest::Method::POST:
    case HttpRequest::Method::PUT:
    case HttpRequest::Method::HEAD:
    case HttpRequest::Method::DELETE:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpClient* HttpClient::getInstance() {
    static HttpClient* client = new HttpClient();
    return client;
}

HttpClient::HttpClient() { ensureCurlReady(); }

void HttpClient::performRequest(HttpResponse* response, CURL* reusedHandle) {
    HttpRequest* request = response->getRequest();
    int32_t statusCode = -1;
    bool succeeded = false;
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    if (request != nullptr && isKnownMethod(request->getMethod())) {
        CurlHandle curl(reusedHandle);
        TransferSink sink{response, request->getMaxResponseBytes()};
        if (prepare(curl, request, &sink, errorBuffer) && setMethodOptions(curl.handle, request)) {
            const CURLcode result = curl_easy_perform(curl.handle);
            long code = 0;
            if (result == CURLE_OK && curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
                statusCode = static_cast<int32_t>(code);
                succeeded = code >= 200 && code <= 299;
            } else if (sink.bodyTooLarge) {
                snprintf(errorBuffer, sizeof(errorBuffer), "Response body larger than %zu bytes",
                         sink.maxBodyBytes);
            } else if (sink.headersTooLarge) {
                snprintf(errorBuffer, sizeof(errorBuffer), "Response headers larger than %zu bytes",
                         maxHeaderBytes);
            } else if (errorBuffer[0] == '\0') {
                snprintf(errorBuffer, sizeof(errorBuffer), "%s", curl_easy_strerror(result));
            }
        }
    }
    response->setResponseCode(statusCode);
    response->setSucceed(succeeded);
    response->setErrorBuffer(succeeded ? nullptr : errorBuffer);
}

void HttpClient::runRequestNow(HttpRequest* request) {
    if (request == nullptr) return;
    // Both references are taken here, on the main thread, and dropped after
    // delivery, on the main thread: the transfer thread never changes a count.
    request->addReference();
    auto* response = new HttpResponse(request);
    transferThreads().run({[response](CURL* handle) { performRequest(response, handle); },
                           [this, response] { deliver(response); }});
}

void HttpClient::deliver(HttpResponse* response) {
    std::shared_ptr<Scheduler> target = engineScheduler();
    if (!target) return;  // the engine is gone: nobody is told
    target->postToEngineThread([this, response] {
        HttpRequest* request = response->getRequest();
        const HttpRequest::Callback callback = request->getCallback();
        if (callback) callback(this, response);
        response->dropReference();
        request->dropReference();
    });
}

void HttpClient::queueRequest(HttpRequest* request) {
    if (!queueThreadStarted) {
        queueThreadStarted = true;
        std::thread([this] { networkLoop(); }).detach();
    }
    if (request == nullptr) return;
    request->addReference();
    auto* response = new HttpResponse(request);
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pendingResponses.push_back(response);
    }
    wakeUp.notify_all();
}

void HttpClient::networkLoop() {
    for (;;) {
        HttpResponse* response = nullptr;
        {
            std::unique_lock<std::mutex> guard(pendingLock);
            wakeUp.wait(guard, [this] { return !pendingResponses.empty(); });
            response = pendingResponses.front();
            pendingResponses.pop_front();
        }
        performRequest(response);
        {
            std::lock_guard<std::mutex> guard(finishedLock);
            finishedResponses.push_back(response);
        }
        std::shared_ptr<Scheduler> target = engineScheduler();
        if (target) target->postToEngineThread([this] { deliverQueuedResponse(); });
    }
}

void HttpClient::deliverQueuedResponse() {
    HttpResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> guard(finishedLock);
        if (finishedResponses.empty()) return;
        response = finishedResponses.front();
        finishedResponses.pop_front();
    }
    HttpRequest* request = response->getRequest();
    const HttpRequest::Callback callback = request->getCallback();
    if (callback) callback(this, response);
    response->dropReference();
    request->dropReference();
}

} // namespace kestrel::network
