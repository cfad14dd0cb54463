// jsb.loadFont: the file named by a CSS font source is resolved and recorded
// under the family name, and a canvas font of that family draws with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "CanvasScriptSupport.h"
#include "files/FileUtils.h"
#include "scripting/manual/JsbObject.h"
#include "scripting/manual/PlatformBindings.h"
#include "tests/support/ReadWholeFile.h"
#include "text/RegisteredFontFamilies.h"

namespace kestrel::test {
namespace {

// Scripts that call jsb.loadFont run against a throwaway font folder, and the tests check the
// returned value, the log, the native family table and finally the pixels drawn. FontFolder copies
// installed fonts into place and makes relative "fonts/..." names resolvable, while the fixture
// adds the bindings on top of the canvas set-up. Nothing here clears the family table between
// tests, so each test registers family names of its own.
const std::string sansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string monoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A temporary folder with a "fonts" sub-folder, put first on the search paths.
class FontFolder {
public:
    FontFolder() {
        char pattern[] = "/tmp/kestrel-fonts-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why the pattern is a local array
        // and not a literal; it returns null on failure.
        const char* made = mkdtemp(pattern);
        root = made ? std::string(made) + "/" : std::string();
        fontsDir = root + "fonts/";
        ::mkdir(fontsDir.c_str(), 0700);
        files = kestrel::FileUtils::getInstance();
        // Taken before the folder is added, so the destructor can put back exactly the earlier
        // list.
        savedSearchPaths = files->getSearchPaths();
        files->addSearchPath(root, true);
    }
    ~FontFolder() {
        files->setSearchPaths(savedSearchPaths);
        files->purgeCachedEntries();
        // rmdir removes only empty directories, so the copied files go first, then "fonts/", then
        // the root.
        for (const auto& file : written) std::remove(file.c_str());
        ::rmdir(fontsDir.c_str());
        ::rmdir(root.c_str());
    }
    // A copy would delete the same folder and reset the search paths a second time.
    FontFolder(const FontFolder&) = delete;
    FontFolder& operator=(const FontFolder&) = delete;

