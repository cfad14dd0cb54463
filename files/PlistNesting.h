#pragma once
// Counts the lists and maps open while a property list is walked, so that its
// readers refuse one nested deeper than its writer writes (maxValueNesting).
#include "core/Value.h"

#include <string>

namespace kestrel {

class PlistNesting {
public:
    // The element opens or closes a list or map ("array", "dict").
    void enter(const char* element);
    void leave(const char* element);
    // Some list or map was opened past maxValueNesting.
    bool exceeded() const { return tooDeep; }
    // Logs that the document named by `source` is not read, and why.
    static void reportTooDeep(const std::string& source);

private:
    int open = 0;
    bool tooDeep = false;
};

} // namespace kestrel
