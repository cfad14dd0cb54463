/*
 * Opens the GLFW window with its GL context and turns GLFW's callbacks into receiver events or
 * input for the text box. The callbacks are static and find their view through one shared pointer.
 * While the box is open, keys may go to the input method's client or wait in a list until the
 * input method hands them back, and typed characters gather until a key, a mouse button or the end
 * of the poll flushes them as one text. processEvents drives all of this and must run regularly. A
 * failed set-up leaves the view without a window, which counts as closed.
 */
#include "app/DesktopView.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/GlDriverPreload.h"
#include "app/GlEntryPoints.h"
#include "app/KeyCodes.h"
#include "app/StartupPhases.h"
#include "app/TextInputBox.h"
#include "app/X11Clipboard.h"
#include "core/Utilities.h"

namespace kestrel {
namespace {

// Set as the constructor starts and cleared in the destructor. It holds one view, so a second one
// would take over the callbacks of the first.
DesktopView* currentView = nullptr;
// Errors gathered since initialisation began; a failed window creation adds them to its message.
std::string glfwErrorText;
// Until glfwTerminate: glfwInit was called (whether or not it succeeded).
bool windowSystemInitialised = false;
// The input method spoken to in its own protocol, from before glfwInit to glfwTerminate.
std::unique_ptr<inputmethod::InputMethodClient> inputMethodClient;

// GLFW may report errors before a window exists, so this touches no view. A description too long
// for the buffer is cut.
void onGlfwError(int code, const char* description) {
    char line[1024];
    std::snprintf(line, sizeof(line), "GLFWError #%d Happen, %s\n", code, description ? description : "");
    std::fputs(line, stdout);
    std::fflush(stdout);
    glfwErrorText += line;
}

KeyboardEvent::Action keyActionOf(int action) {
    if (action == GLFW_RELEASE) return KeyboardEvent::Action::RELEASE;
    if (action == GLFW_REPEAT) return KeyboardEvent::Action::REPEAT;
    return KeyboardEvent::Action::PRESS;
}

// The fraction is dropped: 801 at scale 1.25 is 1001.25 and gives 1001.
int32_t scaled(int value, float scale) { return static_cast<int32_t>(static_cast<float>(value) * scale); }

} // namespace

ColourBits colourBitsOf(int32_t pixelFormat) {
    switch (pixelFormat) {
    case 0: return {8, 8, 8, 0};
    case 1: return {5, 6, 5, 0};
    case 2: return {8, 8, 8, 8};
    default: return {0, 0, 0, 0};
    }
}

// Each format names a pair of depth and stencil bits: 4 gives 24 and 8, while 6 asks for a stencil
// alone. Unknown numbers ask for neither.
DepthStencilBits depthStencilBitsOf(int32_t depthFormat) {
    switch (depthFormat) {
    case 1: return {16, 0};
    case 2: return {24, 0};
    case 3: return {32, 0};
    case 4: return {24, 8};
    case 5: return {32, 8};
    case 6: return {0, 8};
    default: return {0, 0};
    }
}

DesktopView* DesktopView::current() { return currentView; }

// May be called early and again by the constructor; the second call returns at once. The flag is
// set before glfwInit, so a failed start is not tried again until a view's destructor clears it.
void DesktopView::initialiseWindowSystem() {
    if (windowSystemInitialised) return;
    windowSystemInitialised = true;
    glfwErrorText.clear();
    // GLFW allows the callback before glfwInit, and it has to be set by then to catch the errors
    // of glfwInit itself.
    glfwSetErrorCallback(onGlfwError);
    // An input method spoken to in its own protocol has the keys: GLFW then
    // opens none of the X server's input methods, whose bridge to the same
    // input method would take them as well.
    inputMethodClient = inputmethod::InputMethodClient::connectFromEnvironment();
    // This has to come before glfwInit, which is where GLFW opens the X input method.
    inputmethod::setLocaleModifiersOverride(inputMethodClient ? "@im=none" : "");
    markStartupPhase("input-method");
    const bool connected = glfwInit();
    markStartupPhase("glfw-init");
    // Nothing is reported here: without GLFW the window creation fails too, and the constructor
    // then shows the gathered errors.
    if (!connected) return;
    preloadGlDriver();
    markStartupPhase("gl-driver");
}

// The steps build on each other: hints before the window, the window before its context, the
// context before any GL call. Each early return follows a call to fail, so the object still exists
// but has no window.
DesktopView::DesktopView(ViewEventReceiver& eventReceiver, const std::string& title, int32_t width,
                         int32_t height, const SurfaceFormat& format)
    : receiver(eventReceiver) {
    currentView = this;
    initialiseWindowSystem();

    const ColourBits colour = colourBitsOf(format.pixelFormat);
    const DepthStencilBits depth = depthStencilBitsOf(format.depthFormat);
    glfwWindowHint(GLFW_RED_BITS, colour.red);
    glfwWindowHint(GLFW_GREEN_BITS, colour.green);
    glfwWindowHint(GLFW_BLUE_BITS, colour.blue);
    glfwWindowHint(GLFW_ALPHA_BITS, colour.alpha);
    glfwWindowHint(GLFW_DEPTH_BITS, depth.depth);
    glfwWindowHint(GLFW_STENCIL_BITS, depth.stencil);
    glfwWindowHint(GLFW_SAMPLES, format.sampleCount);
    // No version asked for: the driver gives its compatibility profile, which
    // the engine's version 120 shaders and legacy formats need.
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);