    // Copies a font file into "fonts/" and returns its full path.
    std::string copy(const std::string& from, const std::string& name) {
        const std::string full = fontsDir + name;
        const std::string bytes = readWholeFile(from);
        if (FILE* file = std::fopen(full.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        // Recorded even when the file could not be opened; removing a missing file later merely
        // returns an error.
        written.push_back(full);
        return full;
    }

private:
    std::string root;
    std::string fontsDir;
    kestrel::FileUtils* files = nullptr;
    std::vector<std::string> savedSearchPaths;
    std::vector<std::string> written;
};

class PlatformBindings : public CanvasScriptTest {
protected:
    void SetUp() override {
        CanvasScriptTest::SetUp();
        ASSERT_NE(kestrel::FileUtils::getInstance(), nullptr);
        jsbObject = jsb.toObject();
        se::ScopedHandleScope scope;
        registerPlatformBindings(global());
    }
    void TearDown() override {
        // Let go before the base class tears down what its set-up made.
        jsbObject = nullptr;
        CanvasScriptTest::TearDown();
    }

    // "(none)" stands for an unregistered family, so a missing entry fails a comparison with
    // readable text.
    static std::string registeredPath(const std::string& family) {
        const auto& table = kestrel::getRegisteredFontFamilies();
        const auto found = table.find(family);
        return found == table.end() ? std::string("(none)") : found->second;
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the search
    // path holds for the whole test and each test gets a fresh folder.
    FontFolder folder;
};

TEST_F(PlatformBindings, AFoundFileIsRecordedUnderTheFamilyName) {
    const std::string path = folder.copy(monoFont, "title.ttf");
    const struct {
        const char* family;
        const char* source;
    } cases[] = {
        {"LoadTitle", "url('fonts/title.ttf')"},
        {"LoadSpaced", "url( ' fonts/title.ttf ' )"},
        {"LoadAmongOthers", "local(x), url('fonts/title.ttf') format('truetype')"},
    };
    for (const auto& each : cases) {
        // Success returns the family name itself. The source goes into a double-quoted script
        // string because it contains single quotes.
        EXPECT_EQ(run(std::string("jsb.loadFont('") + each.family + "', \"" + each.source + "\")").toString(),
                  each.family)
            << each.source;
        // The table holds the full path, not the relative name written in the source.
        EXPECT_EQ(registeredPath(each.family), path) << each.source;
    }
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(PlatformBindings, SourcesWithoutASingleQuotedFileGiveNull) {
    folder.copy(monoFont, "title.ttf");
    // Only url('...') with single quotes yields a file name. The double-quoted, bare and absent
    // sources therefore report empty brackets, while the missing file is parsed and named in the
    // message.
    const struct {
        const char* call;
        const char* fileInMessage;
    } cases[] = {
        {"jsb.loadFont('LoadDouble', 'url(\"fonts/title.ttf\")')", ""},
        {"jsb.loadFont('LoadBare', 'url(fonts/title.ttf)')", ""},
        {"jsb.loadFont('LoadMissing', \"url('fonts/missing.ttf')\")", "fonts/missing.ttf"},
        {"jsb.loadFont('LoadNoSource')", ""},
    };
    for (const auto& each : cases) {
        log.clear();
        // The strict comparison tells null apart from undefined, which a call with no arguments
        // gives.
        EXPECT_TRUE(run(std::string(each.call) + " === null").toBoolean()) << each.call;
        // One whole line: the next message starts on a line of its own.
        expectReport({std::string("Font (") + each.fileInMessage + ") doesn't exist!\n"});
    }
    for (const char* family : {"LoadDouble", "LoadBare", "LoadMissing", "LoadNoSource"})
        EXPECT_EQ(registeredPath(family), "(none)") << family;
}

TEST_F(PlatformBindings, TheFirstRegistrationOfAFamilyStays) {
    const std::string first = folder.copy(monoFont, "first.ttf");
    folder.copy(sansFont, "second.ttf");
    EXPECT_EQ(run("jsb.loadFont('LoadTwice', \"url('fonts/first.ttf')\")").toString(), "LoadTwice");
    // The second call still returns the family name, so the return value does not show that the
    // new file was passed over; only the table does.
    EXPECT_EQ(run("jsb.loadFont('LoadTwice', \"url('fonts/second.ttf')\")").toString(), "LoadTwice");
    EXPECT_EQ(registeredPath("LoadTwice"), first);
}

TEST_F(PlatformBindings, NoArgumentsIsACountError) {
    // One argument is enough to pass the count check, as the LoadNoSource case shows; it then
    // fails with null instead.
    EXPECT_TRUE(run("jsb.loadFont() === undefined").toBoolean());
    expectReport({"[ERROR] (%, @): wrong number of arguments: 0, was expecting 1\n",
                  "[ERROR] Failed to invoke JSB_loadFont, location: %:@\n"});
}

TEST_F(PlatformBindings, ACanvasDrawsWithTheLoadedFile) {
    folder.copy(monoFont, "drawn.ttf");
    // The same file registered natively, and the default face for contrast.
    kestrel::registerFontFamily("LoadDrawnReference", monoFont);
    ASSERT_EQ(run("jsb.loadFont('LoadDrawn', \"url('fonts/drawn.ttf')\")").toString(), "LoadDrawn");
    // The callback is set before any drawing so that `got` receives the buffer holding the text.
    run("var got = null; var ctx = new jsb.CanvasRenderingContext2D(60, 40);"
        "ctx._setCanvasBufferUpdatedCallback(function (b) { got = b; });"
        "ctx.font = '24px LoadDrawn'; ctx.fillStyle = '#ffffff';"
        "var width = ctx.measureText('iiii').width;"
        "ctx.fillText('iW', 3, 28);");

    // Repeats the script's canvas size, font size, colour, text and position natively, so that the
    // family is the only thing that can change the width or the bytes.
    const auto drawnWith = [](const std::string& family) {
        kestrel::CanvasRenderingContext2D native(60, 40);
        native.set_font("24px " + family);
        native.set_fillStyle("#ffffff");
        native.fillText("iW", 3, 28);
        return std::make_pair(native.measureText("iiii").width, bytesOf(native));
    };
    const auto mono = drawnWith("LoadDrawnReference");
    const auto sans = drawnWith("sans-serif");
    // Four narrow letters are wide in a monospaced face and slim in a proportional one. If both
    // widths agreed, the checks below could not tell the loaded font from the default.
    ASSERT_NE(mono.first, sans.first);
    EXPECT_FLOAT_EQ(run("width").toFloat(), mono.first);
    EXPECT_EQ(bytesOf("got"), mono.second);
    // Rules out a silent fall back to the default face.
    EXPECT_NE(bytesOf("got"), sans.second);
}

} // namespace
} // namespace kestrel::test
