// The one table the "__gl" functions are registered from.
#include "scripting/manual/WebGLBindingsInvocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

using kestrel::webglbindings::webglContextFunctions;

TEST(WebGLFunctionTableTest, NamesAreUniqueAndKindsKnown) {
    std::set<std::string> scriptNames;
    for (const auto& function : webglContextFunctions()) {
        SCOPED_TRACE(function.name.script);
        // insert().second is false when the name is already in the set, so a script name listed
        // twice fails at its second entry.
        EXPECT_TRUE(scriptNames.insert(function.name.script).second);
        EXPECT_EQ(std::strncmp(function.name.binding, "JSB_gl", 6), 0);
        // The loop stops before the terminator, which strchr would find in any string. An empty
        // kinds string passes.
        for (const char* kind = function.argumentKinds; *kind; ++kind) {
            EXPECT_NE(std::strchr("uifbosvwFIdecn", *kind), nullptr) << *kind;
        }
    }
    // The first and last entries are pinned, so adding a function at either end of the table fails
    // here.
    EXPECT_STREQ(webglContextFunctions().front().name.script, "getSupportedExtensions");
    EXPECT_STREQ(webglContextFunctions().back().name.script, "_flushCommands");
    EXPECT_EQ(scriptNames.count("getExtension"), 0u);
}

TEST(WebGLFunctionTableTest, IrregularEntries) {
    struct Expected {
        const char* scriptName;
        const char* nativeName;
        const char* kinds;
        bool atLeast;
    };
    // Kinds hold one letter per argument: texImage2D's ten letters match the ten arguments the
    // bundle scripts pass. A binding name needn't follow from the script name, as deleteTexture
    // and JSB_glDeleteTextures show.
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
        const auto& functions = webglContextFunctions();
        // const auto* compiles only while the table's iterators are plain pointers.
        const auto* found = std::find_if(functions.begin(), functions.end(),
                                         [&](const auto& f) { return std::strcmp(f.name.script, e.scriptName) == 0; });
        // ASSERT, because the lines below dereference found; a name that isn't in the table ends
        // the test, and the entries after it go unchecked.
        ASSERT_NE(found, functions.end());
        EXPECT_STREQ(found->name.binding, e.nativeName);
        EXPECT_STREQ(found->argumentKinds, e.kinds);
        EXPECT_EQ(found->atLeast, e.atLeast);
    }
}

} // namespace
