#pragma once
// Prints a Value tree as an XML property list (Apple's format, version 1.0).
#include "core/Value.h"

#include <optional>
#include <string>

namespace kestrel {

// Nothing for a value whose lists and maps nest deeper than maxValueNesting:
// the reader could not read it back.
std::optional<std::string> plistTextOf(const ValueMap& dict);
std::optional<std::string> plistTextOf(const ValueVector& array);

} // namespace kestrel
