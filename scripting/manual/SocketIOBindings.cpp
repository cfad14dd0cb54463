/*
 * Gives script a "SocketIO" class over the native client and brings the client's events back to
 * script functions. Connecting creates a delegate and a client, ties the client to a new script
 * object and roots that object, so a running session survives even if script drops it. An event
 * arrives at the delegate, which finds the script object by the client's pointer and calls the
 * function registered for the event's name. Closing gives the root back; once the object is
 * collected, the finaliser disconnects and drops the remaining references. Registration must come
 * first, because connecting needs the class it stores.
 */
#include "scripting/manual/SocketIOBindings.h"

#include <map>
#include <string>

#include "core/Log.h"
#include "core/Ref.h"
#include "net/SocketIO.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/HandAccessor.h"

using kestrel::network::SIOClient;
using kestrel::network::SocketIO;
using kestrel::scripting::readWrite;

namespace {

// Set by registerSocketIOBindings() and used by SocketIO_connect() to create its endpoints.
se::ScriptClass* socketIOClass = nullptr;

// Null means that no script object is tied to the client, in which case events have nobody to go
// to.
se::Object* scriptObjectOf(SIOClient* client) {
    auto found = se::NativePtrToSeObjectMap::find(client);
    return found == se::NativePtrToSeObjectMap::end() ? nullptr : found->second;
}

void reportCount(const kit::Site& site, size_t given, size_t expected) {
    kit::reportAt(site, ("Wrong number of arguments: " + std::to_string(given) +
                         ", expected: " + std::to_string(expected))
                            .c_str());
}

// Receives the events of one client. It is reference counted because two sides let go of it
// independently: the closing of the session and the finaliser of the script object.
class JSB_SocketIODelegate : public kestrel::Ref, public SocketIO::SIODelegate {
public:
    struct Callback {
        se::Value function;
        se::Value owner;
    };
    // One function per event name: a second "on" for the same name replaces the first.
    std::map<std::string, Callback> scriptCallbacks;
    bool rooted = false;  // the root "connect" took, given back once

    void dispatchScriptEvent(SIOClient* client, const std::string& name, const std::string& data) override {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // An exception left over from earlier script must not be mistaken for one raised by this
        // event.
        engine->clearException();
        if (!engine->isValid()) return;
        se::ScopedHandleScope scope;
        if (!scriptObjectOf(client)) return;
        se::Value argument;
        // Script sees an event without data as null, not as an empty string.
        if (data.empty())
            argument.setNull();
        else
            argument.setString(data);
        auto found = scriptCallbacks.find(name);
        if (found != scriptCallbacks.end()) {
            // A copy: the callback may replace its own entry.
            Callback callback = found->second;
            if (callback.function.isObject() && callback.function.toObject()->isFunction() &&
                callback.owner.isObject())
                callback.function.toObject()->call({argument}, callback.owner.toObject());
        }
        if (name == "disconnect") kestrel::writeLog("disconnect ... ");
    }

    // A failed connection: its close follows, which gives the root back.
    void handleError(SIOClient* client, const std::string& data) override {
        dispatchScriptEvent(client, "error", data);
    }

