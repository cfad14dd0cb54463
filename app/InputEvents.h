#pragma once
// The plain input records of the desktop window: what a key or the mouse did.
// The view makes them and the application hands them on; they belong to no
// script, so the window and the script side share them without knowing each other.
#include <cstdint>

namespace kestrel {

struct KeyboardEvent {
    enum class Action : uint8_t { PRESS = 0, RELEASE = 1, REPEAT = 2 };
    int32_t key = 0;
    Action action = Action::PRESS;
    bool altKeyActive = false;
    bool ctrlKeyActive = false;
    bool metaKeyActive = false;
    bool shiftKeyActive = false;
};

struct MouseEvent {
    enum class Type : uint8_t { DOWN = 0, UP = 1, MOVE = 2, WHEEL = 3 };
    float x = 0.0f;
    float y = 0.0f;
    uint16_t button = 0;
    Type type = Type::DOWN;
};

} // namespace kestrel
