#pragma once
// The link of the program's URL scheme that started it, when there is one.
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// The second argument (index 1), which may be empty; none when it is absent.
std::optional<std::string> launchLinkOf(const std::vector<std::string>& arguments);
// The link as it may be logged: its query and fragment, which can carry login
// codes, are cut off.
std::string linkForLog(const std::string& link);

} // namespace kestrel
