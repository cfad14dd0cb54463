// The functions the program exports by name: the two XXTEA byte forms, with C
// linkage, and its watch on Xlib's XFilterEvent, which GLFW must reach in
// place of Xlib's own; no other function of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names of the functions (symbol type T) in the program's dynamic symbol
// table, leaving out the reserved names of the toolchain's own runtimes.
std::set<std::string> exportedFunctions(const std::string& program) {
    std::set<std::string> names;
    FILE* listing = popen(("nm -D --defined-only '" + program + "'").c_str(), "r");
    if (!listing) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, listing)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type == "T" && name.rfind("__", 0) != 0) names.insert(name);
    }
    EXPECT_EQ(pclose(listing), 0) << "nm could not read " << program;
    return names;
}

TEST(ExecutableExports, OnlyTheXxteaFunctionsAndTheInputMethodWatchAreExportedByName) {
    const std::set<std::string> expected{"XFilterEvent", "xxtea_decrypt", "xxtea_encrypt"};
    EXPECT_EQ(exportedFunctions(std::string(KESTREL_BINARY_DIR) + "/bin/kestrel"), expected);
}

} // namespace
