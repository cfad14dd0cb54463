/*
 * Formats a site and a binding name into error lines for se::logError and keeps no state. Failures
 * of a named binding and preconditions take two calls, the location line and then the problem, so
 * the order of the calls decides how the log reads. The count, overload, invoke and free-text
 * reports carry their location inside a single line.
 */
#include "scripting/kit/Messages.h"

#include "scripting/jswrapper/v8/Log.h"

namespace kit {

// Unused pieces are empty strings, so a whole name passes through unchanged, while "js_", "get_"
// and "total" give "js_get_total". No piece may be null.
std::string Name::text() const { return std::string(head) + middle + tail; }

void reportLocation(const Site& site, const Name& function) {
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", site.line, site.file,
                 site.line, function.text().c_str());
}

namespace {

// The location line, then "<name> : <problem>" without a line end.
void reportProblem(const Site& site, const Name& name, const char* problem) {
    reportLocation(site, name);
    se::logError("E/jswrapper (%d): %s : %s", site.line, name.text().c_str(), problem);
}

} // namespace

void reportInvalidNative(const Site& site, const Name& name) { reportProblem(site, name, "Invalid Native Object"); }

void reportArgumentError(const Site& site, const Name& name) {
    reportProblem(site, name, "Error processing arguments");
}

void reportNewValueError(const Site& site, const Name& name) {
    reportProblem(site, name, "Error processing new value");
}

void reportAlreadyBound(const Site& site, const Name& name) {
    reportProblem(site, name, "Native object already exists");
}

void reportPrecondition(const Site& site, const Name& function, const char* text) {
    reportLocation(site, function);
    se::logError("E/jswrapper (%d): %s", site.line, text);
}

void reportArgumentCount(const Site& site, size_t given, size_t expected) {
    // The counts are cast because %d reads an int, while size_t may be wider.
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n",
                 site.line, site.file, site.line, static_cast<int>(given), static_cast<int>(expected));
}

void reportNoOverload(const Site& site, size_t given) {
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): wrong number of arguments: %d\n", site.line, site.file,
                 site.line, static_cast<int>(given));
}

void reportFailedInvoke(const Site& site, const Name& name) {
    se::logError("E/jswrapper (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", site.line,
                 name.text().c_str(), site.file, site.line);
}

void reportAt(const Site& site, const char* text) {
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): %s\n", site.line, site.file, site.line, text);
}

} // namespace kit
