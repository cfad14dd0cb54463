// The table the script layer registers the "__gl" functions from.
#include "render/webgl/WebGLFunctionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

using kestrel::renderer::webglContextFunctions;

// Walks the whole table, so a new entry is checked without any change here. A new argument kind
// letter does need adding to the list below.
TEST(WebGLFunctionTableTest, NamesAreUniqueAndKindsKnown) {
    std::set<std::string> scriptNames;
    for (const auto& function : webglContextFunctions) {
        SCOPED_TRACE(function.scriptName);
        // insert() reports false in second when the name is already in the set, which is how a
        // duplicate script name shows up.
        EXPECT_TRUE(scriptNames.insert(function.scriptName).second);
        EXPECT_EQ(std::strncmp(function.nativeName, "JSB_gl", 6), 0);
        // Stops before the terminator. That matters because strchr also finds the terminating
        // zero, so checking it would pass without meaning anything.
        for (const char* kind = function.argumentKinds; *kind; ++kind) {
            EXPECT_NE(std::strchr("uifbosvwFIdecn", *kind), nullptr) << *kind;
        }
    }
    // Pins both ends of the table, so entries added at the front or the back fail here.
    EXPECT_STREQ(webglContextFunctions.front().scriptName, "getSupportedExtensions");
    EXPECT_STREQ(webglContextFunctions.back().scriptName, "_flushCommands");
    EXPECT_EQ(scriptNames.count("getExtension"), 0u);
}

// Covers entries whose native name can't be had by just prefixing the script name, such as
// deleteTexture with its plural, and entries with atLeast set or longer kind strings.
TEST(WebGLFunctionTableTest, IrregularEntries) {
    struct Expected {
        const char* scriptName;
        const char* nativeName;
        const char* kinds;
        bool atLeast;
    };
    const Expected expected[] = {
        {"deleteTexture", "JSB_glDeleteTextures", "o", false},
        {"clearDepth", "JSB_glClearDepthf", "f", false},
        {"getUniform", "JSB_glGetUniformfv", "ou", false},
        {"getParameter", "JSB_glGetParameter", "n", true},
        {"getShaderPrecisionFormat", "JSB_glGetShaderPrecisionFormat", "uu", true},
        {"texImage2D", "JSB_glTexImage2D", "uiiiiiuuvu", false},
        {"drawElements", "JSB_glDrawElements", "uiue", false},
        {"_flushCommands", "JSB_glFlushCommand", "uvu", false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.scriptName);
        // Taking the result as a pointer requires the table's iterators to be plain pointers.
        const auto* found = std::find_if(webglContextFunctions.begin(), webglContextFunctions.end(),
                                         [&](const auto& f) { return std::strcmp(f.scriptName, e.scriptName) == 0; });
        // Has to be fatal, as found is dereferenced next. It also ends the test, so rows after a
        // missing name are not checked.
        ASSERT_NE(found, webglContextFunctions.end());
        EXPECT_STREQ(found->nativeName, e.nativeName);
        EXPECT_STREQ(found->argumentKinds, e.kinds);
        EXPECT_EQ(found->atLeast, e.atLeast);
    }
}

} // namespace
