/*
 * Exposes the native XMLHttpRequest to script as a global class. The constructor binds a new
 * request to its script object and installs hooks that forward native events to handler
 * properties; the object is rooted from load start to load end so that it outlives script's own
 * references. Methods and setters check their arguments and pass them on, and a converter
 * returning false means that the call failed. Response getters build a script value once per
 * response version and keep it on the object, sharing the native body's storage where they can.
 * The member table near the end joins script names to converters.
 */
#include "scripting/manual/XMLHttpRequestBindings.h"

#include <memory>
#include <string>

#include "net/XMLHttpRequest.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/HandAccessor.h"

using kestrel::network::XMLHttpRequest;
using kestrel::scripting::nativeGetter;
using kestrel::scripting::readOnly;
using kestrel::scripting::readOnlyInPlace;
using kestrel::scripting::readWrite;

namespace {

se::ScriptClass* xmlHttpRequestClass = nullptr;

// Makes a report site from a given number. Where a number is passed instead of kit::here(), the
// reported line stays the same when code moves.
constexpr kit::Site at(int line) { return {__FILE__, line}; }

// "E/jswrapper (L): [ERROR] (<file>, L): " and the tail.
void reportWithLine(int line, const std::string& tail) { kit::reportAt(at(line), tail.c_str()); }

// With given 1 and expecting ">=2\n" the message reads "wrong number of arguments: 1, was
// expecting >=2" and ends the line.
void reportArgumentsAtLeast(int line, size_t given, const char* expecting) {
    reportWithLine(line, "wrong number of arguments: " + std::to_string(given) + ", was expecting " + expecting);
}

// Reports a missing native itself; each converter that gets null simply returns false.
XMLHttpRequest* nativeOf(kit::Call& call) {
    auto* request = static_cast<XMLHttpRequest*>(call.nativeThisObject());
    if (!request) call.reportInvalidNative();
    return request;
}

// Calls the handler property `name` of the object when it holds a function.
void callHandler(se::Object* object, const char* name) {
    // The hooks are run by native code, so the handles made here need a scope of their own.
    se::ScopedHandleScope scope;
    se::Value handler;
    // The handler is looked up at each event, so it may be set at any time. A property that is
    // absent or not a function is passed over without a message.
    if (object->getProperty(name, &handler) && handler.isObject() && handler.toObject()->isFunction())
        handler.toObject()->call(se::EmptyValueList, object);
}

// Each hook keeps the script object referenced (never rooted by itself). The
// root taken at "onloadstart" is given back at "onloadend", once, unless a
// handler has sent the request again meanwhile: it stays until that end.
void setHooks(XMLHttpRequest* request, se::Object* object) {
    const se::Value self(object, false);
    // The start and end hooks each hold a copy of this pointer, so both see the same flag; a plain
    // bool captured by value would differ between them.
    auto rooted = std::make_shared<bool>(false);
    // Only the pointer to the name is captured, so callers must pass string literals or other text
    // that outlives the hooks.
    auto plain = [self](const char* name) {
        return [self, name] { callHandler(self.toObject(), name); };
    };
    request->onloadstart = [self, rooted] {
        // A start that finds the flag already set does not root again, so one unroot is enough at
        // the end. Rooting comes before the handler, which may drop script's last reference.
        if (!*rooted) {
            self.toObject()->root();
            *rooted = true;
        }
        callHandler(self.toObject(), "onloadstart");
    };
    // The raw request pointer adds no reference; it is usable because this hook is stored in the
    // request itself.
    request->onloadend = [self, rooted, request] {
        callHandler(self.toObject(), "onloadend");
        // Tested after the handler has run. If "onloadend" sends again, isSending() is true and
        // the root stays; the next start sees the flag and adds none, and the next end without a
        // resend gives back the single root.
        if (*rooted && !request->isSending()) {
            *rooted = false;
            self.toObject()->unroot();
        }
    };
    request->onload = plain("onload");
    request->onreadystatechange = plain("onreadystatechange");
    request->onabort = plain("onabort");
    request->onerror = plain("onerror");
    request->ontimeout = plain("ontimeout");
}

void XMLHttpRequest_finalize(void* native) {
    auto* request = static_cast<XMLHttpRequest*>(native);
    se::logDebug("D/jswrapper (645): XMLHttpRequest_finalize, %p ... \n", native);
    // The last reference is left to dropLater instead of being dropped at once; if others remain,
    // only the script object's own is given up.
    if (request->referenceCount() == 1)
        request->dropLater();
    else
        request->dropReference();
}

// A raw V8 callback, so it wraps info.This() and attaches the finalizer itself, unlike the
// converters below that receive a kit::Call.
void XMLHttpRequest_constructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::HandleScope scope(info.GetIsolate());
    static constexpr kit::Binding binding{kit::Name("XMLHttpRequest_constructor"), KIT_SITE};
    // Checked before anything is made, so a refused call leaves nothing behind.
    if (!kit::mayBindNewNative(info, xmlHttpRequestClass, binding)) return;
    se::ValueList args;
    se::internal::fromV8Args(info, &args);
    se::Object* object = se::Object::wrapV8Object(xmlHttpRequestClass, info.This());
    if (!object) return;
    object->setFinalizeCallback(&XMLHttpRequest_finalize);
    auto* request = new XMLHttpRequest();
    // From here the script object owns the first reference to the request, and
    // XMLHttpRequest_finalize gives it up.
    object->setPrivateData(request);
    setHooks(request, object);
    // Comes last, when the native is bound and its hooks are set, so script run from here finds a
    // complete object.
    kit::detail::callScriptInitializer(object, args);
}

