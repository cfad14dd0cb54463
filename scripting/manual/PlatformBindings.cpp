/*
 * Gives the script object `jsb` its font loading function. The font's file name is cut out of a
 * CSS source, resolved to a full path and registered under the family name, which is also the
 * return value.
 */
#include "scripting/manual/PlatformBindings.h"

#include <regex>
#include <string>

#include "files/FileUtils.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/JsbObject.h"
#include "text/RegisteredFontFamilies.h"

namespace {

// The file named by the first url('...') of a CSS font source, without the
// spaces inside the quotes; empty when there is none.
std::string fontFileOfSource(const std::string& source) {
    // The lazy group leaves trailing spaces to the pattern after it: url(' fonts/a.ttf ') gives
    // fonts/a.ttf. A double-quoted or unquoted url does not match.
    static const std::regex singleQuotedUrl(R"(url\(\s*'\s*(.*?)\s*'\s*\))", std::regex::ECMAScript);
    std::smatch match;
    return std::regex_search(source, match, singleQuotedUrl) ? match[1].str() : std::string();
}

std::string fullPathOf(const std::string& fileName) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    return fileName.empty() || !files ? std::string() : files->fullPathForFilename(fileName);
}

bool JSB_loadFont(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (!call.hasAtLeast(1)) return false;
    // Null is set up front as the answer for a font that is not found, which is logged but does
    // not fail the call.
    call.rval().setNull();
    std::string familyName;
    std::string source;
    seval_to_std_string(args[0], &familyName);
    // A call without a source names no file.
    if (args.size() > 1) seval_to_std_string(args[1], &source);
    const std::string fileName = fontFileOfSource(source);
    const std::string fullPath = fullPathOf(fileName);
    if (fullPath.empty()) {
        se::logError("E/jswrapper (%d): Font (%s) doesn't exist!\n", call.binding.site.line, fileName.c_str());
        return true;
    }
    kestrel::registerFontFamily(familyName, fullPath);
    call.rval().setString(familyName);
    return true;
}

constexpr auto platformFunctions = kit::members("", KIT_HAND_WRITTEN("loadFont", JSB_loadFont));

} // namespace

bool registerPlatformBindings(se::Object* /*global*/) {
    // With no `jsb` object nothing is defined, yet registration still reports success.
    if (jsbObject) kit::defineMembers<platformFunctions>(jsbObject);
    return true;
}
