#pragma once
// The fixed report lines of every script binding and conversion. Each line
// carries the "E/jswrapper (<line>): " prefix of the statement that reported,
// the binding's source path and line, and the binding's name.
#include <cstddef>

namespace kit {

// Where a binding or conversion reports from: its source path and line.
struct Site {
    const char* file;
    int line;
};

#define KIT_SITE (::kit::Site{__FILE__, __LINE__})

// "jsb: ERROR: File %s: Line: %d, Function: %s\n"; always followed by one of
// the lines below that end in the binding's name.
void reportLocation(const Site& site, const char* function);
// "<name> : Invalid Native Object" (no line end).
void reportInvalidNative(const Site& site, const char* name);
// "<name> : Error processing arguments" (no line end).
void reportArgumentError(const Site& site, const char* name);
// "<name> : Error processing new value" (no line end), for accessor setters.
void reportNewValueError(const Site& site, const char* name);
// "<name> : Native object already exists" (no line end), for "ctor" on a bound object.
void reportAlreadyBound(const Site& site, const char* name);
// "[ERROR] (<file>, <line>): wrong number of arguments: %d, was expecting %d\n".
void reportArgumentCount(const Site& site, size_t given, size_t expected);
// "[ERROR] (<file>, <line>): wrong number of arguments: %d\n" (no overload fits).
void reportNoOverload(const Site& site, size_t given);
// "[ERROR] Failed to invoke %s, location: %s:%d\n".
void reportFailedInvoke(const Site& site, const char* name);
// "[ERROR] (<file>, <line>): <text>\n": a line with the family's location prefix.
void reportAt(const Site& site, const char* text);

} // namespace kit
