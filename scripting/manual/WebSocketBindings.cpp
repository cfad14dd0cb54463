/*
 * Connects a script socket object to a native WebSocket and its events. The constructor makes a
 * socket and a delegate, ties both to the script object and roots that object; native events then
 * go through the delegate's dispatch, which builds an event object and calls the handler found on
 * the script object at that moment. Socket and delegate each carry two references: one for the
 * connection, dropped in handleClose, and one for the script object, dropped in the finalizer. The
 * holds on the script object end in handleClose too, so it can be collected only after that.
 */
#include "scripting/manual/WebSocketBindings.h"

#include <string>
#include <vector>

#include "core/Ref.h"
#include "net/WebSocket.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeObjectConversions.h"
#include "scripting/manual/HandAccessor.h"

using kestrel::network::WebSocket;
using kestrel::scripting::nativeGetter;
using kestrel::scripting::readOnly;

namespace {

se::ScriptClass* webSocketClass = nullptr;

// Shared by the registered constructor entry and by the constructor's own precondition report, so
// both name the same site.
constexpr kit::Binding constructorBinding{kit::Name("WebSocket_constructor"), {__FILE__, __LINE__}};

// The socket's script object, when it still has one.
se::Object* scriptObjectOf(WebSocket* socket) {
    auto found = se::NativePtrToSeObjectMap::find(socket);
    return found == se::NativePtrToSeObjectMap::end() ? nullptr : found->second;
}

// One delegate serves one socket. It is reference counted because the connection and the script
// object let go of it at different times and in either order.
class JSB_WebSocketDelegate : public kestrel::Ref, public WebSocket::Delegate {
public:
    // Holds the socket's own script object. Handlers are looked up on it at each event, so script
    // may assign or replace them after construction.
    se::Value scriptDelegate;
    bool heldByConstructor = false;  // the constructor's root, given back in handleClose
    bool heldByGlobal = false;       // the global object's native reference taken by "close"
    // Set by "close": the messages (and a late open) still on their way are
    // dropped, as a browser drops them once close() was called; the error
    // and close events still come.
    bool closeCalled = false;

    // The flag makes a second close() do nothing here, so the one unregisterNativeRef in release
    // matches exactly one registerNativeRef.
    void holdUntilClosed(se::Object* object) {
        if (heldByGlobal) return;
        heldByGlobal = true;
        se::ScriptEngine::getInstance()->getGlobalObject()->registerNativeRef(object);
    }

    void handleOpen(WebSocket* socket) override {
        if (closeCalled) return;
        // The protocol is known only now and replaces the value the constructor put there. It is
        // written before the handler runs, so "onopen" can already read it.
        dispatch(socket, "open", "onopen", [socket](se::Object* object, se::Object*) {
            object->setProperty("protocol", se::Value(socket->getProtocol()));
        });
    }
    void handleMessage(WebSocket* socket, const WebSocket::Data& data) override {
        if (closeCalled) return;
        dispatch(socket, "message", "onmessage", nullptr, &data);
    }
    // The root taken by the constructor is given back once, in handleClose,
    // which always follows an error.
    void handleError(WebSocket* socket, WebSocket::ErrorCode) override { dispatch(socket, "error", "onerror"); }
    void handleClose(WebSocket* socket) override {
        // dispatch returns the object even when there is no "onclose" handler, so the holds are
        // released in that case too. It returns null when the engine is no longer valid or the
        // script object is gone, and then there is nothing to release.
        se::Object* object = dispatch(socket, "close", "onclose");
        if (object) release(object);
        // The delegate's own hold ends too, so the object can be collected and
        // its finalizer drop the last references.
        scriptDelegate.setUndefined();
        // These match the two addReference calls in the constructor. Dropping the delegate's
        // reference may destroy this object, so it must stay the last statement.
        socket->dropReference();
        dropReference();
    }

private:
    // Each flag is cleared before its hold is given back, so a repeated call releases nothing
    // twice. The engine is checked again because dispatch tested it before the handler ran.
    void release(se::Object* object) {
        if (heldByConstructor) {
            heldByConstructor = false;
            object->unroot();
        }
        if (heldByGlobal) {
            heldByGlobal = false;
            if (se::ScriptEngine::getInstance()->isValid())
                se::ScriptEngine::getInstance()->getGlobalObject()->unregisterNativeRef(object);
        }
    }

