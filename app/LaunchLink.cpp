/*
 * Takes the start link from the arguments and shortens links for the log; one without ? or # stays
 * whole.
 */
#include "app/LaunchLink.h"

namespace kestrel {

std::optional<std::string> launchLinkOf(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    return arguments[1];
}

std::string linkForLog(const std::string& link) { return link.substr(0, link.find_first_of("?#")); }

} // namespace kestrel
