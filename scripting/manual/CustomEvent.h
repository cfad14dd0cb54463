#pragma once
// A named native event with ten 32-bit argument slots, handed to the custom
// listeners of the script event dispatcher.
#include <cstdint>
#include <string>

namespace kestrel {

class CustomEvent {
public:
    explicit CustomEvent(std::string eventName = {}) : name(std::move(eventName)) {}
    virtual ~CustomEvent() = default;

    std::string name;
    union Argument {
        int32_t intValue;
        uint32_t uintValue;
        float floatValue;
        bool boolValue;
    };
    Argument args[10] = {};
};

} // namespace kestrel