    // Builds the event, calls the handler with the script socket as "this", and returns that
    // socket object, or null when the engine or the object is gone. The return value says whether
    // there is an object to release, not whether a handler ran.
    template <typename Prepare = std::nullptr_t>
    se::Object* dispatch(WebSocket* socket, const char* type, const char* handlerName, Prepare prepare = nullptr,
                         const WebSocket::Data* message = nullptr) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->clearException();
        if (!engine->isValid()) return nullptr;
        // Events come from native code, where no V8 handle scope need be open; the handles made
        // below end with this one.
        se::ScopedHandleScope scope;
        se::Object* object = scriptObjectOf(socket);
        if (!object) return nullptr;
        se::RootedHandle event(se::Object::createPlainObject());
        event->setProperty("type", se::Value(type));
        se::Value target;
        object_ptr_to_seval(socket, &target);
        event->setProperty("target", target);
        // A nullptr_t cannot be called, so the test has to be made at compile time. The step runs
        // before the handler lookup, so its effect on the object does not depend on a handler
        // being there.
        if constexpr (!std::is_null_pointer_v<Prepare>) prepare(object, event.get());
        se::Value handler;
        se::Object* delegate = scriptDelegate.toObject();
        // A missing handler is reported and ends the event, but the object is still returned for
        // handleClose.
        if (!delegate || !delegate->getProperty(handlerName, &handler) || !handler.isObject() ||
            !handler.toObject()->isFunction()) {
            kit::reportAt({__FILE__, __LINE__}, (std::string("Can't get ") + handlerName + " function!").c_str());
            return object;
        }
        if (message) {
            se::Value data;
            if (message->isBinary) {
                // The local reference to the buffer is dropped once data has been set; a failed
                // creation gives null, which must not be dropped.
                se::Object* buffer = se::Object::createArrayBufferObject(message->bytes, message->length);
                data.setObject(buffer);
                if (buffer) buffer->decRef();
            } else {
                // The length is passed explicitly, so a text with zero bytes inside is not cut
                // short. A null pointer is never handed to std::string.
                data.setString(std::string(message->bytes ? message->bytes : "", message->length));
            }
            event->setProperty("data", data);
        }
        handler.toObject()->call({se::Value(event.get(), false)}, object);
        return object;
    }
};

// Takes a url, then optionally a protocol string or an array of them, then a CA file. Returning
// false means that construction failed; every such path comes before the object is given its
// native.
bool WebSocket_constructor(kit::Call& call, se::Object* object) {
    const se::ValueList& args = call.args();
    if (args.empty() || args.size() > 3) {
        kit::reportAt({__FILE__, __LINE__}, ("wrong number of arguments: " + std::to_string(args.size()) +
                                             ", was expecting 1<= and <=3")
                                                .c_str());
        return false;
    }
    const std::string url = args[0].toDisplayString();
    std::vector<std::string> protocols;
    std::string caFile;
    // A second argument that is neither a string nor an array is skipped without an error, leaving
    // the list empty. For ["a", "b"] the list becomes a, b in the same order.
    if (args.size() >= 2) {
        if (args[1].isString()) {
            protocols.push_back(args[1].toString());
        } else if (args[1].isObject() && args[1].toObject()->isArray()) {
            se::Object* list = args[1].toObject();
            uint32_t length = 0;
            if (!list->getArrayLength(&length)) {
                kit::reportPrecondition(constructorBinding.site, constructorBinding.name, "getArrayLength failed!");
                return false;
            }
            for (uint32_t i = 0; i < length; ++i) {
                se::Value element;
                // An element that cannot be read is left out, so the list may be shorter than
                // length.
                if (list->getArrayElement(i, &element)) protocols.push_back(element.toDisplayString());
            }
        }
        if (args.size() == 3) caFile = args[2].toDisplayString();
    }
    // Asked after the arguments have been read, since reading them may run script, and before
    // anything is allocated, so this return has nothing to free.
    if (!kestrel::scripting::mayStillBind(call)) return false;
    auto* socket = new WebSocket();
    auto* delegate = new JSB_WebSocketDelegate();
    // With only a url, init gets a null protocol list rather than an empty one. On failure the
    // single reference to each new object is dropped here, because no finalizer or handleClose
    // will do it.
    if (!socket->init(*delegate, url, args.size() >= 2 ? &protocols : nullptr, caFile)) {
        socket->dropReference();
        delegate->dropReference();
        kit::reportAt({__FILE__, __LINE__}, "WebSocket init failed!");
        return false;
    }
    delegate->scriptDelegate.setObject(object, true);
    // The second reference to each belongs to the connection and ends in handleClose; the first
    // ends in WebSocket_finalize.
    socket->addReference();
    delegate->addReference();
    object->setPrivateData(socket);
    // Keeps the object alive while connected even if script forgets it. The flag set next tells
    // release that there is a root to give back.
    object->root();
    delegate->heldByConstructor = true;
    // Bound first: a setter these run finds the object taken.
    object->setProperty("url", args[0]);
    // Both spellings receive the argument as script passed it, not the string converted from it.
    object->setProperty("URL", args[0]);
    object->setProperty("protocol", se::Value(""));
    return true;
}

