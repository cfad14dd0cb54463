// jsb.FileUtils and jsb.PlistParser from script, over a temporary tree:
// the class surface, resolution along search paths, reading and writing,
// the family's report lines and the guarded static and data members.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "EngineFixture.h"
#include "files/FileUtils.h"
#include "scripting/auto/EngineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Checks the script faces of FileUtils, Device and PlistParser by running short script texts and
// comparing their results, the script log and the files on disk. Each test starts the engine,
// registers the bindings by hand and builds a small file tree, which scripts reach through the
// globals `fu` and `root`. A refused binding call raises no script exception: it evaluates to
// undefined and leaves lines in `log.errorText`, so refusal tests look at both. FileUtils is a
// native singleton that outlasts a single test, which is why its settings are reset before each
// one.
class EngineBindingsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Bound classes note their types in this registry, so it is set up before they are
        // registered and destroyed only after the engine's clean-up.
        JSBTypeRegistry::init();
        {
            se::ScopedHandleScope scope;
            registerEngineBindings(global());
        }
        // The process id keeps test processes that run side by side out of each other's tree; the
        // removal below clears what an aborted run with the same id may have left.
        root = fs::temp_directory_path() / ("kestrel-engine-bindings-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "writable");
        // One name with a different text in each folder: the text read tells which folder won the
        // lookup.
        write("low/shared.txt", "from low");
        write("high/shared.txt", "from high");
        write("high/hd/shared.txt", "from high hd");
        write("low/only-low.txt", "low only");
        FileUtils* fileUtils = FileUtils::getInstance();
        // Paths, orders and cached lookups set by an earlier test would otherwise decide what this
        // one finds.
        fileUtils->setSearchPaths({});
        fileUtils->setSearchResolutionsOrder({});
        fileUtils->setWritablePath(dir("writable"));
        fileUtils->purgeCachedEntries();
        // `root` ends in a slash on the script side, so scripts can write `root + 'low'`.
        run("var fu = jsb.FileUtils.getInstance(); var root = '" + root.string() + "/';");
        // Drops whatever start and registration logged, so a test that expects an empty error text
        // sees only its own calls.
        log.clear();
    }
    void TearDown() override {
        EngineTest::TearDown();
        JSBTypeRegistry::destroy();
        fs::remove_all(root);
    }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before a script reads it.
        std::ofstream(root / relative) << text;
    }
    std::string dir(const std::string& relative) const { return (root / relative).string() + "/"; }
    // A file that cannot be opened reads as an empty string, so a comparison with a non-empty text
    // also proves that the file exists.
    std::string read(const std::string& relative) const {
        std::ifstream in(root / relative);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // `eval` opens no handle scope, so this adds one around each evaluation. The script must
    // evaluate without an exception, or the test fails.
    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        return eval(text);
    }
    std::string runText(const std::string& text) { return run(text).toString(); }

    fs::path root;
};

