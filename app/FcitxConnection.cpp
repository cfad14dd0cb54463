/*
 * Talks to Fcitx 5 over the session bus. start() opens the link and sends the request for an input
 * context; contextCreated() needs that context's path, and then subscribes to its signals and
 * declares the abilities. Keys, the caret rectangle and the text before the caret go out as calls
 * on the context. In the other direction, readSignal() turns the context's signals into
 * InputMethodEvents appended to the caller's list.
 */
#include "app/FcitxConnection.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <utility>

#include "core/TextEncoding.h"

namespace kestrel::inputmethod {
namespace {

constexpr const char* fcitxService = "org.fcitx.Fcitx5";
constexpr const char* contextInterfaceName = "org.fcitx.Fcitx.InputContext1";

// The input context's abilities: it shows what is being composed itself (in
// segments), tells the text before the caret, and wants a key's committed
// text before the key's answer. What is being composed when the focus goes is
// Fcitx's to commit or drop, as for GTK's fields.
constexpr uint64_t capabilityPreedit = 1ull << 1;
constexpr uint64_t capabilityFormattedPreedit = 1ull << 4;
constexpr uint64_t capabilitySurroundingText = 1ull << 6;
// Bit 37 does not fit in 32 bits, so the constants are 1ull shifts and the argument goes out as a
// UINT64.
constexpr uint64_t capabilityKeyEventOrderFix = 1ull << 37;

// An empty variable counts as unset. With XDG_RUNTIME_DIR at /run/user/1000 the fallback is
// unix:path=/run/user/1000/bus; an empty result makes start() give up.
std::string sessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given) return given;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string("unix:path=") + runtime + "/bus";
    return {};
}

// Decoded to one element per code point, so that size() counts characters where the bus counts
// bytes.
std::u32string codePoints(const std::string& text) {
    std::u32string characters;
    appendUtf8CodePoints(text.data(), text.data() + text.size(), characters);
    return characters;
}

// Adds one "(ss)" entry to an array opened with that signature. libdbus wants the address of the
// char pointer for a string, and no signature for a struct.
void appendPair(DBusMessageIter* array, const char* key, const char* value) {
    DBusMessageIter pair;
    dbus_message_iter_open_container(array, DBUS_TYPE_STRUCT, nullptr, &pair);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &key);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &value);
    dbus_message_iter_close_container(array, &pair);
}

} // namespace

// True means only that the creation request was sent, not that a context exists yet.
bool FcitxConnection::start() {
    const std::string address = sessionBusAddress();
    if (address.empty() || !link.open(address)) return false;
    service = fcitxService;
    contextInterface = contextInterfaceName;
    Message call = DBusLink::methodCall(fcitxService, "/org/freedesktop/portal/inputmethod",
                                        "org.fcitx.Fcitx.InputMethod1", "CreateInputContext");
    const char* display = std::getenv("DISPLAY");
    // DISPLAY of ":0" gives "x11::0"; without the variable the hint is just "x11:".
    const std::string displayHint = std::string("x11:") + (display ? display : "");
    DBusMessageIter arguments, hints;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(ss)", &hints);
    appendPair(&hints, "program", "kestrel");
    appendPair(&hints, "display", displayHint.c_str());
    // The array has to be closed before the message is sent, or the message stays incomplete.
    dbus_message_iter_close_container(&arguments, &hints);
    creation = link.send(std::move(call));
    link.exchange();
    return creation != 0;
}

void FcitxConnection::contextCreated() {
    // The subscription comes before the first call on the context, so signals that follow from
    // that call are already being watched.
    link.watchSignals(contextInterface, contextPath);
    Message call = contextCall("SetCapability");
    const dbus_uint64_t abilities =
        capabilityPreedit | capabilityFormattedPreedit | capabilitySurroundingText | capabilityKeyEventOrderFix;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT64, &abilities);
    sendToContext(std::move(call));
}

// Returns 0 when no context call could be built, otherwise whatever sendKey() gives for the sent
// message.
uint32_t FcitxConnection::processKey(const KeyEventData& key) {
    Message call = contextCall("ProcessKeyEvent");
    if (!call) return 0;
    // libdbus reads each value through its address at the width of the D-Bus type. A BOOLEAN is
    // four bytes there, so the address of a C++ bool would be read past its end.
    const dbus_uint32_t keySym = key.keySym, keyCode = key.keyCode, state = key.state, time = key.time;
    const dbus_bool_t release = key.release ? TRUE : FALSE;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &keySym);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &keyCode);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &state);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_BOOLEAN, &release);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &time);
    return sendKey(std::move(call));
}