// Runs when the script object goes away and drops the first reference to the delegate and to the
// socket. The collecting flag covers the whole teardown, so an early return added here would leave
// it set.
void WebSocket_finalize(void* native) {
    auto* socket = static_cast<WebSocket*>(native);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setCollectingGarbage(true);
    // An object can go while its connection is still open, so the close is requested here; the
    // connection's own references carry socket and delegate through to handleClose.
    if (socket->getReadyState() != WebSocket::State::CLOSED) socket->requestClose();
    if (auto* delegate = static_cast<JSB_WebSocketDelegate*>(socket->getDelegate())) delegate->dropReference();
    // The last reference is handed to dropLater instead of being dropped on the spot. If
    // handleClose has not run yet, its reference makes the count higher than 1 and a plain drop is
    // enough.
    if (socket->referenceCount() == 1)
        socket->dropLater();
    else
        socket->dropReference();
    engine->setCollectingGarbage(false);
}

// Reports a missing native itself, so callers only have to return false.
WebSocket* nativeOf(kit::Call& call) {
    auto* socket = static_cast<WebSocket*>(call.nativeThisObject());
    if (!socket) call.reportInvalidNative();
    return socket;
}

// A string goes out as text, while an array buffer or typed array goes out as bytes. Exactly one
// argument is accepted.
bool WebSocket_send(kit::Call& call) {
    WebSocket* socket = nativeOf(call);
    if (!socket) return false;
    const se::ValueList& args = call.args();
    if (args.size() != 1) {
        kit::reportArgumentCount(call.binding.site, args.size(), 1);
        return false;
    }
    const se::Value& value = args[0];
    if (value.isString()) {
        socket->send(value.toString());
        return true;
    }
    // Numbers, booleans, null and undefined send nothing, and the call still succeeds.
    if (!value.isObject()) return true;
    se::Object* body = value.toObject();
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (body->isArrayBuffer()) {
        if (!body->getArrayBufferData(&bytes, &length)) {
            call.reportPrecondition("getArrayBufferData failed!");
            return false;
        }
    } else if (body->isTypedArray()) {
        if (!body->getTypedArrayData(&bytes, &length)) {
            call.reportPrecondition("getTypedArrayData failed!");
            return false;
        }
    }
    // Empty buffers, and objects that are neither kind of buffer, may leave bytes null with length
    // 0. They are sent as a message of zero bytes through a pointer that is not null.
    static const unsigned char none = 0;
    socket->send(bytes ? bytes : &none, static_cast<uint32_t>(length));
    return true;
}