bool XMLHttpRequest_open(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    if (args.size() < 2) {
        reportArgumentsAtLeast(752, args.size(), ">=2\n");
        return false;
    }
    // Two results are kept apart: the native's answer goes to script as a boolean, while returning
    // true only says that the call itself was carried out.
    call.rval().setBoolean(request->open(args[0].toDisplayString(), args[1].toDisplayString()));
    return true;
}

bool XMLHttpRequest_abort(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    request->abort();
    return true;
}

// Sends the bytes of a typed array or array buffer; any other object is reported and nothing is
// sent.
bool sendObject(XMLHttpRequest* request, se::Object* body) {
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (body->isTypedArray()) {
        if (!body->getTypedArrayData(&bytes, &length)) {
            reportWithLine(802, "Failed to get data of TypedArray!\n");
            return false;
        }
    } else if (body->isArrayBuffer()) {
        if (!body->getArrayBufferData(&bytes, &length)) {
            reportWithLine(818, "Failed to get data of ArrayBufferObject!\n");
            return false;
        }
    } else {
        reportWithLine(824, "args[0] isn't a typed array or an array buffer\n");
        return false;
    }
    // The native copies the bytes into its request before this returns.
    static const unsigned char none = 0;
    // An empty buffer may have a null data pointer. It is sent with length 0 through the address
    // of none, so the native never receives null.
    request->send(bytes ? bytes : &none, length);
    return true;
}

bool XMLHttpRequest_send(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    // No argument, null and undefined all mean a request without a body.
    if (args.empty() || args[0].isNullOrUndefined()) {
        request->send();
        return true;
    }
    const se::Value& body = args[0];
    if (body.isString()) {
        request->send(body.toString());
        return true;
    }
    if (body.isObject()) return sendObject(request, body.toObject());
    // Strings, objects and empty values have been handled by now, so what is left is called
    // "boolean" or, for everything else, "number".
    reportWithLine(836, std::string("args[0] type: ") + (body.isBoolean() ? "boolean" : "number") +
                            " isn't supported!\n");
    return false;
}

bool XMLHttpRequest_setRequestHeader(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    if (args.size() < 2) {
        reportArgumentsAtLeast(863, args.size(), ">=2\n");
        return false;
    }
    // Both arguments are converted to text, so a header value need not be a string.
    request->setRequestHeader(args[0].toDisplayString(), args[1].toDisplayString());
    return true;
}

bool XMLHttpRequest_getAllResponseHeaders(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    call.rval().setString(request->getAllResponseHeaders());
    return true;
}

// Script reaches this as "getResponseHeader", the name in the member table; the function's own
// spelling appears only in the binding name.
bool XMLHttpRequest_getResonpseHeader(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    if (args.empty()) {
        reportArgumentsAtLeast(892, 0, "> 0\n");
        return false;
    }
    call.rval().setString(request->getResonpseHeader(args[0].toDisplayString()));
    return true;
}

