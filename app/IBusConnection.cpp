/*
 * Speaks the IBus protocol for one input context over the daemon's private bus. start() finds the
 * address, opens the link and asks for a context without waiting; the reply comes through the base
 * class's polling, which then calls contextCreated() to subscribe to signals and declare
 * abilities. After that, keys, the caret rectangle and the text before the caret go out as method
 * calls, and readSignal() turns the daemon's signals into InputMethodEvent records. The preedit
 * fields keep the last composition between signals, because showing and hiding it arrive
 * separately from its text.
 */
#include "app/IBusConnection.h"

#include <dbus/dbus.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "core/TextEncoding.h"

namespace kestrel::inputmethod {
namespace {

// The same string serves as the bus name and as the interface that CreateInputContext is called
// on.
constexpr const char* busService = "org.freedesktop.IBus";
constexpr const char* busPath = "/org/freedesktop/IBus";
constexpr const char* contextInterfaceName = "org.freedesktop.IBus.InputContext";

// The input context's abilities: it shows what is being composed itself,
// takes the focus as the box does, and tells the text before the caret.
constexpr uint32_t capabilityPreeditText = 1u << 0;
constexpr uint32_t capabilityFocus = 1u << 3;
constexpr uint32_t capabilitySurroundingText = 1u << 5;
// Marks a key release in the state word. processKey() sets it on the way out, and readSignal()
// tests it and strips it from forwarded keys.
constexpr uint32_t releaseMask = 1u << 30;
constexpr uint32_t preeditModeCommit = 1;

// An unset variable and an empty one look the same to callers, which both mean "not given" here.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Takes the first word of the first file that yields one, so trailing newlines never get into the
// address file's name. If neither file can be read, the literal at the end stands in for the id.
std::string machineId() {
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (file >> id && !id.empty()) return id;
    }
    return "machine-id";
}

// The text of an IBusText, a variant holding (name, attachments, text, attributes).
std::string ibusText(DBusMessageIter* variant) {
    // Each level's type is checked before it is entered, since recursing into or reading a value
    // of another type is a misuse of libdbus. Any mismatch gives an empty string, the same result
    // as an empty text.
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return {};
    DBusMessageIter structure, field;
    dbus_message_iter_recurse(variant, &structure);
    if (dbus_message_iter_get_arg_type(&structure) != DBUS_TYPE_STRUCT) return {};
    dbus_message_iter_recurse(&structure, &field);
    // Two steps move from field 0, the name, past field 1, the attachments, to field 2, the text.
    for (int index = 0; index < 2; ++index)
        if (!dbus_message_iter_next(&field)) return {};
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(&field, &text);
    return text ? text : "";
}

// Steps forward first and reads second, so the iterator must stand on the argument before the
// wanted one. On false, `value` is unchanged but the iterator may already have moved.
bool nextUnsigned(DBusMessageIter* arguments, uint32_t& value) {
    if (!dbus_message_iter_next(arguments) || dbus_message_iter_get_arg_type(arguments) != DBUS_TYPE_UINT32)
        return false;
    dbus_message_iter_get_basic(arguments, &value);
    return true;
}

// Carets and lengths in this protocol count characters, not bytes, so text is held as UTF-32 from
// here on.
std::u32string codePoints(const std::string& text) {
    std::u32string characters;
    appendUtf8CodePoints(text.data(), text.data() + text.size(), characters);
    return characters;
}

} // namespace

// The result is empty when no configuration folder can be worked out, the file names no address or
// its daemon is gone; start() then reports failure.
std::string IBusConnection::busAddress() {
    const std::string given = environment("IBUS_ADDRESS");
    if (!given.empty()) return given;
    // "<machine id>-<host>-<display number>" in the user's configuration folder.
    std::string display = environment("DISPLAY");
    // These defaults cover an unset DISPLAY and one with no host part: ":1" gives host "unix" and
    // number "1".
    std::string host = "unix", number = "0";
    if (!display.empty()) {
        const size_t colon = display.find(':');
        if (colon != std::string::npos) {
            if (colon > 0) host = display.substr(0, colon);
            // The screen suffix is dropped. For "host:10.0" the colon is at 4 and the dot at 7, so
            // 7 - 4 - 1 = 2 characters give "10". Without a dot the count is huge and substr stops
            // at the end of the string.
            number = display.substr(colon + 1, display.find('.', colon + 1) - colon - 1);
        }
    }
    std::string configuration = environment("XDG_CONFIG_HOME");
    if (configuration.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) return {};
        configuration = home + "/.config";
    }
    std::ifstream file(configuration + "/ibus/bus/" + machineId() + "-" + host + "-" + number);
    std::string line, address;
    long daemon = 0;
    while (std::getline(file, line)) {
        // The value is cut at the prefix's fixed length of 13 because a D-Bus address contains
        // further "=" signs. If a key is repeated, the last line wins.
        if (line.rfind("IBUS_ADDRESS=", 0) == 0) address = line.substr(13);
        if (line.rfind("IBUS_DAEMON_PID=", 0) == 0) daemon = std::strtol(line.c_str() + 16, nullptr, 10);
    }
    // A daemon that ended leaves its file behind.
    if (daemon <= 0 || kill(pid_t(daemon), 0) != 0) return {};
    return address;
}

