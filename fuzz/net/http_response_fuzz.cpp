// Response bytes from a peer: the first byte picks the response type and
// status, the rest up to a NUL byte is the raw header block and what follows
// is the body, delivered to an opened XMLHttpRequest as the client would.
#include "net/HttpClient.h"
#include "net/XMLHttpRequest.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel::network;
    if (size == 0) return 0;
    auto* xhr = new XMLHttpRequest();
    static const XMLHttpRequest::ResponseType types[] = {
        XMLHttpRequest::ResponseType::Text, XMLHttpRequest::ResponseType::ArrayBuffer,
        XMLHttpRequest::ResponseType::Document, XMLHttpRequest::ResponseType::Json};
    xhr->setResponseType(types[data[0] & 3]);
    xhr->open("GET", "http://127.0.0.1/");
    auto* response = new HttpResponse(xhr->getRequest());
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const auto* split = static_cast<const uint8_t*>(memchr(rest, 0, restSize));
    const size_t headerSize = split ? size_t(split - rest) : restSize;
    response->getResponseHeader().assign(rest, rest + headerSize);
    if (split) response->getResponseData().assign(split + 1, rest + restSize);
    response->setResponseCode((data[0] >> 2) == 0 ? -1 : 100 + (data[0] >> 2) * 8);
    response->setSucceed((data[0] & 0x80) != 0);
    xhr->onResponse(nullptr, response);
    (void)xhr->getAllResponseHeaders();
    (void)xhr->getResonpseHeader("content-type");
    (void)xhr->mimeType();
    response->dropReference();
    xhr->dropReference();
    return 0;
}
