#include "net/HttpClient.h"

#include "core/Log.h"
#include "core/Scheduler.h"
#include "net/CurlSupport.h"
#include "net/ResponseHeaders.h"
#include "core/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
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
// handles, so the next request to the same server reuses the connection, and
// ends after a while without work. The thread that has waited least takes
// the request: its connection and its caches are the warmest. A thread waits
// again before the answer of its transfer is handed over, so a request made
// in answer to it finds that thread free. Every thread is joined: one that
// ended after its idle time when the next one starts, the rest at the end.
class TransferThreads {
public:
    struct Job {
        std::function<void(CURL* handle, CURLM* multi)> transfer;  // on the transfer thread
        std::function<void()> handOver;                            // then, once the thread waits again
    };

    // False, with nothing run, once the network has ended.
    bool run(Job job) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ending) return false;
        joinEnded();
        if (!waiting.empty()) {
            Waiter* waiter = waiting.back();
            waiting.pop_back();
            waiter->job = std::move(job);
            waiter->hasJob = true;
            waiter->woken.notify_one();
            return true;
        }
        members.emplace_back();
        Member* member = &members.back();
        member->thread = Thread(ThreadRole::http, [this, member, first = std::move(job)]() mutable {
            serve(std::move(first));
            std::lock_guard<std::mutex> ended(mutex);
            member->ended = true;
        });
        return true;
    }

    // The network's end: waiting threads stop waiting, and every thread is
    // joined (a transfer in flight is stopped by the end's wake-up).
    void end() {
        std::list<Member> all;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            for (Waiter* waiter : waiting) waiter->woken.notify_one();
            all.swap(members);
        }
        for (Member& member : all) member.thread.join();
    }

private:
    // A thread waiting for its next job, listed in `waiting` while it waits.
    struct Waiter {
        std::condition_variable woken;
        Job job;
        bool hasJob = false;
    };
    struct Member {
        Thread thread;
        bool ended = false;  // its work is done: it only returns
    };

    void serve(Job job) {
        CURL* handle = curl_easy_init();
        CURLM* multi = curl_multi_init();
        Waiter self;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            lock.unlock();
            job.transfer(handle, multi);
            lock.lock();
            waiting.push_back(&self);
            lock.unlock();
            job.handOver();
            job = Job();
            lock.lock();
            const bool woken = self.woken.wait_for(lock, idleLimit, [this, &self] { return self.hasJob || ending; });
            if (!woken || !self.hasJob) {
                auto listed = std::find(waiting.begin(), waiting.end(), &self);
                if (listed != waiting.end()) waiting.erase(listed);
                break;
            }
            self.hasJob = false;
            job = std::move(self.job);
        }
        lock.unlock();
        // The easy handle leaves its multi handle before either goes.
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }

    // Joins the threads that ended after their idle time (under the lock;
    // such a thread takes it no more).
    void joinEnded() {
        for (auto member = members.begin(); member != members.end();) {
            if (!member->ended) {
                ++member;
                continue;
            }
            member->thread.join();
            member = members.erase(member);
        }
    }

    static constexpr std::chrono::seconds idleLimit{30};
    std::mutex mutex;
    std::vector<Waiter*> waiting;  // the one that waited least last
    std::list<Member> members;
    bool ending = false;
};

TransferThreads& transferThreads() {
    static auto* threads = new TransferThreads();
    return *threads;
}

// Why a transfer was stopped before it finished, if it was.
enum class StoppedBy { nothing, networkEnd, owner };