bool XMLHttpRequest_overrideMimeType(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    // A missing or non-string argument changes nothing and is not an error.
    if (!args.empty() && args[0].isString()) request->overrideMimeType(args[0].toString());
    return true;
}

bool XMLHttpRequest_getResponseXML(kit::Call& call) {
    // The native is looked up only so that a bad "this" is reported; the answer for a valid one is
    // null.
    if (!nativeOf(call)) return false;
    call.rval().setNull();
    return true;
}

// What script is given of a response is made once, from the native's body
// without copying it where V8 lets it (an ASCII text, an array buffer), and
// kept on the script object with the response's version: reading it again
// gives the same string or object until the next response.
enum class Made { Text, Json, ArrayBuffer };

// Each kind has its own key, because a JSON response keeps two values side by side: its text and
// the object parsed from it. The default case stands for ArrayBuffer.
const char* madeKey(Made kind) {
    switch (kind) {
    case Made::Text: return "XMLHttpRequest.responseText";
    case Made::Json: return "XMLHttpRequest.responseJson";
    default: return "XMLHttpRequest.responseArrayBuffer";
    }
}

v8::Local<v8::Private> madePrivate(v8::Isolate* isolate, Made kind) {
    // ForApi gives the same private symbol for the same name within an isolate, so no handle has
    // to be stored between calls. Script cannot see or change properties under such a key.
    return v8::Private::ForApi(isolate, v8::String::NewFromUtf8(isolate, madeKey(kind)).ToLocalChecked());
}

// The value kept for this version, or an empty handle.
v8::Local<v8::Value> keptValue(v8::Isolate* isolate, v8::Local<v8::Object> self, Made kind, uint64_t version) {
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> kept;
    // What is kept is a pair [version, value]; anything else, such as the undefined found before
    // the first read, counts as nothing kept.
    if (!self->GetPrivate(context, madePrivate(isolate, kind)).ToLocal(&kept) || !kept->IsArray()) return {};
    v8::Local<v8::Array> pair = kept.As<v8::Array>();
    v8::Local<v8::Value> stamp;
    v8::Local<v8::Value> value;
    // A pair stamped 3 is refused once the version is 4, and the next keepValue overwrites it.
    // Versions are compared as doubles, which are exact up to 2^53.
    if (!pair->Get(context, 0).ToLocal(&stamp) || !stamp->IsNumber() ||
        stamp.As<v8::Number>()->Value() != double(version) || !pair->Get(context, 1).ToLocal(&value)) {
        return {};
    }
    return value;
}

void keepValue(v8::Isolate* isolate, v8::Local<v8::Object> self, Made kind, uint64_t version,
               v8::Local<v8::Value> value) {
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> items[] = {v8::Number::New(isolate, double(version)), value};
    // A value that cannot be kept is made again at the next read.
    self->SetPrivate(context, madePrivate(isolate, kind), v8::Array::New(isolate, items, 2)).FromMaybe(false);
}

// An ASCII body seen by V8 where it lies, shared with the native.
class SharedAsciiText : public v8::String::ExternalOneByteStringResource {
public:
    // V8 disposes of this resource when it frees the string, and that drops this share of the
    // body. Until then the body lives on, even if the request is gone.
    explicit SharedAsciiText(std::shared_ptr<std::string> body) : body(std::move(body)) {}
    // V8 reads the characters through this pointer for as long as the string exists, so the body
    // must be neither changed nor resized meanwhile.
    const char* data() const override { return body->data(); }
    size_t length() const override { return body->size(); }

private:
    std::shared_ptr<std::string> body;
};

