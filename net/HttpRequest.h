#pragma once
// One HTTP exchange between a caller and the HttpClient: the request says what
// to send and whom to tell, the response carries back status, raw header bytes,
// body and the transfer library's error text. Both are reference counted; the
// client changes their counts only on the main thread.
#include "core/Ref.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::network {

class HttpClient;
class HttpResponse;

class HttpRequest : public Ref {
public:
    enum class Method : int32_t { GET = 0, POST = 1, PUT = 2, HEAD = 3, DELETE = 4, UNKNOWN = 5 };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;

    // Response bodies larger than this fail the transfer unless the caller
    // sets another limit.
    static constexpr size_t defaultMaxResponseBytes = size_t(64) << 20;

    HttpRequest() = default;

    void setMethod(Method value) { method = value; }
    Method getMethod() const { return method; }
    void setUrl(const std::string& value) { url = value; }
    const std::string& getUrl() const { return url; }
    // Replaces the body with a copy of the bytes; a count of 0 empties it.
    void setBody(const void* bytes, size_t count);
    const std::vector<char>& getBody() const { return body; }
    void setTag(const std::string& value) { tag = value; }
    const std::string& getTag() const { return tag; }
    // An empty callback cancels the delivery to the previous one.
    void setCallback(Callback value) { callback = std::move(value); }
    const Callback& getCallback() const { return callback; }
    // Complete lines, "Name: value", sent as they are and in this order.
    void setHeaderLines(std::vector<std::string> lines) { headerLines = std::move(lines); }
    const std::vector<std::string>& getHeaderLines() const { return headerLines; }
    // Limit of the connection and of the whole transfer; 0 means none.
    void setTimeoutSeconds(float seconds) { timeoutSeconds = seconds; }
    float getTimeoutSeconds() const { return timeoutSeconds; }
    // A certificate file that verifies this request's peer instead of the
    // system's trust store; empty for the trust store.
    void setCaFile(const std::string& path) { caFile = path; }
    const std::string& getCaFile() const { return caFile; }
    void setMaxResponseBytes(size_t bytes) { maxResponseBytes = bytes; }
    size_t getMaxResponseBytes() const { return maxResponseBytes; }
    // GET and DELETE follow redirects unless this is switched off; then a
    // redirect is the answer, and its headers never travel elsewhere.
    void setFollowsRedirects(bool value) { followsRedirects = value; }
    bool getFollowsRedirects() const { return followsRedirects; }

    // A new request with the same fields, for one transfer, so that the owner
    // can change its own request while that transfer still runs.
    HttpRequest* copyForTransfer() const;

private:
    Method method = Method::UNKNOWN;
    std::string url;
    std::vector<char> body;
    std::string tag;
    Callback callback;
    std::vector<std::string> headerLines;
    float timeoutSeconds = 10.0f;
    std::string caFile;
    size_t maxResponseBytes = defaultMaxResponseBytes;
    bool followsRedirects = true;
};

class HttpResponse : public Ref {
public:
    // Takes a reference to the request (when not null), dropped with the response.
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getRequest() const { return request; }
    bool isSucceed() const { return succeeded; }
    void setSucceed(bool value) { succeeded = value; }
    int32_t getResponseCode() const { return statusCode; }
    void setResponseCode(int32_t code) { statusCode = code; }
    // Copied from a C string; null leaves the text empty.
    void setErrorBuffer(const char* text) { errorBuffer = text != nullptr ? text : ""; }
    const std::string& getErrorBuffer() const { return errorBuffer; }
    // The body's bytes, a string so that a reader can take them over whole.
    std::string& getResponseData() { return body; }
    std::vector<char>& getResponseHeader() { return rawHeaders; }

private:
    HttpRequest* request;
    bool succeeded = false;
    std::string body;
    std::vector<char> rawHeaders;
    int32_t statusCode = -1;
    std::string errorBuffer;
};

} // namespace kestrel::network
