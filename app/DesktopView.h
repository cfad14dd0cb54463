#pragma once
// The program's one window: GLFW with a compatibility-profile GL context made
// current on the creating thread and GLEW loaded. Its input reaches the
// receiver as keyboard, mouse, resize and minimise events.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "app/InputMethodClient.h"
#include "app/InputMethodKeys.h"
#include "app/ViewEventReceiver.h"

struct GLFWwindow;

namespace kestrel {

class X11Clipboard;

// The colour, depth-stencil and multisampling codes of the application's choice.
struct SurfaceFormat {
    int32_t pixelFormat = 2;  // 8-bit RGBA
    int32_t depthFormat = 4;  // 24-bit depth, 8-bit stencil
    int32_t sampleCount = 0;
};

struct ColourBits { int red, green, blue, alpha; };
struct DepthStencilBits { int depth, stencil; };
ColourBits colourBitsOf(int32_t pixelFormat);
DepthStencilBits depthStencilBitsOf(int32_t depthFormat);

class DesktopView {
public:
    DesktopView(ViewEventReceiver& receiver, const std::string& title, int32_t width, int32_t height,
                const SurfaceFormat& format);
    DesktopView(const DesktopView&) = delete;
    DesktopView& operator=(const DesktopView&) = delete;
    ~DesktopView();
    // GLFW's initialisation: the X connection and the X libraries GLFW opens,
    // then the GL driver the display needs (GlDriverPreload.h). The view's
    // construction does it when it was not done; done earlier, while the
    // process has one thread, its library loading runs beside no other
    // thread. Its errors are kept for the view's failure message.
    static void initialiseWindowSystem();

    // True when there is no usable window or it was asked to close.
    bool shouldClose() const;
    void processEvents();
    // Draws the text-input box over the frame, then swaps buffers.
    void presentFrame();
    void requestClose();
    // Takes the window off the screen at once; the GL context stays current,
    // for the GL objects freed after it.
    void hide();

    float scaleFactor() const { return scale; }
    int32_t defaultFramebuffer() const { return framebuffer; }
    GLFWwindow* glfwWindow() const { return window; }
    // Why the window could not be used; empty when it can.
    const std::string& startupError() const { return failure; }

    // The X clipboard, on a connection of its own; polled with the window's events.
    X11Clipboard* clipboard() const { return clipboardConnection.get(); }

    // The one view, for GLFW's plain-function callbacks; null when there is none.
    static DesktopView* current();
    // The input method the text-input box speaks to in its own protocol;
    // null when it speaks XIM.
    static const inputmethod::InputMethodClient* inputMethod();

private:
    void fail(const std::string& message);
    bool setUpGl();
    void installCallbacks();

    static void onKey(GLFWwindow*, int key, int scanCode, int action, int modifiers);
    static void onCharacter(GLFWwindow*, unsigned int codePoint);
    static void onMouseButton(GLFWwindow*, int button, int action, int modifiers);
    static void onCursorPosition(GLFWwindow*, double x, double y);
    static void onScroll(GLFWwindow*, double x, double y);
    static void onIconify(GLFWwindow*, int iconified);
    static void onWindowSize(GLFWwindow*, int width, int height);
    static void onFocus(GLFWwindow*, int focused);
    // Called first when the text-input box completes: what the input method
    // was composing stays in the box.
    static void keepComposition();
    // Every event the input method filters: a key it handed back reaches the box now.
    static void onFilteredEvent(const inputmethod::KeyPressRecord* givenBack);

    // Hands the characters of the latest event to the input box in one piece.
    void flushTypedText();

    GLFWwindow* window = nullptr;
    int32_t framebuffer = -1;
    std::string failure;
    ViewEventReceiver& receiver;
    float cursorX = 0.0f, cursorY = 0.0f;
    float scale = 1.0f;
    bool focused = false;
    // The latest key press began while the input box was closed: its
    // characters, which GLFW hands over after the key, belong to the game
    // window, even when the game opened the box while handling the key.
    bool pressBeganWithoutBox = false;
    // The characters of the event being handled: an input method commits its
    // text as one event, which reaches the box whole.
    std::u32string typedText;
    // Presses for the open box that the input method took: it may hand them
    // back (then they edit the box), or keep them to compose text (then
    // nothing else sees them). The newest few, matched by key code and time.
    struct HeldPress {
        unsigned keyCode;
        unsigned long time;
        int glfwKey;
        int modifiers;
    };
    std::deque<HeldPress> heldPresses;
    std::unique_ptr<X11Clipboard> clipboardConnection;
};

} // namespace kestrel
