#include "scripting/kit/Messages.h"

#include "scripting/jswrapper/v8/Log.h"

namespace kit {

void reportLocation(const Site& site, const char* function) {
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", site.line, site.file,
                 site.line, function);
}

void reportInvalidNative(const Site& site, const char* name) {
    reportLocation(site, name);
    se::logError("E/jswrapper (%d): %s : Invalid Native Object", site.line, name);
}

void reportArgumentError(const Site& site, const char* name) {
    reportLocation(site, name);
    se::logError("E/jswrapper (%d): %s : Error processing arguments", site.line, name);
}

void reportNewValueError(const Site& site, const char* name) {
    reportLocation(site, name);
    se::logError("E/jswrapper (%d): %s : Error processing new value", site.line, name);
}

void reportAlreadyBound(const Site& site, const char* name) {
    reportLocation(site, name);
    se::logError("E/jswrapper (%d): %s : Native object already exists", site.line, name);
}

void reportArgumentCount(const Site& site, size_t given, size_t expected) {
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n",
                 site.line, site.file, site.line, static_cast<int>(given), static_cast<int>(expected));
}

void reportNoOverload(const Site& site, size_t given) {
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): wrong number of arguments: %d\n", site.line, site.file,
                 site.line, static_cast<int>(given));
}

void reportFailedInvoke(const Site& site, const char* name) {
    se::logError("E/jswrapper (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", site.line, name, site.file,
                 site.line);
}

void reportAt(const Site& site, const char* text) {
    se::logError("E/jswrapper (%d): [ERROR] (%s, %d): %s\n", site.line, site.file, site.line, text);
}

} // namespace kit