bool WebSocket_close(kit::Call& call) {
    WebSocket* socket = nativeOf(call);
    if (!socket) return false;
    const se::ValueList& args = call.args();
    // The arguments choose the code and reason: close(1000) sends 1000 with "no_reason",
    // close("bye") sends noStatusReceived with "bye", and close(1000, "bye") sends both as given.
    if (args.empty()) {
        socket->requestClose();
    } else if (args.size() == 1 && args[0].isNumber()) {
        socket->requestClose(args[0].toInt32(), "no_reason");
    } else if (args.size() == 1 && args[0].isString()) {
        socket->requestClose(WebSocket::noStatusReceived, args[0].toString());
    } else if (args.size() == 2) {
        socket->requestClose(args[0].toInt32(), args[1].toDisplayString());
    }
    // The global object keeps the script object until handleClose has run.
    auto* delegate = static_cast<JSB_WebSocketDelegate*>(socket->getDelegate());
    // From here on handleOpen and handleMessage drop what arrives, while error and close are still
    // delivered.
    if (delegate) delegate->closeCalled = true;
    // The state is read after the request. A socket already CLOSED is not held, since there might
    // be no later handleClose to give the hold back.
    if (se::Object* object = call.thisObject(); object && delegate && socket->getReadyState() != WebSocket::State::CLOSED)
        delegate->holdUntilClosed(object);
    return true;
}

bool WebSocket_getReadyState(kit::Call& call) {
    WebSocket* socket = nativeOf(call);
    if (!socket) return false;
    // Script compares this number with the constants registered below, so the native State values
    // must stay CONNECTING 0, OPEN 1, CLOSING 2 and CLOSED 3.
    call.rval().setInt32(static_cast<int32_t>(socket->getReadyState()));
    return true;
}

// The value is a template argument, so each constant gets a getter function of its own and needs
// no native object.
template <int Value>
bool constantGetter(kit::Call& call) {
    call.rval().setInt32(Value);
    return true;
}

// #converter turns the function's name into the binding name used in reports, so renaming a
// function changes that text as well.
#define WS_FUNCTION(scriptName, converter) kit::handWritten(kit::named(scriptName, #converter, kit::here()), &converter)
#define WS_GETTER(scriptName, converter) readOnly(scriptName, #converter, kit::here(), &converter)

constexpr auto webSocketMembers = kit::members<WebSocket>(
    "", WS_FUNCTION("send", WebSocket_send), WS_FUNCTION("close", WebSocket_close),
    WS_GETTER("readyState", WebSocket_getReadyState), readOnly("bufferedAmount", "WebSocket_getBufferedAmount", kit::here(),
             &nativeGetter<WebSocket, &WebSocket::getBufferedAmount>),
    readOnly("extensions", "WebSocket_getExtensions", kit::here(), &nativeGetter<WebSocket, &WebSocket::getExtensions>));

// The list is not in numeric order: CLOSING is 2 and OPEN is 1.
constexpr auto stateConstants = kit::members<void>(
    "", readOnly("CONNECTING", "WebSocket_CONNECTING", kit::here(), &constantGetter<0>),
    readOnly("CLOSING", "WebSocket_CLOSING", kit::here(), &constantGetter<2>),
    readOnly("OPEN", "WebSocket_OPEN", kit::here(), &constantGetter<1>),
    readOnly("CLOSED", "WebSocket_CLOSED", kit::here(), &constantGetter<3>));

} // namespace

// The constructor entry takes the webSocketClass variable itself, not its present null, so it sees
// the class assigned here. A null class is returned as failure before any constant is defined.
bool registerWebSocketBindings(se::Object* global) {
    webSocketClass = kestrel::scripting::installHandWrittenClass<WebSocket, webSocketMembers>(
        global, "WebSocket", &kestrel::scripting::handConstructorEntry<webSocketClass, constructorBinding, &WebSocket_constructor, &WebSocket_finalize>, &WebSocket_finalize);
    if (!webSocketClass) return false;
    kit::defineMembers<stateConstants>(webSocketClass->getProto());
    se::Value constructorFunction;
    // The constants go on the prototype and on the constructor, so both socket.OPEN and
    // WebSocket.OPEN read 1. If the constructor cannot be read back, only the prototype has them
    // and registration still succeeds.
    if (global->getProperty("WebSocket", &constructorFunction) && constructorFunction.isObject())
        kit::defineMembers<stateConstants>(constructorFunction.toObject());
    return true;
}