void FcitxConnection::setCursorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    sendRectangle("SetCursorRect", x, y, width, height);
}

void FcitxConnection::setSurroundingText(const std::u32string& beforeCaret) {
    Message call = contextCall("SetSurroundingText");
    std::string text;
    // Text that does not convert to UTF-8 is not sent at all.
    if (!call || !convertUtf32ToUtf8(beforeCaret, text)) return;
    const char* content = text.c_str();
    // The text stops at the caret, so the caret is its length, counted in characters: "né" takes
    // three bytes but gives 2.
    const dbus_uint32_t caret = dbus_uint32_t(beforeCaret.size());
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &content);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &caret);
    // The second position is the selection's other end; equal to the caret, it means nothing is
    // selected.
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &caret);
    sendToContext(std::move(call));
}

// Argument types are checked before dbus_message_iter_get_basic, which does no checking and writes
// as many bytes as the actual type has. A signal without arguments adds no event.
void FcitxConnection::readSignal(DBusMessage* message, std::vector<InputMethodEvent>& events) {
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments)) return;
    if (isSignal(message, contextInterfaceName, "CommitString") &&
        dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING) {
        // The string belongs to the message, so it is decoded into the event here and the pointer
        // is not kept.
        const char* text = nullptr;
        dbus_message_iter_get_basic(&arguments, &text);
        InputMethodEvent commit;
        commit.kind = InputMethodEvent::Kind::commit;
        commit.text = codePoints(text ? text : "");
        // An empty commit is dropped, whereas an empty composition below is still reported, since
        // it tells that nothing is being composed any more.
        if (!commit.text.empty()) events.push_back(commit);
    } else if (isSignal(message, contextInterfaceName, "UpdateFormattedPreedit") &&
               dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_ARRAY) {
        // Segments of (text, format), then the caret as a byte offset.
        std::string text;
        DBusMessageIter segments, segment;
        dbus_message_iter_recurse(&arguments, &segments);
        // Past the last segment the type is DBUS_TYPE_INVALID, which ends the loop. Only the text
        // of each segment is kept, not its format.
        while (dbus_message_iter_get_arg_type(&segments) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&segments, &segment);
            if (dbus_message_iter_get_arg_type(&segment) == DBUS_TYPE_STRING) {
                const char* piece = nullptr;
                dbus_message_iter_get_basic(&segment, &piece);
                if (piece) text += piece;
            }
            dbus_message_iter_next(&segments);
        }
        // Stays 0, the start of the text, when no INT32 follows the segments.
        dbus_int32_t caretByte = 0;
        if (dbus_message_iter_next(&arguments) && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_INT32)
            dbus_message_iter_get_basic(&arguments, &caretByte);
        InputMethodEvent composition;
        composition.kind = InputMethodEvent::Kind::composition;
        composition.text = codePoints(text);
        // A negative offset puts the caret at the end, and one past the end is cut to the text's
        // length.
        const size_t bytes = caretByte < 0 ? text.size() : std::min(size_t(caretByte), text.size());
        // Turns the byte offset into a character index by decoding the text before it: for "né" an
        // offset of 3 gives 2.
        composition.caret = codePoints(text.substr(0, bytes)).size();
        events.push_back(composition);
    } else if (isSignal(message, contextInterfaceName, "DeleteSurroundingText")) {
        InputMethodEvent deletion;
        if (readDeletion(&arguments, deletion)) events.push_back(deletion);
    } else if (isSignal(message, contextInterfaceName, "ForwardKey") &&
               dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_UINT32) {
        InputMethodEvent forward;
        forward.kind = InputMethodEvent::Kind::keyForwarded;
        dbus_bool_t release = FALSE;
        // libdbus writes 32 bits straight into the field, so keySym, like state below, has to
        // remain a 32-bit integer.
        dbus_message_iter_get_basic(&arguments, &forward.forwarded.keySym);
        if (!dbus_message_iter_next(&arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_UINT32)
            return;
        dbus_message_iter_get_basic(&arguments, &forward.forwarded.state);
        if (!dbus_message_iter_next(&arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_BOOLEAN)
            return;
        // Read into a four-byte dbus_bool_t first, because a bool field would be overrun. The
        // event is added only once all three arguments have been read.
        dbus_message_iter_get_basic(&arguments, &release);
        forward.forwarded.release = release == TRUE;
        events.push_back(forward);
    }
}

} // namespace kestrel::inputmethod
