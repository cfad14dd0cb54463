/*
 * Keeps a depth count of the containers open during a walk and sets a flag once the count passes
 * maxValueNesting.
 */
#include "files/PlistNesting.h"

#include "core/Log.h"

#include <cstring>

namespace kestrel {
namespace {

bool isContainer(const char* element) { return strcmp(element, "dict") == 0 || strcmp(element, "array") == 0; }

} // namespace

void PlistNesting::enter(const char* element) {
    // Exactly maxValueNesting open containers still pass; one more sets the flag, which leave()
    // never resets.
    if (isContainer(element) && ++open > maxValueNesting) tooDeep = true;
}

void PlistNesting::leave(const char* element) {
    // An unmatched end leaves the count at zero.
    if (isContainer(element) && open > 0) --open;
}

void PlistNesting::reportTooDeep(const std::string& source) {
    writeLog("Plist: %s not read: its lists and maps nest deeper than %d levels", source.c_str(), maxValueNesting);
}

} // namespace kestrel