bool isAscii(const std::string& text) {
    // ORs all bytes together, so one high bit anywhere survives: 0x41 | 0xC3 is 0xC3, which is not
    // below 0x80. An empty text counts as ASCII.
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Whether V8's heap can take a new string of that many bytes of UTF-8 (at
// most two bytes a character); a string it cannot take would end the program.
bool scriptHeapHolds(v8::Isolate* isolate, size_t utf8Bytes) {
    v8::HeapStatistics heap;
    isolate->GetHeapStatistics(&heap);
    // Gives 0 when usage has reached the limit, since the unsigned subtraction would otherwise
    // wrap to a huge number.
    const size_t free = heap.heap_size_limit() > heap.used_heap_size() ? heap.heap_size_limit() - heap.used_heap_size()
                                                                       : 0;
    // Half of the free heap is the bound because a byte of text may take two bytes as a character:
    // 10 MB of text needs 20 MB free.
    return utf8Bytes <= size_t(v8::String::kMaxLength) && utf8Bytes <= free / 2;
}

// The script string of the response text, made once per response; empty
// (after a log line) when the text cannot be a script string.
v8::Local<v8::String> responseString(v8::Isolate* isolate, v8::Local<v8::Object> self, XMLHttpRequest* request) {
    // The version is read first and used both to look up and to keep the string, so the stamp
    // belongs to the response being asked for.
    const uint64_t version = request->getResponseVersion();
    v8::Local<v8::Value> kept = keptValue(isolate, self, Made::Text, version);
    if (!kept.IsEmpty() && kept->IsString()) return kept.As<v8::String>();
    const std::string& text = request->getResponseText();
    v8::MaybeLocal<v8::String> maybe;
    // Three ways to make the string: the shared empty one, an external one over the body for
    // ASCII, and a converted copy for other text if the heap has room. If none applies, maybe
    // stays empty and the failure is logged below.
    if (text.empty()) {
        maybe = v8::String::Empty(isolate);
    } else if (isAscii(text) && text.size() <= size_t(v8::String::kMaxLength)) {
        // The resource passes to V8 together with the string; the length was checked first because
        // V8 refuses longer ones. The ASCII test read getResponseText(), so the shared body must
        // hold those same bytes.
        maybe = v8::String::NewExternalOneByte(isolate, new SharedAsciiText(request->sharedResponseBody()));
    } else if (scriptHeapHolds(isolate, text.size())) {
        // The cast to int cannot overflow, as scriptHeapHolds has limited the size to kMaxLength.
        maybe = se::internal::makeString(isolate, text.data(), static_cast<int>(text.size()));
    }
    v8::Local<v8::String> made;
    // A failure is not kept, so each later read tries again and logs again.
    if (!maybe.ToLocal(&made)) {
        se::logError("E/jswrapper: XMLHttpRequest: the response text of %zu bytes does not fit in a script string",
                     text.size());
        return {};
    }
    keepValue(isolate, self, Made::Text, version, made);
    return made;
}

// The body's bytes as an array buffer over the native's own storage. A body
// taken as text has no bytes for script (its storage may back a string, which
// must not change).
v8::Local<v8::ArrayBuffer> responseArrayBuffer(v8::Isolate* isolate, XMLHttpRequest* request) {
    const std::shared_ptr<std::string>& body = request->sharedResponseBody();
    // A missing, empty or textual body gives a new buffer of length 0 instead of null.
    if (!body || body->empty() || request->responseIsTextual()) return v8::ArrayBuffer::New(isolate, 0);
    // A share of the body on the heap, owned by the backing store. It keeps the bytes in place
    // until V8 runs the deleter, however long the buffer outlives the request.
    auto* owner = new std::shared_ptr<std::string>(body);
    std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
        body->data(), body->size(),
        [](void*, size_t, void* deleterData) { delete static_cast<std::shared_ptr<std::string>*>(deleterData); },
        owner);
    return v8::ArrayBuffer::New(isolate, std::move(store));
}

// The parsed text, or null when it is not a JSON object.
v8::Local<v8::Value> responseJson(v8::Isolate* isolate, v8::Local<v8::Object> self, XMLHttpRequest* request) {
    // Goes through the kept text, so reading responseText as well does not build the string a
    // second time.
    v8::Local<v8::String> text = responseString(isolate, self, request);
    if (text.IsEmpty()) return v8::Null(isolate);
    // Catches the syntax error of a bad text, so that script reads null instead of getting an
    // exception. "[1]" parses to an array, which is an object, while "5" parses but still gives
    // null.
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> parsed;
    if (!v8::JSON::Parse(isolate->GetCurrentContext(), text).ToLocal(&parsed) || !parsed->IsObject()) {
        return v8::Null(isolate);
    }
    return parsed;
}

