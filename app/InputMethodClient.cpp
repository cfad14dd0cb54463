#include "app/InputMethodClient.h"

#include <GLFW/glfw3.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/FcitxConnection.h"
#include "app/IBusConnection.h"
#include "app/TextInputBox.h"
#include "core/TextEncoding.h"

namespace kestrel::inputmethod {
namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "ibus", "fcitx", or "" for another input method; null when `value` names none.
const char* protocolOf(const std::string& value) {
    const std::string name = lowerCase(value);
    if (name.empty()) return nullptr;
    if (name == "ibus") return "ibus";
    if (name.rfind("fcitx", 0) == 0) return "fcitx";
    return "";
}

// The "@im=" part of the X locale modifiers.
std::string ximName(const std::string& modifiers) {
    const size_t start = modifiers.find("@im=");
    if (start == std::string::npos) return {};
    const size_t end = modifiers.find_first_of("@ ", start + 4);
    return modifiers.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The GLFW key of a key an input method forwards to the box: the keys the box edits with.
int glfwKeyOf(uint32_t keySym) {
    switch (keySym) {
    case XK_BackSpace: return GLFW_KEY_BACKSPACE;
    case XK_Delete: return GLFW_KEY_DELETE;
    case XK_Return: return GLFW_KEY_ENTER;
    case XK_KP_Enter: return GLFW_KEY_KP_ENTER;
    case XK_Left: return GLFW_KEY_LEFT;
    case XK_Right: return GLFW_KEY_RIGHT;
    case XK_Up: return GLFW_KEY_UP;
    case XK_Down: return GLFW_KEY_DOWN;
    case XK_Home: return GLFW_KEY_HOME;
    case XK_End: return GLFW_KEY_END;
    case XK_Tab: return GLFW_KEY_TAB;
    default: return GLFW_KEY_UNKNOWN;
    }
}

// The character of a key an input method forwards, when it types one.
char32_t characterOf(uint32_t keySym) {
    if ((keySym >= 0x20 && keySym <= 0x7e) || (keySym >= 0xa0 && keySym <= 0xff)) return char32_t(keySym);
    if ((keySym & 0xff000000u) == 0x01000000u) return char32_t(keySym & 0x00ffffffu);
    return 0;
}

} // namespace

std::string protocolNamedByEnvironment() {
    for (const std::string& value : {variable("GTK_IM_MODULE"), ximName(variable("XMODIFIERS")),
                                     variable("QT_IM_MODULE")})
        if (const char* protocol = protocolOf(value)) return protocol;
    return {};
}

std::unique_ptr<InputMethodClient> InputMethodClient::connectFromEnvironment() {
    const std::string protocol = protocolNamedByEnvironment();
    std::unique_ptr<InputMethodConnection> connection;
    if (protocol == "ibus") connection = std::make_unique<IBusConnection>();
    else if (protocol == "fcitx") connection = std::make_unique<FcitxConnection>();
    else return nullptr;
    if (!connection->start()) return nullptr;
    // Before the window exists: a bounded wait for the input context.
    const auto guard = std::chrono::steady_clock::now() + startGuard;
    std::vector<InputMethodEvent> ignored;
    while (!connection->ready() && !connection->ended()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        connection->poll(ignored, int(left.count()));
    }
    if (!connection->ready()) {
        std::fprintf(stderr, "The input method %s gave no input context: the text-input box uses XIM\n",
                     connection->name());
        return nullptr;
    }
    return std::make_unique<InputMethodClient>(std::move(connection));
}

InputMethodClient::InputMethodClient(std::unique_ptr<InputMethodConnection> inputMethod)
    : connection(std::move(inputMethod)) {}

InputMethodClient::~InputMethodClient() = default;

bool InputMethodClient::takesKeys() const {
    // A password box takes no input method, as a platform field does.
    return connection->ready() && TextInputBox::isOpen() && !TextInputBox::buffer().isPassword();
}

void InputMethodClient::setScreenPosition(std::function<void(int32_t&, int32_t&)> windowToScreen) {
    toScreen = std::move(windowToScreen);
}

void InputMethodClient::keyEvent(const KeyEventData& key, int glfwKey, int mods) {
    focus(true);
    // What the input method said about the keys before comes first: the text
    // before the caret it is told with this key includes what it committed.
    poll(0);
    tellSurroundingText();
    HeldKey entry;
    entry.id = connection->processKey(key);
    entry.glfwKey = glfwKey;
    entry.mods = mods;
    entry.release = key.release;
    entry.sent = std::chrono::steady_clock::now();
    entry.answered = entry.id == 0;
    held.push_back(entry);
    latestKeyHeld = !key.release;
    if (entry.answered) releaseAnswered();
}

void InputMethodClient::characterOfLatestKey(char32_t character) {
    if (latestKeyHeld && !held.empty()) held.back().characters.push_back(character);
    else TextInputBox::textTyped(std::u32string(1, character));
}

void InputMethodClient::update(bool windowFocused) {
    latestKeyHeld = false;
    const bool open = TextInputBox::isOpen();
    if (boxWasOpen && !open) boxEnded();
    if (open && !boxWasOpen) completed = false;
    boxWasOpen = open;
    if (!connection->ready()) {
        if (!held.empty() || !composition.empty()) leave();
        return;
    }
    focus(open && windowFocused && !TextInputBox::buffer().isPassword());
    poll(0);
    if (!held.empty() && std::chrono::steady_clock::now() - held.front().sent > answerGuard) {
        std::fprintf(stderr, "The input method %s answers no key: the text-input box goes on without it\n",
                     connection->name());
        connection->close();
    }
    if (!connection->ready()) leave();
}

void InputMethodClient::poll(int milliseconds) {
    events.clear();
    if (milliseconds > 0) connection->poll(events, milliseconds);
    else connection->poll(events);
    for (const InputMethodEvent& event : events) apply(event);
    events.clear();
}

void InputMethodClient::focus(bool wanted) {
    if (!connection->ready() || wanted == contextFocused) return;
    contextFocused = wanted;
    if (!wanted) {
        connection->focusOut();
        return;
    }
    connection->focusIn();
    surroundingKnown = false;
    tellSurroundingText();
    placeCandidateWindow();
}

void InputMethodClient::apply(const InputMethodEvent& event) {
    // What was said before the answer to a reset belongs to the box that ended.
    const bool stale = resetSerial != 0 && event.answeredUpTo < resetSerial;
    switch (event.kind) {
    case InputMethodEvent::Kind::commit:
        if (!stale) TextInputBox::textTyped(event.text);
        break;
    case InputMethodEvent::Kind::composition:
        if (!stale) composing(event.text, event.caret, event.commitOnFocusLoss);
        break;
    case InputMethodEvent::Kind::keyAnswered:
        for (HeldKey& key : held) {
            if (key.id != event.key) continue;
            key.answered = true;
            key.handled = event.handled;
        }
        releaseAnswered();
        break;
    case InputMethodEvent::Kind::deleteAround:
        if (!stale) TextInputBox::deleteAroundCaret(event.deleteOffset, event.deleteCount);
        break;
    case InputMethodEvent::Kind::keyForwarded:
        if (stale || event.forwarded.release || !TextInputBox::isOpen()) break;
        if (glfwKeyOf(event.forwarded.keySym) != GLFW_KEY_UNKNOWN)
            TextInputBox::keyPressed(glfwKeyOf(event.forwarded.keySym), 0);
        else if (const char32_t character = characterOf(event.forwarded.keySym))
            TextInputBox::textTyped(std::u32string(1, character));
        break;
    }
}

void InputMethodClient::releaseAnswered() {
    while (!held.empty() && held.front().answered) {
        const HeldKey key = held.front();
        held.pop_front();
        if (key.release) continue;
        ++answeredPresses;
        if (!key.handled) handBack(key);
    }
}

void InputMethodClient::handBack(const HeldKey& key) {
    if (key.glfwKey != GLFW_KEY_UNKNOWN) TextInputBox::keyPressed(key.glfwKey, key.mods);
    if (!key.characters.empty()) TextInputBox::textTyped(key.characters);
}

void InputMethodClient::composing(const std::u32string& text, size_t caret, bool commitOnFocusLoss) {
    const bool started = composition.empty() && !text.empty();
    composition = text;
    compositionCommits = commitOnFocusLoss;
    TextInputBox::setComposition(text, caret);
    if (started) placeCandidateWindow();
}

// The text before the caret as it is before this key, as GTK's field tells
// it before each key; only when it changed, and no more than input methods read.
void InputMethodClient::tellSurroundingText() {
    // What is typed goes in place of the selection, so the text before it
    // ends where the selection starts (at the caret without one).
    const TextInputBuffer& buffer = TextInputBox::buffer();
    const size_t end = buffer.selectionStart();
    constexpr size_t told = 256;
    const size_t begin = end > told ? end - told : 0;
    const std::u32string text = buffer.characters().substr(begin, end - begin);
    if (surroundingKnown && text == surroundingTold) return;
    connection->setSurroundingText(text);
    surroundingTold = text;
    surroundingKnown = true;
}

void InputMethodClient::placeCandidateWindow() {
    int32_t x = 0, y = 0, width = 0, height = 0;
    TextInputBox::caretRectangle(x, y, width, height);
    if (toScreen) toScreen(x, y);
    connection->setCursorRectangle(x, y, width, height);
}

void InputMethodClient::boxCompleting() {
    if (!connection->ready()) return;
    // The keys typed before the completion are the box's, and so is what the
    // input method commits when the box loses the focus, as GTK's field
    // loses it: short, bounded waits for their answers.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    const auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done() && connection->ready()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            poll(int(left.count()));
        }
    };
    waitUntil([&] { return held.empty(); });
    held.clear();
    if (!composition.empty()) {
        // IBus leaves the commit of what it composes "to commit" to the field.
        if (compositionCommits) TextInputBox::textTyped(composition);
        composing({}, 0, false);
    }
    if (contextFocused) {
        contextFocused = false;
        const uint32_t focusLost = connection->focusOut();
        waitUntil([&] { return connection->answered(focusLost); });
    }
    if (!connection->ready()) {
        leave();
        return;
    }
    if (!composition.empty()) composing({}, 0, false);
    resetSerial = connection->reset();
    completed = true;
}

void InputMethodClient::boxEnded() {
    held.clear();
    composition.clear();
    if (connection->ready() && !completed) resetSerial = connection->reset();
    focus(false);
}

void InputMethodClient::leave() {
    connection->close();
    contextFocused = false;
    std::deque<HeldKey> keys;
    keys.swap(held);
    for (const HeldKey& key : keys) {
        if (key.answered && key.handled) continue;
        if (!key.release) {
            ++answeredPresses;
            handBack(key);
        }
    }
    if (!composition.empty()) {
        composition.clear();
        TextInputBox::setComposition({}, 0);
    }
}

} // namespace kestrel::inputmethod