    window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    markStartupPhase("window-created");
    if (!window) {
        std::string message = "Can't create window";
        if (!glfwErrorText.empty()) message += "\nMore info: \n" + glfwErrorText;
        fail(message);
        return;
    }
    glfwMakeContextCurrent(window);
    markStartupPhase("context-current");
    installCallbacks();
    inputmethod::setFilterListener(onFilteredEvent);
    TextInputBox::setBeforeCompleteHook(keepComposition);
    // The window may have gained focus before the callback was installed, so the starting value is
    // read once.
    focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    if (inputMethodClient) {
        // The client outlives the view, so the lambda captures nothing and looks the window up at
        // each call. It turns window coordinates into screen coordinates: with the window at 100,
        // 50 the point 10, 20 becomes 110, 70.
        inputMethodClient->setScreenPosition([](int32_t& x, int32_t& y) {
            int left = 0, top = 0;
            if (currentView && currentView->window) glfwGetWindowPos(currentView->window, &left, &top);
            x += left;
            y += top;
        });
    }
    clipboardConnection = std::make_unique<X11Clipboard>();
    if (!setUpGl()) return;
    markStartupPhase("gl-loaded");

    int framebufferWidth = 0, framebufferHeight = 0, windowWidth = 0, windowHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    // Pixels per window unit: a framebuffer 1600 wide in a window 800 wide gives 2. A width of
    // zero skips the division and leaves the scale as it was.
    if (windowWidth > 0) scale = static_cast<float>(framebufferWidth) / static_cast<float>(windowWidth);
    GLint binding = 0;
    // The name of the window's framebuffer is asked for, not assumed to be 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    framebuffer = binding;
    if (format.sampleCount > 0) glEnable(GL_MULTISAMPLE);
    // The first size is reported here, since the resize callback speaks up only on a later change.
    // At scale 2 a request for 800 by 600 is reported as 1600 by 1200.
    receiver.setViewSize(scaled(width, scale), scaled(height, scale));
}

DesktopView::~DesktopView() {
    // The box's GL objects have to go while the context exists; glfwTerminate below destroys it
    // with the window.
    if (window) TextInputBox::releaseGraphics();
    clipboardConnection.reset();
    inputmethod::setFilterListener(nullptr);
    inputmethod::setKeysBypassXInputMethod(false);
    inputmethod::forgetWindowInputContext();
    TextInputBox::setBeforeCompleteHook(nullptr);
    // From here on the callbacks find no view and return, including any that GLFW makes while it
    // shuts down.
    currentView = nullptr;
    glfwTerminate();
    inputMethodClient.reset();
    inputmethod::setLocaleModifiersOverride("");
    // Lets a later view initialise the window system afresh.
    windowSystemInitialised = false;
}

const inputmethod::InputMethodClient* DesktopView::inputMethod() { return inputMethodClient.get(); }

// Set as the box's hook before completion, so that text still being composed is not lost. A
// connected client deals with it itself; otherwise the text that the reset gives back is typed
// into the box.
void DesktopView::keepComposition() {
    if (inputMethodClient && inputMethodClient->connected()) {
        inputMethodClient->boxCompleting();
        return;
    }
    // Over XIM the input method gives up what it was composing when its
    // context is reset.
    const std::u32string composed = inputmethod::resetWindowInputContext();
    if (!composed.empty()) TextInputBox::textTyped(composed);
}

// Prints the reason and drops the window, so the loop runs no pass and no GL
// entry point that was never loaded is called.
void DesktopView::fail(const std::string& message) {
    failure = message;
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    // The input context is forgotten while the window it belongs to still exists.
    inputmethod::forgetWindowInputContext();
    if (window) glfwDestroyWindow(window);
    window = nullptr;
}