TEST_F(EngineBindingsTest, ClassesHaveTheirMembersAndNoParents) {
    // Compared as one joined string, so order counts as well as names: own property names come in
    // the order of their creation, and a new member belongs at its place of registration.
    const std::string fileUtilsMembers =
        "writeDataToFile,fullPathForFilename,getStringFromFile,removeFile,getDataFromFile,isAbsolutePath,"
        "renameFile,normalizePath,getDefaultResourceRootPath,loadFilenameLookup,isPopupNotify,"
        "getValueVectorFromFile,getSearchPaths,getFileDir,writeToFile,getOriginalSearchPaths,listFiles,"
        "getValueMapFromFile,getFileSize,getValueMapFromData,removeDirectory,setSearchPaths,writeStringToFile,"
        "setSearchResolutionsOrder,addSearchResolutionsOrder,addSearchPath,writeValueVectorToFile,isFileExist,"
        "purgeCachedEntries,fullPathFromRelativeFile,getSuitableFOpen,writeValueMapToFile,getFileExtension,"
        "setWritablePath,setPopupNotify,isDirectoryExist,setDefaultResourceRootPath,getSearchResolutionsOrder,"
        "createDirectory,getWritablePath";
    // Leaves out `constructor` and values that are no functions, such as the `length`, `name` and
    // `prototype` of a class when it is asked for its statics.
    const std::string functionsOf =
        "function functionsOf(o) { return Object.getOwnPropertyNames(o).filter("
        "function (n) { return n !== 'constructor' && typeof o[n] === 'function'; }); }";
    run(functionsOf);
    EXPECT_EQ(runText("functionsOf(jsb.FileUtils.prototype).join(',')"), fileUtilsMembers);
    EXPECT_EQ(runText("functionsOf(jsb.PlistParser.prototype).join(',')"), "init");
    EXPECT_TRUE(run("['getInstance', 'setDelegate'].every(function (n) { return typeof jsb.FileUtils[n] === "
                    "'function'; })").toBoolean());
    // A prototype whose parent is Object.prototype inherits from no other bound class.
    EXPECT_TRUE(run("Object.getPrototypeOf(jsb.FileUtils.prototype) === Object.prototype && "
                    "Object.getPrototypeOf(jsb.PlistParser.prototype) === Object.prototype").toBoolean());
    // Asking twice must give the identical script object, not a second wrapper around the same
    // native.
    EXPECT_TRUE(run("fu instanceof jsb.FileUtils && fu === jsb.FileUtils.getInstance()").toBoolean());
    EXPECT_EQ(runText("functionsOf(jsb.Device).join(',')"),
              "getDevicePixelRatio,setAccelerometerEnabled,setAccelerometerInterval,vibrate,setKeepScreenOn,"
              "getNetworkType,getBatteryLevel,getDeviceRotation,getDPI,getSafeAreaEdge,getDeviceModel");
    EXPECT_EQ(runText("functionsOf(jsb.Device.prototype).join(',')"), "");
    EXPECT_TRUE(run("typeof jsb.CanvasGradient === 'function' && "
                    "typeof jsb.CanvasRenderingContext2D === 'function'").toBoolean());
    EXPECT_TRUE(run("jsb.FileUtils.prototype.loadFilenameLookupDictionaryFromFile === undefined").toBoolean());
}

