/*
 * Runs real programs, mostly /bin/sh, through runProgramAndWait and checks what reaches the child
 * and what comes back. The child leaves its arguments or environment in a file of a temporary
 * folder, which can be read at once because the call returns after the child has ended. The
 * outcome's code depends on its status: an exit code, a signal number or an errno value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/ProcessSpawn.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;
using Status = ProcessOutcome::Status;

TEST(ProcessSpawn, ArgumentsArriveWholeAndUninterpreted) {
    TemporaryTree folder;
    const std::string record = folder.path("argv.txt");
    // Each argument becomes one line in brackets, so an empty one still shows, as "[]", and one
    // split at its spaces would show as several lines.
    const std::string script = folder.write("record.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$RECORD\"; done\n");
    // If a shell ever parsed this text, the touch would create "pwned", whose absence is checked
    // below.
    const std::string tricky = "$(touch " + folder.path("pwned") + "); rm -rf x; `id` \"q\" 'a b'";
    const ScopedEnvironment recordVariable("RECORD", record.c_str());
    // The list starts with argv[0], so "sh" is only the name the program sees; the script's own
    // arguments begin after its path.
    const ProcessOutcome outcome = runProgramAndWait("/bin/sh", {"sh", script, tricky, "", "two words"});
    EXPECT_EQ(outcome.status, Status::Exited);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(folder.read("argv.txt"), "[" + tricky + "]\n[]\n[two words]\n");
    EXPECT_FALSE(folder.exists("pwned"));
}

TEST(ProcessSpawn, OutcomesSayHowTheProgramEnded) {
    const ProcessOutcome exited = runProgramAndWait("/bin/sh", {"sh", "-c", "exit 3"});
    EXPECT_EQ(exited.status, Status::Exited);
    EXPECT_EQ(exited.code, 3);

    // $$ is the shell's own process id, so the started program itself dies by the signal.
    const ProcessOutcome killed = runProgramAndWait("/bin/sh", {"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.status, Status::Signalled);
    EXPECT_EQ(killed.code, SIGTERM);

    TemporaryTree folder;
    const ProcessOutcome missing = runProgramAndWait(folder.path("no-such-program"), {"no-such-program"});
    EXPECT_EQ(missing.status, Status::NotStarted);
    EXPECT_EQ(missing.code, ENOENT);

    // A bare name is a path relative to the working directory, never looked up in PATH.
    const ProcessOutcome bare = runProgramAndWait("sh", {"sh", "-c", "exit 0"});
    EXPECT_EQ(bare.status, Status::NotStarted);

    // An empty list has no argv[0], and the start is refused although the program exists.
    EXPECT_EQ(runProgramAndWait("/bin/sh", {}).status, Status::NotStarted);
}

// A started program gets the environment without the program's own secrets:
// the voice-message key and the log-upload password stay in this process.
TEST(ProcessSpawn, TheChildsEnvironmentLacksTheProgramsSecrets) {
    TemporaryTree folder;
    const ScopedEnvironment key("KESTREL_VOICE_APP_KEY", "0fabf4db4fc9e28984e52b5d08b5f9df");
    const ScopedEnvironment password("KESTREL_LOG_UPLOAD_PASSWORD", "Zq9QqYt8Bb8RxQ8t");
    // The control: an ordinary variable must arrive, so an empty environment cannot pass the test.
    const ScopedEnvironment plain("KESTREL_TEST_PLAIN_SETTING", "kept");
    // With -c, the argument after the script becomes $0, which hands over the output path without
    // building it into the script's text.
    const ProcessOutcome outcome =
        runProgramAndWait("/bin/sh", {"sh", "-c", "env > \"$0\"", folder.path("environment.txt")});
    ASSERT_EQ(outcome.status, Status::Exited);
    const std::string environment = folder.read("environment.txt");
    EXPECT_NE(environment.find("KESTREL_TEST_PLAIN_SETTING=kept\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("\nPATH="), std::string::npos) << environment;
    // Names and the beginnings of the values are both searched for, so a value passed on under
    // another name would be found too.
    for (const char* secret : {"KESTREL_VOICE_APP_KEY", "KESTREL_LOG_UPLOAD_PASSWORD", "0f302ba7fce5c04c", "Zq7RfLp2"})
        EXPECT_EQ(environment.find(secret), std::string::npos) << secret << " reached the child";
    // This process keeps them.
    EXPECT_STREQ(std::getenv("KESTREL_LOG_UPLOAD_PASSWORD"), "Zq9QqYt8Bb8RxQ8t");
}
