#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/UrlOpener.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;

namespace {

// Waits (bounded) for a file the fake opener writes when it has finished.
std::string waitForFile(const std::string& path) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::ifstream file(path);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            if (text.str().find("END\n") != std::string::npos) return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

} // namespace

TEST(UrlOpener, LinkReachesOpenerAsOneArgument) {
    TemporaryTree folder;
    const std::string record = folder.folder() + "/argv.txt";
    const std::string fake = folder.folder() + "/xdg-open";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\" >> '" << record << "'; done\n"
               << "echo END >> '" << record << "'\n";
    }
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    ScopedEnvironment path("PATH", (folder.folder() + ":/usr/bin:/bin").c_str());

    const std::string link = "https://example.com/a b?q=\"x\";touch " + folder.folder() + "/pwned&y=$(id)";
    ASSERT_TRUE(openUrlWithDesktop(link));
    EXPECT_EQ(waitForFile(record), "ARG[" + link + "]\nEND\n");
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + "/pwned"));
}

TEST(UrlOpener, MissingOpenerReportsFailure) {
    TemporaryTree folder;
    ScopedEnvironment path("PATH", folder.folder().c_str());
    EXPECT_FALSE(openUrlWithDesktop("https://example.com/"));
}