// Each row sets the lookup up, then reads one name. With paths high, low and orders 'hd', '' the
// first candidate is high/hd/shared.txt, hence "from high hd"; only-low.txt is missed in high and
// found in low. An empty expected text stands for a file that is not found.
TEST_F(EngineBindingsTest, SearchPathsAndResolutionOrdersDecideWhichFileIsRead) {
    struct Case {
        const char* setup;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"fu.setSearchPaths([root + 'low', root + 'high']);", "shared.txt", "from low"},
        {"fu.setSearchPaths([root + 'high', root + 'low']);", "shared.txt", "from high"},
        {"fu.setSearchPaths([root + 'high', root + 'low']); fu.setSearchResolutionsOrder(['hd', '']);",
         "shared.txt", "from high hd"},
        {"fu.setSearchPaths([root + 'low']); fu.addSearchPath(root + 'high', true);", "shared.txt", "from high"},
        {"fu.setSearchPaths([root + 'high', root + 'low']);", "only-low.txt", "low only"},
        {"fu.setSearchPaths([root + 'high']);", "only-low.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + std::string(" ") + c.name);
        // The order list goes back to [''] first, since the 'hd' of one row would leak into the
        // next, and the purge comes last so that no path resolved under the old settings is
        // reused.
        run(std::string("fu.setSearchResolutionsOrder(['']);") + c.setup + "fu.purgeCachedEntries();");
        EXPECT_EQ(runText(std::string("fu.getStringFromFile('") + c.name + "')"), c.expected);
        // Existence follows from the same column: a non-empty expected text means the file must be
        // found.
        EXPECT_EQ(run(std::string("fu.isFileExist('") + c.name + "')").toBoolean(), c.expected[0] != '\0');
    }
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(EngineBindingsTest, ScriptWritesReadsRenamesAndRemovesFiles) {
    run("var out = fu.getWritablePath() + 'out.txt';");
    EXPECT_TRUE(run("fu.writeStringToFile('written by script', out)").toBoolean());
    EXPECT_EQ(read("writable/out.txt"), "written by script");
    EXPECT_EQ(runText("fu.getStringFromFile(out)"), "written by script");
    // "written by script" has 7 + 1 + 2 + 1 + 6 = 17 characters, one byte each.
    EXPECT_EQ(run("fu.getFileSize(out)").toInt32(), 17);
    // The bytes 104 and 105 are "hi" and replace the longer text completely; the later read of
    // three.txt relies on that.
    EXPECT_TRUE(run("fu.writeDataToFile(new Uint8Array([104, 105]), out)").toBoolean());
    EXPECT_EQ(runText("Array.prototype.join.call(fu.getDataFromFile(out), ',')"), "104,105");

    EXPECT_TRUE(run("fu.renameFile(out, fu.getWritablePath() + 'two.txt')").toBoolean());
    // Rename takes either two full paths or a folder with an old and a new name; this uses the
    // second form on the file that the first one produced.
    EXPECT_TRUE(run("fu.renameFile(fu.getWritablePath(), 'two.txt', 'three.txt')").toBoolean());
    EXPECT_FALSE(fs::exists(root / "writable/two.txt"));
    EXPECT_EQ(read("writable/three.txt"), "hi");

    EXPECT_TRUE(run("fu.createDirectory(fu.getWritablePath() + 'made/')").toBoolean());
    EXPECT_TRUE(run("fu.isDirectoryExist(fu.getWritablePath() + 'made/')").toBoolean());
    EXPECT_TRUE(run("fu.removeDirectory(fu.getWritablePath() + 'made/')").toBoolean());
    EXPECT_TRUE(run("fu.removeFile(fu.getWritablePath() + 'three.txt')").toBoolean());
    EXPECT_FALSE(fs::exists(root / "writable/three.txt"));
    // A missing file is an ordinary answer, null, and the check below shows that it logs no error.
    EXPECT_TRUE(run("fu.getDataFromFile(fu.getWritablePath() + 'missing.bin') === null").toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(EngineBindingsTest, PlistMembersRoundTripThroughFiles) {
    run("var plist = fu.getWritablePath() + 'state.plist';");
    EXPECT_TRUE(run("fu.writeValueMapToFile({name: 'kestrel', level: 3, items: ['a', 'b']}, plist)").toBoolean());
    EXPECT_EQ(runText("var m = fu.getValueMapFromFile(plist); m.name + '/' + m.level + '/' + m.items.join('+')"),
              "kestrel/3/a+b");
    // Writes over the same path, so the root of the document changes from a dictionary to an array
    // and nothing of the map may remain.
    EXPECT_TRUE(run("fu.writeValueVectorToFile(['x', 1], plist)").toBoolean());
    EXPECT_EQ(runText("fu.getValueVectorFromFile(plist).join(',')"), "x,1");
}

// The length comes from script and may disagree with the text. One that is 4096 too long gives the
// same map as the exact one, and a negative one gives an empty map.
TEST_F(EngineBindingsTest, ValueMapFromDataNeverReadsPastTheText) {
    run("var text = '<plist><dict><key>k</key><string>v</string></dict></plist>';");
    EXPECT_EQ(runText("fu.getValueMapFromData(text, text.length).k"), "v");
    EXPECT_EQ(runText("fu.getValueMapFromData(text, text.length + 4096).k"), "v");
    EXPECT_EQ(runText("JSON.stringify(fu.getValueMapFromData(text, -5))"), "{}");
}

// Covers calls on objects without a native, among them one made with `new`, and wrong argument
// counts. With a default argument the report names the largest count, 2 for addSearchPath; for the
// overloaded renameFile the line ends right after the given count, hence the newline in the
// expected text.
TEST_F(EngineBindingsTest, FamilyRulesForCountsDefaultsOverloadsAndMissingNatives) {
    struct Case {
        const char* call;
        const char* reportedText;
    };
    const Case cases[] = {
        {"jsb.FileUtils.prototype.isFileExist.call({}, 'a')", "js_engine_FileUtils_isFileExist : Invalid Native Object"},
        {"fu.isFileExist()", "wrong number of arguments: 0, was expecting 1"},
        {"fu.isFileExist('a', 'b')", "wrong number of arguments: 2, was expecting 1"},
        {"fu.addSearchPath('a', true, 1)", "wrong number of arguments: 3, was expecting 2"},
        {"fu.renameFile('a')", "wrong number of arguments: 1\n"},
        {"new jsb.FileUtils().isFileExist('a')", "js_engine_FileUtils_isFileExist : Invalid Native Object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        EXPECT_TRUE(run(c.call).isUndefined());
        EXPECT_NE(log.errorText.find(c.reportedText), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_engine_FileUtils_"), std::string::npos);
    }
    // Leaving the second argument out must give the same path list as passing false.
    run("fu.setSearchPaths([]); fu.addSearchPath(root + 'low'); var one = fu.getSearchPaths().join(',');"
        "fu.setSearchPaths([]); fu.addSearchPath(root + 'low', false);");
    EXPECT_EQ(runText("one"), runText("fu.getSearchPaths().join(',')"));
}

TEST_F(EngineBindingsTest, SetDelegateKeepsTheSingletonUsableAndUnlinksADeletedOne) {
    run("jsb.FileUtils.setDelegate(fu);");
    EXPECT_TRUE(run("fu.isAbsolutePath('/x')").toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    // Passing null deletes the native singleton: the old script object stays but has lost its
    // native, so calls on it are refused, while getInstance makes a new pair.
    run("jsb.FileUtils.setDelegate(null);");
    EXPECT_TRUE(run("fu.isAbsolutePath('/x')").isUndefined());
    EXPECT_NE(log.errorText.find("js_engine_FileUtils_isAbsolutePath : Invalid Native Object"), std::string::npos);
    EXPECT_TRUE(run("var fresh = jsb.FileUtils.getInstance(); fresh !== fu && fresh.isAbsolutePath('/x')")
                    .toBoolean());

    log.clear();
    // A plain object carries no native, so it is refused as an argument and the current singleton
    // stays in place.
    run("jsb.FileUtils.setDelegate({});");
    EXPECT_NE(log.errorText.find("js_engine_FileUtils_setDelegate : Error processing arguments"), std::string::npos);
    EXPECT_TRUE(run("fresh.isAbsolutePath('/x')").toBoolean());
}

TEST_F(EngineBindingsTest, DeviceStaticsGiveTheDesktopAnswers) {
    EXPECT_EQ(runText("jsb.Device.getDeviceModel()"), "Windows");
    EXPECT_FLOAT_EQ(run("jsb.Device.getBatteryLevel()").toFloat(), 1.0f);
    EXPECT_EQ(run("jsb.Device.getDevicePixelRatio()").toInt32(), 1);
    EXPECT_EQ(run("jsb.Device.getNetworkType()").toInt32(), 1);
    // Depends on the display of the machine, so only its sign is checked.
    EXPECT_GT(run("jsb.Device.getDPI()").toInt32(), 0);
    EXPECT_EQ(runText("var e = jsb.Device.getSafeAreaEdge(); [e.x, e.y, e.z, e.w].join(',')"), "0,0,0,0");
    EXPECT_TRUE(run("jsb.Device.vibrate(0.5)").isUndefined());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    EXPECT_TRUE(run("jsb.Device.getBatteryLevel(1)").isUndefined());
    EXPECT_NE(log.errorText.find("wrong number of arguments: 1, was expecting 0"), std::string::npos);
    EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_engine_Device_getBatteryLevel"), std::string::npos);
}

TEST_F(EngineBindingsTest, PlistParserMembersNeedTheParserNative) {
    // The class has no constructor entry, so the object here carries no native.
    EXPECT_TRUE(run("jsb.PlistParser.prototype.init.call({}, 'UTF-8')").isUndefined());
    // The report carries the name SAXParser although script calls the class PlistParser.
    EXPECT_NE(log.errorText.find("js_engine_SAXParser_init : Invalid Native Object"), std::string::npos);
}

} // namespace
} // namespace kestrel::test
