/*
 * Gives each transfer a request with field values of its own, and keeps a request alive for as
 * long as a response points to it.
 */
#include "net/HttpRequest.h"

namespace kestrel::network {

void HttpRequest::setBody(const void* bytes, size_t count) {
    if (bytes == nullptr || count == 0) {
        body.clear();
        return;
    }
    const char* first = static_cast<const char*>(bytes);
    body.assign(first, first + count);
}

// Fields are copied by hand: one added to the class but not here would travel with its default
// value.
HttpRequest* HttpRequest::copyForTransfer() const {
    auto* copy = new HttpRequest();
    copy->method = method;
    copy->url = url;
    copy->body = body;
    copy->tag = tag;
    copy->callback = callback;
    copy->headerLines = headerLines;
    copy->timeoutSeconds = timeoutSeconds;
    copy->caFile = caFile;
    copy->maxResponseBytes = maxResponseBytes;
    copy->followsRedirects = followsRedirects;
    return copy;
}

HttpResponse::HttpResponse(HttpRequest* request) : request(request) {
    if (request != nullptr) request->addReference();
}

HttpResponse::~HttpResponse() {
    if (request != nullptr) request->dropReference();
}

} // namespace kestrel::network