// Works on the V8 handles directly, so script gets the very string that was kept. Text that cannot
// become a script string reads as null.
bool XMLHttpRequest_getResponseText(kit::Call& call, const v8::PropertyCallbackInfo<v8::Value>& info) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    v8::Local<v8::String> text = responseString(info.GetIsolate(), info.This(), request);
    if (text.IsEmpty())
        info.GetReturnValue().SetNull();
    else
        info.GetReturnValue().Set(text);
    return true;
}

bool XMLHttpRequest_getResponse(kit::Call& call, const v8::PropertyCallbackInfo<v8::Value>& info) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    v8::Isolate* isolate = info.GetIsolate();
    const XMLHttpRequest::ResponseType type = request->getResponseType();
    // Text is answered before the ready state is tested, so it can be read while the response is
    // still arriving; the other types give null until DONE.
    if (type == XMLHttpRequest::ResponseType::Text) return XMLHttpRequest_getResponseText(call, info);
    if (request->getReadyState() != XMLHttpRequest::DONE) {
        info.GetReturnValue().SetNull();
        return true;
    }
    // Reached only once the request is DONE. The setter also accepts "document", for which there
    // is no value to build here, so reading it fails with a report.
    if (type != XMLHttpRequest::ResponseType::Json && type != XMLHttpRequest::ResponseType::ArrayBuffer) {
        kit::reportPrecondition(at(1008), "XMLHttpRequest_getResponse", "Invalid response type");
        return false;
    }
    const Made kind = type == XMLHttpRequest::ResponseType::Json ? Made::Json : Made::ArrayBuffer;
    const uint64_t version = request->getResponseVersion();
    v8::Local<v8::Value> made = keptValue(isolate, info.This(), kind, version);
    // A kept null is still a non-empty handle, so a body that failed to parse as JSON is not
    // parsed again for the same version.
    if (made.IsEmpty()) {
        // The cast gives both branches the same handle type, which the conditional operator
        // requires.
        made = kind == Made::Json ? responseJson(isolate, info.This(), request)
                                  : v8::Local<v8::Value>(responseArrayBuffer(isolate, request));
        keepValue(isolate, info.This(), kind, version, made);
    }
    info.GetReturnValue().Set(made);
    return true;
}

bool XMLHttpRequest_getTimeout(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    call.rval().setUint32(request->getTimeout());
    return true;
}

bool XMLHttpRequest_setTimeout(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    if (args.empty()) {
        reportArgumentsAtLeast(1042, 0, "> 0\n");
        return false;
    }
    // Checked separately from the missing argument, so a value such as "100" is refused instead of
    // being converted.
    if (!args[0].isNumber()) {
        kit::reportPrecondition(at(1033), "XMLHttpRequest_setTimeout", "args[0] isn't a number");
        return false;
    }
    const uint32_t milliseconds = args[0].toUint32();
    // Only a warning: 10 is logged and still set, while 50 passes without a message.
    if (milliseconds < 50) {
        se::logError("E/jswrapper (1036): The timeout value (%lu ms) is too small, please note that timeout unit "
                     "is milliseconds!",
                     static_cast<unsigned long>(milliseconds));
    }
    request->setTimeout(milliseconds);
    return true;
}

bool XMLHttpRequest_getResponseType(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    switch (request->getResponseType()) {
    case XMLHttpRequest::ResponseType::Text: call.rval().setString("text"); break;
    case XMLHttpRequest::ResponseType::ArrayBuffer: call.rval().setString("arraybuffer"); break;
    case XMLHttpRequest::ResponseType::Json: call.rval().setString("json"); break;
    // Types without a name above, Document among them, read back as undefined.
    default: call.rval().setUndefined(); break;
    }
    return true;
}

bool XMLHttpRequest_setResponseType(kit::Call& call) {
    XMLHttpRequest* request = nativeOf(call);
    if (!request) return false;
    const se::ValueList& args = call.args();
    if (args.empty()) {
        reportArgumentsAtLeast(1103, 0, "> 0\n");
        return false;
    }
    // A value that is not a string matches none of the names below and is refused, leaving the
    // present type as it was.
    const std::string& text = args[0].isString() ? args[0].toString() : std::string();
    if (text == "text")
        request->setResponseType(XMLHttpRequest::ResponseType::Text);
    else if (text == "arraybuffer")
        request->setResponseType(XMLHttpRequest::ResponseType::ArrayBuffer);
    else if (text == "json")
        request->setResponseType(XMLHttpRequest::ResponseType::Json);
    else if (text == "document")
        request->setResponseType(XMLHttpRequest::ResponseType::Document);
    else {
        kit::reportPrecondition(at(1098), "XMLHttpRequest_setResponseType", "The response type isn't supported!");
        return false;
    }
    return true;
}

