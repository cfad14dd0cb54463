#pragma once
// Prints a Value tree as an XML property list (Apple's format, version 1.0).
#include "core/Value.h"

#include <string>

namespace kestrel {

std::string plistTextOf(const ValueMap& dict);
std::string plistTextOf(const ValueVector& array);

} // namespace kestrel
