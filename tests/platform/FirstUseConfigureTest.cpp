// kestrel_first_use_library chooses, at configure time, between first-use
// entries and linking the library as usual. A small project
// (tests/platform/first-use/configure) that calls libuuid through it is
// configured for a processor, built with this machine's compiler and run: on
// x86-64 libuuid is opened by the first call; configured for aarch64 (no
// aarch64 tool is needed: nothing x86-64 is written, so the host's compiler
// builds it) or with a header that declares 256-bit vector arguments, it is
// linked as usual, so it is loaded when the program starts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryTree.h"

namespace {

struct Case {
    const char* processor;
    bool wideHeader;
    bool openedOnFirstUse;
    const char* configureSays;  // a line the configure must print, or ""
};

void PrintTo(const Case& each, std::ostream* out) {
    *out << each.processor << (each.wideHeader ? " with wide vectors" : "");
}

class FirstUseConfigure : public ::testing::TestWithParam<Case> {};

TEST_P(FirstUseConfigure, LinksTheLibraryAsUsualWhereTheEntriesCannotServeIt) {
    const Case& each = GetParam();
    kestrel::test::TemporaryTree tree;
    const std::string build = tree.path("build");
    const std::string log = tree.path("log.txt");
    {
        kestrel::test::ChildProcess configure;
        ASSERT_TRUE(configure.start({KESTREL_CMAKE_COMMAND, "-S", KESTREL_SOURCE_DIR "/tests/platform/first-use/configure",
                                     "-B", build, "-G", KESTREL_CMAKE_GENERATOR,
                                     "-DCMAKE_MAKE_PROGRAM=" KESTREL_CMAKE_MAKE_PROGRAM,
                                     "-DCMAKE_C_COMPILER=" KESTREL_C_COMPILER, "-DCMAKE_CXX_COMPILER=" KESTREL_CXX_COMPILER,
                                     // A processor other than the host's counts only with a system name.
                                     "-DCMAKE_SYSTEM_NAME=Linux", std::string("-DCMAKE_SYSTEM_PROCESSOR=") + each.processor,
                                     "-DKESTREL_SOURCE_DIR=" KESTREL_SOURCE_DIR,
                                     std::string("-DWIDE_HEADER=") + (each.wideHeader ? "ON" : "OFF")},
                                    log));
        ASSERT_EQ(configure.waitForExit(), 0) << tree.read("log.txt");
    }
    const std::string configured = tree.read("log.txt");
    if (each.configureSays[0] != '\0') {
        EXPECT_NE(configured.find(each.configureSays), std::string::npos) << configured;
    }
    {
        kestrel::test::ChildProcess compile;
        ASSERT_TRUE(compile.start({KESTREL_CMAKE_COMMAND, "--build", build}, log));
        ASSERT_EQ(compile.waitForExit(), 0) << tree.read("log.txt");
    }
    EXPECT_EQ(tree.exists("build/first-use/uuid.s"), each.openedOnFirstUse) << "the entries of libuuid";

    const std::string output = tree.path("output.txt");
    kestrel::test::ChildProcess program;
    ASSERT_TRUE(program.start({build + "/uuid_caller"}, output));
    ASSERT_EQ(program.waitForExit(), 0) << tree.read("output.txt");
    const std::string printed = tree.read("output.txt");
    EXPECT_NE(printed.find(each.openedOnFirstUse ? "loaded at start: 0" : "loaded at start: 1"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("parsed: 1b4e28ba-2fa1-11d2-883f-0016d3cca427"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Processors, FirstUseConfigure,
    ::testing::Values(Case{"x86_64", false, true, ""},
                      Case{"aarch64", false, false, "on aarch64 every library is linked as usual"},
                      Case{"x86_64", true, false, "uuid is linked as usual"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.processor) + (info.param.wideHeader ? "_with_wide_vectors" : "");
    });

} // namespace