bool DesktopView::setUpGl() {
    // glGetString dates from GL 1.0 and can be called before the other entry points are loaded. A
    // null answer fails the check like an old version does. The text starts with the version
    // number, so "4.6.0" passes and "1.4" does not.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || stringToDouble(version) < 1.5) {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "OpenGL 1.5 or higher is required (your version is %s). Please upgrade the driver of your "
                      "video card.",
                      version ? version : "");
        fail(message);
        return false;
    }
    std::string error;
    if (!loadGlEntryPoints(error)) {
        fail(error);
        return false;
    }
    // Without this GL ignores the point size a vertex shader writes and uses the fixed one.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    return true;
}

void DesktopView::installCallbacks() {
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorPosition);
    glfwSetScrollCallback(window, onScroll);
    glfwSetCharCallback(window, onCharacter);
    glfwSetKeyCallback(window, onKey);
    glfwSetWindowIconifyCallback(window, onIconify);
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetWindowFocusCallback(window, onFocus);
}

void DesktopView::hide() {
    if (window) glfwHideWindow(window);
}

// A missing window counts as closed, which ends the loop after a failed set-up.
bool DesktopView::shouldClose() const { return !window || glfwWindowShouldClose(window); }

void DesktopView::processEvents() {
    // Set before the poll, because key events are filtered while GLFW polls.
    inputmethod::setKeysBypassXInputMethod(inputMethodClient && inputMethodClient->takesKeys());
    glfwPollEvents();
    // Sends on the characters that no later key or click in this poll has flushed.
    flushTypedText();
    if (inputMethodClient) inputMethodClient->update(focused);
    if (clipboardConnection) clipboardConnection->poll();
    // A key's characters come in the same poll as the key; a character after
    // it (an input method's) belongs to no earlier press.
    pressBeganWithoutBox = false;
}

void DesktopView::presentFrame() {
    if (!window) return;
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // Drawn last before the swap, so the box lies over everything in the frame. The size is asked
    // for anew in case the window has changed.
    TextInputBox::drawOverFrame(width, height);
    glfwSwapBuffers(window);
}

