#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/UrlOpener.h"
#include "TemporaryFolder.h"

using namespace kestrel::platform;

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
    TemporaryFolder folder;
    const std::string record = folder.path() + "/argv.txt";
    const std::string fake = folder.path() + "/xdg-open";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\" >> '" << record << "'; done\n"
               << "echo END >> '" << record << "'\n";
    }
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    ScopedEnvironment path("PATH", (folder.path() + ":/usr/bin:/bin").c_str());

    const std::string link = "https://example.com/a b?q=\"x\";touch " + folder.path() + "/pwned&y=$(id)";
    ASSERT_TRUE(openUrlWithDesktop(link));
    EXPECT_EQ(waitForFile(record), "ARG[" + link + "]\nEND\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/pwned"));
}

TEST(UrlOpener, MissingOpenerReportsFailure) {
    TemporaryFolder folder;
    ScopedEnvironment path("PATH", folder.path().c_str());
    EXPECT_FALSE(openUrlWithDesktop("https://example.com/"));
}
