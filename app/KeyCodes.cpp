/*
 * Translates by arithmetic where GLFW numbers a run of keys in the same order as the target codes,
 * and by a switch for the rest. Both functions depend on their argument alone.
 */
#include "app/KeyCodes.h"

#include <GLFW/glfw3.h>

namespace kestrel {

int32_t keyCodeForGlfwKey(int key) {
    // GLFW numbers these keys by their ASCII characters, which are the wanted codes already: A is
    // 65 in both.
    if (key == GLFW_KEY_SPACE || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) ||
        (key >= GLFW_KEY_A && key <= GLFW_KEY_Z))
        return key;
    // F1 is 290 in GLFW and becomes 112; F13 is 302 and becomes 124. Higher function keys fall
    // through to -1.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F13) return key - 178;
    // Keypad 0 is 320 and becomes 10048, which is 10000 above the 48 of the 0 in the top row, so
    // the two stay distinct.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return key + 9728;
    switch (key) {
    case GLFW_KEY_APOSTROPHE: return 222;
    case GLFW_KEY_COMMA: return 188;
    case GLFW_KEY_MINUS: return 189;
    case GLFW_KEY_PERIOD: return 190;
    case GLFW_KEY_SLASH: return 191;
    case GLFW_KEY_SEMICOLON: return 186;
    case GLFW_KEY_EQUAL: return 187;
    case GLFW_KEY_LEFT_BRACKET: return 219;
    case GLFW_KEY_BACKSLASH: return 220;
    case GLFW_KEY_RIGHT_BRACKET: return 221;
    case GLFW_KEY_GRAVE_ACCENT: return 192;
    case GLFW_KEY_ESCAPE: return 27;
    case GLFW_KEY_ENTER: return 13;
    case GLFW_KEY_TAB: return 9;
    case GLFW_KEY_BACKSPACE: return 8;
    case GLFW_KEY_DELETE: return 46;
    case GLFW_KEY_RIGHT: return 39;
    case GLFW_KEY_LEFT: return 37;
    case GLFW_KEY_DOWN: return 40;
    case GLFW_KEY_UP: return 38;
    case GLFW_KEY_PAGE_UP: return 33;
    case GLFW_KEY_PAGE_DOWN: return 34;
    case GLFW_KEY_HOME: return 36;
    case GLFW_KEY_END: return 35;
    case GLFW_KEY_CAPS_LOCK: return 20;
    case GLFW_KEY_NUM_LOCK: return 12;
    case GLFW_KEY_KP_DECIMAL: return 110;
    case GLFW_KEY_KP_DIVIDE: return 111;
    case GLFW_KEY_KP_MULTIPLY: return 106;
    case GLFW_KEY_KP_SUBTRACT: return 109;
    case GLFW_KEY_KP_ADD: return 107;
    // The codes from 20000 up keep a second key apart from its twin: Enter is 13 and the keypad's
    // 20013, left Shift 16 and right Shift 20016.
    case GLFW_KEY_KP_ENTER: return 20013;
    case GLFW_KEY_LEFT_SHIFT: return 16;
    case GLFW_KEY_LEFT_CONTROL: return 17;
    case GLFW_KEY_LEFT_ALT: return 18;
    case GLFW_KEY_LEFT_SUPER: return 91;
    case GLFW_KEY_RIGHT_SHIFT: return 20016;
    case GLFW_KEY_RIGHT_CONTROL: return 20017;
    case GLFW_KEY_RIGHT_ALT: return 20018;
    case GLFW_KEY_RIGHT_SUPER: return 93;
    case GLFW_KEY_MENU: return 20093;
    default: return -1;
    }
}

// GLFW counts right as 1 and middle as 2, so these two change places.
uint16_t mouseButtonForGlfwButton(int button) {
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: return 0;
    case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
    case GLFW_MOUSE_BUTTON_RIGHT: return 2;
    default: return static_cast<uint16_t>(button);
    }
}

} // namespace kestrel