void DesktopView::requestClose() {
    // This sets a flag that shouldClose reads; the window stays until the loop has ended.
    if (window) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void DesktopView::onKey(GLFWwindow*, int key, int scanCode, int action, int modifiers) {
    // Taken before any return, so a record cannot linger and be matched with a later key.
    const std::optional<inputmethod::KeyPressRecord> press = inputmethod::takeLatestKeyPress();
    DesktopView* view = currentView;
    if (!view) return;
    // Characters typed earlier must reach the box before this key acts: with "a" and then
    // Backspace in one poll, the "a" has to be there to be deleted.
    view->flushTypedText();
    // Remembers a press made while the box was closed. If that key opens the box, its own
    // character is then kept out of the box by onCharacter.
    if (action != GLFW_RELEASE) view->pressBeganWithoutBox = !TextInputBox::isOpen();
    // While the input box is open it has the keyboard, as a focused edit field
    // would; a key the input method took waits until it hands the key back.
    if (TextInputBox::isOpen()) {
        if (inputMethodClient && inputMethodClient->takesKeys()) {
            // If no key event was recorded, the key goes on to the handling below.
            if (const std::optional<inputmethod::KeyEventData> x = inputmethod::takeLatestKeyEvent()) {
                inputMethodClient->keyEvent(*x, key, modifiers);
                return;
            }
        }
        if (action == GLFW_RELEASE) return;
        // On X11 GLFW's scan code is the X key code, so equality shows that the record belongs to
        // this very key.
        if (press && press->taken && press->keyCode == static_cast<unsigned>(scanCode)) {
            constexpr size_t heldLimit = 16;
            // An input method may keep a key for good, so the list is bounded: a seventeenth press
            // pushes out the oldest.
            if (view->heldPresses.size() == heldLimit) view->heldPresses.pop_front();
            view->heldPresses.push_back({press->keyCode, press->time, key, modifiers});
            return;
        }
        TextInputBox::keyPressed(key, modifiers);
        return;
    }
    KeyboardEvent event;
    event.key = keyCodeForGlfwKey(key);
    event.action = keyActionOf(action);
    event.shiftKeyActive = (modifiers & GLFW_MOD_SHIFT) != 0;
    event.ctrlKeyActive = (modifiers & GLFW_MOD_CONTROL) != 0;
    event.altKeyActive = (modifiers & GLFW_MOD_ALT) != 0;
    event.metaKeyActive = (modifiers & GLFW_MOD_SUPER) != 0;
    view->receiver.keyboardInput(event);
}

// A null argument only flushes the typed text. Otherwise the key handed back is looked up among
// the held presses and given to the box; one that is not found is ignored.
void DesktopView::onFilteredEvent(const inputmethod::KeyPressRecord* givenBack) {
    DesktopView* view = currentView;
    if (!view) return;
    view->flushTypedText();
    if (givenBack == nullptr) return;
    for (auto held = view->heldPresses.begin(); held != view->heldPresses.end(); ++held) {
        // Key code and time together name one press: two presses of the same key share the code
        // but differ in time.
        if (held->keyCode != givenBack->keyCode || held->time != givenBack->time) continue;
        // Copied out because the erase destroys the entry, and erased before the call so that the
        // box's handling meets a list without it.
        const int key = held->glfwKey, modifiers = held->modifiers;
        view->heldPresses.erase(held);
        TextInputBox::keyPressed(key, modifiers);
        return;
    }
}

void DesktopView::onCharacter(GLFWwindow*, unsigned int codePoint) {
    DesktopView* view = currentView;
    // Characters count only while the box is open, and not when their key was pressed before it
    // opened.
    if (!view || view->pressBeganWithoutBox || !TextInputBox::isOpen()) return;
    // A key that went to the input method brings its characters along.
    if (inputMethodClient && inputMethodClient->takesKeys()) {
        inputMethodClient->characterOfLatestKey(static_cast<char32_t>(codePoint));
        return;
    }
    view->typedText.push_back(static_cast<char32_t>(codePoint));
}

void DesktopView::flushTypedText() {
    if (typedText.empty()) return;
    std::u32string text;
    // The swap empties the member before the box runs, so a nested flush finds nothing to send
    // twice.
    text.swap(typedText);
    TextInputBox::textTyped(text);
}

void DesktopView::onMouseButton(GLFWwindow*, int button, int action, int modifiers) {
    DesktopView* view = currentView;
    if (!view || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    // Pending characters go in first, before a click can move the caret or end the input.
    view->flushTypedText();
    // A drag that began in the box ends there, wherever the button comes up.
    if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_RELEASE && TextInputBox::mouseReleased()) return;
    // The box swallows presses and releases of any button over it, but acts on the left press
    // alone.
    if (TextInputBox::isOpen() && TextInputBox::contains(view->cursorX, view->cursorY)) {
        if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS)
            TextInputBox::mousePressed(view->cursorX, view->cursorY, modifiers, glfwGetTime());
        return;
    }
    // A left press outside ends the input and still goes on to the receiver, so one click leaves
    // the box and reaches what lies under it.
    if (TextInputBox::isOpen() && button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS) {
        TextInputBox::finish();
        TextInputBox::close();
    }
    MouseEvent event;
    event.type = action == GLFW_PRESS ? MouseEvent::Type::DOWN : MouseEvent::Type::UP;
    event.x = view->cursorX;
    event.y = view->cursorY;
    event.button = mouseButtonForGlfwButton(button);
    view->receiver.mouseInput(event);
}

void DesktopView::onCursorPosition(GLFWwindow*, double x, double y) {
    DesktopView* view = currentView;
    if (!view) return;
    // Kept because GLFW's button callback carries no position; onMouseButton uses the last one
    // seen here.
    view->cursorX = static_cast<float>(x);
    view->cursorY = static_cast<float>(y);
    TextInputBox::mouseMoved(view->cursorX, view->cursorY);
    MouseEvent event;
    event.type = MouseEvent::Type::MOVE;
    event.x = view->cursorX;
    event.y = view->cursorY;
    view->receiver.mouseInput(event);
}

void DesktopView::onScroll(GLFWwindow*, double x, double y) {
    if (!currentView) return;
    MouseEvent event;
    event.type = MouseEvent::Type::WHEEL;
    // For a wheel event x and y hold the scroll offsets, not the cursor's position.
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    currentView->receiver.mouseInput(event);
}

void DesktopView::onFocus(GLFWwindow*, int focused) {
    // Only stored here; the next processEvents passes it to the input method's client.
    if (currentView) currentView->focused = focused == GLFW_TRUE;
}

void DesktopView::onIconify(GLFWwindow*, int iconified) {
    if (!currentView) return;
    if (iconified == GLFW_TRUE) currentView->receiver.enterBackground();
    else currentView->receiver.enterForeground();
}

void DesktopView::onWindowSize(GLFWwindow*, int width, int height) {
    DesktopView* view = currentView;
    if (!view) return;
    const int32_t viewWidth = scaled(width, view->scale), viewHeight = scaled(height, view->scale);
    // The size is stored before the resize is announced, so a handler that asks for the view size
    // gets the new one. At scale 2 a window 400 wide is reported as 800.
    view->receiver.setViewSize(viewWidth, viewHeight);
    view->receiver.viewResized(viewWidth, viewHeight);
}

} // namespace kestrel