bool IBusConnection::start() {
    const std::string address = busAddress();
    if (address.empty() || !link.open(address)) return false;
    // contextCall() builds later messages from these two members, so they are set before any reply
    // can lead to contextCreated().
    service = busService;
    contextInterface = contextInterfaceName;
    Message call = DBusLink::methodCall(busService, busPath, busService, "CreateInputContext");
    const char* client = "kestrel";
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &client);
    // The serial is kept so that read() can recognise the reply carrying the new context's path.
    // True from start() therefore means the request was sent, not that a context exists.
    creation = link.send(std::move(call));
    link.exchange();
    return creation != 0;
}

void IBusConnection::contextCreated() {
    // Signals are watched before the first call to the context, so none that the call provokes is
    // missed.
    link.watchSignals(contextInterface, contextPath);
    Message capabilities = contextCall("SetCapabilities");
    const dbus_uint32_t abilities = capabilityPreeditText | capabilityFocus | capabilitySurroundingText;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(capabilities.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &abilities);
    sendToContext(std::move(capabilities));
    // The box, not the daemon, commits what is being composed when it
    // completes, as GTK's field does when it loses the focus.
    Message property = DBusLink::methodCall(busService, contextPath.c_str(), DBUS_INTERFACE_PROPERTIES, "Set");
    const char* interface = contextInterfaceName;
    const char* name = "ClientCommitPreedit";
    const dbus_bool_t yes = TRUE;
    DBusMessageIter variant, structure;
    dbus_message_iter_init_append(property.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "(b)", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &structure);
    dbus_message_iter_append_basic(&structure, DBUS_TYPE_BOOLEAN, &yes);
    dbus_message_iter_close_container(&variant, &structure);
    dbus_message_iter_close_container(&arguments, &variant);
    sendToContext(std::move(property));
}

// Returns the call's serial, which later identifies the keyAnswered event, or 0 when nothing was
// sent, so that no answer is to be expected.
uint32_t IBusConnection::processKey(const KeyEventData& key) {
    Message call = contextCall("ProcessKeyEvent");
    if (!call) return 0;
    // IBus numbers keys as the kernel does, 8 below X's key codes.
    const dbus_uint32_t keySym = key.keySym, keyCode = key.keyCode >= 8 ? key.keyCode - 8 : 0,
                        state = key.state | (key.release ? releaseMask : 0);
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &keySym);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &keyCode);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &state);
    return sendKey(std::move(call));
}

void IBusConnection::setCursorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    sendRectangle("SetCursorLocation", x, y, width, height);
}

// Sends nothing when there is no context yet or the text cannot be converted to UTF-8.
void IBusConnection::setSurroundingText(const std::u32string& beforeCaret) {
    Message call = contextCall("SetSurroundingText");
    std::string text;
    if (!call || !convertUtf32ToUtf8(beforeCaret, text)) return;
    // An IBusText: its type name, no attachments, the text, no attributes
    // (an IBusAttrList of no attributes).
    const char* name = "IBusText";
    const char* attributesName = "IBusAttrList";
    const char* content = text.c_str();
    // Counted in code points, not UTF-8 bytes: "né" gives 2 although it takes 3 bytes. The text
    // ends at the caret, so its length is the caret's position.
    const dbus_uint32_t caret = dbus_uint32_t(beforeCaret.size());
    DBusMessageIter arguments, variant, structure, attachments, attributesVariant, attributes, list;
    dbus_message_iter_init_append(call.get(), &arguments);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "(sa{sv}sv)", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &structure);
    dbus_message_iter_append_basic(&structure, DBUS_TYPE_STRING, &name);
    // Opened and closed at once: an empty array must still be written, as the signature
    // "(sa{sv}sv)" requires the field.
    dbus_message_iter_open_container(&structure, DBUS_TYPE_ARRAY, "{sv}", &attachments);
    dbus_message_iter_close_container(&structure, &attachments);
    dbus_message_iter_append_basic(&structure, DBUS_TYPE_STRING, &content);
    dbus_message_iter_open_container(&structure, DBUS_TYPE_VARIANT, "(sa{sv}av)", &attributesVariant);
    dbus_message_iter_open_container(&attributesVariant, DBUS_TYPE_STRUCT, nullptr, &attributes);
    dbus_message_iter_append_basic(&attributes, DBUS_TYPE_STRING, &attributesName);
    dbus_message_iter_open_container(&attributes, DBUS_TYPE_ARRAY, "{sv}", &attachments);
    dbus_message_iter_close_container(&attributes, &attachments);
    dbus_message_iter_open_container(&attributes, DBUS_TYPE_ARRAY, "v", &list);
    dbus_message_iter_close_container(&attributes, &list);
    dbus_message_iter_close_container(&attributesVariant, &attributes);
    dbus_message_iter_close_container(&structure, &attributesVariant);
    dbus_message_iter_close_container(&variant, &structure);
    dbus_message_iter_close_container(&arguments, &variant);
    // Cursor and anchor are the same position, which tells the daemon that nothing is selected.
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &caret);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &caret);
    sendToContext(std::move(call));
}

