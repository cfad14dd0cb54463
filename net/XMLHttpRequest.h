#pragma once
// The native object behind each script XMLHttpRequest: the state of one
// browser-style request (ready state, method, URL, headers, time limit,
// response type), turned at each send into one transfer of the HttpClient, and
// the delivered response parsed into status, headers and body. Progress is told
// through seven hooks that the script class sets. Main thread only.
#include "core/Ref.h"
#include "net/HttpRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace kestrel::network {

class XMLHttpRequest : public Ref {
public:
    enum class ResponseType : uint8_t { Text = 0, ArrayBuffer = 1, Document = 3, Json = 4 };
    enum ReadyState : uint8_t { UNSENT = 0, OPENED = 1, DONE = 4 };
    using Hook = std::function<void()>;

    // The largest body a response hands to script, counted as script gets it
    // (after the transfer's content encoding is undone), whatever the
    // response type: no longer than the longest script string, so that any
    // text body can become one. A longer body ends its request with an error
    // event (and a log line), and what came of it is given back at once.
    static constexpr size_t maximumResponseBytes = size_t(256) << 20;

    // Set once by the script class; an empty hook is skipped.
    Hook onloadstart, onload, onloadend, onreadystatechange, onabort, onerror, ontimeout;

    XMLHttpRequest();
    ~XMLHttpRequest() override;

    // Refused (false, nothing changed) only while a transfer is under way.
    bool open(const std::string& method, const std::string& url);
    void send();
    void send(const std::string& text);
    void send(const unsigned char* bytes, size_t length);
    void abort();
    void setRequestHeader(const std::string& name, const std::string& value);
    // Milliseconds; 0 means no limit at all.
    void setTimeout(uint32_t milliseconds);
    // The transfer's limit in milliseconds: 10000 until set, the set value plus
    // 2000 afterwards (0 for no limit).
    uint32_t getTimeout() const;

    std::string getResonpseHeader(const std::string& name) const;
    std::string getAllResponseHeaders() const;
    std::string mimeType() const;
    void overrideMimeType(const std::string& type) { overriddenMimeType = type; }
    void setResponseType(ResponseType type) { responseType = type; }
    ResponseType getResponseType() const { return responseType; }
    uint8_t getReadyState() const { return readyState; }
    uint16_t getStatus() const { return status; }
    const std::string& getStatusText() const { return statusText; }
    // The body of the last response: its text for the text and json types,
    // its bytes for the others (each empty for the other kind).
    const std::string& getResponseText() const { return responseIsText ? body() : noBody(); }
    const std::string& getResponseData() const { return responseIsText ? noBody() : body(); }
    // The same body, shared with whoever hands it to script without a copy;
    // null before the first response.
    const std::shared_ptr<std::string>& sharedResponseBody() const { return responseBody; }
    bool responseIsTextual() const { return responseIsText; }
    // Changes with every response (and every failed one), so that what was
    // made of the previous body is known to be out of date.
    uint64_t getResponseVersion() const { return responseVersion; }
    const std::string& getUrl() const { return url; }
    const std::string& getMethod() const { return method; }
    HttpRequest* getRequest() const { return request; }
    // Whether a transfer is under way (sent, and neither answered, timed out nor aborted).
    bool isSending() const { return sending; }

    // The callback of the transfer in flight.
    void onResponse(HttpClient* client, HttpResponse* response);

    // The reason text of a status code, or null when the table has none.
    static const char* reasonPhrase(int statusCode);

private:
    void setReadyState(uint8_t state);
    void applyRequestBody(const void* bytes, size_t length);
    void sendWithBody();
    void applyRequestHeaders();
    void onTimeout();
    // Forgets the transfer in flight: its response, when it comes, reaches nobody.
    void abandonTransfer();
    void parseHeaderLine(const std::string& line);
    static void call(const Hook& hook) {
        if (hook) hook();
    }
    const std::string& body() const { return responseBody ? *responseBody : noBody(); }
    static const std::string& noBody();

    std::unordered_map<std::string, std::string> responseHeaders;
    std::unordered_map<std::string, std::string> requestHeaders;
    std::string url;
    std::string method;
    std::string statusText;
    std::string overriddenMimeType;
    // Taken over from the response, never copied; script's strings and
    // array buffers made of it share it.
    std::shared_ptr<std::string> responseBody;
    uint64_t responseVersion = 0;
    bool responseIsText = true;
    HttpRequest* request;
    HttpRequest* transfer = nullptr;  // the copy handed to the client, one reference
    uint64_t generation = 0;          // counts sends; a response of an older one is dropped
    uint64_t openings = 0;            // counts opens, so an end opened again from its handler is left alone
    uint32_t timeoutMs = 0;
    uint16_t status = 0;
    ResponseType responseType = ResponseType::Text;
    uint8_t readyState = UNSENT;
    bool aborted = false;
    bool hasSent = false;
    bool timedOut = false;
    bool sending = false;
};

} // namespace kestrel::network
