#pragma once
// The fixed report lines of every script binding and conversion. Each line
// carries the "E/jswrapper (<line>): " prefix of the place that reported, the
// binding's source path and line, and the binding's name.
#include <cstddef>
#include <string>

namespace kit {

// Where a binding or conversion reports from: its source path and line.
struct Site {
    const char* file;
    int line;
};

#define KIT_SITE (::kit::Site{__FILE__, __LINE__})

// The site of the expression that calls it: as a default argument it is
// evaluated where the call stands, so a description line names its own line.
constexpr Site here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) { return {file, line}; }

// A binding's name as its report lines carry it: up to three pieces written
// one after the other ("js_engine_FileUtils_" "get_" "total"), so that names
// made of a prefix and a member's name need no text built at start-up.
struct Name {
    const char* head = "";
    const char* middle = "";
    const char* tail = "";

    constexpr Name() = default;
    constexpr Name(const char* whole) : head(whole) {}
    constexpr Name(const char* first, const char* second, const char* third)
        : head(first), middle(second), tail(third) {}
    std::string text() const;
};

// "jsb: ERROR: File %s: Line: %d, Function: %s\n"; always followed by one of
// the lines below that end in the binding's name, or by a precondition.
void reportLocation(const Site& site, const Name& function);
// "<name> : Invalid Native Object" (no line end).
void reportInvalidNative(const Site& site, const Name& name);
// "<name> : Error processing arguments" (no line end).
void reportArgumentError(const Site& site, const Name& name);
// "<name> : Error processing new value" (no line end), for accessor setters.
void reportNewValueError(const Site& site, const Name& name);
// "<name> : Native object already exists" (no line end), for "ctor" on a bound object.
void reportAlreadyBound(const Site& site, const Name& name);
// The location line, then the text on a line of its own prefix (no line end):
// a converter's own precondition ("fps is invalid!").
void reportPrecondition(const Site& site, const Name& function, const char* text);
// "[ERROR] (<file>, <line>): wrong number of arguments: %d, was expecting %d\n".
void reportArgumentCount(const Site& site, size_t given, size_t expected);
// "[ERROR] (<file>, <line>): wrong number of arguments: %d\n" (no overload fits).
void reportNoOverload(const Site& site, size_t given);
// "[ERROR] Failed to invoke %s, location: %s:%d\n".
void reportFailedInvoke(const Site& site, const Name& name);
// "[ERROR] (<file>, <line>): <text>\n": a line with the family's location prefix.
void reportAt(const Site& site, const char* text);

} // namespace kit