    void handleClose(SIOClient* client) override {
        // The event goes out first, while the root still keeps the script object alive and the
        // functions are still registered.
        dispatchScriptEvent(client, "disconnect", "");
        if (se::Object* object = scriptObjectOf(client); object && rooted) {
            // Lowered before the root is released, so a second close cannot release it again.
            rooted = false;
            object->unroot();
        }
        // The session is over: no event comes any more, so the functions go.
        scriptCallbacks.clear();
        // This method is still running on the object, so the last reference is not dropped on the
        // spot but handed to dropLater().
        if (referenceCount() == 1)
            dropLater();
        else
            dropReference();
    }
};

// Reports the missing native object itself, so callers just return false on null.
SIOClient* nativeOf(kit::Call& call) {
    auto* client = static_cast<SIOClient*>(call.nativeThisObject());
    if (!client) call.reportInvalidNative();
    return client;
}

bool SocketIO_connect(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (args.empty() || args.size() > 3) {
        kit::reportAt({__FILE__, __LINE__}, "JSB SocketIO.connect: Wrong number of arguments");
        return false;
    }
    std::string url;
    seval_to_std_string(args[0], &url);
    std::string caFile;
    // The certificate file is the last argument: the second of two or the third of three. With
    // three arguments the middle one is not read, and a value that is not text leaves the name
    // empty.
    if (args.size() == 2 && args[1].isString()) caFile = args[1].toString();
    if (args.size() == 3 && args[2].isString()) caFile = args[2].toString();
    auto* delegate = new JSB_SocketIODelegate();
    SIOClient* client = SocketIO::connect(url, *delegate, caFile);
    se::Object* object = se::Object::createObjectWithClass(socketIOClass);
    if (!object) {
        delegate->dropReference();
        return false;
    }
    client->addReference();
    // With its creation reference the delegate now has two: handleClose() gives one back and the
    // finaliser the other.
    delegate->addReference();
    // The creation reference belongs to the native-object link.
    object->setPrivateData(client);
    call.rval().setObject(object);
    // Script may drop the endpoint while events are still to come, so the object is rooted until
    // handleClose(). The flag on the next line records that there is a root to return.
    object->root();
    delegate->rooted = true;
    return true;
}

bool SocketIO_close(kit::Call& call) {
    if (!call.args().empty()) {
        reportCount({__FILE__, __LINE__}, call.args().size(), 0);
        return false;
    }
    return true;
}

bool SocketIO_send(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    const se::ValueList& args = call.args();
    if (args.size() != 1) {
        reportCount({__FILE__, __LINE__}, args.size(), 1);
        return false;
    }
    std::string text;
    seval_to_std_string(args[0], &text);
    client->send(text);
    return true;
}

bool SocketIO_emit(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    const se::ValueList& args = call.args();
    if (args.empty()) {
        reportCount({__FILE__, __LINE__}, args.size(), 2);
        return false;
    }
    std::string name;
    std::string data;
    seval_to_std_string(args[0], &name);
    // The event name alone is enough; missing, null or undefined data is sent as an empty string.
    if (args.size() >= 2 && !args[1].isNullOrUndefined()) seval_to_std_string(args[1], &data);
    client->emit(name, data);
    return true;
}

bool SocketIO_disconnect(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    if (!call.args().empty()) {
        reportCount({__FILE__, __LINE__}, call.args().size(), 0);
        return false;
    }
    client->disconnect();
    return true;
}

bool SocketIO_on(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    const se::ValueList& args = call.args();
    if (args.size() != 2) {
        reportCount({__FILE__, __LINE__}, args.size(), 2);
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    // The cast relies on SocketIO_connect() having given the client a delegate of exactly this
    // class.
    auto* delegate = static_cast<JSB_SocketIODelegate*>(client->getDelegate());
    se::Object* owner = call.thisObject();
    delegate->scriptCallbacks[name] = {args[1], owner ? se::Value(owner, false) : se::Value()};
    // Ties the function's life to the endpoint's script object, so a function that script itself
    // no longer refers to can still be called when its event comes.
    if (args[1].isObject() && owner) owner->registerNativeRef(args[1].toObject());
    return true;
}

bool SocketIO_getTag(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    call.rval().setString(client->getTag());
    return true;
}

bool SocketIO_setTag(kit::Call& call) {
    SIOClient* client = nativeOf(call);
    if (!client) return false;
    // Any value is accepted and turned into text; without an argument the tag stays as it was.
    if (!call.args().empty()) client->setTag(call.args()[0].toDisplayString());
    return true;
}

void SocketIO_finalize(void* native) {
    auto* client = static_cast<SIOClient*>(native);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The mark covers the whole clean-up, including whatever disconnect() sets off, and has to be
    // lowered again on the way out.
    engine->setCollectingGarbage(true);
    client->disconnect();
    if (auto* delegate = static_cast<JSB_SocketIODelegate*>(client->getDelegate())) {
        // The same two-way drop as in handleClose(): whichever of the two runs second finds a
        // count of one and leaves the release to dropLater().
        if (delegate->referenceCount() == 1)
            delegate->dropLater();
        else
            delegate->dropReference();
    }
    // Comes after the delegate was fetched through the client, and gives back the creation
    // reference that belonged to the link with the script object.
    client->dropReference();
    engine->setCollectingGarbage(false);
}

// The function is passed once and its name is taken from the same token, so the reported name
// cannot drift from the function called.
#define SIO_FUNCTION(scriptName, converter) kit::handWritten(kit::named(scriptName, #converter, kit::here()), &converter)
#define SIO_STATIC(scriptName, converter) \
    kit::handWrittenStatic(kit::named(scriptName, #converter, kit::here()), &converter)

constexpr auto socketIOMembers = kit::members<SIOClient>(
    "", readWrite("tag", "SocketIO_getTag", kit::here(), &SocketIO_getTag, "SocketIO_setTag", kit::here(),
                  &SocketIO_setTag),
    SIO_FUNCTION("send", SocketIO_send), SIO_FUNCTION("emit", SocketIO_emit),
    SIO_FUNCTION("disconnect", SocketIO_disconnect), SIO_FUNCTION("on", SocketIO_on));

// Kept apart from the members above because these go on the constructor function and have no
// native object behind them.
constexpr auto socketIOStatics =
    kit::members<void>("", SIO_STATIC("connect", SocketIO_connect), SIO_STATIC("close", SocketIO_close));

} // namespace

bool registerSocketIOBindings(se::Object* global) {
    socketIOClass = kestrel::scripting::installHandWrittenClass<SIOClient, socketIOMembers>(global, "SocketIO", nullptr,
                                                                                          &SocketIO_finalize);
    if (!socketIOClass) return false;
    se::Value constructorFunction;
    // The statics belong on the constructor, which exists on the global object only after the
    // class was installed above, so it is fetched back by name.
    if (!global->getProperty("SocketIO", &constructorFunction) || !constructorFunction.isObject()) return false;
    kit::defineMembers<socketIOStatics>(constructorFunction.toObject());
    // Keeps an exception raised while defining the class from surfacing in the next script that
    // runs.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