// Runs the prepared transfer on the multi handle, which the network's end
// (and the owner's cancel, when there is one) wakes: a program that ends
// stops its transfers at once, whatever their state (a handshake, a body, a
// wait for a connection), instead of waiting for their time limits.
CURLcode performUntilEnd(CURL* handle, CURLM* multi, TransferCancel* ownCancel, StoppedBy& stoppedBy) {
    stoppedBy = StoppedBy::nothing;
    if (!watchTransfers(multi)) {
        stoppedBy = StoppedBy::networkEnd;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (ownCancel != nullptr && !ownCancel->watch(multi)) {
        stopWatchingTransfers(multi);
        stoppedBy = StoppedBy::owner;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    CURLcode result = CURLE_OK;
    CURLMcode added = curl_multi_add_handle(multi, handle);
    if (added != CURLM_OK) {
        result = added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    } else {
        for (;;) {
            int running = 0;
            const CURLMcode status = curl_multi_perform(multi, &running);
            if (status != CURLM_OK) {
                result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi, &left);
            if (message != nullptr && message->msg == CURLMSG_DONE) {
                result = message->data.result;
                break;
            }
            if (transfersEnded() || (ownCancel != nullptr && ownCancel->cancelled())) {
                stoppedBy = transfersEnded() ? StoppedBy::networkEnd : StoppedBy::owner;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        curl_multi_remove_handle(multi, handle);
    }
    if (ownCancel != nullptr) ownCancel->stopWatching(multi);
    stopWatchingTransfers(multi);
    return result;
}

// Raw header bytes kept per transfer at most; headers are never large.
constexpr size_t maxHeaderBytes = size_t(1) << 20;

// Where the write functions put what the transfer receives, and how much.
struct TransferSink {
    HttpResponse* response;
    size_t maxBodyBytes;
    CURL* handle;
    bool reserved = false;
    bool bodyTooLarge = false;
    bool bodyOutOfMemory = false;
    size_t bodyBytesWanted = 0;  // the size whose allocation failed
    bool headersTooLarge = false;
    bool conflictingLengths = false;
};

// The most that a Content-Length header reserves before the body comes: a
// header that lies about a huge body takes at most this much address space,
// which stays untouched (and so uses no memory) until bytes arrive.
constexpr size_t maxUpfrontReservation = size_t(256) << 20;

// The length that the response's header announces, or 0 when it gives none.
size_t announcedLength(CURL* handle) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return 0;
    return size_t(length);
}

// Makes room for `needed` bytes: the announced length at first (up to the
// bound above), then doubling up to the body's bound, but never past an
// announced length that covers what is needed, so that growing a body of
// known length copies it at most once and no moment holds more than twice
// its size, or more than the bound.
void makeRoom(TransferSink* sink, std::string& body, size_t needed) {
    const size_t announced = announcedLength(sink->handle);
    if (!sink->reserved) {
        sink->reserved = true;
        const size_t upfront = std::min({announced, sink->maxBodyBytes, maxUpfrontReservation});
        if (upfront > needed) {
            body.reserve(upfront);
            return;
        }
    }
    if (needed <= body.capacity()) return;
    size_t grown = std::max(needed, body.capacity() > SIZE_MAX / 2 ? SIZE_MAX : body.capacity() * 2);
    // Past half the bound the next step is the bound itself: a step to just
    // below it would need one more copy of the whole body for its last bytes.
    if (grown > sink->maxBodyBytes / 2) grown = sink->maxBodyBytes;
    if (announced >= needed) grown = std::min(grown, announced);
    // Moved into a buffer of exactly that size: a string's own reserve gives
    // it twice its present capacity whenever less than that is asked for,
    // past the bound or the announced length.
    std::string larger;
    larger.reserve(std::min(grown, sink->maxBodyBytes));
    larger.append(body);
    body.swap(larger);
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TransferSink*>(user);
    const size_t bytes = size * count;
    std::string& body = sink->response->getResponseData();
    if (bytes > sink->maxBodyBytes - std::min(body.size(), sink->maxBodyBytes)) {
        sink->bodyTooLarge = true;
        std::string().swap(body);  // what came so far is given back at once
        return 0;                  // makes the library end the transfer with a write error
    }
    // A body the machine cannot hold ends this transfer, never the program.
    try {
        makeRoom(sink, body, body.size() + bytes);
        body.append(data, bytes);
    } catch (const std::exception&) {
        sink->bodyOutOfMemory = true;
        sink->bodyBytesWanted = body.size() + bytes;
        std::string().swap(body);  // what came so far is given back at once
        return 0;
    }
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
    // An answer whose Content-Length headers disagree has no trustworthy end.
    if (endsHeaderBlock(std::string_view(data, bytes)) &&
        !contentLengthsAgree(std::string_view(headers.data(), headers.size()))) {
        sink->conflictingLengths = true;
        return 0;
    }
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
    stopWithoutWaitingForLookUps(handle);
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

namespace {
// The client once made; the network's end looks here, so that it never makes one.
std::atomic<HttpClient*> madeClient{nullptr};
} // namespace

HttpClient* HttpClient::getInstance() {
    static HttpClient* client = new HttpClient();
    return client;
}

HttpClient::HttpClient() {
    ensureCurlReady();
    madeClient = this;
}

void HttpClient::performRequest(HttpResponse* response, CURL* reusedHandle, CURLM* reusedMulti,
                                TransferCancel* cancel) {
    HttpRequest* request = response->getRequest();
    int32_t statusCode = -1;
    bool succeeded = false;
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    if (request != nullptr && isKnownMethod(request->getMethod())) {
        CurlHandle curl(reusedHandle);
        CURLM* multi = reusedMulti != nullptr ? reusedMulti : curl_multi_init();
        TransferSink sink{response, request->getMaxResponseBytes(), curl.handle};
        if (multi != nullptr && prepare(curl, request, &sink, errorBuffer) && setMethodOptions(curl.handle, request)) {
            StoppedBy stoppedBy = StoppedBy::nothing;
            const CURLcode result = performUntilEnd(curl.handle, multi, cancel, stoppedBy);
            long code = 0;
            if (stoppedBy != StoppedBy::nothing) {
                snprintf(errorBuffer, sizeof(errorBuffer), "%s",
                         stoppedBy == StoppedBy::networkEnd ? endedTransferText : cancelledTransferText);
            } else if (result == CURLE_OK &&
                       curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
                statusCode = static_cast<int32_t>(code);
                succeeded = code >= 200 && code <= 299;
            } else if (sink.bodyTooLarge) {
                snprintf(errorBuffer, sizeof(errorBuffer), "Response body larger than %zu bytes",
                         sink.maxBodyBytes);
            } else if (sink.bodyOutOfMemory) {
                snprintf(errorBuffer, sizeof(errorBuffer),
                         "Response body of %zu bytes and more does not fit in memory", sink.bodyBytesWanted);
            } else if (sink.conflictingLengths) {
                snprintf(errorBuffer, sizeof(errorBuffer), "%s", conflictingLengthsText);
            } else if (sink.headersTooLarge) {
                snprintf(errorBuffer, sizeof(errorBuffer), "Response headers larger than %zu bytes",
                         maxHeaderBytes);
            } else if (errorBuffer[0] == '\0') {
                snprintf(errorBuffer, sizeof(errorBuffer), "%s", curl_easy_strerror(result));
            }
        }
        if (multi != reusedMulti && multi != nullptr) curl_multi_cleanup(multi);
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
    const bool started = transferThreads().run(
        {[response](CURL* handle, CURLM* multi) { performRequest(response, handle, multi); },
         [this, response] { deliver(response); }});
    if (started) return;
    // The network has ended: the request fails at once, told to its caller
    // when a frame still runs.
    performRequest(response);
    deliver(response);
}

namespace {

// A response on its way to the main thread, holding the client's references
// to it and its request. A delivery that the engine drops unrun (a restart
// empties its queue of posted work) still gives them back, there, on the
// main thread.
struct PostedResponse {
    HttpResponse* response;
    explicit PostedResponse(HttpResponse* response) : response(response) {}
    PostedResponse(const PostedResponse&) = delete;
    PostedResponse& operator=(const PostedResponse&) = delete;
    ~PostedResponse() { release(); }
    void release() {
        if (response == nullptr) return;
        HttpRequest* request = response->getRequest();
        response->dropReference();
        request->dropReference();
        response = nullptr;
    }
};

} // namespace

void HttpClient::deliver(HttpResponse* response) {
    std::shared_ptr<Scheduler> target = engineScheduler();
    if (!target) return;  // the engine is gone: nobody is told
    // Moved in, so that no reference of this thread's own outlives the post.
    auto posted = std::make_shared<PostedResponse>(response);
    target->postToEngineThread([this, posted = std::move(posted)] {
        HttpRequest* request = posted->response->getRequest();
        const HttpRequest::Callback callback = request->getCallback();
        if (callback) callback(this, posted->response);
        posted->release();
    });
}

void HttpClient::queueRequest(HttpRequest* request) {
    const bool ended = transfersEnded();
    if (!queueThread.joinable() && !ended) {
        queueThread = Thread(ThreadRole::httpQueue, [this] {
            networkLoop();
        });
    }
    if (request == nullptr) return;
    request->addReference();
    auto* response = new HttpResponse(request);
    if (ended) {
        // No queue thread serves it any more: it fails at once.
        performRequest(response);
        finishQueued(response);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pendingResponses.push_back(response);
    }
    wakeUp.notify_all();
}

void HttpClient::networkLoop() {
    CURLM* multi = curl_multi_init();
    for (;;) {
        HttpResponse* response = nullptr;
        {
            std::unique_lock<std::mutex> guard(pendingLock);
            wakeUp.wait(guard, [this] { return !pendingResponses.empty() || transfersEnded(); });
            // At the end the requests still queued stay where they are: no
            // frame runs any more that could tell their callers.
            if (transfersEnded()) break;
            response = pendingResponses.front();
            pendingResponses.pop_front();
        }
        performRequest(response, nullptr, multi);
        finishQueued(response);
    }
    if (multi != nullptr) curl_multi_cleanup(multi);
}

void HttpClient::finishQueued(HttpResponse* response) {
    {
        std::lock_guard<std::mutex> guard(finishedLock);
        finishedResponses.push_back(response);
    }
    std::shared_ptr<Scheduler> target = engineScheduler();
    if (target) target->postToEngineThread([this] { deliverQueuedResponse(); });
}

void HttpClient::end() {
    // The caller has marked the network ended: the queue thread sees it once
    // woken, a transfer in flight was woken with its multi handle.
    transferThreads().end();
    HttpClient* client = madeClient.load();
    if (client == nullptr) return;
    { std::lock_guard<std::mutex> guard(client->pendingLock); }
    client->wakeUp.notify_all();
    if (client->queueThread.joinable()) client->queueThread.join();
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
