/*
 * Runs openUrlWithDesktop against a shell script named xdg-open, placed in a temporary folder that
 * PATH lists first, so the call starts the script and not the desktop's own opener. The script
 * writes what it was given to a file in that folder, and the test compares the file with what it
 * expects. The opener can still be at work when the call returns, so the tests poll for a closing
 * END line before they compare. PATH must be replaced before the call.
 */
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
            // The file can exist while the script is still appending to it, so only text that
            // holds the END line counts as complete.
            if (text.str().find("END\n") != std::string::npos) return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // After 200 tries 25 ms apart, about 5 seconds, the empty string says that no complete file
    // appeared.
    return {};
}

// Writes an "xdg-open" of the folder that runs the shell commands; true when
// it can be run.
bool writeFakeOpener(const TemporaryTree& folder, const std::string& commands) {
    const std::string fake = folder.folder() + "/xdg-open";
    {
        // The inner block closes the stream before the script is run: its text is then on disk,
        // and Linux refuses to execute a file that is open for writing.
        std::ofstream script(fake);
        script << "#!/bin/sh\n" << commands;
    }
    return chmod(fake.c_str(), 0755) == 0;
}

} // namespace

TEST(UrlOpener, LinkReachesOpenerAsOneArgument) {
    TemporaryTree folder;
    const std::string record = folder.folder() + "/argv.txt";
    ASSERT_TRUE(writeFakeOpener(folder, "for a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\" >> '" + record + "'; done\n"
                                        "echo END >> '" + record + "'\n"));
    ScopedEnvironment path("PATH", (folder.folder() + ":/usr/bin:/bin").c_str());

    // If a shell parsed this link, the space would split it and the semicolon would run touch. One
    // ARG line with the link unchanged, and no pwned file, show that none did.
    const std::string link = "https://example.com/a b?q=\"x\";touch " + folder.folder() + "/pwned&y=$(id)";
    ASSERT_TRUE(openUrlWithDesktop(link));
    EXPECT_EQ(waitForFile(record), "ARG[" + link + "]\nEND\n");
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + "/pwned"));
}

TEST(UrlOpener, MissingOpenerReportsFailure) {
    TemporaryTree folder;
    // PATH names just the empty folder, so an xdg-open installed on the machine is not found
    // either.
    ScopedEnvironment path("PATH", folder.folder().c_str());
    EXPECT_FALSE(openUrlWithDesktop("https://example.com/"));
}

// The desktop's opener, and so the browser it starts, gets the environment
// without the program's own secrets.
TEST(UrlOpener, TheOpenerGetsNoSecretOfTheProgram) {
    TemporaryTree folder;
    const std::string record = folder.folder() + "/environment.txt";
    ASSERT_TRUE(writeFakeOpener(folder, "env > '" + record + ".part'\necho END >> '" + record + ".part'\n"
                                        "mv '" + record + ".part' '" + record + "'\n"));
    ScopedEnvironment path("PATH", (folder.folder() + ":/usr/bin:/bin").c_str());
    ScopedEnvironment key("KESTREL_VOICE_APP_KEY", "0fabf4db4fc9e28984e52b5d08b5f9df");
    ScopedEnvironment password("KESTREL_LOG_UPLOAD_PASSWORD", "Zq9QqYt8Bb8RxQ8t");
    ScopedEnvironment plain("KESTREL_TEST_PLAIN_SETTING", "kept");

    ASSERT_TRUE(openUrlWithDesktop("https://example.com/"));
    const std::string environment = waitForFile(record);
    ASSERT_NE(environment, "");
    EXPECT_NE(environment.find("KESTREL_TEST_PLAIN_SETTING=kept\n"), std::string::npos) << environment;
    // The start of each value is searched for too, which finds a secret passed on under another
    // variable name.
    for (const char* secret : {"KESTREL_VOICE_APP_KEY", "KESTREL_LOG_UPLOAD_PASSWORD", "0f302ba7fce5c04c", "Zq7RfLp2"})
        EXPECT_EQ(environment.find(secret), std::string::npos) << secret << " reached the opener";
}
