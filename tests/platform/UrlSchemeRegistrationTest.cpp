/*
 * Registers a link scheme with the desktop inside temporary folders and compares the files that
 * result, so the user's own settings stay out of it. registerUrlScheme writes a desktop entry
 * under the data folder and a default-handler line in mimeapps.list under the configuration
 * folder; HOME and the two XDG variables decide where these are. The text builders
 * desktopEntryText and mimeAppsWithDefault are also called directly, since escaping and merging
 * can be checked without files. The environment has to be replaced before registering.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/UrlSchemeRegistration.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The path has plain characters only, so its Exec line is expected to name it directly, without
// quotes or a link.
const UrlSchemeHandler handler{"vodivizarev", "URL:VODIVizArev Protocol", "/opt/game/kestrel"};

// Path is the folder of the executable, and %u marks where the desktop puts the link when it
// starts the program.
const char* const expectedEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=URL:VODIVizArev Protocol\n"
    "Exec=/opt/game/kestrel %u\n"
    "Path=/opt/game\n"
    "NoDisplay=true\n"
    "Terminal=false\n"
    "MimeType=x-scheme-handler/vodivizarev;\n";

} // namespace

TEST(UrlSchemeRegistration, WritesEntryAndDefaultHandler) {
    TemporaryTree home;
    ScopedEnvironment homeVariable("HOME", home.folder().c_str());
    // With both unset, the folders must fall back to .local/share and .config under HOME. A value
    // inherited from the user's session would send the files elsewhere.
    ScopedEnvironment data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);

    ASSERT_TRUE(registerUrlScheme(handler));
    const std::string entryPath = home.folder() + "/.local/share/applications/kestrel-vodivizarev.desktop";
    const std::string mimePath = home.folder() + "/.config/mimeapps.list";
    EXPECT_EQ(readFile(entryPath), expectedEntry);
    const std::string mime = "[Default Applications]\nx-scheme-handler/vodivizarev=kestrel-vodivizarev.desktop\n";
    EXPECT_EQ(readFile(mimePath), mime);

    // Every start writes again; the result stays the same.
    ASSERT_TRUE(registerUrlScheme(handler));
    EXPECT_EQ(readFile(entryPath), expectedEntry);
    EXPECT_EQ(readFile(mimePath), mime);
}

TEST(UrlSchemeRegistration, HonoursXdgFolders) {
    TemporaryTree root;
    ScopedEnvironment data("XDG_DATA_HOME", (root.folder() + "/data").c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", (root.folder() + "/config").c_str());
    ASSERT_TRUE(registerUrlScheme(handler));
    EXPECT_EQ(readFile(root.folder() + "/data/applications/kestrel-vodivizarev.desktop"), expectedEntry);
    EXPECT_NE(readFile(root.folder() + "/config/mimeapps.list").find("x-scheme-handler/vodivizarev="),
              std::string::npos);
}

// A plain program path stands as it is; any other is quoted as the Desktop
// Entry Specification says, with '%' doubled, and its folder is written as a
// string value (a backslash doubled).
TEST(UrlSchemeRegistration, ExecLineQuotesReservedCharacters) {
    struct Case { const char* path; const char* exec; };
    // Escaping happens in two layers. Quoting puts a backslash before a double quote, dollar sign,
    // backtick or backslash, then the string value doubles every backslash. So a double quote ends
    // up behind two backslashes, and one backslash becomes four. An apostrophe needs the quotes
    // but no backslash. Valid UTF-8 counts as plain, while the lone byte C3 does not.
    const Case cases[] = {
        {"/opt/game-1.2_x/Kestrel+Game,v=2@home:0", "Exec=/opt/game-1.2_x/Kestrel+Game,v=2@home:0 %u\n"},
        {"/home/Jos\xC3\xA9/\xE6\xB8\xB8\xE6\x88\x8F/kestrel", "Exec=/home/Jos\xC3\xA9/\xE6\xB8\xB8\xE6\x88\x8F/kestrel %u\n"},
        {"/opt/bad\xC3/k", "Exec=\"/opt/bad\xC3/k\" %u\n"},
        {"/opt/it's/k", "Exec=\"/opt/it's/k\" %u\n"},
        {"/opt/my game/kestrel", "Exec=\"/opt/my game/kestrel\" %u\n"},
        {"/opt/a\"b/k", "Exec=\"/opt/a\\\\\"b/k\" %u\n"},
        {"/opt/$HOME/`x`/k", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/k\" %u\n"},
        {"/opt/back\\slash/k", "Exec=\"/opt/back\\\\\\\\slash/k\" %u\n"},
        {"/opt/100%/k", "Exec=\"/opt/100%%/k\" %u\n"},
    };
    for (const Case& c : cases) {
        const std::string text = desktopEntryText({"vodivizarev", "x", c.path});
        EXPECT_NE(text.find(c.exec), std::string::npos) << c.path << "\n" << text;
    }
    // Path is a string value and not a command line, so it gets the second layer only: one
    // backslash becomes two and no quotes are added.
    EXPECT_NE(desktopEntryText({"vodivizarev", "x", "/opt/back\\slash/k"}).find("Path=/opt/back\\\\slash\n"),
              std::string::npos);
    // The folder ends in a space, which is written as \s so that it is not lost at the end of the
    // line.
    EXPECT_NE(desktopEntryText({"vodivizarev", "x", "/opt/end /k"}).find("Path=/opt/end\\s\n"), std::string::npos);
    // A folder that is not valid UTF-8 cannot stand in the entry, so the Path line is left out.
    EXPECT_EQ(desktopEntryText({"vodivizarev", "x", "/opt/bad\xC3/k"}).find("Path="), std::string::npos);
    // The second argument replaces the program on the Exec line, while Path still names the folder
    // of the real executable, unquoted even with its space.
    EXPECT_NE(desktopEntryText({"vodivizarev", "x", "/opt/my game/kestrel"}, "/data/kestrel-url-handlers/vodivizarev")
                  .find("Exec=/data/kestrel-url-handlers/vodivizarev %u\nPath=/opt/my game\n"),
              std::string::npos);
    // A line break in the path would begin a new key in the entry, here a second Exec, so the
    // whole text is refused.
    EXPECT_EQ(desktopEntryText({"vodivizarev", "x", "/opt/line\nExec=evil"}), "");
}

// An executable whose path is not plain is started through a link of a plain
// path, which every later start points at itself again; a plain one is named
// itself.
TEST(UrlSchemeRegistration, APathThatIsNotPlainIsStartedThroughALink) {
    TemporaryTree root;
    ScopedEnvironment data("XDG_DATA_HOME", (root.folder() + "/data").c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", (root.folder() + "/config").c_str());
    const std::string link = root.folder() + "/data/kestrel-url-handlers/vodivizarev";
    EXPECT_EQ(launcherLinkPath(root.folder() + "/data", "vodivizarev"), link);
    const std::string entryPath = root.folder() + "/data/applications/kestrel-vodivizarev.desktop";
    // The second folder runs with the link of the first already in place, so registering must
    // point an existing link at the new executable.
    for (const char* folder : {"100% \"$HOME\" `x` \\ it's", "other game"}) {
        SCOPED_TRACE(folder);
        const UrlSchemeHandler odd{"vodivizarev", "URL:VODIVizArev Protocol", root.path(folder) + "/kestrel"};
        ASSERT_TRUE(registerUrlScheme(odd));
        char target[4096] = {};
        // readlink adds no terminating zero. The zeroed buffer and the size less one make sure
        // that one follows the target.
        ASSERT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0) << strerror(errno);
        EXPECT_EQ(std::string(target), odd.executablePath);
        EXPECT_EQ(readFile(entryPath), desktopEntryText(odd, link));
        EXPECT_NE(readFile(entryPath).find("Exec=" + link + " %u\n"), std::string::npos);
    }
    // Going back to a plain path must replace the entry that started the link with one that names
    // the executable.
    ASSERT_TRUE(registerUrlScheme(handler));
    EXPECT_EQ(readFile(entryPath), expectedEntry);
}

TEST(UrlSchemeRegistration, MimeAppsKeepsOtherLines) {
    const std::string wanted = "x-scheme-handler/vodivizarev=kestrel-vodivizarev.desktop\n";
    struct Case { std::string existing, expected; };
    // The line goes at the end of its section, before the next header, or replaces an earlier line
    // of the same scheme where that stood. The same key in another section does not count, nor
    // does a longer scheme name that merely begins alike. A missing section is added at the end.
    const Case cases[] = {
        {"", "[Default Applications]\n" + wanted},
        {"[Default Applications]\ntext/html=firefox.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\n" + wanted},
        {"[Default Applications]\nx-scheme-handler/vodivizarev=old.desktop\ntext/html=f.desktop\n",
         "[Default Applications]\n" + wanted + "text/html=f.desktop\n"},
        {"[Default Applications]\na=b\n[Added Associations]\nc=d\n",
         "[Default Applications]\na=b\n" + wanted + "[Added Associations]\nc=d\n"},
        {"[Added Associations]\nx-scheme-handler/vodivizarev=other.desktop\n",
         "[Added Associations]\nx-scheme-handler/vodivizarev=other.desktop\n[Default Applications]\n" + wanted},
        {"[Default Applications]\nx-scheme-handler/vodivizarevx=k.desktop\n",
         "[Default Applications]\nx-scheme-handler/vodivizarevx=k.desktop\n" + wanted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mimeAppsWithDefault(c.existing, "vodivizarev", "kestrel-vodivizarev.desktop"), c.expected)
            << c.existing;
}

TEST(UrlSchemeRegistration, NoHomeReportsFailure) {
    // With all three unset there is no folder to write to, and registering must return false.
    ScopedEnvironment home("HOME", nullptr), data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
    EXPECT_FALSE(registerUrlScheme(handler));
}
