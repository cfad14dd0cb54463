/*
 * Carries one request from open, through a send, to one of three ends. The send overloads store
 * the body and meet in sendWithBody, which arms the timer and hands the client a copy of the
 * request. The transfer then ends in onResponse, onTimeout or abort; each gives up the copy and
 * clears `sending` before it calls a hook, so a handler may open and send again at once. Two
 * counters keep rounds apart: `generation` turns away callbacks of older sends, and `openings`
 * tells an end that its own handler has reopened the object.
 */
#include "net/XMLHttpRequest.h"

#include "core/AsciiText.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "net/CurlSupport.h"
#include "net/HttpClient.h"

#include <cstdio>
#include <cstring>

namespace kestrel::network {
namespace {

// Names the timer when it is added; the ends remove it by its target, not by this key.
const char* const timerKey = "XMLHttpRequest";

struct Reason {
    int code;
    const char* text;
};

// Searched from the front by code, so the order is free. It serves only status lines that bring no
// reason text of their own.
const Reason reasons[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
    {202, "Accepted"}, {203, "Non-authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
    {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
    {414, "Request-URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
    {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
    {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
    {444, "Connection Closed Without Response"}, {451, "Unavailable For Legal Reasons"},
    {499, "Client Closed Request"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
    {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
    {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    {599, "Network Connect Timeout Error"},
};
// An entry added or removed must change this number too, or the build stops.
static_assert(std::size(reasons) == 63, "one entry per status the table knows");

// The standard method names, in any case, as browsers accept them.
HttpRequest::Method methodFromText(const std::string& text) {
    struct Name {
        const char* text;
        HttpRequest::Method method;
    };
    static const Name names[] = {{"GET", HttpRequest::Method::GET},
                                 {"POST", HttpRequest::Method::POST},
                                 {"PUT", HttpRequest::Method::PUT},
                                 {"HEAD", HttpRequest::Method::HEAD},
                                 {"DELETE", HttpRequest::Method::DELETE}};
    for (const Name& name : names) {
        if (equalsIgnoringAsciiCase(text, name.text)) return name.method;
    }
    // Another name, such as PATCH, does not make open fail: the text is kept as given and the
    // request gets UNKNOWN.
    return HttpRequest::Method::UNKNOWN;
}

// Header lines are cut at '\n', so a line ended by "\r\n" still has the '\r' at its end.
void dropCarriageReturn(std::string& text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

} // namespace

// Null for a code not in the table, so test the result before making a string of it.
const char* XMLHttpRequest::reasonPhrase(int statusCode) {
    for (const Reason& reason : reasons) {
        if (reason.code == statusCode) return reason.text;
    }
    return nullptr;
}

// The object holds one reference to this request until its destructor. The size limit is set on it
// once, as each transfer is copied from it.
XMLHttpRequest::XMLHttpRequest() : request(new HttpRequest()) {
    request->setMaxResponseBytes(maximumResponseBytes);
}

// One empty string that lives as long as the program, so the body getters can return a reference
// when there is no body.
const std::string& XMLHttpRequest::noBody() {
    static const std::string empty;
    return empty;
}

// The timer and the transfer's callback both hold a bare `this`, so both are cut off before the
// members go.
XMLHttpRequest::~XMLHttpRequest() {
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
    abandonTransfer();
    request->setCallback(nullptr);
    request->dropReference();
}

bool XMLHttpRequest::open(const std::string& methodText, const std::string& urlText) {
    if (sending) return false;
    ++openings;
    method = methodText;
    url = urlText;
    request->setMethod(methodFromText(methodText));
    request->setUrl(urlText);
    status = 0;
    aborted = false;
    timedOut = false;
    // Last, because the hook runs inside this call and may send at once: method, URL and flags
    // must already be the new ones.
    setReadyState(OPENED);
    return true;
}

void XMLHttpRequest::setReadyState(uint8_t state) {
    // Entering the same state is no event: a second open in a row calls no hook.
    if (readyState == state) return;
    readyState = state;
    call(onreadystatechange);
}

void XMLHttpRequest::applyRequestBody(const void* bytes, size_t length) {
    // Every send states its own body: a reused object never sends the bytes
    // of an earlier send.
    const HttpRequest::Method kind = request->getMethod();
    // Only POST and PUT carry the caller's bytes; for GET, HEAD, DELETE and unknown methods they
    // are dropped.
    if (kind == HttpRequest::Method::POST || kind == HttpRequest::Method::PUT) {
        request->setBody(bytes, length);
    } else {
        request->setBody(nullptr, 0);
    }
}

void XMLHttpRequest::applyRequestHeaders() {
    std::vector<std::string> lines;
    for (const auto& header : requestHeaders) lines.push_back(header.first + ": " + header.second);
    // Nothing here removes a request header, so an empty list means that no earlier send set lines
    // either.
    if (!lines.empty()) request->setHeaderLines(std::move(lines));
}

void XMLHttpRequest::send(const std::string& text) {
    // Tested before the body is stored, so a refused send leaves the request as it was.
    if (sending) return;
    applyRequestBody(text.data(), text.size());
    sendWithBody();
}

void XMLHttpRequest::send(const unsigned char* bytes, size_t length) {
    if (sending) return;
    applyRequestBody(bytes, length);
    sendWithBody();
}

void XMLHttpRequest::send() {
    if (!sending) applyRequestBody(nullptr, 0);
    sendWithBody();
}

void XMLHttpRequest::sendWithBody() {
    if (sending) return;
    if (readyState == UNSENT) {
        // Nothing was opened: no transfer, and no load events that would wait
        // for an end that never comes.
        writeLog("XMLHttpRequest::send: the request is not opened");
        return;
    }
    timedOut = false;
    sending = true;
    // The callback below keeps this number; a later send, timeout or abort moves `generation` on
    // and so makes it stale.
    const uint64_t thisSend = ++generation;
    std::shared_ptr<Scheduler> scheduler = engineScheduler();
    // With 1500 ms the timer fires after 1.5 s. Without a scheduler only the transfer's own,
    // longer limit is left.
    if (timeoutMs > 0 && scheduler) {
        scheduler->addTimer([this](float) { onTimeout(); }, this, float(timeoutMs) / 1000.0f, 0, 0.0f, false,
                            timerKey);
    }
    // Must come before the copy, which would otherwise leave without these headers.
    applyRequestHeaders();
    // The client gets a copy of its own, so a later open or send never changes
    // a request that a transfer thread is still reading.
    transfer = request->copyForTransfer();
    transfer->setCallback([this, thisSend](HttpClient* client, HttpResponse* response) {
        if (thisSend == generation) onResponse(client, response);
    });
    HttpClient::getInstance()->runRequestNow(transfer);
    // Sent: an abort from the loadstart handler itself ends this transfer.
    hasSent = true;
    // The transfer is already running and `hasSent` is set, so the handler finds a request it can
    // abort.
    call(onloadstart);
}

void XMLHttpRequest::abandonTransfer() {
    if (transfer == nullptr) return;
    // The callback is cleared before the reference is given back, because the client may still
    // hold the transfer and finish it later.
    transfer->setCallback(nullptr);
    transfer->dropReference();
    transfer = nullptr;
}

void XMLHttpRequest::onTimeout() {
    // The transfer is given up at once, so the object can be opened and sent
    // again and never takes that transfer's late response.
    abandonTransfer();
    ++generation;
    sending = false;
    timedOut = true;
    // If this is 3 and the handler opens again, `openings` is 4 and the new request's OPENED state
    // is left alone.
    const uint64_t opening = openings;
    call(ontimeout);
    // Opened (and sent) again from its own handler, the state is the new request's.
    if (openings == opening) readyState = UNSENT;
    call(onloadend);
}

void XMLHttpRequest::abort() {
    // Before the first send there is nothing to end, and no hook is called.
    if (!hasSent) return;
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
    abandonTransfer();
    ++generation;
    aborted = true;
    sending = false;
    const uint64_t opening = openings;
    // Script sees DONE, then abort, then loadend. The return to UNSENT below is assigned directly
    // and so calls no hook.
    setReadyState(DONE);
    call(onabort);
    call(onloadend);
    if (openings == opening) readyState = UNSENT;
}

void XMLHttpRequest::onResponse(HttpClient*, HttpResponse* response) {
    if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) scheduler->removeTimersForTarget(this);
    abandonTransfer();
    sending = false;
    if (timedOut) {
        call(onloadend);
        return;
    }
    if (aborted || readyState == UNSENT) return;
    if (!request->getTag().empty()) {
        writeLog("D/jswrapper (433): XMLHttpRequest::onResponse, %s completed", request->getTag().c_str());
    }
    // Done before success is known, so a failed response also retires the previous body and
    // whatever was made of it.
    responseBody.reset();
    ++responseVersion;
    if (!response->isSucceed()) {
        writeLog("D/jswrapper (446): Response failed, error buffer: %s",
                 withoutCredentials(response->getErrorBuffer()).c_str());
        const int32_t code = response->getResponseCode();
        // Only a failure without a status is an error event. One that carries a status, say 404,
        // goes on below and ends in onload with its headers and body.
        if (code == 0 || code == -1) {
            status = 0;
            statusText.clear();
            call(onerror);
            call(onloadend);
            return;
        }
    }
    // Only the last response's headers count; each status line starts a new block.
    responseHeaders.clear();
    const std::vector<char>& raw = response->getResponseHeader();
    size_t start = 0;
    // In "A: b\r\nC: d" the first '\n' is at 5, so the first piece is bytes 0 to 4 and the next
    // starts at 6. A last line without '\n' ends at the buffer's end.
    while (start < raw.size()) {
        size_t end = start;
        while (end < raw.size() && raw[end] != '\n') ++end;
        parseHeaderLine(std::string(raw.data() + start, end - start));
        start = end + 1;
    }
    // Fixed when the response arrives: a later setResponseType does not move this body from one
    // getter to the other.
    responseIsText = responseType == ResponseType::Text || responseType == ResponseType::Json;
    responseBody = std::make_shared<std::string>(std::move(response->getResponseData()));
    status = static_cast<uint16_t>(response->getResponseCode());
    // Headers, body and status are all in place by now, since this hook may read any of them.
    setReadyState(DONE);
    call(onload);
    call(onloadend);
}

void XMLHttpRequest::parseHeaderLine(const std::string& rawLine) {
    std::string line = rawLine;
    dropCarriageReturn(line);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        // The blank line that closes a header block has no colon either, and is skipped here.
        if (line.compare(0, 4, "HTTP") != 0) return;
        responseHeaders.clear();
        int major = 0;
        int minor = 0;
        int code = 0;
        char text[64] = {};
        // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". The width 63 leaves room for the
        // final 0 in `text`. The code only serves the lookup below; `status` comes from the
        // response.
        sscanf(line.c_str(), "HTTP/%d.%d %d %63[^\n]", &major, &minor, &code, text);
        statusText = text;
        // "HTTP/1.1 404" brings no text, so the table supplies "Not Found".
        if (statusText.empty()) {
            if (const char* reason = reasonPhrase(code)) statusText = reason;
        }
        return;
    }
    // Only the first colon divides: "Date: 10:20:30" gives the value "10:20:30", with one leading
    // space removed.
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Stored in lower case so that a lookup works in any case. A name that comes twice keeps its
    // last value.
    responseHeaders[asciiLowered(line.substr(0, colon))] = value;
}

void XMLHttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    auto existing = requestHeaders.find(name);
    if (existing != requestHeaders.end()) {
        // Values add up: "a" and then "b" are sent as "a,b".
        existing->second += "," + value;
    } else {
        requestHeaders[name] = value;
    }
}

void XMLHttpRequest::setTimeout(uint32_t milliseconds) {
    timeoutMs = milliseconds;
    // The transfer gets 2 s more than script asked for, so onTimeout comes first: 5000 ms makes a
    // limit of 7 s. The timer is armed at send, so a change takes effect with the next one.
    request->setTimeoutSeconds(milliseconds == 0 ? 0.0f : float(milliseconds) / 1000.0f + 2.0f);
}

uint32_t XMLHttpRequest::getTimeout() const {
    return static_cast<uint32_t>(request->getTimeoutSeconds() * 1000.0f);
}

std::string XMLHttpRequest::getResonpseHeader(const std::string& name) const {
    // A header that is absent and one that is empty both give an empty string.
    auto found = responseHeaders.find(asciiLowered(name));
    return found != responseHeaders.end() ? found->second : std::string();
}

std::string XMLHttpRequest::getAllResponseHeaders() const {
    std::string all;
    // Names come out in lower case and in no fixed order.
    for (const auto& header : responseHeaders) all += header.first + ": " + header.second + "\r\n";
    return all;
}

std::string XMLHttpRequest::mimeType() const {
    // The override wins over the server's header, which is returned whole, parameters included.
    if (!overriddenMimeType.empty()) return overriddenMimeType;
    const std::string contentType = getResonpseHeader("Content-Type");
    return contentType.empty() ? "text" : contentType;
}

} // namespace kestrel::network