// Appends at most one event per signal; unknown signals and those with unfitting arguments add
// nothing. Most branches need hasArguments, as the iterator cannot be read without it.
void IBusConnection::readSignal(DBusMessage* message, std::vector<InputMethodEvent>& events) {
    const char* interface = contextInterfaceName;
    DBusMessageIter arguments;
    const bool hasArguments = dbus_message_iter_init(message, &arguments);
    if (isSignal(message, interface, "CommitText") && hasArguments) {
        InputMethodEvent commit;
        commit.kind = InputMethodEvent::Kind::commit;
        commit.text = codePoints(ibusText(&arguments));
        if (!commit.text.empty()) events.push_back(commit);
    } else if (isSignal(message, interface, "UpdatePreeditText") && hasArguments) {
        preedit(message, false, events);
    } else if (isSignal(message, interface, "UpdatePreeditTextWithMode") && hasArguments) {
        preedit(message, true, events);
    } else if (isSignal(message, interface, "ShowPreeditText") || isSignal(message, interface, "HidePreeditText")) {
        // These signals carry no text, so the composition is built again from the text and caret
        // kept from the last update.
        preeditVisible = isSignal(message, interface, "ShowPreeditText");
        emitComposition(events);
    } else if (isSignal(message, interface, "DeleteSurroundingText") && hasArguments) {
        InputMethodEvent deletion;
        if (readDeletion(&arguments, deletion)) events.push_back(deletion);
    } else if (isSignal(message, interface, "ForwardKeyEvent") && hasArguments &&
               dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_UINT32) {
        InputMethodEvent forward;
        forward.kind = InputMethodEvent::Kind::keyForwarded;
        uint32_t keyCode = 0, state = 0;
        dbus_message_iter_get_basic(&arguments, &forward.forwarded.keySym);
        if (!nextUnsigned(&arguments, keyCode) || !nextUnsigned(&arguments, state)) return;
        // Undoes the shift made in processKey(), so the box sees X key codes in both directions:
        // 30 comes back as 38.
        forward.forwarded.keyCode = keyCode + 8;
        forward.forwarded.release = (state & releaseMask) != 0;
        forward.forwarded.state = state & ~releaseMask;
        events.push_back(forward);
    }
}

// Reads text, caret and visibility, and the mode only if `withMode` is set. The caller has already
// made sure that the message has arguments.
void IBusConnection::preedit(DBusMessage* message, bool withMode, std::vector<InputMethodEvent>& events) {
    DBusMessageIter arguments;
    dbus_message_iter_init(message, &arguments);
    const std::u32string text = codePoints(ibusText(&arguments));
    uint32_t caret = 0, mode = 0;
    dbus_bool_t visible = FALSE;
    if (!nextUnsigned(&arguments, caret) || !dbus_message_iter_next(&arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_BOOLEAN)
        return;
    dbus_message_iter_get_basic(&arguments, &visible);
    if (withMode && !nextUnsigned(&arguments, mode)) return;
    // Stored only after every argument has been read, so a malformed signal leaves the previous
    // composition whole. Without a mode argument `mode` stays 0, and preeditCommits becomes false.
    preeditText = text;
    preeditCaret = caret;
    preeditVisible = visible == TRUE;
    preeditCommits = mode == preeditModeCommit;
    emitComposition(events);
}

// A hidden composition is reported as an empty one with caret 0, which clears it from the box,
// while preeditText stays for a later ShowPreeditText.
void IBusConnection::emitComposition(std::vector<InputMethodEvent>& events) {
    InputMethodEvent composition;
    composition.kind = InputMethodEvent::Kind::composition;
    if (preeditVisible) {
        composition.text = preeditText;
        // The daemon's caret may lie beyond the text: 5 in a text of 3 characters becomes 3.
        composition.caret = std::min(preeditCaret, preeditText.size());
    }
    composition.commitOnFocusLoss = preeditCommits;
    events.push_back(composition);
}

} // namespace kestrel::inputmethod