bool XMLHttpRequest_getWithCredentials(kit::Call&) {
    // Each read logs this line and succeeds without setting a return value.
    se::logDebug("D/jswrapper (1110): XMLHttpRequest.withCredentials isn't implemented on JSB!");
    return true;
}

// The number goes into the report site through at(), whereas the getter macros below use
// kit::here().
#define XHR_FUNCTION(scriptName, converter, line) \
    kit::handWritten(kit::named(scriptName, #converter, at(line)), &converter)
#define XHR_GETTER(scriptName, converter) readOnly(scriptName, #converter, kit::here(), &converter)
// The getter is a template argument of nativeGetter, so bindingName is only text for reports and
// needs no function of that name.
#define XHR_NATIVE_GETTER(scriptName, bindingName, getter) \
    readOnly(scriptName, #bindingName, kit::here(), &nativeGetter<XMLHttpRequest, getter>)

// The readOnlyInPlace entries take the V8 callback info as well, because responseText and response
// need the object itself to keep values on. Where an entry has a setter, it carries a name and
// site of its own.
constexpr auto xmlHttpRequestMembers = kit::members<XMLHttpRequest>(
    "", XHR_FUNCTION("open", XMLHttpRequest_open, 755), XHR_FUNCTION("abort", XMLHttpRequest_abort, 770),
    XHR_FUNCTION("send", XMLHttpRequest_send, 843),
    XHR_FUNCTION("setRequestHeader", XMLHttpRequest_setRequestHeader, 866),
    XHR_FUNCTION("getAllResponseHeaders", XMLHttpRequest_getAllResponseHeaders, 880),
    XHR_FUNCTION("getResponseHeader", XMLHttpRequest_getResonpseHeader, 895),
    XHR_FUNCTION("overrideMimeType", XMLHttpRequest_overrideMimeType, 910),
    XHR_NATIVE_GETTER("__mimeType", XMLHttpRequest_getMIMEType, &XMLHttpRequest::mimeType),
    XHR_NATIVE_GETTER("readyState", XMLHttpRequest_getReadyState, &XMLHttpRequest::getReadyState),
    XHR_NATIVE_GETTER("status", XMLHttpRequest_getStatus, &XMLHttpRequest::getStatus),
    XHR_NATIVE_GETTER("statusText", XMLHttpRequest_getStatusText, &XMLHttpRequest::getStatusText),
    readOnlyInPlace("responseText", "XMLHttpRequest_getResponseText", kit::here(), &XMLHttpRequest_getResponseText),
    XHR_GETTER("responseXML", XMLHttpRequest_getResponseXML),
    readOnlyInPlace("response", "XMLHttpRequest_getResponse", at(1014), &XMLHttpRequest_getResponse),
    readWrite("timeout", "XMLHttpRequest_getTimeout", kit::here(), &XMLHttpRequest_getTimeout,
              "XMLHttpRequest_setTimeout", at(1045), &XMLHttpRequest_setTimeout),
    readWrite("responseType", "XMLHttpRequest_getResponseType", kit::here(), &XMLHttpRequest_getResponseType,
              "XMLHttpRequest_setResponseType", at(1106), &XMLHttpRequest_setResponseType),
    XHR_GETTER("withCredentials", XMLHttpRequest_getWithCredentials));

} // namespace

// The constructor reads xmlHttpRequestClass only when script creates a request, so the assignment
// here comes in time. A null class is returned to the caller as false.
bool registerXMLHttpRequestBindings(se::Object* global) {
    xmlHttpRequestClass = kestrel::scripting::installHandWrittenClass<XMLHttpRequest, xmlHttpRequestMembers>(
        global, "XMLHttpRequest", &XMLHttpRequest_constructor, &XMLHttpRequest_finalize);
    return xmlHttpRequestClass != nullptr;
}
