#pragma once
// Sends one HttpRequest through the HttpClient from a test and runs frames
// until its response has been delivered on the main thread.
#include "net/HttpClient.h"
#include "tests/support/EngineLoop.h"

#include <string>
#include <vector>

namespace kestrel::test {

struct DeliveredResponse {
    bool delivered = false;
    bool succeeded = false;
    int32_t statusCode = 0;
    std::string body;
    std::string headers;
    std::string error;
};

inline network::HttpRequest* makeRequest(network::HttpRequest::Method method, const std::string& url) {
    auto* request = new network::HttpRequest();
    request->setMethod(method);
    request->setUrl(url);
    return request;
}

// A request callback that records the response into `result`.
inline network::HttpRequest::Callback recordInto(DeliveredResponse& result) {
    return [&result](network::HttpClient*, network::HttpResponse* response) {
        result.delivered = true;
        result.succeeded = response->isSucceed();
        result.statusCode = response->getResponseCode();
        result.body.assign(response->getResponseData().begin(), response->getResponseData().end());
        result.headers.assign(response->getResponseHeader().begin(), response->getResponseHeader().end());
        result.error = response->getErrorBuffer();
    };
}

// Takes over the caller's reference to the request.
inline DeliveredResponse exchange(network::HttpRequest* request, bool queued = false, double seconds = 15.0) {
    DeliveredResponse result;
    request->setCallback(recordInto(result));
    testScheduler();
    if (queued) {
        network::HttpClient::getInstance()->queueRequest(request);
    } else {
        network::HttpClient::getInstance()->runRequestNow(request);
    }
    request->dropReference();
    // Until delivery the client holds the request, so an undelivered one can
    // still be told to call nobody once this frame is gone.
    if (!runFramesUntil([&result] { return result.delivered; }, seconds)) request->setCallback(nullptr);
    return result;
}

} // namespace kestrel::test
